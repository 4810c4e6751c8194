-- A recursive table without an end streams its rows as its levels are made: the client
-- cancels once it has read three rows, and the attention ends the recursion.
-- cancel after 3 rows
WITH n AS (SELECT 1 AS i UNION ALL SELECT i + 1 FROM n)
SELECT i FROM n OPTION (MAXRECURSION 0)
GO
SELECT 'served after the cancel' AS state
GO
-- A statement that filters and projects the recursive table gets every row, in order.
WITH cte1 AS (SELECT 1 AS i UNION ALL SELECT i + 1 FROM cte1 WHERE i < 20000)
SELECT i * 2 AS twice FROM cte1 WHERE i % 5000 = 0 OPTION (MAXRECURSION 0)
GO
-- The levels below the limit reach the client before the error ends the statement.
WITH n AS (SELECT 1 AS i UNION ALL SELECT i + 1 FROM n WHERE i < 5)
SELECT i FROM n OPTION (MAXRECURSION 2)
GO
-- An aggregate needs every row first; it is worked out as before.
WITH n (i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300)
SELECT COUNT(*) AS levels, MAX(i) AS last FROM n OPTION (MAXRECURSION 300)
GO
