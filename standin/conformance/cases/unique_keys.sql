-- UNIQUE keys of a column and of a table are kept: duplicates under the collation give 2627 naming the key.
CREATE TABLE people_uq (id int CONSTRAINT pk_people PRIMARY KEY, login varchar(20) CONSTRAINT uq_login UNIQUE,
                      team int, seat int, CONSTRAINT uq_seat UNIQUE NONCLUSTERED (team, seat))
INSERT INTO people_uq VALUES (1, 'ann', 1, 1)
INSERT INTO people_uq VALUES (2, 'bob', 1, 2)
INSERT INTO people_uq VALUES (3, 'cy', 2, 1)
UPDATE people_uq SET seat = 3 WHERE id = 2
SELECT id, login, team, seat FROM people_uq ORDER BY id
GO
INSERT INTO people_uq VALUES (4, 'ANN ', 3, 1)
GO
INSERT INTO people_uq VALUES (4, 'dee', 1, 1)
GO
UPDATE people_uq SET team = 1, seat = 1 WHERE id = 3
GO
INSERT INTO people_uq VALUES (1, 'eve', 5, 5)
GO
SELECT COUNT(*) AS still_three FROM people_uq
DROP TABLE people_uq
