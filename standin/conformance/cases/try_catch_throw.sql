BEGIN TRY
  THROW 50001, 'thrown on purpose', 7;
END TRY
BEGIN CATCH
  SELECT ERROR_NUMBER() AS number, ERROR_SEVERITY() AS severity, ERROR_STATE() AS state, ERROR_MESSAGE() AS message;
END CATCH
GO
BEGIN TRY
  DECLARE @x int;
  SET @x = 1 / 0;
END TRY
BEGIN CATCH
  PRINT 'rethrowing';
  THROW;
END CATCH
SELECT 'not reached' AS after_rethrow
GO
DECLARE @message nvarchar(100)
SET @message = N'from a variable'
;THROW 50002, @message, 1
SELECT 'not reached' AS after_throw
GO
SELECT 'before' AS first_statement
THROW 50003, 'the semicolon is missing', 1;
GO
SELECT 1 AS THROW
GO
THROW;
GO
THROW 49999, 'below the range', 1;
GO
BEGIN TRY
  THROW 50004, 'state out of range', 300;
END TRY
BEGIN CATCH
  SELECT ERROR_NUMBER() AS number
END CATCH
