-- sql_variant keeps the base type of what it holds: in variables and results,
-- and as SQL_VARIANT_PROPERTY tells it.
-- without tsql: it writes a datetime held in a sql_variant in its locale's date format
DECLARE @n sql_variant, @d sql_variant, @m sql_variant, @dt2 sql_variant, @i sql_variant, @s sql_variant
SET @n = CAST(12.345 AS numeric(10,3))
SET @d = CAST('2020-01-02 03:04:05.123' AS datetime)
SET @m = CAST(5 AS money)
SET @dt2 = CAST('2020-01-02 03:04:05.1234567' AS datetime2(5))
SET @i = 7
SET @s = N'text'
SELECT SQL_VARIANT_PROPERTY(@n, 'BaseType') AS n_type, SQL_VARIANT_PROPERTY(@n, 'Precision') AS n_precision,
       SQL_VARIANT_PROPERTY(@n, 'Scale') AS n_scale, SQL_VARIANT_PROPERTY(@d, 'BaseType') AS d_type,
       SQL_VARIANT_PROPERTY(@m, 'BaseType') AS m_type, SQL_VARIANT_PROPERTY(@dt2, 'BaseType') AS dt2_type,
       SQL_VARIANT_PROPERTY(@dt2, 'Scale') AS dt2_scale, SQL_VARIANT_PROPERTY(@i, 'BaseType') AS i_type,
       SQL_VARIANT_PROPERTY(@s, 'BaseType') AS s_type, SQL_VARIANT_PROPERTY(@s, 'MaxLength') AS s_length
SELECT @n AS n, @d AS d, @m AS m, @i AS i, @s AS s
GO
SELECT CAST(CAST(2.50 AS numeric(4,2)) AS sql_variant) AS n, CAST(CAST('2001-02-03 04:05:06.007' AS datetime) AS sql_variant) AS d,
       SQL_VARIANT_PROPERTY(CAST(CAST(2.50 AS numeric(4,2)) AS sql_variant), 'BaseType') AS n_type,
       SQL_VARIANT_PROPERTY(CAST(CAST(2.50 AS numeric(4,2)) AS sql_variant), 'Precision') AS n_precision
GO
