-- A varchar column of a Cyrillic collation holds its code page's characters and returns
-- them as they were (the client converts them from code page 1251), compares them without
-- regard to case, and a Latin-1 column holds '?' for each character its code page lacks.
CREATE TABLE #cy (id int, ru varchar(20) COLLATE Cyrillic_General_CI_AS, la varchar(20))
INSERT INTO #cy VALUES (1, N'Привет, мир', N'Привет'), (2, N'ПРИВЕТ, МИР', 'hello'), (3, N'Ёлка', 'x')
GO
SELECT id, ru, la FROM #cy ORDER BY id
SELECT id FROM #cy WHERE ru = N'привет, мир' ORDER BY id
SELECT COUNT(DISTINCT ru) AS kinds FROM #cy
GO
CREATE TABLE cp_cols (ru varchar(10) COLLATE Cyrillic_General_CI_AS, ru_cs varchar(10) COLLATE Cyrillic_General_CS_AS)
SELECT name, collation_name FROM sys.columns WHERE object_id = OBJECT_ID('cp_cols') ORDER BY column_id
INSERT INTO cp_cols VALUES (N'Да', N'Да')
SELECT COUNT(*) AS insensitive FROM cp_cols WHERE ru = N'ДА'
SELECT COUNT(*) AS sensitive FROM cp_cols WHERE ru_cs = N'ДА'
DROP TABLE cp_cols
GO
