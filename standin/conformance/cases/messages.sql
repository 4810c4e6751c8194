-- An error ends what the ODBC driver shows of a batch, so each error closes its batch.
PRINT 'plain'
PRINT N'national ' + CAST(5 AS varchar(5))
RAISERROR('warning %s number %d', 10, 1, 'text', 7)
SELECT @@ERROR AS error_after_warning
RAISERROR('failure in %s', 16, 2, N'step')
GO
RAISERROR(50001, 16, 1)
GO
SELECT * FROM no_such_table
SELECT 'not reached'
GO
SELEC 1
GO
SELECT 0x00ff10 AS bin, DATALENGTH(0x0102030405) AS len, 0x AS empty_bin
