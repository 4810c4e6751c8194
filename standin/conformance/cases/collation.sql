-- Character data compares under SQL_Latin1_General_CP1_CI_AS: case and trailing blanks do
-- not count in comparisons, sorting, grouping and keys; LIKE keeps the blanks.
SELECT CASE WHEN 'abc' = 'ABC' THEN 'same' ELSE 'differs' END AS case_eq,
       CASE WHEN 'abc ' = 'abc' THEN 'same' ELSE 'differs' END AS blank_eq,
       CASE WHEN 'abc' <> 'ABC  ' THEN 'differs' ELSE 'same' END AS ne,
       CASE WHEN 'a' < 'B' THEN 'less' ELSE 'not less' END AS lt,
       CASE WHEN 'B' > 'a' THEN 'greater' ELSE 'not greater' END AS gt,
       CASE WHEN 'abc ' LIKE 'abc' THEN 'match' ELSE 'no match' END AS like_blank,
       CASE WHEN 'ABC' LIKE 'a%' THEN 'match' ELSE 'no match' END AS like_case
DECLARE @v varchar(10)
SET @v = 'Beta'
SELECT CASE @v WHEN 'BETA' THEN 'hit' ELSE 'miss' END AS simple_case,
       CASE WHEN @v IN ('alpha', 'beta ') THEN 'in' ELSE 'out' END AS in_list,
       CASE WHEN @v BETWEEN 'b' AND 'C' THEN 'between' ELSE 'outside' END AS between_range
GO
CREATE TABLE #w (id int, word varchar(10))
INSERT INTO #w VALUES (1, 'b')
INSERT INTO #w VALUES (2, 'A')
INSERT INTO #w VALUES (3, 'C')
INSERT INTO #w VALUES (4, '_x')
INSERT INTO #w VALUES (5, '1')
INSERT INTO #w VALUES (6, 'a')
INSERT INTO #w VALUES (7, 'B  ')
CREATE TABLE #k (word varchar(10), label varchar(10))
INSERT INTO #k VALUES ('A', 'first')
INSERT INTO #k VALUES ('c ', 'third')
SELECT id FROM #w WHERE word = 'B' ORDER BY id
SELECT id, word FROM #w ORDER BY word, id
SELECT id FROM #w ORDER BY word DESC, id
SELECT COUNT(*) AS n, MIN(id) AS first_id FROM #w GROUP BY word ORDER BY MIN(id)
SELECT COUNT(*) AS distinct_words FROM (SELECT DISTINCT word FROM #w) AS d
SELECT COUNT(*) AS union_rows FROM (SELECT 'x' AS v UNION SELECT 'X ' UNION SELECT 'y') AS u
SELECT MIN(word) AS low, MAX(word) AS high FROM #w WHERE id IN (1, 3, 4, 5)
SELECT w.id, k.label FROM #w AS w JOIN #k AS k ON k.word = w.word ORDER BY w.id
SELECT id FROM #w WHERE word IN (SELECT word FROM #k) ORDER BY id
SELECT COUNT(*) AS from_upper FROM #W WHERE WORD = 'a'
GO
SELECT name FROM master.dbo.sysdatabases WHERE name = 'MASTER'
SELECT COUNT(*) AS found FROM MASTER..SYSDATABASES WHERE NAME IN ('msdb', 'TEMPDB')
