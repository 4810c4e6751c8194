#pragma once
// The question the console asks when a server shows a certificate that the system's trust
// store does not vouch for: who it is for, who issued it, how long it is valid, its SHA-256
// fingerprint and why it is not trusted, with the choice to trust it for that server.
//
// TConsoleCertificateTrust is the console's jobs::CertificateTrust: any thread may connect;
// the question is asked on the UI thread while the connecting thread waits, and consent
// pins the fingerprint through the Pin callback (the main window keeps it in the server's
// entry and saves the server list). A pinned server refused for showing another
// certificate is kept, so that the refresh's report can offer to trust the new one.
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "jobs/sql/ServerCertificate.h"

namespace console::gui {

class TCertificateForm : public QDialog {
  Q_OBJECT
 public:
  TCertificateForm(QWidget* Parent, const QString& ServerName, const platform::CertificateInfo& Certificate,
                   const QString& Problem);

  QLabel* LabelQuestion;
  QLabel* LabelSubject;
  QLabel* LabelIssuer;
  QLabel* LabelValidity;
  QLabel* LabelFingerprint;
  QLabel* LabelProblem;
  QPushButton* ButtonTrust;
  QPushButton* ButtonCancel;
};

class TConsoleCertificateTrust : public jobs::CertificateTrust {
 public:
  using TPin = std::function<void(const std::string& ServerName, const std::string& Fingerprint)>;
  // Parent: the window the question belongs to (may be null); Pin: called on the UI thread.
  TConsoleCertificateTrust(QWidget* Parent, TPin Pin) : FParent(Parent), FPin(std::move(Pin)) {}
  bool TrustCertificate(const std::string& ServerName, const platform::CertificateInfo& Certificate,
                        const std::string& Problem) override;
  std::string ReplacedCertificateAdvice(const jobs::ReplacedCertificate& Replaced) override;
  // The last refusal of ServerName (as its connection names it) for a replaced certificate,
  // forgotten once taken; none when there was none since. Any thread.
  std::optional<jobs::ReplacedCertificate> TakeReplaced(const std::string& ServerName);

 private:
  QWidget* FParent;
  TPin FPin;
  std::mutex FLock;
  std::map<std::string, jobs::ReplacedCertificate> FReplaced;
};

}  // namespace console::gui
