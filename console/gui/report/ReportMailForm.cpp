/*
 * Builds the report's mail dialog and fills it from the saved mail settings. On Send it checks
 * both addresses and the host, saves the settings, renders the report to PDF and hands the sending
 * to a worker thread. The worker posts its outcome to the UI thread, where Sent joins it,
 * re-enables the dialog and reports. FSending and the disabled dialog keep a second send from
 * starting while one is under way, and the destructor joins any worker still running.
 */
#include "console/gui/report/ReportMailForm.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "console/core/ReportMail.h"
#include "console/gui/widgets/Messages.h"
#include "console/gui/widgets/Seams.h"
#include "console/gui/widgets/UiThread.h"

namespace console::gui {
namespace {

QString Q(const std::string& Text) { return QString::fromStdString(Text); }
// Line edits are read trimmed, so surrounding spaces never reach the checks or the saved settings.
std::string S(const QLineEdit* Edit) { return Edit->text().trimmed().toStdString(); }

}  // namespace

TReportMailForm::TReportMailForm(const TReportDocument& Document, QWidget* Parent)
    : QDialog(Parent), FDocument(Document) {
  setObjectName(QStringLiteral("ReportMailForm"));
  setWindowTitle(msg::kReportMailCaption);
  const auto edit = [this](const char* Name) {
    auto* line = new QLineEdit(this);
    line->setObjectName(QString::fromLatin1(Name));
    return line;
  };
  EditTo = edit("EditTo");
  EditSubject = edit("EditSubject");
  MemoText = new QPlainTextEdit(this);
  MemoText->setObjectName(QStringLiteral("MemoText"));
  EditHost = edit("EditHost");
  EditPort = new QSpinBox(this);
  EditPort->setObjectName(QStringLiteral("EditPort"));
  // Ports outside 1 to 65535 cannot be entered, and setValue clamps a saved value outside that
  // range.
  EditPort->setRange(1, 65535);
  EditUserName = edit("EditUserName");
  EditPassword = edit("EditPassword");
  EditPassword->setEchoMode(QLineEdit::Password);
  EditFrom = edit("EditFrom");
  btnSend = new QPushButton(msg::kReportMailSend, this);
  btnSend->setObjectName(QStringLiteral("btnSend"));
  btnSend->setDefault(true);
  btnCancel = new QPushButton(msg::kReportMailCancel, this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));

  auto* form = new QFormLayout;
  form->addRow(msg::kReportMailTo, EditTo);
  form->addRow(msg::kReportMailSubject, EditSubject);
  form->addRow(msg::kReportMailText, MemoText);
  form->addRow(msg::kReportMailHost, EditHost);
  form->addRow(msg::kReportMailPort, EditPort);
  form->addRow(msg::kReportMailUser, EditUserName);
  form->addRow(msg::kReportMailPassword, EditPassword);
  form->addRow(msg::kReportMailFrom, EditFrom);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnSend);
  buttons->addWidget(btnCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addLayout(buttons);

  const TReportMailSettings settings = LoadReportMailSettings();
  EditTo->setText(Q(settings.ToAddress));
  // An empty saved subject falls back to the document's title.
  EditSubject->setText(settings.Subject.empty() ? Q(FDocument.Title) : Q(settings.Subject));
  EditHost->setText(Q(settings.Host));
  EditPort->setValue(settings.Port);
  EditUserName->setText(Q(settings.UserName));
  EditFrom->setText(Q(settings.FromAddress));
  connect(btnSend, &QPushButton::clicked, this, [this] { SendClicked(); });
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TReportMailForm::~TReportMailForm() {
  if (FWorker.joinable()) FWorker.join();
}

void TReportMailForm::SendClicked() {
  // A click while a mail is on its way is ignored.
  if (FSending) return;
  if (!jobs::IsValidEmailAddress(S(EditTo)) || !jobs::IsValidEmailAddress(S(EditFrom))) {
    ShowError(this, msg::kReportMailBadAddress);
    return;
  }
  if (S(EditHost).empty()) {
    ShowError(this, msg::kReportMailNoHost);
    return;
  }
  // The subject is taken untrimmed, unlike the other fields. The password is not part of the
  // settings.
  TReportMailSettings settings{S(EditHost), EditPort->value(), S(EditUserName), S(EditFrom), S(EditTo),
                               EditSubject->text().toStdString()};
  try {
    // A failure to save only shows an error; sending goes on.
    SaveReportMailSettings(settings);
  } catch (const std::exception& error) {
    ShowError(this, Q(error.what()));  // the mail is sent all the same
  }
  const jobs::TMailAttachment report{msg::kReportMailFileName.toStdString(), "application/pdf",
                                     ReportPdf(FDocument).toStdString()};
  // An earlier worker is joined before the std::thread is assigned again, since assigning to a
  // joinable thread terminates the program.
  if (FWorker.joinable()) FWorker.join();
  FSending = true;
  setEnabled(false);
  // The worker gets its own copies of the settings, attachment, password and text, so it reads no
  // widget. Only this is shared with it.
  FWorker = std::thread([this, settings, report, password = EditPassword->text().toStdString(),
                         text = MemoText->toPlainText().toStdString()] {
    std::string status;
    const bool success = SendReportMail(settings, password, text, report, status);
    // Posting is the worker's last step, so when Sent joins the thread, the join waits only for
    // the lambda to return.
    PostToUiThread([this, success, status = Q(status)] { Sent(success, status); }, this);
  });
}

void TReportMailForm::Sent(bool Success, const QString& Status) {
  if (FWorker.joinable()) FWorker.join();
  FSending = false;
  setEnabled(true);
  if (!Success) {
    ShowError(this, Status);
    return;
  }
  // After a success an information box is shown and the dialog is accepted. After a failure it
  // stays open with its fields, ready to send again.
  AskUser(this, QMessageBox::Information, windowTitle(), msg::kReportMailSent, QMessageBox::Ok);
  accept();
}

}  // namespace console::gui
