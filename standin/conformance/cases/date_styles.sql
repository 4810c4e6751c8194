-- CONVERT writes and reads datetimes in its styles (below 100 without the century); SET
-- DATEFORMAT and SET DATEFIRST change how dates are read and weeks counted; an impossible
-- date gives 242, text that is no date 241.
DECLARE @d datetime
SET @d = '2021-03-04 17:06:07.250'
SELECT CONVERT(varchar(30), @d, 0) AS s0, CONVERT(varchar(30), @d, 100) AS s100, CONVERT(varchar(10), @d, 1) AS s1,
       CONVERT(varchar(10), @d, 101) AS s101, CONVERT(varchar(10), @d, 2) AS s2, CONVERT(varchar(10), @d, 102) AS s102
SELECT CONVERT(varchar(10), @d, 3) AS s3, CONVERT(varchar(10), @d, 103) AS s103, CONVERT(varchar(10), @d, 4) AS s4,
       CONVERT(varchar(10), @d, 104) AS s104, CONVERT(varchar(10), @d, 5) AS s5, CONVERT(varchar(10), @d, 105) AS s105,
       CONVERT(varchar(12), @d, 6) AS s6, CONVERT(varchar(12), @d, 106) AS s106, CONVERT(varchar(12), @d, 7) AS s7,
       CONVERT(varchar(12), @d, 107) AS s107
SELECT CONVERT(varchar(8), @d, 8) AS s8, CONVERT(varchar(8), @d, 108) AS s108, CONVERT(varchar(30), @d, 9) AS s9,
       CONVERT(varchar(30), @d, 109) AS s109, CONVERT(varchar(10), @d, 10) AS s10, CONVERT(varchar(10), @d, 110) AS s110,
       CONVERT(varchar(10), @d, 11) AS s11, CONVERT(varchar(10), @d, 111) AS s111, CONVERT(varchar(8), @d, 12) AS s12,
       CONVERT(varchar(8), @d, 112) AS s112
SELECT CONVERT(varchar(30), @d, 13) AS s13, CONVERT(varchar(30), @d, 113) AS s113, CONVERT(varchar(12), @d, 14) AS s14,
       CONVERT(varchar(12), @d, 114) AS s114, CONVERT(varchar(19), @d, 20) AS s20, CONVERT(varchar(19), @d, 120) AS s120,
       CONVERT(varchar(23), @d, 21) AS s21, CONVERT(varchar(23), @d, 121) AS s121, CONVERT(varchar(23), @d, 126) AS s126,
       CONVERT(varchar(23), DATEADD(ms, -250, @d), 126) AS s126_whole, CONVERT(varchar(10), '2021-03-04', 103) AS text_kept
GO
SELECT CONVERT(varchar(19), CONVERT(datetime, '04/03/2021', 103), 120) AS from_103,
       CONVERT(varchar(19), CONVERT(datetime, '03/04/2021', 101), 120) AS from_101,
       CONVERT(varchar(19), CONVERT(datetime, '04.03.21', 4), 120) AS from_4,
       CONVERT(varchar(19), CONVERT(datetime, '2021.03.04', 102), 120) AS from_102,
       CONVERT(varchar(19), CONVERT(datetime, '20210304', 112), 120) AS from_112
SELECT CONVERT(varchar(23), CONVERT(datetime, '04 Mar 2021 17:06:07:250', 113), 121) AS from_113,
       CONVERT(varchar(23), CONVERT(datetime, 'Mar  4 2021  5:06PM', 100), 121) AS from_100,
       CONVERT(varchar(23), CONVERT(datetime, '2021-03-04T17:06:07.250', 126), 121) AS from_126,
       CONVERT(varchar(23), CONVERT(datetime, '4 March 1999'), 121) AS month_name
GO
SET DATEFORMAT dmy
SELECT CONVERT(varchar(10), CAST('04/03/2021' AS datetime), 120) AS dmy_read,
       CONVERT(varchar(10), CAST('20210304' AS datetime), 120) AS unseparated, ISDATE('13/01/2021') AS dmy_isdate
DECLARE @x datetime
SET @x = '20210304'
SELECT CONVERT(varchar(10), DATEADD(day, 1, @x), 120) AS next_day, CONVERT(varchar(19), CAST('17:06' AS datetime), 120) AS time_only
SET DATEFORMAT ymd
SELECT CONVERT(varchar(10), CAST('2021/03/04' AS datetime), 120) AS ymd_read
SET DATEFORMAT mdy
SELECT CONVERT(varchar(10), CAST('03/04/2021' AS datetime), 120) AS mdy_read, ISDATE('13/01/2021') AS mdy_isdate
GO
SELECT @@DATEFIRST AS first_day, DATEPART(dw, '2021-03-04') AS weekday_, DATEPART(wk, '2021-01-03') AS week_
SET DATEFIRST 1
SELECT @@DATEFIRST AS first_day, DATEPART(dw, '2021-03-04') AS weekday_, DATEPART(wk, '2021-01-03') AS week_,
       DATENAME(dw, '2021-03-04') AS day_name, DATEDIFF(wk, '2021-01-02', '2021-01-03') AS weeks_between
SET DATEFIRST 7
GO
SELECT CAST('2021-02-30' AS datetime)
GO
SELECT CAST('2021-13-01' AS datetime)
GO
SELECT CONVERT(datetime, '31/12/2021', 101)
GO
SELECT CAST('not a date' AS datetime)
