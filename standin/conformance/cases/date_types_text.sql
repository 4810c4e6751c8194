-- The date and time types as text, as CAST and CONVERT write them, and their errors.
CREATE TABLE date_types_text_t (d date, t time(3), d2 datetime2(4), dto datetimeoffset(2), sd smalldatetime)
INSERT INTO date_types_text_t VALUES ('2008-08-10', '13:14:15.1239', '2008-08-10 13:14:15.12345', '2008-08-10 13:14:15.125 +05:30', '2008-08-10 13:14:29.998')
SELECT CAST(d AS varchar(30)) AS d_text, CAST(t AS varchar(30)) AS t_text, CAST(d2 AS varchar(30)) AS d2_text,
       CAST(dto AS varchar(40)) AS dto_text, CONVERT(varchar(30), sd, 120) AS sd_text
FROM date_types_text_t
DROP TABLE date_types_text_t
GO
SELECT CONVERT(varchar(10), CAST('2021-06-07' AS date), 101) AS us, CONVERT(varchar(8), CAST('2021-06-07' AS date), 112) AS iso,
       CONVERT(varchar(30), CAST('2021-06-07 08:09:10.1234567' AS datetime2), 121) AS odbc,
       CONVERT(varchar(30), CAST('2021-06-07 08:09:10.1234567' AS datetime2), 126) AS iso8601,
       CONVERT(varchar(8), CAST('08:09:10.5' AS time), 108) AS hms
GO
SELECT CASE WHEN DATEDIFF(second, GETDATE(), SYSDATETIME()) BETWEEN -2 AND 2 THEN 'close' ELSE 'far' END AS local_now,
       CASE WHEN DATEDIFF(second, GETUTCDATE(), SYSUTCDATETIME()) BETWEEN -2 AND 2 THEN 'close' ELSE 'far' END AS utc_now,
       CASE WHEN DATEDIFF(second, SYSUTCDATETIME(), SYSDATETIMEOFFSET()) BETWEEN -2 AND 2 THEN 'close' ELSE 'far' END AS offset_now,
       LEN(CAST(SYSDATETIME() AS varchar(40))) AS digits
GO
SELECT CAST('2021-02-30' AS date)
GO
SELECT CAST(5 AS date)
GO
DECLARE @dt datetime
SET @dt = CAST('1752-12-31' AS datetime2)
GO
DECLARE @x time(8)
GO
