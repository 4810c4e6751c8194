-- ^ is the exclusive or of integers, at the level of + and - and left to right; NULL
-- gives NULL. The compound assignments take it too.
SELECT 5 ^ 3 AS xor_value, 12 & 10 ^ 6 AS left_to_right, 1 ^ CAST(NULL AS int) AS with_null, ~5 ^ 1 AS after_not
DECLARE @flags int = 6
SET @flags ^= 3
SELECT @flags AS flags
GO
CREATE TABLE #bits (id int, b bigint, t tinyint)
INSERT INTO #bits VALUES (1, 1, 1)
UPDATE #bits SET b ^= 7, t |= 8
SELECT b, t FROM #bits
DROP TABLE #bits
GO
-- COLLATE after an expression, in a comparison, a function's argument and ORDER BY.
SELECT name FROM sys.databases WHERE name = 'MASTER' COLLATE SQL_Latin1_General_CP1_CI_AS
SELECT 'b' COLLATE DATABASE_DEFAULT AS named, UPPER('x' COLLATE SQL_Latin1_General_CP1_CI_AS) AS inside
SELECT v FROM (SELECT 'b' AS v UNION ALL SELECT 'A') AS t ORDER BY v COLLATE SQL_Latin1_General_CP1_CI_AS
GO
-- AVG's type follows its argument's: an integer's average is an integer, a decimal's
-- decimal(38, 6 or more), a float's float; a derived table's column has its members' type.
SELECT AVG(a) AS int_avg FROM (SELECT 1 AS a UNION ALL SELECT NULL UNION ALL SELECT 4) AS t WHERE a IS NOT NULL
CREATE TABLE #n (i int, d decimal(5, 1), f float, t tinyint, b bigint)
INSERT INTO #n VALUES (1, 1.0, 1, 1, 1), (4, 4.0, 4, 4, 4)
SELECT AVG(i) AS i, AVG(d) AS d, AVG(f) AS f, AVG(t) AS t, AVG(b) AS b FROM #n
SELECT SQL_VARIANT_PROPERTY(AVG(t), 'BaseType') AS tinyint_avg, SQL_VARIANT_PROPERTY(AVG(b), 'BaseType') AS bigint_avg,
       SQL_VARIANT_PROPERTY(AVG(d), 'Precision') AS precision, SQL_VARIANT_PROPERTY(AVG(d), 'Scale') AS scale FROM #n
SELECT AVG(x) AS mixed FROM (SELECT CAST(1 AS decimal(5, 1)) AS x UNION ALL SELECT 4) AS u
DROP TABLE #n
GO
