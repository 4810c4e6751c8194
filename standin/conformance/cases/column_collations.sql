-- Columns declared with a collation of their own compare, sort, group and keep their keys
-- by its rules: a case-sensitive one tells 'abc' from 'ABC' (a small letter sorting before
-- its capital), a case-insensitive one does not, whichever side of a comparison it is on.
CREATE TABLE #cc (id int, cs varchar(10) COLLATE Latin1_General_CS_AS, ci varchar(10) COLLATE Latin1_General_CI_AS,
  dflt varchar(10))
INSERT INTO #cc VALUES (1, 'abc', 'abc', 'abc'), (2, 'ABC', 'ABC', 'ABC'), (3, 'Abc', 'Abc', 'Abc'), (4, 'b', 'b', 'b')
GO
SELECT id FROM #cc WHERE cs = 'abc'
SELECT id FROM #cc WHERE 'ABC' = cs
SELECT id FROM #cc WHERE ci = 'ABC' ORDER BY id
SELECT id FROM #cc WHERE cs IN ('Abc', 'B', 'b') ORDER BY id
SELECT id, CASE cs WHEN 'ABC' THEN 'hit' ELSE 'miss' END AS cs_case, CASE ci WHEN 'ABC' THEN 'hit' ELSE 'miss' END AS ci_case
FROM #cc ORDER BY id
GO
SELECT COUNT(DISTINCT cs) AS cs_kinds, COUNT(DISTINCT ci) AS ci_kinds, COUNT(DISTINCT dflt) AS default_kinds FROM #cc
SELECT cs, COUNT(*) AS n FROM #cc GROUP BY cs ORDER BY cs
SELECT MIN(cs) AS low, MAX(cs) AS high FROM #cc WHERE id < 4
DROP TABLE #cc
GO
CREATE TABLE cc_keys (k varchar(5) COLLATE SQL_Latin1_General_CP1_CS_AS CONSTRAINT cc_keys_pk PRIMARY KEY)
INSERT INTO cc_keys VALUES ('a')
INSERT INTO cc_keys VALUES ('A')
SELECT COUNT(*) AS keys_kept FROM cc_keys
GO
INSERT INTO cc_keys VALUES ('a')
GO
SELECT c.name, c.collation_name FROM sys.columns c WHERE c.object_id = OBJECT_ID('cc_keys')
SELECT COLUMN_NAME, COLLATION_NAME FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_NAME = 'cc_keys'
DROP TABLE cc_keys
GO
CREATE TABLE cc_unknown (x varchar(5) COLLATE No_Such_Collation_CI_AS)
GO
