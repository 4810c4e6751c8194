-- A cancel while the batch runs: the first result set reaches the client while the batch
-- still waits, since RAISERROR ... WITH NOWAIT sends all before it at once; the cancel
-- (an attention) ends the hour's wait, and the connection serves the next batch.
-- cancel after 1 result set
SELECT 'streamed' AS state
RAISERROR('sent at once', 0, 1) WITH NOWAIT
WAITFOR DELAY '01:00:00'
SELECT 'never' AS state
GO
SELECT 'served after the cancel' AS state, @@TRANCOUNT AS open_transactions
GO
-- The same inside a procedure, the wait in a loop: the cancel stops the loop where it is.
CREATE PROCEDURE attention_waits AS
BEGIN
  SELECT 'from the procedure' AS state
  RAISERROR('waiting', 0, 1) WITH NOWAIT
  WHILE 1 = 1 WAITFOR DELAY '00:10:00'
END
GO
-- cancel after 1 result set
EXEC attention_waits
GO
SELECT 'served again' AS state
GO
-- BACKUP ... WITH STATS reports each step of percent it passes (message 3211).
CREATE DATABASE attention_stats
GO
DECLARE @bak nvarchar(400)
SELECT @bak = LEFT(filename, LEN(filename) - CHARINDEX('/', REVERSE(filename))) + '/attention_stats.bak'
  FROM master..sysaltfiles WHERE dbid = 1 AND fileid = 1
BACKUP DATABASE attention_stats TO DISK = @bak WITH INIT, STATS = 50
GO
DROP PROCEDURE attention_waits
DROP DATABASE attention_stats
GO
