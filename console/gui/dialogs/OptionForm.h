#pragma once
// The options dialog: edits the agent options (backup folder and file-name format, purge
// of old history, mail server, the object store that s3:// folders name) of one ready
// server and sends a test mail through its agent. The store's secret key never comes back
// from the agent: its field stays empty and says whether one is stored; a key typed there
// is sent sealed to the agent's key, an empty field keeps the stored one. The controls edit a copy of the server's TOption; the copy becomes the server's
// options only once the agent has stored it (TServerInfo::SendOptions). Test Email runs
// the agent's "TestMail" verb on a worker thread of its own: the window stays responsive
// and shows the agent's answer when it comes.
//
// The servers handed to LoadServers are not owned and must outlive the dialog.
// REQUIRES: the UI thread for every member.
#include <QAbstractSpinBox>
#include <QDialog>
#include <atomic>
#include <thread>
#include <vector>

#include "console/core/NodeControl.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace jobs {
class TServerInfo;
class TOption;
}

namespace console::gui {

// A count typed in digits with arrows beside it, one control: the arrows step the count
// within 1..Max, while a typed count is taken as it stands (converted when the options are
// read, so that an empty or too long one is reported then).
class TCountSpinBox : public QAbstractSpinBox {
  Q_OBJECT
 public:
  TCountSpinBox(int Max, QWidget* Parent);
  // The box's text field.
  QLineEdit* Edit() const { return lineEdit(); }
  void setValue(int Value);
  // The count shown; Max when the box holds no number.
  int value() const;
  void stepBy(int Steps) override;

 protected:
  StepEnabled stepEnabled() const override;
  QValidator::State validate(QString& Input, int& Position) const override;

 private:
  int FMax;
};

class TOptionForm : public QDialog {
  Q_OBJECT
 public:
  explicit TOptionForm(QWidget* Parent = nullptr);
  // Waits for a test mail still on its way (its answer is dropped).
  ~TOptionForm() override;

  // Offers the ready servers, chooses the one whose FID is ID (none for ""), loads its
  // options and shows the first page. The caller then shows the dialog modally.
  void LoadServers(const std::vector<jobs::TServerInfo*>& Servers, const std::string& ID);
  jobs::TServerInfo* CurrentServer() const;
  // Writes the controls into a copy of the server's options and sends it; true when the
  // agent stored it. A number that does not convert or a port outside 1..65535 is shown in
  // an error box and nothing is sent. False without a server.
  bool ApplyOptions();
  // True while a test mail is on its way.
  bool TestMailRunning() const { return FMailRunning; }

  QComboBox* ComboBoxServer;
  QTabWidget* PageControl;
  QLineEdit* EditBackupFolder;
  QPushButton* ButtonBackupFolder;  // the server folder browser for the backup folder
  QLineEdit* EditFilename;
  QPushButton* ButtonReset;
  QCheckBox* CheckBoxDeleteHistory;
  QLabel* LabelOlderThen;
  TCountSpinBox* UpDownDeleteHistory;  // "Older than": the count and its arrows
  QLineEdit* EditDeleteHistory;        // the count's text, inside UpDownDeleteHistory
  QComboBox* ComboBoxDeleteHistory;
  QLineEdit* EditLogFolder;  // hidden: the agent keeps its own log folder
  QPushButton* ButtonLogFolder;  // hidden with it
  QLineEdit* MailServerEdit;
  QLineEdit* MailPortEdit;
  QLineEdit* MailAccountEdit;
  QLineEdit* MailPasswordEdit;
  QLineEdit* MailFromAddresEdit;
  QPushButton* ButtonTestEmail;
  QLineEdit* EditS3Endpoint;
  QLineEdit* EditS3Region;
  QLineEdit* EditS3AccessKey;
  QLineEdit* EditS3SecretKey;  // a new key only; empty keeps the stored one
  QLineEdit* EditS3MemberPrefixes;  // the locations arkwell-admin members may use, ';' between
  QPushButton* ButtonOK;
  QPushButton* ButtonCancel;
  QPushButton* ButtonApply;

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  QWidget* BuildFilePage();
  QWidget* BuildMailPage();
  QWidget* BuildStorePage();
  QLayout* BuildButtons();
  void ServerChosen();
  void LoadOptions(const jobs::TOption& Options);
  // Fills Options from the controls; false after showing why a number is unusable or a
  // typed secret key cannot be sealed.
  bool ReadControls(jobs::TOption& Options);
  void UpdateControls();
  void OkClicked();
  // The server folder browser in folder mode, starting at the edit's text, which takes
  // the chosen folder.
  void BrowseFolder(QLineEdit* Edit);
  void TestEmailClicked();
  void TestMailAnswered(bool Success, const QString& Text);
  void ShowHelp();

  TComboItems FItems;
  std::vector<QWidget*> FOptionControls;     // enabled only with a chosen server
  std::vector<QWidget*> FRetentionControls;  // and only when old history is deleted
  bool FSecretKeyStored = false;             // the agent holds a secret key
  std::thread FMailThread;
  std::atomic<bool> FMailRunning{false};
};

}  // namespace console::gui
