// arkwell-sqlserver: the SQL Server stand-in process.
#include "standin/server/ServerMain.h"

int main(int argc, char** argv) { return standin::server::ServerMain(argc, argv, standin::sql::CreateEngine); }
