SET NOCOUNT ON
CREATE TABLE tr (x int)
GO
-- transaction: begin outer_work serializable
GO
INSERT INTO tr VALUES (1)
PRINT CAST(@@TRANCOUNT AS varchar(5))
GO
-- transaction: save before_two
GO
INSERT INTO tr VALUES (2)
GO
-- transaction: rollback before_two
GO
SELECT @@TRANCOUNT AS open_transactions, COUNT(*) AS kept FROM tr
GO
-- transaction: commit
GO
SELECT @@TRANCOUNT AS open_transactions, COUNT(*) AS kept FROM tr
GO
-- transaction: begin
GO
INSERT INTO tr VALUES (3)
GO
-- transaction: rollback
GO
SELECT COUNT(*) AS kept FROM tr
GO
-- transaction: rollback
GO
