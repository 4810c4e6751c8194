#pragma once
// The report's e-mail export: a dialog for the recipient, subject, text and the SMTP
// server (port 25 unless changed), which sends the report as a PDF file on a worker thread
// of its own; the dialog is disabled until the server has answered, then says how it went
// and closes after a success. The settings but the password are remembered
// (console/core/ReportMail.h).
//
// REQUIRES: the UI thread for every member.
#include <QDialog>
#include <atomic>
#include <thread>

#include "console/gui/report/ReportPrinter.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

namespace console::gui {

class TReportMailForm : public QDialog {
  Q_OBJECT
 public:
  // Document must outlive the dialog.
  TReportMailForm(const TReportDocument& Document, QWidget* Parent = nullptr);
  // Waits for a mail on its way.
  ~TReportMailForm() override;

  bool Sending() const { return FSending; }

  QLineEdit* EditTo;
  QLineEdit* EditSubject;
  QPlainTextEdit* MemoText;
  QLineEdit* EditHost;
  QSpinBox* EditPort;
  QLineEdit* EditUserName;
  QLineEdit* EditPassword;
  QLineEdit* EditFrom;
  QPushButton* btnSend;
  QPushButton* btnCancel;

 private:
  void SendClicked();
  void Sent(bool Success, const QString& Status);

  const TReportDocument& FDocument;
  std::thread FWorker;
  std::atomic<bool> FSending{false};
};

}  // namespace console::gui
