#pragma once
// The information window (server problems, history entries) and ShowInfo, which fills the
// application's one instance and shows it modally. REQUIRES: the UI thread.
#include <QDialog>

class QLabel;
class QPlainTextEdit;

namespace console::gui {

class TInfoForm : public QDialog {
  Q_OBJECT
 public:
  explicit TInfoForm(QWidget* Parent = nullptr);
  // Fills the window: ImageIndex of the 32 x 32 information pictures; the text memo sits
  // at 64 pixels (height 210) without Message, else at 94 (height 180); a last empty line
  // of Text is dropped.
  void Fill(const QString& Caption, const QString& Title, const QString& Message, const QString& Text, int ImageIndex);

  QLabel* InfoIcon;
  QLabel* TitleLabel;
  QLabel* InfoLabel;
  QPlainTextEdit* MessageEdit;
};

// The application's information window, created on first use.
TInfoForm& InfoForm();
void ShowInfo(const QString& Caption, const QString& Title, const QString& Message, const QString& Text, int ImageIndex);

}  // namespace console::gui
