SET NOCOUNT ON
CREATE TABLE #xa (id int)
GO
SET XACT_ABORT ON
BEGIN TRANSACTION
INSERT INTO #xa VALUES (1)
UPDATE #xa SET id = id / 0
SELECT 'not reached' AS after_error
GO
SELECT @@TRANCOUNT AS open_transactions, COUNT(*) AS kept FROM #xa
GO
SET XACT_ABORT OFF
BEGIN TRANSACTION
INSERT INTO #xa VALUES (2)
UPDATE #xa SET id = id / 0
GO
SELECT @@TRANCOUNT AS open_transactions, COUNT(*) AS kept FROM #xa
ROLLBACK
GO
SET XACT_ABORT ON
BEGIN TRANSACTION
RAISERROR('raised, not aborted', 16, 1)
GO
SELECT @@TRANCOUNT AS after_raiserror
ROLLBACK
GO
CREATE PROCEDURE set_options_xact_inner AS
DECLARE @x int
SET @x = 1 / 0
SELECT 'not reached in the procedure' AS inner_step
GO
SET XACT_ABORT ON
BEGIN TRANSACTION
EXEC set_options_xact_inner
SELECT 'not reached after the call' AS outer_step
GO
SELECT @@TRANCOUNT AS after_procedure
DROP PROCEDURE set_options_xact_inner
DROP TABLE #xa
