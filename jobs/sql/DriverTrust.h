#pragma once
// The certificate check the TDS driver makes on the connection itself, so that the
// certificate ServerCertificate.h judged with its probe is also the one the real
// connection meets: a man in the middle who lets the probe through and catches the
// connection after it is refused by the driver's TLS handshake. Only Optional connections
// make their TLS in the driver; Mandatory and Strict ones run through a tunnel that checks
// the certificate itself (SessionEncryption.h).
//
// The driver (FreeTDS 1.3) takes no trust anchors by ODBC keyword, only from a section of
// a freetds.conf; without one it checks nothing. So a process that checks certificates
// keeps a freetds.conf of its own (FREETDSCONF) in a folder only its user may enter, with
// one section per checked connection naming the trust anchors ("ca file"): the one
// certificate trusted for the server (pinned, or trusted a moment ago), or the trust
// store. Sections are named after their content, so a name always means the same check;
// the file is replaced atomically under a lock, and sections are only added. Layout in
// FORMAT.md.
//
// Threads: UseDriverTrustFolder before any other thread starts (it sets the process's
// environment); DriverTrustSection from any thread.
#include <string>

#include "jobs/sql/ConnectionProperties.h"
#include "jobs/sql/OdbcConnectionText.h"

namespace jobs {

// What the driver must check on one connection.
struct DriverTrust {
  // Set: the one certificate (PEM) the connection may show, whatever its issuer and names.
  std::string certificatePem;
  std::string fingerprint;  // of certificatePem (SHA-256, hex pairs): names its file
  // Without certificatePem: the PEM trust anchors the chain must lead to; empty: the
  // system's trust store.
  std::string anchorsFile;
  bool checkName = false;  // the certificate must also be for the host connected to
};

// Makes `folder` (mode 700) and its freetds.conf, and points the driver at that file.
// Throws platform::FileError when the folder cannot be made, and std::invalid_argument when
// its path cannot be written in the file.
void UseDriverTrustFolder(const std::string& folder);

// The file FREETDSCONF must name for checked connections; empty before UseDriverTrustFolder.
std::string DriverTrustConfigFile();

// The body of a section (its lines after the "[name]" line) for a connection to `address`
// with anchors `caFile` ("system" for the trust store).
std::string DriverSectionBody(const ServerAddress& address, EncryptMode mode, const std::string& caFile,
                              bool checkName);

// Writes the section for a connection to `address` (and the certificate's file) when it is
// not there yet and returns its name, for ODBC's Servername. Throws SqlError(Connect), refused
// by this client, when UseDriverTrustFolder was not called or FREETDSCONF names another file
// since (the driver would take the name for a host name and check nothing), when the host
// cannot be written in the file, or when the file cannot be written.
std::string DriverTrustSection(const ServerAddress& address, EncryptMode mode, const DriverTrust& trust);

}  // namespace jobs
