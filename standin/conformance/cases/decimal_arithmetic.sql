-- Result precision and scale of decimal arithmetic, and decimals read from columns or stored as text.
SELECT 7 / 2.0 AS div_scale, CAST(1.5 AS numeric(10,2)) * 2 AS mul_keeps, 1.0 / 3 AS const_divisor,
       1.25 + 1 AS add_scale, 1.5 * 1.25 AS mul_scale, 10.5 % 3 AS mod_scale, -2.50 - 1 AS neg_sub
SELECT CAST(7 / 2.0 AS varchar(20)) AS div_text, 7 / 2 AS int_div, 2.5 * 1e0 AS float_wins
DECLARE @i int, @d numeric(6,3), @six numeric(9,6)
SET @i = 3
SET @d = 1.5
SET @six = 1.0
SELECT 1.0 / @i AS int_variable, @d * @i AS dec_variable, @six / 3 AS wide_scale, 100.00 / 3 AS narrow_scale
CREATE TABLE #m (amount numeric(10,2), whole numeric(8,0), n int)
INSERT INTO #m VALUES (2, 5, 4)
INSERT INTO #m VALUES (1.5, 7, 3)
SELECT amount, CAST(amount AS varchar(20)) AS amount_text, m.amount + 1 AS plus_one, whole / n AS quotient
FROM #m AS m ORDER BY n
SELECT CONVERT(varchar(20), MAX(amount)) AS max_text FROM #m
GO
SELECT whole / 0 FROM #m
GO
CREATE TABLE #k (amount numeric(10,2))
INSERT INTO #k VALUES (1.5)
CREATE TABLE #t (v varchar(10))
INSERT INTO #t SELECT amount FROM #k
INSERT INTO #t VALUES (CAST(2.5 AS numeric(6,3)))
SELECT v, amount * amount AS sq, amount / 0.5 AS half, ROUND(amount, 1) AS r, FLOOR(amount) AS fl, CEILING(amount) AS ce,
       -amount AS neg, ISNULL(amount, 0) AS isn FROM #t, #k ORDER BY v
CREATE TABLE #u (d numeric(6,2), t varchar(10))
INSERT INTO #u (d) VALUES (3)
UPDATE #u SET t = d
UPDATE #t SET v = k.amount * 2 FROM #k AS k WHERE v = '2.500'
SELECT t AS updated, (SELECT v FROM #t WHERE v LIKE '3%') AS joined FROM #u
DECLARE @x varchar(20)
SELECT @x = amount FROM #k
SELECT @x AS assigned
PRINT CAST(CAST(2 AS numeric(5,1)) / 4 AS varchar(30))
GO
DECLARE @b bigint
SET @b = -9223372036854775807 - 1
SELECT @b / -1
GO
DECLARE @b bigint
SET @b = 9223372036854775806
SELECT @b AS exact, 9223372036854775807 AS wide_constant
SELECT @b + 2
