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

// The program's name and full version, as the About box and the main window's title show it.
QString ProgramCaption();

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
// line starts with a tab unless it is empty. Tahoma 9 points in the window-text colour. A
// value line is one paragraph: the lines after its line breaks (their leading tabs dropped)
// and the wrapped rest of a long value start where the value of its first line starts. Tab
// stops: those of the document's default text option, else every tab stop distance.
void AddSummaryLine(QTextEdit* RichEdit, const QString& Text, bool IsHeading);
// Tab stops at the bullet's text and at the value column for the lines added after it, so
// that one tab between a label and its value lines them up in any font.
void SetSummaryColumns(QTextEdit* RichEdit, qreal LabelAt = 40, qreal ValueAt = 260);
// The same, with the value column moved right when a label of Lines ("Label\tValue")
// would reach it, so that no value stands out of the column.
void FitSummaryColumns(QTextEdit* RichEdit, const QStringList& Lines, qreal LabelAt = 40, qreal ValueAt = 260);

}  // namespace console::gui
