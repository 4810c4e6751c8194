-- String, conversion and null functions; char(n) pads with blanks.
SELECT '[' + CAST('ab' AS char(5)) + ']' AS padded, CONVERT(varchar(3), 'abcdef') AS cut,
       CAST('12' AS int) + 1 AS from_text, CONVERT(int, 3.7) AS truncated
SELECT ISNULL(NULL, 'fallback') AS isnull_, COALESCE(NULL, NULL, 3) AS coalesce_,
       LEN('abc  ') AS len_, '[' + RTRIM('  x  ') + ']' AS rtrim_, '[' + LTRIM('  x  ') + ']' AS ltrim_
SELECT UPPER('MiXed') AS up, LOWER('MiXed') AS low, SUBSTRING('abcdef', 2, 3) AS sub,
       CHARINDEX('c', 'abcabc') AS pos, CHARINDEX('c', 'abcabc', 4) AS pos_from, CHARINDEX('z', 'abc') AS none
SELECT REPLACE('a-b-c', '-', '+') AS repl, LEFT('abcdef', 2) AS l, RIGHT('abcdef', 2) AS r
SELECT CONVERT(varchar(23), CAST('2021-03-04 05:06:07.250' AS datetime), 121) AS iso,
       DATEDIFF(day, '2021-01-01', '2021-03-01') AS days, DATEDIFF(hour, '2021-01-01', '2021-01-02') AS hours,
       CONVERT(varchar(19), DATEADD(month, 1, '2021-01-31'), 120) AS month_later
SELECT CASE WHEN DATEDIFF(minute, GETDATE(), GETUTCDATE()) BETWEEN -1440 AND 1440 THEN 'ok' END AS clocks,
       LEN(CAST(NEWID() AS varchar(36))) AS guid_len
SELECT CAST('x' AS int)
