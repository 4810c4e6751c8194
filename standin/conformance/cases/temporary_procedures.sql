CREATE PROCEDURE #add @a int, @b int AS SELECT @a + @b AS total
GO
EXEC #add 2, 3
GO
-- parameters: int 4
EXEC #add ?, 5
GO
USE msdb
EXEC #add 1, 1
USE master
GO
CREATE PROCEDURE #add AS SELECT 0
GO
DROP PROCEDURE #add
GO
EXEC #add 1, 1
GO
