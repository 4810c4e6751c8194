// arkwell servers list|add|remove|trust: the console's server list (ServerCommands.h).
#include <cctype>
#include <ostream>

#include "cli/Prompt.h"
#include "cli/ServerCommands.h"
#include "cli/ServerRegistry.h"
#include "cli/Texts.h"
#include "cli/commands/CommandResults.h"
#include "jobs/sql/OdbcConnectionText.h"
#include "platform/Terminal.h"

namespace cli {
namespace {

// Builds the stored connection from the request alone; the server is not contacted.
jobs::TConnectionProperties ConnectionFor(const TServerAddRequest& Request) {
  jobs::TConnectionProperties connection;
  connection.ServerName = Request.Server;
  connection.Alias = Request.Alias;
  // A given login selects mode 1, the mode under which the list and install commands read
  // LoginName. Otherwise mode 0 is used.
  connection.AuthenticationMode = Request.Login.empty() ? 0 : 1;
  connection.LoginName = Request.Login;
  // A password is stored only when a file is given, and RememberPassword is set only together with
  // it.
  if (!Request.PasswordFile.empty()) {
    connection.Password = ReadPasswordFile(Request.PasswordFile);
    connection.RememberPassword = true;
  }
  connection.NetworkPacketSize = 4096;
  connection.ConnectionTimeOut = Request.ConnectionTimeout;
  // When ParseEncryptMode yields no value for the --encrypt text, Mandatory is used.
  connection.EncryptConnection = jobs::ParseEncryptMode(Request.Encrypt).value_or(jobs::EncryptMode::Mandatory);
  connection.CertificateFingerprint = Request.Fingerprint;
  return connection;
}

std::string ListFile(const std::string& ServersFile) {
  // An empty ServersFile means the console's own server list.
  return ServersFile.empty() ? ConsoleServerListFile() : ServersFile;
}

// Fingerprints compare without regard to case or separators.
std::string HexDigits(const std::string& Fingerprint) {
  // Example: "ab:cd-EF" becomes "ABCDEF". Every non-hex character is dropped, so "g1" becomes "1".
  std::string digits;
  for (const char c : Fingerprint)
    if (std::isxdigit(static_cast<unsigned char>(c))) digits += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return digits;
}

// Accepts the certificate shown when it is the one the user vouched for.
class TFingerprintTrust : public jobs::CertificateTrust {
 public:
  explicit TFingerprintTrust(std::string Expected) : FExpected(std::move(Expected)) {}
  bool TrustCertificate(const std::string&, const platform::CertificateInfo& Certificate,
                        const std::string& Problem) override {
    // The shown certificate and the reason are recorded even when trust is refused.
    // RunServersTrust reads them after VerifyServerCertificate returns or throws.
    Shown = Certificate;
    Reason = Problem;
    // An empty expected fingerprint never matches, so without --fingerprint the decision is left
    // to the prompt in RunServersTrust.
    return !FExpected.empty() && HexDigits(FExpected) == HexDigits(Certificate.sha256);
  }
  platform::CertificateInfo Shown;
  std::string Reason;

 private:
  std::string FExpected;
};

}  // namespace

int RunServersList(const std::string& ServersFile, const TPrintOptions& Print, std::ostream& Out, std::ostream& Errors) {
  // The file is resolved outside the try block so that ReportCaught can name it.
  const std::string file = ListFile(ServersFile);
  try {
    const TServerRegistry registry(file);
    std::vector<TRecord> records;
    for (const TServerEntry& entry : registry.Entries()) {
      TRecord record;
      record.Add("name", entry.Name)
          .Add("server", entry.Connection.ServerName)
          .Add("group", entry.Group)
          .Add("login", entry.Connection.AuthenticationMode == 1 ? entry.Connection.LoginName : std::string())
          .Add("password_remembered", entry.Connection.RememberPassword && !entry.Connection.Password.empty())
          .Add("encrypt", std::string(jobs::EncryptModeText(entry.Connection.EncryptConnection)))
          .Add("certificate", entry.Connection.CertificateFingerprint);
      records.push_back(std::move(record));
    }
    PrintList(records, Print, Out);
    return kExitSuccess;
  } catch (...) {
    return ReportCaught(file, Errors);
  }
}

int RunServersAdd(const TServerAddRequest& Request, std::ostream& Out, std::ostream& Errors) {
  const std::string file = ListFile(Request.ServersFile);
  try {
    TServerRegistry registry(file);
    const jobs::TConnectionProperties connection = ConnectionFor(Request);
    registry.Add(connection, Request.Group);
    registry.Save();
    // The alias is printed when there is one, otherwise the server name.
    Out << texts::kAdded << (connection.Alias.empty() ? connection.ServerName : connection.Alias) << '\n';
    return kExitSuccess;
  } catch (...) {
    return ReportCaught(file, Errors);
  }
}

int RunServersRemove(const std::string& ServersFile, const std::string& Name, std::ostream& Out, std::ostream& Errors) {
  const std::string file = ListFile(ServersFile);
  try {
    TServerRegistry registry(file);
    // The stored name is read before Remove, because the entry is gone afterwards and the message
    // needs its name.
    const std::string name = registry.Find(Name).Name;
    registry.Remove(Name);
    registry.Save();
    Out << texts::kRemoved << name << '\n';
    return kExitSuccess;
  } catch (...) {
    return ReportCaught(file, Errors);
  }
}

int RunServersTrust(const TServerTrustRequest& Request, const TPrintOptions& Print, std::ostream& Out,
                    std::ostream& Errors) {
  try {
    TServerRegistry registry(ListFile(Request.ServersFile));
    const TServerEntry entry = registry.Find(Request.Name);
    jobs::TConnectionProperties connection = entry.Connection;
    connection.CertificateFingerprint.clear();  // the certificate shown now is judged afresh
    // Both fields are cleared before the connection text is built, so neither an earlier pin nor
    // blanket trust goes into the text that the policy is read from.
    connection.TrustServerCertificate = false;
    const std::string text = jobs::BuildConnectionString(connection, false);
    TFingerprintTrust trust(Request.Fingerprint);
    std::string accepted;
    try {
      // VerifyServerCertificate either returns the accepted fingerprint or throws. In both cases
      // trust may already have seen a certificate.
      accepted = jobs::VerifyServerCertificate(
          connection.ServerName, jobs::ResolveServerAddress(connection.ServerName, jobs::DefaultInstancePortLookup()),
          jobs::CertificatePolicyOf(text), trust).fingerprint;
    } catch (const std::exception& error) {
      // The error becomes the command's failure only when no certificate was shown. Otherwise the
      // shown certificate is judged below.
      if (trust.Shown.sha256.empty()) throw TFailure(entry.Name + ": " + error.what());
    }
    if (accepted.empty() && trust.Shown.sha256.empty()) throw TFailure(texts::kNoCertificate + entry.Name);
    // The accepted fingerprint is used when verification succeeded; otherwise the shown
    // certificate's SHA-256 is used.
    const std::string fingerprint = accepted.empty() ? trust.Shown.sha256 : accepted;
    TRecord record;
    record.Add("name", entry.Name)
        .Add("subject", trust.Shown.subject)
        .Add("issuer", trust.Shown.issuer)
        .Add("not_before", trust.Shown.notBefore)
        .Add("not_after", trust.Shown.notAfter)
        .Add("sha256", fingerprint)
        .Add("problem", trust.Reason);
    if (accepted.empty()) {
      // Shown but not vouched for: only the fingerprint the user checked, or a yes typed
      // after reading it, trusts it.
      bool yes = false;
      // The prompt appears only when no fingerprint was given and stdin is a terminal, so a given
      // fingerprint that does not match is never asked about. The record goes to Errors so Out
      // stays free for JSON.
      if (Request.Fingerprint.empty() && platform::IsTerminal(0)) {
        PrintRecord(Errors, record, true);
        yes = Confirm(texts::kTrustPrompt + entry.Name);
      }
      if (!yes) {
        // The record is printed on Out before failing, so the user can check the fingerprint and
        // run the command again with it.
        PrintOne(record, Print, Out);
        throw TFailure(entry.Name + ": " + (Request.Fingerprint.empty() ? std::string(texts::kTrustNeedsFingerprint)
                                                                          : texts::kBadFingerprint + fingerprint));
      }
    }
    // The pin is stored under the name as given, the same name Find looked up.
    registry.Pin(Request.Name, fingerprint);
    registry.Save();
    if (Print.Json)
      Out << ToJson(record) << '\n';
    else
      Out << texts::kTrusted << entry.Name << " SHA-256 " << fingerprint << '\n';
    return kExitSuccess;
  } catch (...) {
    // Unlike the other list commands, the failure is reported under the server's name rather than
    // the list file.
    return ReportCaught(Request.Name, Errors);
  }
}

}  // namespace cli
