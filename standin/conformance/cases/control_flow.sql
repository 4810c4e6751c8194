DECLARE @i int, @total int
SET @i = 0
SET @total = 0
WHILE @i < 10
BEGIN
  SET @i = @i + 1
  IF @i = 3 CONTINUE
  IF @i > 6 BREAK
  SET @total = @total + @i
END
SELECT @i AS i, @total AS total
IF @total > 100
  PRINT 'big'
ELSE IF @total > 10
BEGIN
  PRINT 'medium'
  PRINT 'really'
END
ELSE
  PRINT 'small'
IF EXISTS (SELECT 1 FROM master.dbo.sysdatabases WHERE name = 'msdb') SELECT 'msdb is there' AS found
