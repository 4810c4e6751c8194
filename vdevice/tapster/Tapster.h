#pragma once
// The Tapster library (libtapster.so): one call drives one virtual device set with one
// device from creation to close, handing every data transfer to the caller's callback.
// The agent loads the library with dlopen for each operation and finds the exports
// with dlsym under the names below.
//
// TapsterCommand blocks the calling thread for the whole operation and runs both
// callbacks on it, the ready callback first. Several calls may run at once on
// different threads, each with its own device-set name. TapsterAbort may be called from
// any thread. Nothing is written anywhere and nothing is thrown across the exports.
//
// The instance whose statements open the device set is $ARKWELL_VDEVICE_INSTANCE
// (empty: the default instance); the wait for the server is
// $ARKWELL_VDEVICE_TIMEOUT_MS, 10000 ms unless set (vdevice/DeviceSettings.h).
#include <cstdint>

extern "C" {

// Moves the data of one command: fills `buffer` for a read (restore), takes it for a
// write (backup). Returns the bytes moved, or -1 to refuse the command. A flush command
// (the end of a backup) calls it with a null buffer and size 0: it returns 0 once all
// it took is stored durably, or -1 when that failed, which fails the backup.
typedef std::int32_t (*TDeviceDataProc)(void* context, void* buffer, std::int32_t size);
// Told once that the set exists, before the library waits for SQL Server to open it;
// the caller starts its statement here. The result is ignored.
typedef std::int32_t (*TDeviceReadyProc)(void* context);

// Runs one device operation on the set `deviceSetName` (a braced GUID, at most 48
// characters). `context` is passed unchanged to both callbacks; `reserved` is ignored.
// Returns 0 when SQL Server closed the device normally or `data` is null, else one of
// the vd* codes below.
std::int32_t TapsterCommand(void* context, TDeviceDataProc data, TDeviceReadyProc ready,
                            const char* deviceSetName, std::int32_t reserved);

// Abandons the running TapsterCommand call on `deviceSetName`: its wait ends at once
// and SQL Server is told. Returns 0 when such a call was running, -1 when none was.
std::int32_t TapsterAbort(const char* deviceSetName);

typedef std::int32_t (*TTapsterCommandProc)(void*, TDeviceDataProc, TDeviceReadyProc,
                                            const char*, std::int32_t);
typedef std::int32_t (*TTapsterAbortProc)(const char*);

}  // extern "C"

namespace vdevice {

constexpr const char* kTapsterLibraryName = "libtapster.so";
constexpr const char* kTapsterCommandName = "TapsterCommand";
constexpr const char* kTapsterAbortName = "TapsterAbort";

// Results of TapsterCommand.
constexpr std::int32_t vdCoCreateFailed = -1;    // the device-set object cannot be made
constexpr std::int32_t vdCreateFailed = -2;      // the named set cannot be created
constexpr std::int32_t vdGetConfigFailed = -3;   // SQL Server did not open the set in time
constexpr std::int32_t vdOpenDeviceFailed = -4;  // the device cannot be opened
constexpr std::int32_t vdDeviceError = -1000;    // the command loop failed otherwise
constexpr std::int32_t vdTimeout = -1001;        // a command wait timed out
constexpr std::int32_t vdAborted = -1002;        // the operation was abandoned

}  // namespace vdevice
