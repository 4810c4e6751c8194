/*
 * Connects one listed server for a command and reads password files. The constructor sets the
 * driver's trust folder before anything connects, takes the entry from a registry that lives only
 * for the lookup, settles the password, installs a refusing trust for every connection of the
 * process, refreshes, and turns each failure into a TFailure naming the server; the destructor
 * undoes this in reverse.
 */
#include "cli/ServerSession.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string_view>

#include "cli/Failure.h"
#include "cli/ServerRegistry.h"
#include "cli/Texts.h"
#include "jobs/sql/DriverTrust.h"
#include "jobs/tasks/ServerInstall.h"
#include "platform/Files.h"
#include "platform/Terminal.h"

namespace cli {
namespace {

// "E1004:Timeout expired" without the step code.
std::string RefreshError(const std::string& Text) {
  const std::size_t colon = Text.find(':');
  // A text not starting with E, or without a colon, is returned whole.
  return Text.size() > 1 && Text[0] == 'E' && colon != std::string::npos ? Text.substr(colon + 1) : Text;
}

std::string LoginPassword(const TServerChoice& Choice, const jobs::TConnectionProperties& Connection,
                          const std::string& Name) {
  // A password file wins; then the remembered password, or the stored one as it is when
  // AuthenticationMode is not 1; only then a hidden prompt, and without a terminal or an answer
  // the command fails.
  if (!Choice.LoginPasswordFile.empty()) return ReadPasswordFile(Choice.LoginPasswordFile);
  if (!Connection.Password.empty() || Connection.AuthenticationMode != 1) return Connection.Password;
  if (platform::IsTerminal(0))
    if (const std::optional<std::string> typed = platform::ReadHiddenLine(
            std::string(texts::kLoginPrompt) + Connection.LoginName + texts::kOn + Name + texts::kPromptEnd))
      return *typed;
  throw TFailure(Name + ": " + texts::kLoginPasswordNeeded);
}

}  // namespace

std::string ReadPasswordFile(const std::string& Path) {
  // Any read error is swallowed, so an unreadable and a missing file get the same message.
  std::optional<platform::SecretFile> secret;
  try {
    secret = platform::ReadSecretFile(Path);
  } catch (const std::exception&) {
  }
  if (!secret) throw TFailure(texts::kPasswordFileUnreadable + Path);
  char mode[8];
  // The permission bits in octal for the messages, such as 0644.
  std::snprintf(mode, sizeof mode, "%04o", secret->mode);
  // Whoever may change the file chooses the password (a backup's, the store's secret).
  if (secret->othersMayWrite) throw TFailure(Path + texts::kSecretFileWritable + mode + texts::kSecretFileAdvice);
  if (secret->othersMayRead)
    std::cerr << texts::kErrorPrefix << texts::kWarning << Path << texts::kSecretFileReadable << mode
              << texts::kSecretFileAdvice << '\n';
  // Only the first line counts and a trailing carriage return is dropped: "pw\r\nrest" gives "pw".
  std::string line = secret->content.substr(0, secret->content.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::string TrustCommand(const std::string& Name, const std::string& Fingerprint) {
  // A name made only of letters, digits and these marks is pasted bare; any other, and an empty
  // one, is shell-quoted.
  const bool plain = !Name.empty() && std::all_of(Name.begin(), Name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("._,:@%+=/-").find(c) != std::string_view::npos;
  });
  return texts::kTrustCommand + (plain ? Name : jobs::ShellQuote(Name)) + texts::kTrustHintFingerprint + Fingerprint;
}

std::string TRefusingTrust::ReplacedCertificateAdvice(const jobs::ReplacedCertificate& Replaced) {
  return texts::kReplacedCertificateAdvice + TrustCommand(FName, Replaced.shown);
}

bool TRefusingTrust::TrustCertificate(const std::string&, const platform::CertificateInfo& Certificate,
                                      const std::string&) {
  // FLock guards FRefused between this callback and Refused; only the last refused fingerprint is
  // kept, and returning false refuses the certificate.
  std::lock_guard lock(FLock);
  FRefused = Certificate.sha256;
  return false;
}

std::string TRefusingTrust::Refused() const {
  std::lock_guard lock(FLock);
  return FRefused;
}

TServerSession::TServerSession(const TServerChoice& Choice, jobs::TRefreshKind Kind, bool NeedsAgent)
    : FServer(std::make_unique<jobs::TServerInfo>()) {
  const std::string listFile = Choice.ServersFile.empty() ? ConsoleServerListFile() : Choice.ServersFile;
  // The driver's own certificate checks keep their settings beside the list whose pins
  // they hold (the console's own folder for its list). No other thread runs yet: this sets
  // the environment the driver reads.
  jobs::UseDriverTrustFolder(platform::FolderOf(listFile) + "/tds");
  const TServerRegistry registry(listFile);
  const TServerEntry entry = registry.Find(Choice.Name);
  FName = entry.Name;
  FTrust = std::make_shared<TRefusingTrust>(FName);
  jobs::TConnectionProperties connection = entry.Connection;
  // The password is settled before the trust and the refresh, so a missing one fails before any
  // connection.
  connection.Password = LoginPassword(Choice, connection, FName);
  FServer->SetConnectionProperties(connection);
  // Every connection of this process checks the server's certificate, as the console's do.
  jobs::SetCertificateTrust(FTrust);
  if (!FServer->Refresh(Kind)) {
    std::string message = FName + ": " + RefreshError(FServer->FErrorText);
    // The trust hint is added only when the trust refused a certificate.
    if (const std::string fingerprint = FTrust->Refused(); !fingerprint.empty())
      message += texts::kTrustHintStart + fingerprint + texts::kTrustHintCommand + TrustCommand(FName, fingerprint);
    throw TFailure(message);
  }
  // A login without sysadmin gets its own message; any state other than connected gives the
  // server's error.
  if (FServer->State() == jobs::ssNotSysAdmin) throw TFailure(FName + ": " + texts::kNotSysAdmin);
  if (FServer->State() != jobs::ssConnected) throw TFailure(FName + ": " + RefreshError(FServer->FErrorText));
  if (NeedsAgent && !FServer->FServiceProperties.Installed) throw TFailure(FName + ": " + texts::kAgentNotInstalled);
}

TServerSession::~TServerSession() {
  // The server is idle and freed before the process-wide trust is removed.
  FServer->WaitUntilIdle();
  FServer.reset();
  jobs::SetCertificateTrust(nullptr);
}

}  // namespace cli
