// Names procedures and views share with the other objects of their database, the database
// a definition names, and a database that is read only: what the conformance cases of
// procedures and views do not reach.
#include "standin/sql/tests/SaSessionTest.h"

namespace standin::sql {
namespace {

using testing::RecordingSink;

class DefinitionsTest : public testing::SaSessionTest {
 protected:
  void SetUp() override {
    SaSessionTest::SetUp();
    if (HasFatalFailure()) return;
    Ok("CREATE DATABASE shop");
    Ok("CREATE DATABASE other");
    Ok("CREATE TABLE other..stock (x int)");
    Ok("USE shop");
    Ok("CREATE TABLE items (x int)");
    Ok("CREATE PROCEDURE list_items AS SELECT x FROM items");
    Ok("CREATE VIEW item_view AS SELECT x FROM items");
  }
  void Ok(const std::string& batch) {
    RecordingSink r = Run(batch);
    ASSERT_TRUE(r.Errors().empty()) << batch << "\n" << r.AllText();
  }
};

TEST_F(DefinitionsTest, EachDefinitionRefusesWhatItCannotMakeOrFind) {
  const struct {
    const char* batch;
    int error;
  } cases[] = {
      {"CREATE PROCEDURE items AS SELECT 1", 2714},           // a table has the name
      {"CREATE PROCEDURE item_view AS SELECT 1", 2714},       // a view has it
      {"CREATE VIEW list_items AS SELECT 1 AS one", 2714},    // a procedure has it
      {"CREATE VIEW stock_view AS SELECT x FROM other..stock", 4512},
      {"ALTER PROCEDURE items AS SELECT 1", 208},             // a table is no procedure
      {"DROP PROCEDURE nowhere..list_items", 911},
      {"DROP PROCEDURE other..list_items", 3701},            // that database keeps no procedures
      {"DROP VIEW items", 3701},                              // a table is no view
      {"DROP VIEW other..item_view", 3701},
  };
  for (const auto& c : cases) EXPECT_EQ(Run(c.batch).Errors(), std::vector<int>{c.error}) << c.batch;
  // What was refused changed nothing.
  RecordingSink r = Run("EXEC list_items SELECT COUNT(*) FROM item_view");
  EXPECT_TRUE(r.Errors().empty()) << r.AllText();
  EXPECT_EQ(Run("SELECT OBJECT_ID('stock_view')").Text(0, 0, 0), "NULL");
}

TEST_F(DefinitionsTest, ADefinitionInAnotherDatabaseIsDroppedByItsName) {
  Ok("USE other");
  Ok("CREATE PROCEDURE count_stock AS SELECT COUNT(*) FROM stock");
  Ok("CREATE VIEW stock_view AS SELECT x FROM stock");
  Ok("USE shop");
  Ok("DROP PROCEDURE other..count_stock DROP VIEW other..stock_view");
  EXPECT_EQ(Run("EXEC other..count_stock").Errors(), std::vector<int>{2812});
  EXPECT_EQ(Run("SELECT x FROM other..stock_view").Errors(), std::vector<int>{208});
}

TEST_F(DefinitionsTest, AReadOnlyDatabaseTakesNoNewDefinitionButRunsItsOwn) {
  Ok("USE master ALTER DATABASE shop SET READ_ONLY ALTER DATABASE other SET READ_ONLY USE shop");
  EXPECT_EQ(Run("CREATE VIEW more_items AS SELECT x FROM items").Errors(), std::vector<int>{3906});
  // The first procedure of a database would make the table that keeps them.
  Ok("USE other");
  EXPECT_EQ(Run("CREATE PROCEDURE count_stock AS SELECT 1").Errors(), std::vector<int>{3906});
  Ok("USE shop");
  RecordingSink r = Run("EXEC list_items SELECT COUNT(*) FROM item_view");
  EXPECT_TRUE(r.Errors().empty()) << r.AllText();
}

}  // namespace
}  // namespace standin::sql
