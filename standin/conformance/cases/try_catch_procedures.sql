SET NOCOUNT ON
GO
CREATE PROCEDURE try_catch_fails AS
BEGIN
  SELECT 'procedure started' AS step
  INSERT INTO try_catch_missing_table VALUES (1)
  SELECT 'not reached' AS step
END
GO
BEGIN TRY
  EXEC try_catch_fails
  SELECT 'not reached either' AS step
END TRY
BEGIN CATCH
  SELECT ERROR_NUMBER() AS number, ERROR_PROCEDURE() AS proc_name, ERROR_LINE() AS line, ERROR_MESSAGE() AS message
END CATCH
GO
CREATE PROCEDURE try_catch_inside AS
BEGIN TRY
  RAISERROR('inside the procedure', 16, 3)
END TRY
BEGIN CATCH
  SELECT ERROR_PROCEDURE() AS proc_name, ERROR_LINE() AS line, ERROR_STATE() AS state
END CATCH
GO
EXEC try_catch_inside
GO
CREATE PROCEDURE try_catch_throws @n int AS
IF @n > 0
  THROW 50010, 'thrown in the procedure', 4;
SELECT 'no throw' AS result
GO
BEGIN TRY
  EXEC try_catch_throws 0
  EXEC try_catch_throws 1
END TRY
BEGIN CATCH
  SELECT ERROR_NUMBER() AS number, ERROR_STATE() AS state, ERROR_PROCEDURE() AS proc_name, ERROR_LINE() AS line
END CATCH
GO
BEGIN TRY
  EXEC ('SELECT * FROM try_catch_missing_table')
END TRY
BEGIN CATCH
  SELECT ERROR_NUMBER() AS dynamic_sql_error
END CATCH
GO
DROP PROCEDURE try_catch_fails
DROP PROCEDURE try_catch_inside
DROP PROCEDURE try_catch_throws
