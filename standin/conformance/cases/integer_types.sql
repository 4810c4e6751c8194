-- Integer arithmetic keeps its type and gives 8115 when a result does not fit; aggregates
-- keep SQL Server's result types; a number too long for a character type.
CREATE TABLE #n (i int, s smallint, t tinyint, b bigint, d numeric(10,2))
INSERT INTO #n VALUES (1, 10, 200, 5, 1.50)
INSERT INTO #n VALUES (2, 20, 100, 6, 2.25)
INSERT INTO #n VALUES (4, 30, 50, 7, 3.00)
SELECT AVG(i) AS avg_int, SUM(i) AS sum_int, AVG(s) AS avg_small, SUM(t) AS sum_tiny, AVG(b) AS avg_big,
       AVG(d) AS avg_dec, SUM(d) AS sum_dec, COUNT_BIG(*) AS n, AVG(i - 4) AS avg_negative, AVG(DISTINCT i / 2) AS avg_distinct
FROM #n
SELECT -7 / 2 AS int_div, -7 % 2 AS int_mod, 2147483647 - 1 + 1 AS at_limit, t + t AS tiny_sum FROM #n WHERE i = 4
SELECT CAST(123 AS char(2)) AS short_char, CAST(123 AS varchar(2)) AS short_varchar, CAST(123 AS varchar(3)) AS fits,
       CONVERT(char(5), 42) AS padded, CAST(-5 AS varchar(1)) AS negative
GO
SELECT 2147483647 + 1
GO
DECLARE @s smallint
SET @s = 32767
SELECT @s * @s
GO
SELECT SUM(i + 2147483640) FROM #n
GO
DECLARE @b bigint
SET @b = 9223372036854775807
SELECT @b * 2
GO
SELECT i * 2147483647 FROM #n WHERE i = 2
GO
SELECT CAST(123 AS nvarchar(2))
GO
SELECT CAST(CAST(123.45 AS numeric(5,2)) AS varchar(3))
