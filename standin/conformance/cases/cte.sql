-- Common table expressions: several in one WITH list, column lists, one reading another,
-- recursion with MAXRECURSION, and the SELECT, INSERT, UPDATE and DELETE that read them.
CREATE TABLE cte_staff (id int, name varchar(20), boss int)
INSERT INTO cte_staff VALUES (1, 'Ada', NULL)
INSERT INTO cte_staff VALUES (2, 'Ben', 1)
INSERT INTO cte_staff VALUES (3, 'Cy', 1)
INSERT INTO cte_staff VALUES (4, 'Di', 2)
INSERT INTO cte_staff VALUES (5, 'Ed', 4)
GO
WITH bosses (boss_id, reports) AS (SELECT boss, COUNT(*) FROM cte_staff WHERE boss IS NOT NULL GROUP BY boss),
     busy AS (SELECT boss_id FROM bosses WHERE reports > 1)
SELECT s.name, b.reports, CASE WHEN s.id IN (SELECT boss_id FROM busy) THEN 'yes' ELSE 'no' END AS busy
FROM cte_staff s JOIN bosses b ON b.boss_id = s.id ORDER BY s.id;
WITH c AS (SELECT id, boss FROM cte_staff)
SELECT a.id FROM c a JOIN c b ON b.id = a.boss WHERE b.boss IS NULL ORDER BY a.id;
WITH cte_staff AS (SELECT 7 AS id) SELECT id AS shadowed FROM cte_staff
GO
WITH chain (id, name, depth, path) AS (
  SELECT id, name, 0, CAST(name AS varchar(100)) FROM cte_staff WHERE boss IS NULL
  UNION ALL
  SELECT s.id, s.name, c.depth + 1, CAST(c.path + '/' + s.name AS varchar(100))
  FROM cte_staff s JOIN chain c ON s.boss = c.id
)
SELECT name, depth, path FROM chain ORDER BY depth, name
GO
WITH n (i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100)
SELECT COUNT(*) AS made, MAX(i) AS highest FROM n;
WITH n (i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200)
SELECT COUNT(*) AS made, MAX(i) AS highest FROM n OPTION (MAXRECURSION 199);
WITH n (i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000)
SELECT COUNT(*) AS made FROM n OPTION (MAXRECURSION 0)
GO
DECLARE @c int;
WITH n (i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200)
SELECT @c = COUNT(*) FROM n
GO
DECLARE @c int;
WITH n (i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 12)
SELECT @c = COUNT(*) FROM n OPTION (MAXRECURSION 11)
SELECT @c AS within_limit;
WITH n (i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 13)
SELECT @c = COUNT(*) FROM n OPTION (MAXRECURSION 11)
GO
WITH n (i) AS (SELECT 1) SELECT i FROM n OPTION (MAXRECURSION 40000)
GO
CREATE TABLE cte_totals (boss int, reports int);
WITH r AS (SELECT boss, COUNT(*) AS c FROM cte_staff WHERE boss IS NOT NULL GROUP BY boss)
INSERT INTO cte_totals (boss, reports) SELECT boss, c FROM r;
WITH big AS (SELECT boss FROM cte_totals WHERE reports > 1)
UPDATE cte_totals SET reports = reports * 10 WHERE boss IN (SELECT boss FROM big);
WITH named AS (SELECT id, name FROM cte_staff)
UPDATE t SET reports = reports + n.id FROM cte_totals t JOIN named n ON n.id = t.boss WHERE n.name = 'Ben';
WITH gone AS (SELECT id FROM cte_staff WHERE boss = 2)
DELETE FROM cte_totals WHERE boss IN (SELECT id FROM gone)
SELECT boss, reports FROM cte_totals ORDER BY boss
GO
-- parameters: int 4
WITH n (i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) SELECT i FROM n ORDER BY i
GO
SELECT 1 AS one
WITH c AS (SELECT 2 AS two) SELECT two FROM c
GO
SELECT 1 AS one;
WITH c AS (SELECT 2 AS two) SELECT two FROM c
IF 1 = 1
BEGIN
  WITH d AS (SELECT 3 AS three) SELECT three FROM d
END
GO
WITH c (a, b) AS (SELECT 1) SELECT a FROM c
GO
WITH c (a) AS (SELECT 1, 2) SELECT a FROM c
GO
WITH c AS (SELECT 1) SELECT * FROM c
GO
WITH c AS (SELECT 1 AS a, 2 AS a) SELECT * FROM c
GO
WITH a AS (SELECT 1 AS x), a AS (SELECT 2 AS x) SELECT x FROM a
GO
WITH c (i) AS (SELECT i + 1 FROM c) SELECT i FROM c
GO
WITH c (i) AS (SELECT 1 UNION SELECT i + 1 FROM c WHERE i < 3) SELECT i FROM c
GO
WITH late AS (SELECT id FROM cte_staff WHERE id > 4) DELETE FROM late
GO
SELECT COUNT(*) AS staff FROM cte_staff
DROP TABLE cte_staff
DROP TABLE cte_totals
GO
