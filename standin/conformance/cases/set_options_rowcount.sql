CREATE TABLE set_options_rc (id int)
INSERT INTO set_options_rc VALUES (1), (2), (3), (4)
GO
SET ROWCOUNT 2
SELECT id FROM set_options_rc ORDER BY id
UPDATE set_options_rc SET id = id + 10
SELECT @@ROWCOUNT AS updated
SET ROWCOUNT 0
SELECT COUNT(*) AS over_ten FROM set_options_rc WHERE id > 10
GO
DECLARE @n int
SET @n = 1
SET ROWCOUNT @n
DELETE FROM set_options_rc
SET ROWCOUNT 0
SELECT COUNT(*) AS left_over FROM set_options_rc
GO
SET ROWCOUNT 3
SELECT TOP (2) id FROM set_options_rc ORDER BY id
SET ROWCOUNT 1
SELECT TOP (2) id FROM set_options_rc ORDER BY id
GO
-- parameters: int 0
SELECT id FROM set_options_rc WHERE id > ? ORDER BY id
GO
SET ROWCOUNT 2
CREATE TABLE #copied (id int)
INSERT INTO #copied SELECT id FROM set_options_rc
SET ROWCOUNT 0
SELECT COUNT(*) AS copied FROM #copied
DROP TABLE #copied
DROP TABLE set_options_rc
