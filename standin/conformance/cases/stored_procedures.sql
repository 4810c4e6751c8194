-- CREATE, ALTER and DROP PROCEDURE: parameters with defaults, OUTPUT parameters and the
-- RETURN value, through EXEC in every form.
CREATE TABLE proc_log (id int IDENTITY(1, 1), what varchar(40))
GO
CREATE PROCEDURE add_entry
  @what varchar(40),
  @times int = 1,
  @last_id int = NULL OUTPUT
AS
  SET NOCOUNT ON
  DECLARE @i int
  SET @i = 0
  WHILE @i < @times
  BEGIN
    INSERT INTO proc_log (what) VALUES (@what)
    SET @i = @i + 1
  END
  SET @last_id = @@IDENTITY
  IF @times > 2 RETURN 2
  RETURN 0
GO
DECLARE @rc int, @id int
EXEC @rc = add_entry 'once'
SELECT @rc AS status_once
EXEC @rc = add_entry @what = 'thrice', @times = 3, @last_id = @id OUTPUT
SELECT @rc AS status_thrice, @id AS last_id
EXECUTE add_entry 'positional', 2, @id OUTPUT
SELECT @id AS positional_id
EXEC dbo.add_entry @times = DEFAULT, @what = 'named default'
SELECT what, COUNT(*) AS n FROM proc_log GROUP BY what ORDER BY what
GO
CREATE PROC show_entries (@pattern varchar(20) = '%')
AS
BEGIN
  SELECT what FROM proc_log WHERE what LIKE @pattern GROUP BY what ORDER BY what
  PRINT 'listed ' + @pattern
END
GO
show_entries 't%'
GO
ALTER PROCEDURE show_entries @pattern varchar(20) = 'o%' AS
  SELECT COUNT(*) AS matching FROM proc_log WHERE what LIKE @pattern
GO
EXEC show_entries
GO
CREATE PROCEDURE counted AS
  INSERT INTO proc_log (what) VALUES ('counted')
  UPDATE proc_log SET what = what WHERE what LIKE 'c%'
GO
EXEC counted
SELECT COUNT(*) AS counted FROM proc_log WHERE what = 'counted'
GO
CREATE PROCEDURE nested_caller AS
  DECLARE @r int
  SELECT @@NESTLEVEL AS nest_level
  EXEC @r = add_entry 'nested', 3
  CREATE TABLE #inside (x int)
  RETURN @r + 10
GO
DECLARE @r int
EXEC @r = nested_caller
SELECT @r AS nested_status, OBJECT_ID('tempdb..#inside') AS temp_left
GO
CREATE PROCEDURE add_entry AS RETURN 1
GO
EXEC add_entry
GO
EXEC add_entry 'a', 1, NULL, 4
GO
EXEC add_entry @whom = 'x'
GO
DECLARE @x int
EXEC add_entry 'y', @x OUTPUT
GO
SELECT 1
CREATE PROCEDURE too_late AS RETURN 0
GO
ALTER PROCEDURE never_made AS RETURN 0
GO
SELECT CASE WHEN OBJECT_ID('add_entry') IS NULL THEN 'missing' ELSE 'found' END AS before_drop,
       @@NESTLEVEL AS outside
IF OBJECT_ID('dbo.add_entry') IS NOT NULL DROP PROCEDURE add_entry
DROP PROCEDURE show_entries, nested_caller, counted
SELECT CASE WHEN OBJECT_ID('add_entry') IS NULL THEN 'missing' ELSE 'found' END AS after_drop
DROP TABLE proc_log
GO
DROP PROCEDURE add_entry
GO
EXEC add_entry 'gone'
