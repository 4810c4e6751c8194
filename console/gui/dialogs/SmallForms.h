#pragma once
// The welcome window and the About box, and AddSummaryLine, with which every wizard writes
// its confirmation summary. REQUIRES: the UI thread.
#include <QDialog>
#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;
class QTextEdit;

namespace console::gui {

// Help topics of the welcome window's items.
inline const QString kTopicInstalling = QStringLiteral("/Installing and Upgrading Arkwell Manager.htm");
inline const QString kTopicCreatingBackups = QStringLiteral("/Creating Backups/Creating Backups.htm");
inline const QString kTopicRestoringBackups = QStringLiteral("/Restoring Backups/Restoring Backups.htm");

class TGettingStartedForm : public QDialog {
  Q_OBJECT
 public:
  // SettingFile: the LocalSetting.xml its Close button writes; a failed write is reported
  // and the window stays open.
  TGettingStartedForm(QString SettingFile, QWidget* Parent = nullptr);
  // Run after the window closed by a click on "Add Server" (the main window's Add Server).
  std::function<void()> OnAddServer;
  QCheckBox* CheckBoxDonotShow;
  QPushButton* ButtonClose;
  QLabel* LabelTitle;

 private:
  void ButtonCloseClick();
  QString FSettingFile;
};

class TAboutForm : public QDialog {
  Q_OBJECT
 public:
  explicit TAboutForm(QWidget* Parent = nullptr);
  QLabel* ProgramNameLabel;
  QPushButton* OkBitBtn;

 protected:
  void showEvent(QShowEvent* Event) override;
};

// Appends one line: a heading is bold, bulleted and followed by an empty line; a value
// line starts with a tab unless it is empty. Tahoma 9 points in the window-text colour.
void AddSummaryLine(QTextEdit* RichEdit, const QString& Text, bool IsHeading);

}  // namespace console::gui
