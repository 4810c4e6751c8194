#pragma once
// The closing dialog: lists the tasks the console still waits for. The main window fills
// and closes it from its release timer with kNothingLeft when the list is empty; its
// Cancel button, Esc and the close box end it with kStayOpen, on which the console stays
// open. REQUIRES: the UI thread.
#include <QDialog>

class QLabel;
class QTreeWidget;
class QPushButton;

namespace console::gui {

class TPaintBox;

class TWaitForCloseForm : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kStayOpen = 1;
  static constexpr int kNothingLeft = 2;
  explicit TWaitForCloseForm(QWidget* Parent = nullptr);

  bool FWaiting = false;
  void ClearTasks();
  void AddTask(const QString& Title);
  int TaskCount() const;
  QStringList Tasks() const;
  // Ends the modal run with the "nothing left" result.
  void CloseNothingLeft();
  void reject() override { done(kStayOpen); }

 protected:
  void showEvent(QShowEvent* Event) override;
  void done(int Result) override;

 private:
  TPaintBox* FImageExecuting;
  QLabel* FLabelTitle;
  QTreeWidget* FGridViewProgress;
  QPushButton* FCancel;
};

}  // namespace console::gui
