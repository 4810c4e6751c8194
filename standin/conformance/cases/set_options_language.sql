SET LANGUAGE British
SELECT @@LANGUAGE AS language, @@DATEFIRST AS datefirst, @@LANGID AS langid,
       CONVERT(varchar(10), CAST('02/03/2021' AS datetime), 120) AS read_as, DATEPART(weekday, '20210301') AS monday
SET LANGUAGE us_english
SELECT @@LANGUAGE AS language, @@DATEFIRST AS datefirst, @@LANGID AS langid,
       CONVERT(varchar(10), CAST('02/03/2021' AS datetime), 120) AS read_as, DATEPART(weekday, '20210301') AS monday
GO
SET DATEFORMAT ymd
SELECT CONVERT(varchar(10), CAST('2021/03/02' AS datetime), 120) AS ymd
SET DATEFORMAT dmy
SELECT CONVERT(varchar(10), CAST('02/03/2021' AS datetime), 120) AS dmy
SET DATEFORMAT mdy
GO
SET LANGUAGE 'British English'
SELECT @@LANGUAGE AS by_alias
GO
SELECT @@LANGUAGE AS next_batch
SET LANGUAGE us_english
GO
SET LOCK_TIMEOUT 1800
SELECT @@LOCK_TIMEOUT AS lock_timeout
SET LOCK_TIMEOUT -1
SELECT @@LOCK_TIMEOUT AS lock_timeout
GO
SET LANGUAGE Klingon
