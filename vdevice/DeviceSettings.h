#pragma once
// Settings of the device layer, read from the environment at each call so that a
// process (or a test) can set them before it starts a device operation.
#include <string>

namespace vdevice {

// Milliseconds the client waits for the server to open a device set:
// $ARKWELL_VDEVICE_TIMEOUT_MS when it holds a whole number from 1 to 600000, else 10000.
// Tests lower it so that they need not wait out the production value.
int ConfigurationTimeoutMs();

// The SQL Server instance whose statements open this process's device sets:
// $ARKWELL_VDEVICE_INSTANCE, else empty (the default instance). An agent serving a named
// instance sets it once at start, before it runs any device operation.
std::string DeviceInstance();

}  // namespace vdevice
