-- Joins, grouping, TOP, CASE and subqueries over temp tables.
CREATE TABLE #dept (id int, name varchar(20))
CREATE TABLE #emp (id int, dept int, name varchar(20), salary int)
INSERT INTO #dept VALUES (1, 'ops')
INSERT INTO #dept VALUES (2, 'dev')
INSERT INTO #dept VALUES (3, 'empty')
INSERT INTO #emp VALUES (1, 1, 'ann', 100)
INSERT INTO #emp VALUES (2, 1, 'bob', 200)
INSERT INTO #emp VALUES (3, 2, 'cy', 300)
INSERT INTO #emp VALUES (4, NULL, 'dee', 50)
GO
SELECT e.name, d.name AS dept FROM #emp e JOIN #dept d ON d.id = e.dept ORDER BY e.name
SELECT d.name, COUNT(e.id) AS people FROM #dept d LEFT OUTER JOIN #emp e ON e.dept = d.id GROUP BY d.name ORDER BY d.name
SELECT dept, SUM(salary) AS total, MAX(salary) AS top_pay, MIN(salary) AS low_pay, COUNT(*) AS n
  FROM #emp WHERE dept IS NOT NULL GROUP BY dept ORDER BY dept
SELECT TOP 2 name FROM #emp ORDER BY salary DESC
SELECT name, CASE WHEN salary >= 200 THEN 'high' WHEN salary >= 100 THEN 'mid' ELSE 'low' END AS band,
       CASE dept WHEN 1 THEN 'one' ELSE 'other' END AS d
  FROM #emp ORDER BY id
SELECT name FROM #emp WHERE salary > (SELECT AVG(salary) FROM #emp) ORDER BY name
SELECT name FROM #dept d WHERE NOT EXISTS (SELECT 1 FROM #emp e WHERE e.dept = d.id)
SELECT name FROM #emp WHERE dept IN (SELECT id FROM #dept WHERE name = 'ops') AND salary BETWEEN 150 AND 250
GO
SELECT nope FROM #emp
