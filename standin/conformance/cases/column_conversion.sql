-- INSERT and UPDATE store values as the column's declared type.
CREATE TABLE #c (i int, v varchar(5), d datetime, n numeric(6,2), ch char(3), b varbinary(2))
INSERT INTO #c VALUES ('12', 'abc', '2020-02-03 04:05:06', '1.234', 'x', 0x0102)
INSERT INTO #c (i, v) SELECT '7', 'ab   ' + '  '
INSERT INTO #c (i, d) EXEC ('SELECT ''8'', ''20200102''')
UPDATE #c SET v = 42 WHERE i = 7
SELECT i + 1 AS i_plus_one, v, '[' + ch + ']' AS ch, CONVERT(varchar(23), d, 121) AS d, n, b FROM #c ORDER BY i
GO
INSERT INTO #c (i) VALUES ('twelve')
GO
INSERT INTO #c (v) VALUES ('too long')
GO
UPDATE #c SET v = 'far too long' WHERE i = 12
GO
INSERT INTO #c (b) VALUES (0x010203)
GO
INSERT INTO #c (d) VALUES ('not a date')
GO
SELECT COUNT(*) AS rows_kept, MAX(v) AS v_kept FROM #c
GO
UPDATE c SET v = 'longer than five' FROM #c c WHERE c.i = 12
GO
INSERT INTO #c (i, v) SELECT 1
GO
INSERT INTO #c (i) SELECT 1, 2
