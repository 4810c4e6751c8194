DROP TABLE IF EXISTS try_catch_absent_table
DROP VIEW IF EXISTS try_catch_absent_view
DROP PROCEDURE IF EXISTS try_catch_absent_proc
DROP FUNCTION IF EXISTS try_catch_absent_function
DROP DATABASE IF EXISTS try_catch_absent_db
SELECT 'nothing to drop' AS result
GO
CREATE TABLE try_catch_dif_t (id int)
GO
CREATE VIEW try_catch_dif_v AS SELECT id FROM try_catch_dif_t
GO
CREATE PROCEDURE try_catch_dif_p AS SELECT 1 AS one
GO
CREATE DATABASE try_catch_dif_db
GO
DROP VIEW IF EXISTS try_catch_dif_v
DROP PROCEDURE IF EXISTS try_catch_dif_p
DROP TABLE IF EXISTS try_catch_dif_t
DROP DATABASE IF EXISTS try_catch_dif_db
SELECT OBJECT_ID('try_catch_dif_t') AS t, OBJECT_ID('try_catch_dif_v') AS v, OBJECT_ID('try_catch_dif_p') AS p,
       DB_ID('try_catch_dif_db') AS db
GO
DROP FUNCTION try_catch_absent_function
