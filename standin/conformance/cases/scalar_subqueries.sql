-- A subquery used as a value may return at most one row; none gives NULL.
CREATE TABLE #s (id int, grp int, name varchar(10))
INSERT INTO #s VALUES (1, 1, 'a')
INSERT INTO #s VALUES (2, 1, 'b')
INSERT INTO #s VALUES (3, 2, 'c')
SELECT (SELECT name FROM #s WHERE id = 2) AS one_row, (SELECT name FROM #s WHERE id = 9) AS no_row,
       (SELECT COUNT(*) FROM #s) AS aggregate_, (SELECT TOP 1 name FROM #s ORDER BY id DESC) AS top_one
SELECT id, (SELECT COUNT(*) FROM #s AS i WHERE i.grp = o.grp) AS same_group,
       (SELECT i.name FROM #s AS i WHERE i.id = o.id + 1) AS next_name FROM #s AS o ORDER BY id
SELECT name FROM #s WHERE grp = (SELECT grp FROM #s WHERE id = 3)
SELECT (SELECT MAX(id) FROM #s GROUP BY grp HAVING grp = 2) AS grouped_one
GO
SELECT id FROM #s WHERE grp = (SELECT grp FROM #s WHERE name > 'a')
GO
DECLARE @x int
SET @x = (SELECT id FROM #s)
GO
SELECT (SELECT MAX(id) FROM #s GROUP BY grp) AS grouped
GO
SELECT (SELECT DISTINCT grp FROM #s) AS distinct_
GO
SELECT (SELECT name FROM #s WHERE id = 1 UNION SELECT 'z') AS unioned
