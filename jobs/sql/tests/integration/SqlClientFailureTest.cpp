// The client against addresses where no SQL Server answers: a closed port and a port that
// accepts connections but never replies.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "jobs/sql/SQLExecuteThread.h"
#include "jobs/sql/SqlConnection.h"

namespace jobs {
namespace {

// A loopback listener that accepts into its backlog and never answers; closed on destruction.
class SilentListener {
 public:
  // Port 0 in the zeroed address lets the system pick a free loopback port, which getsockname
  // reads back. A failed step only records a test failure, so port_ may stay 0.
  SilentListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      ADD_FAILURE() << "cannot listen on loopback";
    port_ = ntohs(address.sin_port);
  }
  // Closing the socket frees the port again, which ClosedPort relies on.
  ~SilentListener() { ::close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Returns a port that was just free and now has no listener, so connecting to it is expected to be
// refused.
int ClosedPort() {
  SilentListener listener;  // take a free port, then close it again
  return listener.port();
}

// A one-second connection time-out keeps the silent-server tests short; they allow ten seconds.
TConnectionProperties Login(const std::string& server) {
  TConnectionProperties p;
  p.ServerName = server;
  p.AuthenticationMode = 1;
  p.LoginName = "sa";
  p.Password = "not used";
  p.ConnectionTimeOut = 1;
  return p;
}

TEST(SqlClientFailure, ClosedPortNamesTheAddress) {
  const int port = ClosedPort();
  const std::string server = "(local)," + std::to_string(port);
  SqlConnection connection(Login(server));
  try {
    connection.Open();
    FAIL() << "connected to a closed port";
  } catch (const SqlError& e) {
    EXPECT_EQ(e.kind(), SqlError::Kind::Connect);
    EXPECT_EQ(std::string(e.what()), "Cannot connect to SQL Server \"" + server +
                                         "\": no SQL Server answers at 127.0.0.1:" + std::to_string(port));
  }
  EXPECT_FALSE(connection.Connected());
}

// The listener's backlog completes the TCP handshake, so only the connection time-out ends the
// wait; opening the query opens its connection.
TEST(SqlClientFailure, SilentServerEndsWithTheConnectionTimeOut) {
  SilentListener listener;
  SqlConnection connection(Login("127.0.0.1," + std::to_string(listener.port())));
  const auto start = std::chrono::steady_clock::now();
  try {
    SqlQuery query(connection);
    query.SetSQL("SELECT 1");
    query.Open();
    FAIL() << "a silent server answered";
  } catch (const SqlError& e) {
    EXPECT_EQ(e.kind(), SqlError::Kind::Connect);
    EXPECT_NE(std::string(e.what()).find("Cannot connect to SQL Server \"127.0.0.1,"), std::string::npos) << e.what();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(SqlClientFailure, UnknownLocalInstanceIsNamed) {
  SqlConnection connection(Login("(local)\\NOSUCHINSTANCE"));
  // The lookup answers no port for any instance, so the instance is reported as not registered.
  connection.SetInstancePortLookup([](std::string_view) { return std::optional<int>(); });
  try {
    connection.Open();
    FAIL();
  } catch (const SqlError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Cannot connect to SQL Server \"(local)\\NOSUCHINSTANCE\": SQL Server instance \"NOSUCHINSTANCE\" "
              "is not registered on this machine.");
  }
}

// A thread never started reports success, no messages and not finished, and WaitFor returns at
// once.
TEST(SQLExecuteThread, NeverStartedKeepsItsInitialState) {
  TSQLExecuteThread thread(Login("(local)," + std::to_string(ClosedPort())), true);
  thread.Query().SetSQL("SELECT 1");
  EXPECT_TRUE(thread.Succeeded());
  EXPECT_EQ(thread.Messages(), "");
  EXPECT_FALSE(thread.Finished());
  thread.WaitFor();  // returns at once
}

TEST(SQLExecuteThread, FailureLeavesTheErrorText) {
  TSQLExecuteThread thread(Login("(local)," + std::to_string(ClosedPort())), true);
  thread.Query().SetSQL("SELECT 1");
  thread.Start();
  // Start may run only once; a second call throws logic_error.
  EXPECT_THROW(thread.Start(), std::logic_error);
  thread.WaitFor();
  EXPECT_TRUE(thread.Finished());
  EXPECT_FALSE(thread.Succeeded());
  EXPECT_NE(thread.Messages().find("no SQL Server answers at 127.0.0.1:"), std::string::npos) << thread.Messages();
}

TEST(SQLExecuteThread, DestroyingAThreadStillConnectingWaitsForIt) {
  SilentListener listener;
  const auto start = std::chrono::steady_clock::now();
  {
    // The destructor joins the worker still waiting on the silent listener, so leaving the scope
    // lasts about the connection time-out.
    TSQLExecuteThread thread(Login("127.0.0.1," + std::to_string(listener.port())), false);
    thread.Query().SetSQL("SELECT 1");
    thread.Start();
  }  // the destructor joins; the connection time-out bounds the wait
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

}  // namespace
}  // namespace jobs
