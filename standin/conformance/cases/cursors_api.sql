CREATE TABLE cursor_api_items (id int PRIMARY KEY, name nvarchar(20))
INSERT INTO cursor_api_items VALUES (1, N'one'), (2, N'two'), (3, N'three'), (4, N'four'), (5, N'five')
GO
-- fetch: keyset; first; next; last; prior; absolute 2; relative 2; absolute -1; next; prior
SELECT id, name FROM cursor_api_items ORDER BY id
GO
-- fetch: static; last; first; next; absolute 9; prior
SELECT id, name FROM cursor_api_items WHERE id > 1 ORDER BY id DESC
GO
-- fetch: dynamic; next; next; first
SELECT name FROM cursor_api_items ORDER BY id
GO
-- fetch: dynamic; last; prior; relative -2; first; relative 3; next
SELECT id FROM cursor_api_items ORDER BY id
GO
-- A fetch of no rows only places the cursor, before the row it would have begun with:
-- FIRST then RELATIVE 3 is the third row, as a client reaches row n of a dynamic cursor.
DECLARE @cursor int, @scrollopt int = 2, @ccopt int = 1, @rows int
EXEC sp_cursoropen @cursor OUTPUT, N'SELECT id FROM cursor_api_items ORDER BY id', @scrollopt OUTPUT, @ccopt OUTPUT, @rows OUTPUT
EXEC sp_cursorfetch @cursor, 1, 0, 0
EXEC sp_cursorfetch @cursor, 32, 3, 1
EXEC sp_cursorfetch @cursor, 8, 0, 0
EXEC sp_cursorfetch @cursor, 32, -1, 1
EXEC sp_cursorclose @cursor
GO
-- The procedures called from T-SQL: the cursor's columns come back with its handle, then
-- a fetch of two rows from the third.
DECLARE @cursor int, @scrollopt int = 1, @ccopt int = 1, @rows int
EXEC sp_cursoropen @cursor OUTPUT, N'SELECT id FROM cursor_api_items ORDER BY id', @scrollopt OUTPUT, @ccopt OUTPUT, @rows OUTPUT
SELECT @scrollopt AS scrollopt, @ccopt AS ccopt, @rows AS row_count
EXEC sp_cursorfetch @cursor, 16, 3, 2
EXEC sp_cursorfetch @cursor, 128, @rows OUTPUT, @scrollopt OUTPUT
SELECT @rows AS first_row, @scrollopt AS cursor_rows
EXEC sp_cursorclose @cursor
GO
-- A statement with parameters, and one that is no query.
DECLARE @cursor int, @scrollopt int = 4097, @ccopt int = 1, @rows int
EXEC sp_cursoropen @cursor OUTPUT, N'SELECT name FROM cursor_api_items WHERE id > @min ORDER BY id', @scrollopt OUTPUT, @ccopt OUTPUT, @rows OUTPUT, N'@min int', 3
EXEC sp_cursorfetch @cursor, 2, 0, 5
EXEC sp_cursorclose @cursor
SET NOCOUNT ON
EXEC sp_cursoropen @cursor OUTPUT, N'UPDATE cursor_api_items SET name = N''FIVE'' WHERE id = 5', @scrollopt OUTPUT, @ccopt OUTPUT, @rows OUTPUT
SELECT @cursor AS no_cursor
SELECT name FROM cursor_api_items WHERE id = 5
SET NOCOUNT OFF
GO
EXEC sp_cursorfetch 12345, 2, 1, 1
GO
DROP TABLE cursor_api_items
