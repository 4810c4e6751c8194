#pragma once
// One server of the console's list, connected for one command by the console's rules: its
// record as the console keeps it (the encryption it names; a pinned certificate must be the
// one shown; a certificate nothing vouches for is refused, with its fingerprint and the
// command that trusts it), the SQL Server login's password as remembered, or from a file,
// or asked for on the terminal, never from the command line. Then the server is refreshed
// as the console refreshes it: its facts, the agent, databases, jobs, history. The driver
// checks the certificate on the connection itself with settings kept in "tds" beside the
// list (DriverTrust.h).
//
// Single-threaded (the command's main thread, which stands in for the console's UI thread).
#include <memory>
#include <string>

#include "jobs/server/ServerInfo.h"
#include "jobs/sql/ServerCertificate.h"

namespace cli {

struct TServerChoice {
  std::string Name;            // alias or server name in the console's list
  std::string ServersFile;     // the list; empty: the console's own
  std::string LoginPasswordFile;  // the SQL Server login's password, when not remembered
};

// The trust of a command line: nobody to ask, so a certificate nothing vouches for is
// refused, and what it was is kept for the message; a replaced one is refused with the
// command that trusts the new one. Name: the server's name in the list.
class TRefusingTrust : public jobs::CertificateTrust {
 public:
  explicit TRefusingTrust(std::string Name) : FName(std::move(Name)) {}
  bool TrustCertificate(const std::string& ServerName, const platform::CertificateInfo& Certificate,
                        const std::string& Problem) override;
  std::string ReplacedCertificateAdvice(const jobs::ReplacedCertificate& Replaced) override;
  // The fingerprint of the last certificate refused; empty when none was.
  std::string Refused() const;

 private:
  const std::string FName;
  mutable std::mutex FLock;
  std::string FRefused;
};

// The command that trusts the certificate with Fingerprint for the server Name of the list,
// ready to paste into a shell.
std::string TrustCommand(const std::string& Name, const std::string& Fingerprint);

class TServerSession {
 public:
  // Connects and refreshes Kind. Throws TFailure with the server's own message: no such
  // server, no password, a refused certificate (how to trust it), a login that fails, a
  // login without sysadmin, or no agent on the server when NeedsAgent (an installation
  // does without one).
  TServerSession(const TServerChoice& Choice, jobs::TRefreshKind Kind, bool NeedsAgent = true);
  ~TServerSession();

  jobs::TServerInfo& Server() { return *FServer; }
  const std::string& Name() const { return FName; }

 private:
  std::string FName;
  std::shared_ptr<TRefusingTrust> FTrust;
  std::unique_ptr<jobs::TServerInfo> FServer;
};

// The first line of a password file, without its line end. Throws TFailure naming Path
// when it cannot be read, or when accounts other than its owner may change it (a link is
// judged by the file it leads to); a file that others may read is taken with a warning on
// standard error.
std::string ReadPasswordFile(const std::string& Path);

}  // namespace cli
