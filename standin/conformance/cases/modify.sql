-- INSERT in its three forms, SELECT INTO, UPDATE ... FROM by alias, DELETE.
CREATE TABLE #t (id int, v varchar(20))
INSERT INTO #t (id, v) VALUES (1, 'one')
INSERT #t VALUES (2, 'two')
INSERT INTO #t SELECT id + 10, v + '!' FROM #t
INSERT INTO #t EXEC ('SELECT 99, ''exec''')
SELECT id, v INTO #copy FROM #t WHERE id > 1
SELECT COUNT(*) AS copied FROM #copy
GO
UPDATE c SET v = t.v + '?' FROM #copy c JOIN #t t ON t.id = c.id WHERE t.id = 2
UPDATE #copy SET v = 'all' WHERE id > 50
DELETE FROM #copy WHERE id = 12
DELETE #copy WHERE id = 1000
SELECT id, v FROM #copy ORDER BY id
SELECT @@ROWCOUNT AS last_count
