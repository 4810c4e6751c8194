#pragma once
// The one place that turns a connection text of BuildConnectionString into ODBC keywords
// for the TDS driver, and a server name into a host and port.
//
// Server names: "(local)", ".", "localhost", "127.0.0.1" and the host name are this machine; "host\inst"
// names an instance; "host,port" gives the port itself; an "admin:" prefix (the dedicated
// administrator connection) reaches the same port here. A local instance's port comes from
// an InstancePortLookup; a remote named instance is left to the driver's own lookup.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/KeyStore.h"

namespace jobs {

// The library file of the TDS ODBC driver, as unixODBC's registration names it.
inline constexpr std::string_view kTdsOdbcLibrary = "libtdsodbc.so";

// What a connection's DRIVER= names: the library of the first driver registered with
// unixODBC (odbcinst.ini, as `odbcinst -q -d` lists it; $ODBCSYSINI moves it) whose file
// is kTdsOdbcLibrary, on any architecture. The library rather than the driver's name:
// Debian 12's unixODBC looks a name up in its registration unguarded against other
// threads, and sessions opened at once then failed now and then with "Can't open lib";
// a library it opens without a lookup. Found once, kept for the process's life; any
// thread may call it. Throws SqlError(Connect) naming the package when none is registered.
std::string TdsOdbcDriverLibrary();
inline constexpr int kDefaultSqlPort = 1433;
inline constexpr std::string_view kDefaultInstanceName = "MSSQLSERVER";

// Port of an instance of this machine ("MSSQLSERVER" for the default one), or nullopt
// when the instance is not known.
using InstancePortLookup = std::function<std::optional<int>(std::string_view instance)>;

// The port an instance registered in `store` as SQL Server's setup does: the instance's
// registry name under "...\Instance Names\SQL", then TcpPort (else TcpDynamicPorts) of its
// "\MSSQLServer\SuperSocketNetLib\Tcp\IPAll" key.
InstancePortLookup KeyStoreInstancePortLookup(const platform::KeyStore& store);

// The server names of the instances registered in `store`, as a user types them:
// "(local)" for the default instance, "(local)\NAME" for a named one, in the order
// registered. An unreadable store lists none.
std::vector<std::string> LocalInstanceNames(const platform::KeyStore& store);

// The lookup used when none is given: $ARKWELL_SQL_PORT, when set, for every instance;
// else the machine key store.
InstancePortLookup DefaultInstancePortLookup();

struct ServerAddress {
  std::string host;      // "127.0.0.1" for this machine
  int port = 0;          // 0: left to the driver (remote named instance)
  std::string instance;  // set only when port is 0
};

// Throws SqlError(Connect) for an unknown local instance or a port that is not 1-65535.
ServerAddress ResolveServerAddress(std::string_view serverName, const InstancePortLookup& lookup);

// DRIVER= names TdsOdbcDriverLibrary(). Throws SqlError(Connect) as ResolveServerAddress and
// TdsOdbcDriverLibrary do. Keys not needed on this platform
// (Provider, Persist Security Info, Network Library) are dropped. With `driverSection` (of
// DriverTrustSection) the server, its port and the encryption come from that section of the
// driver's settings, which also name the certificate check. With `tunnelPort` the driver
// connects to that loopback port of this process's encrypted session (SessionEncryption.h)
// and encrypts nothing itself.
std::string ToOdbcConnectionString(std::string_view connectionText, const InstancePortLookup& lookup,
                                   const std::string& driverSection = "", int tunnelPort = 0);

}  // namespace jobs
