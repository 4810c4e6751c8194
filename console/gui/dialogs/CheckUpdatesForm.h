#pragma once
// The "Online Update" window over TUpdateCheck: checks the update server, shows what the
// new version brings, downloads it with progress per file and overall, pauses and stops
// the download, and once every file arrived verified hands them to the updater and
// closes. The update check reports from its worker thread; the window takes the reports over
// to the UI thread.
//
// REQUIRES: the UI thread for every member.
#include <QDialog>
#include <functional>
#include <memory>

#include "console/update/UpdateCheck.h"

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace console::gui {

class TCheckUpdatesForm : public QDialog, public update::UpdateListener {
  Q_OBJECT
 public:
  // What ButtonCheck does when pressed (its state).
  enum TCheckState { csCheck = 0, csInstall = 1, csStop = 2 };
  // Hands the verified downloads over; by default TUpdateCheck::StartUpdater for the running
  // console. Its UpdateError is shown in the memo.
  using THandOver = std::function<void(update::TUpdateCheck&)>;

  // ProgramFolder: where the console's program files are (the update's target). The
  // update check takes the user's update settings and the console's version.
  explicit TCheckUpdatesForm(const std::string& ProgramFolder, QWidget* Parent = nullptr);
  // Stops a download and waits for it.
  ~TCheckUpdatesForm() override;

  update::TUpdateCheck& UpdateCheck() { return *FUpdateCheck; }
  void SetHandOver(THandOver HandOver) { FHandOver = std::move(HandOver); }
  TCheckState CheckState() const { return FState; }

  QLabel* LabelTitle;
  QPlainTextEdit* MemoInfo;
  QLabel* LabelFile;
  QProgressBar* ProgressBarDownload;  // the current file
  QProgressBar* ProgressBarOverall;
  QLabel* LabelRate;
  QPushButton* ButtonCheck;
  QPushButton* ButtonPause;
  QPushButton* ButtonClose;

 private:
  void ButtonCheckClick();
  void ButtonPauseClick();
  void CheckForUpdates();
  void SetState(TCheckState State);
  void Finished();
  void Failed(const QString& Message);

  // UpdateListener, on the update check's worker thread.
  void OnProgress2(int FilePercent, int OverallPercent, const std::string& StatusText, update::DownloadStatus Status,
                   double Rate, double SecondsLeft) override;
  void OnFileBegin(const std::string& Url, const std::string& Path, long long Size) override;
  void OnFinish() override;
  void OnFailure(const std::string& Message) override;

  std::unique_ptr<update::TUpdateCheck> FUpdateCheck;
  THandOver FHandOver;
  TCheckState FState = csCheck;
  bool FPaused = false;
};

}  // namespace console::gui
