SELECT 1 AS GO
GO
CREATE TABLE #go_words (go int)
INSERT INTO #go_words (go) VALUES (5)
SELECT go FROM #go_words
DROP TABLE #go_words
GO
SELECT 2 go
GO
EXEC (N'SELECT 3 AS three' + NCHAR(10) + N'GO')
GO
EXEC (N'GO')
