// The stand-in process around the front end's fake engine, for tests of the process
// and of the test helper that do not need real T-SQL.
#include "standin/server/ServerMain.h"
#include "standin/tds/tests/FakeEngine.h"

int main(int argc, char** argv) {
  return standin::server::ServerMain(argc, argv, [](const standin::sql::EngineSettings&) {
    return std::make_unique<standin::tds::testing::FakeEngine>();
  });
}
