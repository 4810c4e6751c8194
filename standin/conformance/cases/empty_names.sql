-- An empty delimited name is refused while the batch is parsed (1038), so nothing of
-- the batch runs and no statement reaches a database named "".
PRINT 'not printed'
RESTORE DATABASE [] FROM DISK = 'empty_names.bak'
GO
CREATE DATABASE []
GO
SELECT COUNT(*) AS unnamed FROM master..sysdatabases WHERE name = ''
GO
