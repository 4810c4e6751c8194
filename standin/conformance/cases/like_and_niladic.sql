-- LIKE with sets, ranges, negation and ESCAPE; functions written without parentheses.
CREATE TABLE #f (name varchar(40))
INSERT INTO #f VALUES ('msdb_full.akb')
INSERT INTO #f VALUES ('msdbx.akb')
INSERT INTO #f VALUES ('Master_log.AKB')
INSERT INTO #f VALUES ('100%done')
SELECT name FROM #f WHERE name LIKE 'm[a-s]%' ORDER BY name
SELECT name FROM #f WHERE name LIKE '%[_]%' ORDER BY name
SELECT name FROM #f WHERE name LIKE 'msdb[^_]%'
SELECT name FROM #f WHERE name LIKE '%!%%' ESCAPE '!'
SELECT name FROM #f WHERE name NOT LIKE '%.akb' 
SELECT COUNT(*) AS no_null_match FROM #f WHERE NULL LIKE '%'
SELECT CASE WHEN ABS(DATEDIFF(second, CURRENT_TIMESTAMP, GETDATE())) < 5 THEN 'ok' END AS now_,
       CURRENT_USER AS current_user_, SESSION_USER AS session_user_, USER AS user_, SYSTEM_USER AS system_user_
GO
SELECT name FROM #f WHERE name LIKE 'a' ESCAPE '!!'
