/*
 * Shows a server's certificate with a question, and records certificate replacements reported per
 * server. TrustCertificate runs the modal dialog through CallOnUiThread. When Trust is chosen, it
 * passes the server name and the certificate's sha256 to the pin callback, if one is set.
 * ReplacedCertificateAdvice stores each report under its server name behind FLock until
 * TakeReplaced removes and returns it.
 */
#include "console/gui/dialogs/CertificateForm.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "console/gui/widgets/Messages.h"
#include "console/gui/widgets/UiThread.h"

namespace console::gui {
namespace {

QString Q(const std::string& Text) { return QString::fromStdString(Text); }

// Labels are selectable so that the subject or fingerprint can be copied, and they wrap so that
// long values do not widen the dialog.
QLabel* Value(const QString& Name, const QString& Text, QWidget* Parent) {
  auto* label = new QLabel(Text, Parent);
  label->setObjectName(Name);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  label->setWordWrap(true);
  return label;
}

}  // namespace

TCertificateForm::TCertificateForm(QWidget* Parent, const QString& ServerName,
                                   const platform::CertificateInfo& Certificate, const QString& Problem)
    : QDialog(Parent) {
  setObjectName(QStringLiteral("CertificateForm"));
  setWindowTitle(msg::kCertificateCaption);
  auto* layout = new QVBoxLayout(this);
  LabelQuestion = Value(QStringLiteral("LabelQuestion"), msg::kCertificateQuestion.arg(ServerName), this);
  layout->addWidget(LabelQuestion);
  auto* details = new QFormLayout();
  LabelSubject = Value(QStringLiteral("LabelSubject"), Q(Certificate.subject), this);
  details->addRow(msg::kCertificateSubject, LabelSubject);
  LabelIssuer = Value(QStringLiteral("LabelIssuer"), Q(Certificate.issuer), this);
  details->addRow(msg::kCertificateIssuer, LabelIssuer);
  LabelValidity = Value(QStringLiteral("LabelValidity"),
                        msg::kCertificateValidity.arg(Q(Certificate.notBefore), Q(Certificate.notAfter)), this);
  details->addRow(msg::kCertificateValid, LabelValidity);
  LabelFingerprint = Value(QStringLiteral("LabelFingerprint"), Q(Certificate.sha256), this);
  details->addRow(msg::kCertificateFingerprint, LabelFingerprint);
  LabelProblem = Value(QStringLiteral("LabelProblem"), Problem, this);
  details->addRow(msg::kCertificateProblem, LabelProblem);
  layout->addLayout(details);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch();
  ButtonTrust = new QPushButton(msg::kCertificateTrust, this);
  ButtonTrust->setObjectName(QStringLiteral("ButtonTrust"));
  ButtonCancel = new QPushButton(msg::kWizardCancel, this);
  ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
  ButtonCancel->setDefault(true);  // trusting takes a deliberate choice
  buttons->addWidget(ButtonTrust);
  buttons->addWidget(ButtonCancel);
  layout->addLayout(buttons);
  connect(ButtonTrust, &QPushButton::clicked, this, &QDialog::accept);
  connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool TConsoleCertificateTrust::TrustCertificate(const std::string& ServerName,
                                                const platform::CertificateInfo& Certificate,
                                                const std::string& Problem) {
  bool trusted = false;
  // The lambda writes trusted by reference, and that value is returned once CallOnUiThread
  // returns.
  CallOnUiThread([&] {
    TCertificateForm form(FParent, Q(ServerName), Certificate, Q(Problem));
    trusted = form.exec() == QDialog::Accepted;
    // Pinning happens only on Trust and only when a pin callback was given. Cancel or closing the
    // dialog returns false and pins nothing.
    if (trusted && FPin) FPin(ServerName, Certificate.sha256);
  });
  return trusted;
}

std::string TConsoleCertificateTrust::ReplacedCertificateAdvice(const jobs::ReplacedCertificate& Replaced) {
  {
    std::lock_guard lock(FLock);
    // A later report for the same server overwrites the earlier one, so only the newest is kept.
    FReplaced[Replaced.serverName] = Replaced;
  }
  // The same fixed advice text is returned for every server.
  return msg::kReplacedCertificateAdvice.toStdString();
}

std::optional<jobs::ReplacedCertificate> TConsoleCertificateTrust::TakeReplaced(const std::string& ServerName) {
  std::lock_guard lock(FLock);
  const auto found = FReplaced.find(ServerName);
  if (found == FReplaced.end()) return std::nullopt;
  jobs::ReplacedCertificate replaced = found->second;
  // The entry is erased when taken, so a second call for the same server returns nullopt until
  // another report arrives.
  FReplaced.erase(found);
  return replaced;
}

}  // namespace console::gui
