/*
 * Keeps the SQL Server client's user-visible texts as string_view constants with "{name}"
 * placeholders, plus Fill, which puts values into them. Callers pass a constant and its name–value
 * pairs to Fill, and use constants without placeholders as they stand. The certificate and tunnel
 * texts become the reason part of kCannotConnect, and most of them end in "refused by this
 * client". That ending tells this client's own refusals apart from the server's errors, which pass
 * through unchanged.
 */
#pragma once
// Texts of the SQL Server client layer that users see, kept in one place.
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace jobs::sqltexts {

// Client-side failures; the server's own error texts pass through unchanged.
inline constexpr std::string_view kCannotConnect = "Cannot connect to SQL Server \"{server}\": {reason}";
// Filled by SqlConnection::Open with "host:port" of the resolved address when the driver reports
// that nothing listens there.
inline constexpr std::string_view kNoServerAnswers = "no SQL Server answers at {address}";
// The reason is the joined text of the diagnostics that showed the link gone; RunBatch closes the
// connection before throwing it.
inline constexpr std::string_view kConnectionLost = "The connection to SQL Server was lost: {reason}";
inline constexpr std::string_view kStatementCanceled = "The statement was canceled.";
// Used only when the statement was not cancelled through Cancel or Shutdown; a time-out then wins
// over the driver's own cancel.
inline constexpr std::string_view kStatementTimedOut = "The statement did not finish within its time-out.";
inline constexpr std::string_view kNoSuchField = "Field \"{field}\" not found.";
// Thrown by SqlQuery::Field when there is no current result set or the index is outside its
// columns.
inline constexpr std::string_view kFieldIndexOutOfRange = "Field index {index} out of range.";
// Thrown by SqlQuery::Field when the index is valid but the cursor is past the last row.
inline constexpr std::string_view kNoCurrentRow = "The query has no current row.";
inline constexpr std::string_view kNotANumber = "The value \"{value}\" of field \"{field}\" is not a number.";
inline constexpr std::string_view kInstanceNotRegistered =
    "SQL Server instance \"{instance}\" is not registered on this machine.";
inline constexpr std::string_view kNoTdsDriver =
    "No ODBC driver for SQL Server is registered with unixODBC (odbcinst -q -d lists none whose library is "
    "libtdsodbc.so); install the package tdsodbc.";
inline constexpr std::string_view kBadServerPort = "\"{server}\" does not name a valid port.";
// Used alone when the ODBC environment cannot be made, and inside kCannotConnect when no
// connection handle can be allocated.
inline constexpr std::string_view kOdbcUnavailable = "The ODBC driver manager cannot be used: {reason}";
// Certificate checks: the client refuses (the server's own refusals pass through above).
inline constexpr std::string_view kServerHasNoTls =
    "the server offers no encryption (no TLS), and this connection requires it; refused by this client";
inline constexpr std::string_view kTlsFailed = "the encrypted connection could not be opened: {reason}";
inline constexpr std::string_view kPinChanged =
    "the server shows a different certificate from the one trusted for it (trusted SHA-256 {pinned}, shown "
    "{shown}); refused by this client. {advice}";
inline constexpr std::string_view kCheckReplacedCertificate =
    "If the server's certificate was replaced, check the new fingerprint with the server's administrator before "
    "trusting it";
inline constexpr std::string_view kCertificateExpired =
    "the server's certificate expired on {date}; refused by this client";
inline constexpr std::string_view kCertificateNotYetValid =
    "the server's certificate is not valid before {date}; refused by this client";
inline constexpr std::string_view kNameMismatch =
    "the server's certificate is for {names}, not for \"{name}\"; refused by this client";
inline constexpr std::string_view kCertificateUntrusted =
    "the server's certificate is not trusted ({problem}) and was not accepted; refused by this client";
inline constexpr std::string_view kNoPortToCheck =
    "the certificate of a named instance can be checked only when its port is given (\"host,port\")";
inline constexpr std::string_view kCertificateSwapped =
    "the connection met a certificate other than the one trusted for the server (trusted SHA-256 {pinned}), "
    "although the check just before it saw that one: something between this computer and the server may be "
    "intercepting its connections; refused by this client";
inline constexpr std::string_view kStoreCheckFailedOnConnection =
    "the certificate the connection met did not pass the check against the system's trust store, although the "
    "one seen just before it did: something between this computer and the server may be intercepting its "
    "connections; refused by this client";
// The refusal for a server answer that encrypts only the login after the tunnel asked for the
// whole session; without it, statements after the login would travel unencrypted.
inline constexpr std::string_view kLoginOnlyAnswer =
    "the server answered that it would encrypt only the login, although this connection asked to encrypt all of "
    "it: something between this computer and the server may have rewritten the request or the answer, to read "
    "what follows the login; refused by this client";
inline constexpr std::string_view kNoPortToEncrypt =
    "a named instance's connection can be encrypted from end to end only when its port is given (\"host,port\")";
// Filled with the tunnel's own failure text; SqlConnection::Open prefers it to the driver's
// messages when the driver's connect fails.
inline constexpr std::string_view kSessionTunnelFailed = "the encrypted session ended: {reason}";
// The driver's own check of the connection's certificate (DriverTrust.h).
inline constexpr std::string_view kDriverTrustNotSetUp =
    "this program has not set up the driver's check of server certificates, so the certificate of the "
    "connection itself could not be checked; refused by this client";
inline constexpr std::string_view kDriverTrustFolderUnusable =
    "the path \"{folder}\" cannot be written in the driver's settings (it holds ';', '#', a control "
    "character or doubled blanks, or is too long), so the connection's certificate cannot be checked; refused "
    "by this client";
inline constexpr std::string_view kDriverTrustUnwritable =
    "the driver's certificate settings cannot be written ({reason}), so the connection's certificate cannot be "
    "checked; refused by this client";
inline constexpr std::string_view kHostNotCheckable =
    "the host name \"{host}\" holds characters the driver's certificate check cannot take; refused by this "
    "client";
inline constexpr std::string_view kThreadAlreadyStarted = "The statement thread was started already.";

// Replaces each "{name}" of `text` by its value.
inline std::string Fill(std::string_view text,
                        std::initializer_list<std::pair<std::string_view, std::string_view>> values) {
  // Works on a copy, so the constant itself is never changed.
  std::string out(text);
  // Pairs are applied in order, so a value holding a later pair's marker is itself replaced by
  // that later pass.
  for (const auto& [name, value] : values) {
    const std::string marker = "{" + std::string(name) + "}";
    // The next search starts after the inserted value, so a value that contains its own marker is
    // not replaced again, and the loop ends. For example, Fill("{a}-{a}", {{"a","x"}}) gives
    // "x-x". An empty value restarts the search at the same place, which is fine because the
    // marker was removed.
    for (size_t at = out.find(marker); at != std::string::npos; at = out.find(marker, at + value.size()))
      out.replace(at, marker.size(), value);
  }
  // Markers with no pair, and pairs with no marker, are left as they are.
  return out;
}

}  // namespace jobs::sqltexts
