-- decimal(38, s) values keep every digit: stored, computed, compared, sorted, summed and converted.
DECLARE @d decimal(38,10), @n numeric(38,0)
SET @d = 1234567890123456789012345678.0123456789
SET @n = 99999999999999999999999999999999999999
SELECT @d AS stored, @d + 1 AS plus_one, @d * 2 AS twice, -@d AS negated, @d / 3 AS third, @n AS widest,
       CAST(@d AS varchar(50)) AS as_text, CAST(@n AS char(40)) AS as_char
SELECT 0.1 + 0.2 AS tenths, 1.0 / 3 * 3 AS thirds, 2.0 / 3 AS cut_not_rounded, 123456789012345678.25 * 4 AS wide_product,
       CAST('0.00000000000000000000000000000000000001' AS decimal(38,38)) AS smallest
GO
CREATE TABLE #amounts (id int, v decimal(38,10))
INSERT INTO #amounts VALUES (1, 1234567890123456789012345678.0123456789)
INSERT INTO #amounts VALUES (2, 0.0000000001)
INSERT INTO #amounts VALUES (3, -5.5)
INSERT INTO #amounts VALUES (4, 10)
INSERT INTO #amounts VALUES (5, 9)
INSERT INTO #amounts VALUES (6, 10.0)
SELECT id, v FROM #amounts ORDER BY v DESC, id
SELECT SUM(v) AS total, AVG(v) AS mean, MIN(v) AS least, MAX(v) AS greatest, COUNT(DISTINCT v) AS distinct_values FROM #amounts
SELECT v, COUNT(*) AS n FROM #amounts GROUP BY v HAVING COUNT(*) > 1
SELECT id FROM #amounts WHERE v = 1234567890123456789012345678.0123456789
SELECT id FROM #amounts WHERE v > 9.5 AND v < 11 ORDER BY id
SELECT id FROM #amounts WHERE v IN (9, 0.0000000001) ORDER BY id
SELECT id FROM #amounts WHERE v BETWEEN -6 AND 0.5 ORDER BY id
SELECT id, CASE v WHEN 10 THEN 'ten' WHEN 9 THEN 'nine' ELSE 'other' END AS word FROM #amounts WHERE id > 3 ORDER BY id
SELECT DISTINCT v * 1 AS v FROM #amounts WHERE v >= 9 ORDER BY v
SELECT v FROM #amounts WHERE id = 4 UNION SELECT v FROM #amounts WHERE id = 6
GO
CREATE TABLE #ledger (id int, v decimal(38,10))
INSERT INTO #ledger SELECT id, v FROM #amounts WHERE id = 1
UPDATE #ledger SET v = v + 0.0000000001
SELECT v INTO #copy FROM #ledger
DECLARE @total decimal(38,10), @text varchar(60), @whole bigint
SELECT @total = SUM(v) FROM #copy
SELECT @text = v FROM #copy
SET @whole = CAST(@total / 100000000000 AS bigint)
SELECT @total AS total, @text AS as_text, @whole AS whole, (SELECT MAX(v) FROM #copy) - 1 AS subquery_minus_one
SELECT ROUND(@total, 2) AS rounded, ROUND(@total, -3) AS hundreds_cut, FLOOR(@total) AS floored, CEILING(-@total) AS ceiling_neg,
       ABS(-@total) AS absolute, CAST(@total AS float) AS as_float
GO
SELECT CAST(12345 AS numeric(3,0))
GO
SELECT CAST('12.5x' AS numeric(5,1))
GO
SELECT ROUND(748.58, -3)
GO
SELECT CAST(99999999999999999999999999999999999999 AS decimal(38,0)) + 1
GO
-- Money keeps four decimals through its arithmetic and meets decimals as numeric(19,4).
DECLARE @m money
SET @m = 12.3456
SELECT @m * 2 AS doubled, @m / 3 AS third, @m + 1 AS plus_one, @m - @m AS zero, @m * 1.5 AS with_decimal,
       CASE WHEN @m * 2 > 24 THEN 'more' ELSE 'less' END AS compared, CAST(-922337203685477.5808 AS money) AS lowest
GO
DECLARE @m money
SET @m = 922337203685477.5807
SELECT @m + 1
