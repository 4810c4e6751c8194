/*
 * Texts the server process prints and logs, kept as plain C strings. Most error texts are prefixes
 * that the settings code completes by appending the rejected value or option. The log texts are
 * printf-style formats whose %s and %d slots the caller fills.
 */
#pragma once
// The texts the stand-in process prints and logs.
namespace standin::server::messages {

// Each --flag-name here becomes a settings key by turning dashes into underscores. No
// --sa-password is listed because ParseSettings refuses it. test_clock_file is left out on
// purpose, being for tests only.
constexpr const char* kUsage =
    "usage: arkwell-sqlserver [--config FILE] [--instance-name NAME] [--port N] [--address IP]\n"
    "                         [--data-dir DIR] [--log-file FILE] [--port-file FILE] [--run-as USER]\n"
    "                         [--machine-name NAME] [--product-version X.YY.ZZZZ.WW]\n"
    "                         [--certificate-file PEM] [--key-file PEM] [--force-encryption yes|no]\n"
    "The sa password is read from the settings file (sa_password = ...) or $ARKWELL_SA_PASSWORD.\n";
// The caller appends the offending text, so ParseSettings turns "--port 70000" into "not a port
// number: 70000".
constexpr const char* kBadPort = "not a port number: ";
constexpr const char* kBadYesNo = "expected yes or no: ";
// ParseSettings recognises this prefix and swaps it for kUnknownOption, so that the error names
// the option as it was typed.
constexpr const char* kUnknownSetting = "unknown setting: ";
constexpr const char* kUnknownOption = "unknown option: ";
constexpr const char* kMissingValue = "missing value for ";
constexpr const char* kCannotReadSettings = "cannot read settings file ";
// ReadSettingsFile puts "path:line: " in front of this text.
constexpr const char* kNotASetting = "expected key = value";
constexpr const char* kPasswordOnCommandLine =
    "the sa password is not taken from the command line; put sa_password in the settings file";
constexpr const char* kNoDataDir = "no data folder: set data_dir";
constexpr const char* kNoPassword = "no sa password: set sa_password in the settings file or $ARKWELL_SA_PASSWORD";
constexpr const char* kNoInstance = "the instance name is empty";
// These are printf conversions, so each caller must pass arguments that match in number, order and
// type, for example two strings here and a string and an int in kListening.
constexpr const char* kStarting = "Starting instance %s, data in %s";
constexpr const char* kListening = "Server is listening on [ %s <ipv4> %d].";
constexpr const char* kRegistered = "Instance %s registered as %s.";
constexpr const char* kTestClock = "The engine's clock runs ahead by the seconds in %s (a setting for tests).";
constexpr const char* kNotRegistered =
    "Instance %s is not registered in the key store (%s); it serves without, clients name its port.";
constexpr const char* kPortNotRecorded = "The TCP port could not be recorded in the key store: %s";
constexpr const char* kReady = "SQL Server is now ready for client connections.";
constexpr const char* kStopping = "SQL Server is terminating because of a system shutdown.";
constexpr const char* kConnectionClosed = "Connection from %s closed: %s";
constexpr const char* kCannotRunAs = "cannot run as %s: %s";
constexpr const char* kCannotStart = "cannot start: %s";
constexpr const char* kCertificateMade = "A self-signed certificate for %s was written to %s.";
constexpr const char* kCertificateLoaded = "The certificate %s is loaded for TLS; encryption is %s.";
// Two %s slots, for the certificate path and the key path.
constexpr const char* kKeyWithoutCertificate = "only one of %s and %s exists; give both or neither";

}  // namespace standin::server::messages
