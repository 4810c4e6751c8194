-- CREATE VIEW and DROP VIEW, and table variables declared with DECLARE @t TABLE.
CREATE TABLE view_source (id int, name varchar(20), amount int)
INSERT INTO view_source VALUES (1, 'alpha', 10)
INSERT INTO view_source VALUES (2, 'beta', 20)
INSERT INTO view_source VALUES (3, 'gamma', 30)
GO
CREATE VIEW big_amounts AS
  SELECT id, name, amount * 2 AS doubled FROM view_source WHERE amount > 15 AND name <> 'x'
GO
CREATE VIEW renamed (key_id, label) AS SELECT id, name + '!' FROM view_source
GO
SELECT id, name, doubled FROM big_amounts ORDER BY id
SELECT label FROM renamed WHERE key_id = 1
SELECT COUNT(*) AS joined FROM big_amounts b JOIN view_source s ON s.id = b.id
INSERT INTO view_source VALUES (4, 'delta', 40)
SELECT COUNT(*) AS now_big FROM dbo.big_amounts
GO
CREATE VIEW big_amounts AS SELECT 1 AS one
GO
CREATE TABLE #temp_source (x int)
GO
CREATE VIEW on_temp AS SELECT x FROM #temp_source
GO
DROP VIEW big_amounts, renamed
SELECT COUNT(*) AS views_left FROM view_source
GO
DROP VIEW big_amounts
GO
SELECT * FROM big_amounts
GO
DECLARE @totals TABLE (name varchar(20) PRIMARY KEY, total int NOT NULL)
INSERT INTO @totals (name, total) SELECT name, amount FROM view_source WHERE id <= 2
INSERT @totals VALUES ('extra', 5)
UPDATE @totals SET total = total + 1 WHERE name = 'beta'
DELETE FROM @totals WHERE name = 'alpha'
SELECT name, total FROM @totals ORDER BY name
SELECT t.name, s.amount FROM @totals AS t JOIN view_source AS s ON s.name = t.name
GO
-- A rollback leaves the rows of table variables alone.
DECLARE @kept TABLE (v int)
BEGIN TRAN
INSERT INTO @kept VALUES (1)
DECLARE @inside TABLE (v int)
INSERT INTO @inside VALUES (10)
SAVE TRAN part
INSERT INTO @kept VALUES (2)
ROLLBACK TRAN part
ROLLBACK
INSERT INTO @inside VALUES (20)
INSERT INTO @kept VALUES (3)
SELECT (SELECT SUM(v) FROM @inside) AS inside_sum, (SELECT SUM(v) FROM @kept) AS kept_sum
GO
SELECT COUNT(*) FROM @totals
GO
DECLARE @twice TABLE (v int)
DECLARE @twice TABLE (w int)
GO
DROP TABLE view_source
