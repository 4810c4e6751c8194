CREATE TABLE bulk_items (id int CONSTRAINT PK_bulk_items PRIMARY KEY, name nvarchar(20) NULL, qty int NOT NULL,
                         price decimal(10,2) NULL, code varchar(5) NULL, added datetime NULL,
                         note varchar(10) NULL DEFAULT 'none')
GO
-- bulk load: bulk_items; id int; name nvarchar(20); qty int; price decimal(10,2); code varchar(5); added datetime; note varchar(10)
1|apple|5|1.25|A1|2024-02-29 13:45:10.123|fresh
2|NULL|0|NULL|NULL|NULL|NULL
3|plum|7|99999999.99|Z|1999-12-31 23:59:59.997|ripe
GO
-- A NULL takes the column's default, unless the load keeps nulls.
SELECT id, name, qty, price, code, CONVERT(varchar(23), added, 121) AS added, note FROM bulk_items ORDER BY id
GO
-- bulk load: bulk_items KEEP_NULLS; id int; qty int; note varchar(10)
4|1|NULL
GO
-- Next, a row that breaks a constraint fails the whole load.
SELECT id, qty, note FROM bulk_items WHERE id = 4
GO
-- bulk load: bulk_items; id int; qty int
5|1
6|NULL
GO
-- bulk load: bulk_items; id int; qty int
7|1
1|1
GO
SELECT COUNT(*) AS loaded FROM bulk_items
GO
-- A bulk load into a temporary table of the session.
CREATE TABLE #bulk_names (n int, name varchar(10))
GO
-- bulk load: #bulk_names; n int; name varchar(10)
1|one
2|two
GO
SELECT n, name FROM #bulk_names ORDER BY n
DROP TABLE #bulk_names
DROP TABLE bulk_items
