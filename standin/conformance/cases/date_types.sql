-- date, time(n), datetime2(n), datetimeoffset(n) and smalldatetime as columns, variables
-- and parameters, on the wire as their own types; the functions that make and move them.
-- without tsql: it writes these types in its locale's date format, without their digits
CREATE TABLE date_types_t (id int, d date, t time(3), d2 datetime2(4), dto datetimeoffset(2), sd smalldatetime)
INSERT INTO date_types_t VALUES (1, '2008-08-10', '13:14:15.1239', '2008-08-10 13:14:15.12345', '2008-08-10 13:14:15.125 +05:30', '2008-08-10 13:14:29.998')
INSERT INTO date_types_t VALUES (2, '1000-01-01', '23:59:59.9994', '9999-12-31 23:59:59.99994', '2008-08-10T01:00:00Z', '2008-08-10 13:14:29.999')
INSERT INTO date_types_t VALUES (3, NULL, NULL, NULL, NULL, NULL)
SELECT id, d, t, d2, dto, sd FROM date_types_t ORDER BY id
GO
DECLARE @d date, @t time, @d2 datetime2, @dto datetimeoffset(0), @t0 time(0)
SET @d = '20240229'
SET @t = '1:02 PM'
SET @d2 = 'March 5, 1800 10:00'
SET @dto = '2024-02-29 23:30:00 -08:00'
SET @t0 = '10:20:30.5'
SELECT @d AS d, @t AS t, @d2 AS d2, @dto AS dto, @t0 AS t0
GO
SELECT CAST(CAST('2021-06-07 08:09:10.127' AS datetime) AS date) AS from_datetime,
       CAST(CAST('2021-06-07 08:09:10.127' AS datetime) AS time(2)) AS time_of_it,
       CAST(CAST('2021-06-07 08:09:10.1234567' AS datetime2) AS datetime) AS to_datetime,
       CAST(CAST('2021-06-07' AS date) AS datetime2(0)) AS date_to_datetime2,
       CAST(CAST('2021-06-07 08:09:10 +02:00' AS datetimeoffset) AS datetime2(0)) AS offset_dropped
GO
SELECT DATEADD(day, 1, CAST('2021-02-28' AS date)) AS next_day,
       DATEADD(hour, 5, CAST('22:00' AS time(0))) AS wrapped,
       DATEADD(microsecond, 3, CAST('2021-01-01 00:00:00.0000001' AS datetime2)) AS plus_mcs,
       DATEADD(month, 1, CAST('2021-01-31 10:00 +01:00' AS datetimeoffset(0))) AS next_month,
       DATEDIFF(day, CAST('2021-01-01' AS date), CAST('2021-03-01' AS date)) AS days,
       DATEDIFF(minute, CAST('2021-01-01 10:00 +00:00' AS datetimeoffset), CAST('2021-01-01 12:00 +02:00' AS datetimeoffset)) AS same_moment,
       DATEPART(nanosecond, CAST('10:00:00.1234567' AS time)) AS ns,
       DATEPART(tzoffset, CAST('2021-01-01 10:00 -05:30' AS datetimeoffset)) AS tz,
       DATEPART(year, CAST('2021-01-01' AS date)) AS y
GO
SELECT TODATETIMEOFFSET(CAST('2021-06-07 08:09:10' AS datetime2(0)), '+03:00') AS attached,
       SWITCHOFFSET(CAST('2021-06-07 08:09:10 +03:00' AS datetimeoffset(0)), '-04:00') AS moved,
       TODATETIMEOFFSET(CAST('2021-06-07 08:09:10' AS datetime2(0)), 90) AS by_minutes
GO
-- parameters: date '2022-03-04'
SELECT ? AS d
GO
-- parameters: time '05:06:07.123'
SELECT ? AS t
GO
-- parameters: datetime2 '2022-03-04 05:06:07.123'
SELECT ? AS d2
GO
-- parameters: datetimeoffset '2022-03-04 05:06:07.123'
SELECT ? AS dto
GO
-- parameters: date '2008-08-10'
SELECT id FROM date_types_t WHERE d = ?
GO
DROP TABLE date_types_t
GO
