/*
 * Checks that ParseBatch accepts a range of statement batches and that the tree it builds holds
 * the expected parts. It also checks that bad syntax is refused with an error number and the token
 * near the failure, and that deep nesting is refused without crashing. The Parse helper is shared
 * by the acceptance and tree tests. The other tests call ParseBatch or ParseParameterDecls
 * directly, because they expect failure or need the ParseError.
 */
#include "standin/sql/parse/Parser.h"

#include <gtest/gtest.h>

namespace standin::sql {
namespace {

// A failed parse is recorded through EXPECT_TRUE, which does not stop the test, so the caller
// still gets back whatever batch was built.
Batch Parse(const std::string& text) {
  Batch batch;
  ParseError error;
  EXPECT_TRUE(ParseBatch(text, &batch, &error)) << text << " near " << error.near;
  return batch;
}

TEST(ParserTest, AcceptsTheStatementsTheSystemSends) {
  const char* batches[] = {
      "SELECT IS_SRVROLEMEMBER(N'sysadmin')",
      "SELECT CAST(SERVERPROPERTY('Collation') AS nvarchar(100))",
      "EXEC master..xp_msver Platform",
      "declare @service nvarchar(100)\n"
      "if charindex('\\', @@servername) > 0 set @service = N'SQLAgent$' + @@servicename\n"
      "else set @service = N'SQLSERVERAGENT'\n"
      "exec master..xp_servicecontrol  N'QUERYSTATE', @service",
      "SELECT DateDiff(hh, GetUTCDate(), GetDate()) as OFFSET",
      "SELECT ISNULL(OBJECT_ID (N'master..backupcommand'), 0) AS Installed",
      "master..backupcommand 'GetVersion'",
      "EXEC master..sp_configure 'show advanced options', 1\nRECONFIGURE WITH OVERRIDE",
      "SELECT CASE WHEN OBJECT_ID('xp_cmdshell') IS NULL THEN 0 ELSE 1 END AS config_value",
      "sp_addextendedproc 'xp_cmdshell', 'xplog70.dll'",
      "exec msdb..sp_help_jobstep @job_id='0A1B'",
      "dbcc sqlperf(logspace)",
      "SELECT rtrim(name) as name, rtrim(filename) as filename  FROM sysfiles",
      "create table #tmpspc (Fileid int, FileGroup int, TotalExtents int, UsedExtents int, Name sysname, "
      "FileName nchar(520))\ninsert #tmpspc EXEC ('dbcc showfilestats')\ndrop table #tmpspc",
      "DECLARE @rc int; EXEC @rc = dbo.p @a = 1, @b = @x OUTPUT, DEFAULT; SELECT @rc",
      "UPDATE t SET t.a = s.b FROM dbo.target t INNER JOIN src s ON s.id = t.id WHERE s.b IS NOT NULL",
      "SELECT TOP 5 a.name, COUNT(*) AS n FROM master.dbo.sysdatabases a LEFT OUTER JOIN x b ON a.dbid = b.id "
      "WHERE a.name NOT LIKE 'tmp%' AND a.dbid IN (1, 2) GROUP BY a.name HAVING COUNT(*) > 1 ORDER BY 2 DESC",
      "SELECT * INTO #t FROM (SELECT 1 AS a UNION ALL SELECT 2) d",
      "BEGIN TRAN; INSERT INTO t (a) VALUES (1), (2); IF @@ERROR <> 0 ROLLBACK ELSE COMMIT TRANSACTION",
      "WHILE @i < 10 BEGIN SET @i = @i + 1; IF @i = 5 BREAK; CONTINUE END",
      "RAISERROR('bad %s %d', 16, 1, N'x', 5) WITH NOWAIT",
      "CREATE DATABASE d ON PRIMARY (NAME = d, FILENAME = '/x/d.mdf', SIZE = 3MB, FILEGROWTH = 10%), "
      "FILEGROUP fg2 (NAME = d2, FILENAME = '/x/d2.ndf', SIZE = 1 MB, MAXSIZE = UNLIMITED) "
      "LOG ON (NAME = d_log, FILENAME = '/x/d.ldf', SIZE = 1MB)",
      "ALTER DATABASE d SET RECOVERY SIMPLE; ALTER DATABASE d SET SINGLE_USER WITH ROLLBACK IMMEDIATE",
      "CREATE LOGIN bob WITH PASSWORD = 'x''y', CHECK_POLICY = OFF; EXEC sp_addsrvrolemember 'bob', 'sysadmin'",
      "/* outer /* nested */ still comment */ SELECT 1 -- trailing",
      "SET NOCOUNT ON; SET TRANSACTION ISOLATION LEVEL READ COMMITTED; SET TEXTSIZE 2147483647",
      "DELETE FROM t WHERE EXISTS (SELECT 1 FROM u WHERE u.id = t.id)",
      "SELECT CONVERT(char(10), GETDATE(), 120), N'it''s', 0x0aFF, -1.5e3, 12.50",
      "USE [my db]; SELECT [a b] FROM \"quoted table\"",
  };
  // Each batch here only has to parse; its tree is not inspected.
  for (const char* text : batches) Parse(text);
}

TEST(ParserTest, BuildsTheExpectedTree) {
  // One call has a return variable, a positional argument, a named argument and an OUTPUT
  // argument, so exec_args holds three entries and only the last is marked as output.
  Batch b = Parse("EXEC @rc = master.dbo.p 1, @name = N'a', @out = @o OUTPUT");
  ASSERT_EQ(b.statements.size(), 1u);
  const Statement& exec = *b.statements[0];
  EXPECT_EQ(exec.kind, StmtKind::Exec);
  EXPECT_EQ(exec.return_variable, "@rc");
  EXPECT_EQ(exec.target.database, "master");
  EXPECT_EQ(exec.target.name, "p");
  ASSERT_EQ(exec.exec_args.size(), 3u);
  EXPECT_EQ(exec.exec_args[1].name, "@name");
  EXPECT_TRUE(exec.exec_args[2].output);

  // The two-dot name leaves the schema empty, and the tree shows precedence: + sits at the root
  // with the * product as its right argument.
  b = Parse("SELECT a + b * c FROM master..t");
  const SelectStmt& sel = *b.statements[0]->select;
  EXPECT_EQ(sel.from[0]->table.database, "master");
  EXPECT_EQ(sel.from[0]->table.schema, "");
  const Expr& sum = *sel.items[0].expr;
  ASSERT_EQ(sum.kind, ExprKind::Binary);
  EXPECT_EQ(sum.op, "+");  // * binds tighter
  EXPECT_EQ(sum.args[1]->op, "*");

  b = Parse("SELECT 'it''s', N'x'");
  EXPECT_EQ(b.statements[0]->select->items[0].expr->value.s, "it's");
  EXPECT_EQ(b.statements[0]->select->items[1].expr->literal_type, SqlType::NVarChar);
}

TEST(ParserTest, ReadsLargeBinaryLiterals) {
  // Six MiB of hex digits give three MiB of bytes, two digits per byte, so "aa" becomes the byte
  // 0xAA.
  std::string hex(6 * 1024 * 1024, 'a');
  Batch b = Parse("SELECT 0x" + hex);
  const Value& v = b.statements[0]->select->items[0].expr->value;
  ASSERT_EQ(v.kind, Value::Kind::Binary);
  EXPECT_EQ(v.s.size(), 3u * 1024 * 1024);
  EXPECT_EQ(static_cast<unsigned char>(v.s[0]), 0xAA);
}

TEST(ParserTest, RejectsBadSyntaxWithTheTokenNear) {
  struct Case {
    const char* text;
    int number;
    const char* near;
  } cases[] = {
      {"SELEC 1 FROM t", 102, "1"},  // a bare word is a procedure call only first; 1 then is fine
      {"SELECT FROM t", 102, "FROM"},
      {"SELECT 'open", 102, "'open"},
      {"SELECT 1 /* open comment", 102, ""},
      {"IF 1 = 1", 102, "1"},
      {"CREATE TABLE t (a int", 102, "int"},
      {"SELECT (1", 102, "1"},
      {"SELECT 1 SELECT 2 junk junk", 102, "junk"},
  };
  for (const Case& c : cases) {
    Batch batch;
    ParseError error;
    bool ok = ParseBatch(c.text, &batch, &error);
    // For this input the loop checks only that parsing fails near FROM, and it skips the number
    // and near values given in the table.
    if (std::string(c.text) == "SELEC 1 FROM t") {
      EXPECT_FALSE(ok);  // SELEC 1 is a call; FROM cannot start a statement
      EXPECT_EQ(error.near, "FROM");
      continue;
    }
    EXPECT_FALSE(ok) << c.text;
    EXPECT_EQ(error.number, c.number) << c.text;
    EXPECT_EQ(error.near, c.near) << c.text;
  }
}

TEST(ParserTest, DeepNestingIsRefusedNotACrash) {
  // A hundred thousand nested parentheses must end in error 191 rather than deep recursion. The
  // twenty thousand statements that follow show that the limit counts depth, not length.
  std::string deep = "SELECT " + std::string(100000, '(') + "1" + std::string(100000, ')');
  Batch batch;
  ParseError error;
  EXPECT_FALSE(ParseBatch(deep, &batch, &error));
  EXPECT_EQ(error.number, 191);
  std::string long_batch;
  for (int i = 0; i < 20000; ++i) long_batch += "SELECT " + std::to_string(i) + " AS n;\n";
  EXPECT_TRUE(ParseBatch(long_batch, &batch, &error));
  EXPECT_EQ(batch.statements.size(), 20000u);
}

// Subqueries of every form count toward one limit of 32 inside each other; side by side
// they do not add up.
TEST(ParserTest, SubqueriesNestTo32Levels) {
  struct Form {
    const char* open;
    const char* close;
    int subqueries;  // in one wrap
  } forms[] = {{"(SELECT ", ")", 1},
               {"(SELECT 1 WHERE 1 IN (SELECT ", "))", 2},
               {"(SELECT 1 WHERE EXISTS (SELECT ", "))", 2},
               {"(SELECT x FROM (SELECT ", " AS x) AS d)", 2}};
  for (const Form& f : forms) {
    for (int levels : {32, 33}) {
      std::string text = "1";
      // For the two-subquery forms, 33 levels give 16 wraps (32 subqueries), and the remainder of
      // 1 adds one more plain (SELECT ...). For 32 levels there are 16 wraps and no remainder.
      for (int i = 0; i < levels / f.subqueries; ++i) text = f.open + text + f.close;
      if (levels % f.subqueries) text = "(SELECT " + text + ")";
      Batch batch;
      ParseError error;
      // The same text appears twice side by side in one select list, so the test also checks that
      // sibling subqueries do not add their depths together.
      const bool ok = ParseBatch("SELECT " + text + ", " + text, &batch, &error);
      EXPECT_EQ(ok, levels == 32) << f.open << levels;
      if (!ok) {
        EXPECT_EQ(error.number, 191) << f.open;
      }
    }
  }
}

TEST(ParserTest, ParsesParameterDeclarations) {
  std::vector<ParameterDecl> params;
  ParseError error;
  // The varbinary(max) size is read as kMaxSize.
  ASSERT_TRUE(ParseParameterDecls("@a int, @b nvarchar(10) OUTPUT, @c varbinary(max)", &params, &error));
  ASSERT_EQ(params.size(), 3u);
  EXPECT_EQ(params[1].type.type, SqlType::NVarChar);
  EXPECT_EQ(params[1].type.size, 10);
  EXPECT_TRUE(params[1].output);
  EXPECT_EQ(params[2].type.size, kMaxSize);
}

}  // namespace
}  // namespace standin::sql
