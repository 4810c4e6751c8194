-- String, mathematical, date, metadata and system functions with their NULL rules.
SELECT STUFF('abcdef', 2, 3, 'XYZ') AS stuffed, STUFF('abc', 5, 1, 'x') AS past_end, STUFF('abc', 2, 10, 'x') AS long_cut,
       STUFF(NULL, 1, 1, 'x') AS null_text, PATINDEX('%cd%', 'abcdef') AS pat, PATINDEX('%[0-9]%', 'ab12') AS pat_set,
       PATINDEX('b%', 'abc') AS anchored, PATINDEX(NULL, 'abc') AS null_pattern
SELECT SOUNDEX('Robert') AS robert, SOUNDEX('Smith') AS smith, DIFFERENCE('Smith', 'Smythe') AS diff,
       ASCII('A') AS ascii_, CHAR(66) AS char_, CHAR(256) AS char_range, ASCII('') AS ascii_empty,
       SUBSTRING('abcdef', 0, 3) AS sub_zero, SUBSTRING('abcdef', -1, 4) AS sub_negative, SUBSTRING(NULL, 1, 2) AS sub_null
GO
SELECT POWER(2, 10) AS power_int, RADIANS(180) AS radians_int, ROUND(1234, -2) AS round_down, ROUND(1250, -2) AS round_up,
       ROUND(-1250, -2) AS round_negative, ROUND(1.256, 2) AS round_decimal, ROUND(1.256, 1, 1) AS round_truncate,
       SIGN(-5) AS sign_, CEILING(1.2) AS ceiling_, FLOOR(-1.2) AS floor_
SELECT CAST(PI() AS numeric(10,8)) AS pi_, CAST(SQRT(16) AS int) AS sqrt_, CAST(SQUARE(3) AS int) AS square_,
       CAST(DEGREES(PI()) AS int) AS degrees_, CAST(ROUND(LOG(EXP(2)), 0) AS int) AS log_exp, CAST(ROUND(LOG10(1000), 0) AS int) AS log10_,
       CAST(ATN2(1, 1) * 4 AS numeric(10,8)) AS atn2_, SQRT(NULL) AS sqrt_null
GO
SELECT LOG(0)
GO
SELECT SQRT(-1)
GO
SELECT DATENAME(month, '2021-03-04') AS month_name, DATENAME(weekday, '2021-03-04') AS day_name,
       DATENAME(year, '2021-03-04') AS year_text, DATENAME(dd, '2021-03-04') AS day_text, DATENAME(month, NULL) AS null_date
SELECT ISDATE('2021-02-28') AS real_date, ISDATE('2021-02-30') AS impossible, ISDATE('abc') AS no_date, ISDATE(NULL) AS null_date
SELECT PARSENAME('srv.db.dbo.tbl', 1) AS object_part, PARSENAME('srv.db.dbo.tbl', 4) AS server_part,
       PARSENAME('db..tbl', 2) AS empty_part, PARSENAME('[a.b].c', 2) AS bracketed, PARSENAME('a.b', 3) AS missing
GO
CREATE TABLE meta_t (id int, name varchar(20), wide nvarchar(10), amount numeric(12,2))
SELECT COL_LENGTH('meta_t', 'name') AS varchar_len, COL_LENGTH('meta_t', 'wide') AS nvarchar_len,
       COL_LENGTH('meta_t', 'amount') AS numeric_len, COL_LENGTH('meta_t', 'ID') AS int_len,
       COL_LENGTH('meta_t', 'nope') AS no_column, COL_LENGTH('nope', 'id') AS no_table
SELECT OBJECT_NAME(OBJECT_ID('meta_t')) AS object_name_, COL_NAME(OBJECT_ID('meta_t'), 2) AS col_name_,
       COL_NAME(OBJECT_ID('meta_t'), 9) AS col_missing, OBJECTPROPERTY(OBJECT_ID('meta_t'), 'IsUserTable') AS user_table,
       OBJECT_NAME(NULL) AS null_id, OBJECT_NAME(-1) AS unknown_id
DROP TABLE meta_t
CREATE TABLE ident_t (id int IDENTITY(1,1) PRIMARY KEY, v varchar(5) NOT NULL, n numeric(9,3) NULL)
INSERT INTO ident_t (v) VALUES ('a')
INSERT INTO ident_t (v) VALUES ('b')
SELECT IDENT_SEED('ident_t') AS seed, IDENT_INCR('ident_t') AS incr, IDENT_CURRENT('ident_t') AS current_,
       IDENT_SEED('nope') AS no_table, COLUMNPROPERTY(OBJECT_ID('ident_t'), 'id', 'IsIdentity') AS is_identity,
       COLUMNPROPERTY(OBJECT_ID('ident_t'), 'v', 'AllowsNull') AS v_nulls, COLUMNPROPERTY(OBJECT_ID('ident_t'), 'n', 'AllowsNull') AS n_nulls,
       COLUMNPROPERTY(OBJECT_ID('ident_t'), 'n', 'Precision') AS n_precision, COLUMNPROPERTY(OBJECT_ID('ident_t'), 'n', 'Scale') AS n_scale,
       COLUMNPROPERTY(OBJECT_ID('ident_t'), 'v', 'Precision') AS v_precision
DROP TABLE ident_t
SELECT TYPEPROPERTY('int', 'Precision') AS int_precision, TYPEPROPERTY('money', 'Scale') AS money_scale,
       TYPEPROPERTY('nvarchar', 'Precision') AS nvarchar_precision, TYPEPROPERTY('nosuchtype', 'Precision') AS no_type,
       CAST(COLLATIONPROPERTY('SQL_Latin1_General_CP1_CI_AS', 'CodePage') AS int) AS code_page, GETANSINULL() AS ansi_null,
       CAST(SESSIONPROPERTY('ANSI_NULLS') AS int) AS ansi_nulls, CAST(SESSIONPROPERTY('NUMERIC_ROUNDABORT') AS int) AS roundabort
SELECT FILEGROUP_NAME(1) AS group_name, FILEGROUP_ID('PRIMARY') AS group_id, USER_ID('dbo') AS dbo_id,
       SUSER_SID('sa') AS sa_sid, SUSER_SNAME(SUSER_SID('sa')) AS sa_name, SUSER_ID('nobody') AS no_login
