-- GOTO with labels, WAITFOR DELAY and TIME, and SAVE TRANSACTION with ROLLBACK to it.
DECLARE @i int
SET @i = 0
again:
SET @i = @i + 1
IF @i < 5 GOTO again
SELECT @i AS looped
GOTO done
PRINT 'skipped'
done:
PRINT 'after the label'
GO
DECLARE @n int
SET @n = 0
WHILE 1 = 1
BEGIN
  SET @n = @n + 1
  IF @n = 3 GOTO out_of_loop
END
out_of_loop:
SELECT @n AS left_at
GO
GOTO nowhere
GO
here:
here:
SELECT 1
GO
DECLARE @before datetime
SET @before = GETDATE()
WAITFOR DELAY '00:00:00.300'
SELECT CASE WHEN DATEDIFF(ms, @before, GETDATE()) >= 250 THEN 'waited' ELSE 'too short' END AS delay
DECLARE @at varchar(12)
SET @at = CONVERT(varchar(8), DATEADD(ss, 1, GETDATE()), 108)
WAITFOR TIME @at
SELECT CASE WHEN GETDATE() >= DATEADD(ms, -1000, CAST(CONVERT(varchar(10), GETDATE(), 120) + ' ' + @at AS datetime))
            THEN 'reached' ELSE 'early' END AS time_of_day
GO
WAITFOR DELAY '00:61:00'
GO
CREATE TABLE #saved (step varchar(10))
BEGIN TRANSACTION outer_work
INSERT INTO #saved VALUES ('first')
SAVE TRANSACTION half_way
INSERT INTO #saved VALUES ('second')
SAVE TRAN three_quarters
INSERT INTO #saved VALUES ('third')
ROLLBACK TRANSACTION half_way
SELECT @@TRANCOUNT AS still_open
INSERT INTO #saved VALUES ('fourth')
COMMIT TRANSACTION
SELECT step FROM #saved ORDER BY step
GO
BEGIN TRAN
SAVE TRAN again
INSERT INTO #saved VALUES ('gone')
ROLLBACK TRAN again
ROLLBACK TRAN again
SELECT @@TRANCOUNT AS open_after_twice, COUNT(*) AS rows_now FROM #saved
ROLLBACK TRAN no_such_point
GO
SELECT @@TRANCOUNT AS open_after_error
ROLLBACK
GO
SAVE TRANSACTION lonely
