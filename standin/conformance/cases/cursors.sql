CREATE TABLE cursor_items (id int PRIMARY KEY, name varchar(20), qty int)
INSERT INTO cursor_items VALUES (1, 'apple', 5), (2, 'pear', 0), (3, 'plum', 7), (4, 'fig', 2)
GO
-- The loop of maintenance scripts: each name fetched into a variable, then run.
SET NOCOUNT ON
DECLARE @name varchar(20), @sql nvarchar(200)
DECLARE item_cursor CURSOR FOR SELECT name FROM cursor_items WHERE qty > 0 ORDER BY id
OPEN item_cursor
FETCH NEXT FROM item_cursor INTO @name
WHILE @@FETCH_STATUS = 0
BEGIN
  SET @sql = N'PRINT ''item ' + @name + ''''
  EXEC (@sql)
  FETCH NEXT FROM item_cursor INTO @name
END
PRINT 'after the loop ' + CAST(@@FETCH_STATUS AS varchar(5))
CLOSE item_cursor
DEALLOCATE item_cursor
SET NOCOUNT OFF
GO
-- LOCAL STATIC READ_ONLY FORWARD_ONLY over a table variable; the cursor ends with the batch.
DECLARE @names TABLE (name sysname)
INSERT INTO @names VALUES ('alpha'), ('beta')
DECLARE @n sysname
DECLARE names_cursor CURSOR LOCAL STATIC READ_ONLY FORWARD_ONLY FOR SELECT name FROM @names ORDER BY name
OPEN names_cursor
FETCH NEXT FROM names_cursor INTO @n
WHILE @@FETCH_STATUS = 0
BEGIN
  PRINT 'name ' + @n
  FETCH NEXT FROM names_cursor INTO @n
END
SELECT CURSOR_STATUS('local', 'names_cursor') AS local_status, @@CURSOR_ROWS AS cursor_rows
GO
SELECT CURSOR_STATUS('local', 'names_cursor') AS local_status, CURSOR_STATUS('global', 'names_cursor') AS global_status
GO
-- A scrollable keyset cursor in every direction. (A fetch that finds no row sends an
-- empty result set, which tsql cannot show: those fetch INTO variables here.)
DECLARE @id int, @name varchar(20)
DECLARE s CURSOR KEYSET FOR SELECT id, name FROM cursor_items ORDER BY id
OPEN s
SELECT @@CURSOR_ROWS AS cursor_rows, CURSOR_STATUS('global', 's') AS open_status
FETCH LAST FROM s
FETCH PRIOR FROM s
FETCH ABSOLUTE 1 FROM s
FETCH RELATIVE 2 FROM s
FETCH ABSOLUTE -1 FROM s
FETCH NEXT FROM s INTO @id, @name
SELECT @@FETCH_STATUS AS past_the_end
FETCH FIRST FROM s
CLOSE s
SELECT CURSOR_STATUS('global', 's') AS closed_status, @@CURSOR_ROWS AS cursor_rows
DEALLOCATE s
SELECT CURSOR_STATUS('global', 's') AS deallocated_status
GO
-- A keyset cursor sees changes and misses deleted rows; a static one sees neither.
DECLARE @id int, @name varchar(20)
DECLARE k CURSOR KEYSET FOR SELECT id, name FROM cursor_items ORDER BY id
DECLARE st INSENSITIVE SCROLL CURSOR FOR SELECT id, name FROM cursor_items ORDER BY id
OPEN k
OPEN st
UPDATE cursor_items SET name = 'PEAR' WHERE id = 2
DELETE FROM cursor_items WHERE id = 3
FETCH ABSOLUTE 2 FROM k INTO @id, @name
SELECT @@FETCH_STATUS AS keyset_2, @id AS id, @name AS name
FETCH NEXT FROM k INTO @id, @name
SELECT @@FETCH_STATUS AS keyset_3, @id AS id, @name AS name
FETCH ABSOLUTE 2 FROM st INTO @id, @name
SELECT @@FETCH_STATUS AS static_2, @id AS id, @name AS name
FETCH NEXT FROM st INTO @id, @name
SELECT @@FETCH_STATUS AS static_3, @id AS id, @name AS name
CLOSE k
DEALLOCATE k
CLOSE st
DEALLOCATE st
GO
-- The default cursor is dynamic and forward only: it passes over a row deleted after OPEN.
DECLARE d CURSOR FOR SELECT id FROM cursor_items ORDER BY id
OPEN d
FETCH NEXT FROM d
DELETE FROM cursor_items WHERE id = 2
FETCH NEXT FROM d
DECLARE @id int
FETCH NEXT FROM d INTO @id
SELECT @@FETCH_STATUS AS fetch_status, @@CURSOR_ROWS AS cursor_rows
FETCH PRIOR FROM d
GO
CLOSE d
DEALLOCATE d
GO
-- A cursor variable.
DECLARE @c CURSOR
SELECT CURSOR_STATUS('variable', '@c') AS unassigned
SET @c = CURSOR STATIC FOR SELECT name FROM cursor_items ORDER BY id
OPEN @c
FETCH NEXT FROM @c
SELECT CURSOR_STATUS('variable', '@c') AS open_status, @@CURSOR_ROWS AS cursor_rows
CLOSE @c
DEALLOCATE @c
SELECT CURSOR_STATUS('variable', '@c') AS deallocated
GO
-- Positioned changes through an updatable cursor.
INSERT INTO cursor_items VALUES (2, 'pear', 0), (3, 'plum', 7)
DECLARE u CURSOR FOR SELECT id, qty FROM cursor_items ORDER BY id FOR UPDATE OF qty
OPEN u
FETCH NEXT FROM u
UPDATE cursor_items SET qty = qty + 100 WHERE CURRENT OF u
FETCH NEXT FROM u
DELETE FROM cursor_items WHERE CURRENT OF u
CLOSE u
DEALLOCATE u
SELECT id, name, qty FROM cursor_items ORDER BY id
GO
-- A procedure's LOCAL cursor ends with the procedure; a cursor over a catalog view keeps
-- the rows it found.
CREATE PROCEDURE cursor_count_databases @count int OUTPUT
AS
  DECLARE @name sysname
  SET @count = 0
  DECLARE db_cursor CURSOR LOCAL FOR
    SELECT name FROM master..sysdatabases WHERE name IN ('master', 'msdb') ORDER BY name
  OPEN db_cursor
  FETCH NEXT FROM db_cursor INTO @name
  WHILE @@FETCH_STATUS = 0
  BEGIN
    PRINT 'database ' + @name
    SET @count = @count + 1
    FETCH NEXT FROM db_cursor INTO @name
  END
  CLOSE db_cursor
GO
DECLARE @n int
EXEC cursor_count_databases @n OUTPUT
EXEC cursor_count_databases @n OUTPUT
SELECT @n AS databases, CURSOR_STATUS('local', 'db_cursor') AS local_status, CURSOR_STATUS('global', 'db_cursor') AS global_status
DROP PROCEDURE cursor_count_databases
GO
-- Errors.
DECLARE dup CURSOR FOR SELECT id FROM cursor_items
DECLARE dup CURSOR FOR SELECT id FROM cursor_items
GO
DEALLOCATE dup
OPEN no_such_cursor
GO
DECLARE shut CURSOR FOR SELECT id FROM cursor_items
FETCH NEXT FROM shut
GO
OPEN shut
OPEN shut
GO
DECLARE @only int
FETCH NEXT FROM shut INTO @only
CLOSE shut
DEALLOCATE shut
GO
DECLARE @id int, @name varchar(20)
DECLARE shut CURSOR FOR SELECT id, name FROM cursor_items
OPEN shut
FETCH NEXT FROM shut INTO @id
GO
CLOSE shut
DEALLOCATE shut
DECLARE ro CURSOR STATIC FOR SELECT id FROM cursor_items
OPEN ro
FETCH NEXT FROM ro
UPDATE cursor_items SET qty = 0 WHERE CURRENT OF ro
GO
DEALLOCATE ro
DECLARE @c CURSOR
OPEN @c
GO
DROP TABLE cursor_items
