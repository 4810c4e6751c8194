SET NOCOUNT ON
GO
BEGIN TRY
  SELECT 1 AS in_try
  DECLARE @x int
  SET @x = 1 / 0
  SELECT 2 AS skipped
END TRY
BEGIN CATCH
  SELECT ERROR_NUMBER() AS number, ERROR_SEVERITY() AS severity, ERROR_STATE() AS state, ERROR_LINE() AS line,
         ERROR_PROCEDURE() AS proc_name, ERROR_MESSAGE() AS message, @@ERROR AS at_error
END CATCH
SELECT ERROR_NUMBER() AS outside_catch, ERROR_MESSAGE() AS no_message
GO
BEGIN TRY
  BEGIN TRY
    RAISERROR('inner problem', 16, 5)
  END TRY
  BEGIN CATCH
    SELECT 'inner' AS handler, ERROR_MESSAGE() AS message, ERROR_STATE() AS state
    RAISERROR('from the inner catch', 15, 2)
  END CATCH
END TRY
BEGIN CATCH
  SELECT 'outer' AS handler, ERROR_NUMBER() AS number, ERROR_MESSAGE() AS message, ERROR_SEVERITY() AS severity,
         ERROR_LINE() AS line
END CATCH
GO
BEGIN TRY
  RAISERROR('first', 16, 1)
END TRY
BEGIN CATCH
  BEGIN TRY
    RAISERROR('second', 16, 1)
  END TRY
  BEGIN CATCH
    SELECT ERROR_MESSAGE() AS innermost
  END CATCH
  SELECT ERROR_MESSAGE() AS back_to_outer
END CATCH
GO
BEGIN TRY
  RAISERROR('only a note', 10, 1)
  SELECT 'went on' AS after_note
END TRY
BEGIN CATCH
  SELECT 'caught' AS handler
END CATCH
GO
DECLARE @i int
SET @i = 0
WHILE @i < 3
BEGIN
  SET @i = @i + 1
  BEGIN TRY
    IF @i = 2 RAISERROR('round two', 16, 1)
    PRINT 'round ' + CAST(@i AS varchar(2)) + ' done'
  END TRY
  BEGIN CATCH
    PRINT 'caught ' + ERROR_MESSAGE()
  END CATCH
END
GO
-- parameters: int 0
BEGIN TRY
  DECLARE @ratio int
  SET @ratio = 10 / ?
END TRY
BEGIN CATCH
  SELECT ERROR_NUMBER() AS number, ERROR_MESSAGE() AS message
END CATCH
GO
BEGIN TRY
  SELECT * FROM try_catch_no_such_table
END TRY
BEGIN CATCH
  SELECT 'caught' AS handler
END CATCH
