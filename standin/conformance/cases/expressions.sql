-- Arithmetic, NULL handling, quoting and the smaller query forms.
SELECT 7 / 2 AS int_div, 7 % 3 AS modulo, -5 + 2 * 3 AS precedence, 2 - -1 AS minus_minus
SELECT 'a' + NULL AS null_concat, ISNULL(NULL, 'x') AS isnull_text, NULLIF(3, 3) AS nullif_same,
       CASE WHEN NULL = NULL THEN 'eq' ELSE 'unknown' END AS null_compare
SELECT N'it''s ' + N'"quoted"' AS national, [select] = 1, "double quoted" = 2
/* an outer comment /* with a nested one */ still a comment */
SELECT CONVERT(varchar, 123) + 'x' AS convert_default, CAST(12.5 AS varchar(10)) AS dec_text,
       CAST(CAST(3.999 AS numeric(5,2)) AS varchar(10)) AS rounded, CAST(255 AS varbinary(2)) AS int_bin
SELECT YEAR('2021-07-08') AS y, MONTH('2021-07-08') AS m, DAY('2021-07-08') AS d, DATEPART(hh, '2021-07-08 13:14:15') AS h
CREATE TABLE #v (g varchar(5), n int)
INSERT INTO #v VALUES ('a', 1)
INSERT INTO #v VALUES ('a', 2)
INSERT INTO #v VALUES ('b', 5)
INSERT INTO #v VALUES ('c', NULL)
SELECT g, SUM(n) AS total FROM #v GROUP BY g HAVING SUM(n) > 2 ORDER BY g
SELECT DISTINCT g FROM #v ORDER BY g DESC
SELECT g AS grp, COUNT(n) AS counted, COUNT(*) AS all_rows FROM #v GROUP BY g ORDER BY 1
SELECT g FROM #v WHERE n IN (1, NULL) UNION SELECT 'z' ORDER BY g
SELECT 'x' AS u UNION ALL SELECT 'x'
DECLARE @top int, @last varchar(5), @sub int
SET @top = 2
SELECT TOP (@top) g FROM #v ORDER BY n DESC
SELECT @last = g FROM #v ORDER BY g
SET @sub = (SELECT MAX(n) FROM #v)
UPDATE #v SET n = n + 1 WHERE g = 'a'
SELECT @last AS last_assigned, @sub AS from_subquery, @@ROWCOUNT AS after_select
UPDATE #v SET n = 0 WHERE g = 'a'
SELECT @@ROWCOUNT AS after_update
GO
SELECT 'a' + 1
