#pragma once
// How to reach one SQL Server instance, and its OLE DB-style connection text.
//
// The record is copied by value; the server list file stores it field by field. The
// connection text is what the rest of the system passes around; only
// OdbcConnectionText.h turns it into what the ODBC driver understands.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace jobs {

// "Encrypt connection": Mandatory encrypts the whole session and checks the certificate;
// Optional encrypts at least the login, the session when the server asks; Strict checks that
// the server takes TLS first (TDS 8.0) and always checks the certificate. Mandatory and
// Strict sessions are encrypted by the client itself, not by the driver (SessionEncryption.h).
enum class EncryptMode { Mandatory, Optional, Strict };

struct TConnectionProperties {
  std::string ServerName;      // "host", "host\instance" or "host,port"
  int AuthenticationMode = 0;  // 0 Windows authentication, 1 SQL Server login
  std::string LoginName;
  std::string Password;        // held in memory only; stored protected by its owners
  bool RememberPassword = false;
  std::string Alias;
  int NetworkProtocol = 0;     // 0 default, 1 TCP/IP, 2 named pipes, 3 multiprotocol
  int NetworkPacketSize = 0;   // bytes
  int ConnectionTimeOut = 0;   // seconds
  int ExecutionTimeOut = 0;    // seconds, 0: none
  EncryptMode EncryptConnection = EncryptMode::Mandatory;
  bool TrustServerCertificate = false;  // encrypt without checking the certificate (not with Strict)
  std::string CertificateFingerprint;   // SHA-256 of the certificate the user chose to trust; empty: none

  bool operator==(const TConnectionProperties&) const = default;
};

// The connection text, parts in a fixed order: provider, login, data source, network
// library, encryption, certificate trust. AdminConnection asks for the dedicated administrator connection.
std::string BuildConnectionString(const TConnectionProperties& properties, bool adminConnection);

// A value as it may stand after "Key=": unchanged when harmless, otherwise enclosed in
// quotes so that a semicolon, a quote or outer blanks cannot end or change its part.
std::string QuoteConnectionValue(std::string_view value);

// "Mandatory", "Optional", "Strict"; and back, ASCII case ignored, the older "True"/"Yes" as
// Mandatory and "False"/"No" as Optional; nullopt for anything else.
std::string_view EncryptModeText(EncryptMode mode);
std::optional<EncryptMode> ParseEncryptMode(std::string_view text);

// Splits a connection text into its key/value pairs, in order, undoing the quoting of
// QuoteConnectionValue. Keys keep their spelling; blanks around keys and unquoted values
// are dropped; empty parts are skipped.
std::vector<std::pair<std::string, std::string>> ParseConnectionString(std::string_view text);

}  // namespace jobs
