/*
 * Builds the update window in code and drives the update check through one three-state button:
 * csCheck asks the server directly on the UI thread and fills the memo, csInstall starts the
 * download, and csStop asks it to stop. The form is the update check's listener. Its callbacks
 * arrive on the worker thread, and each posts a lambda to the UI thread with the form as context.
 * There, Finished waits for the worker, hands the files over through FHandOver and closes, while
 * Failed waits, appends the message and returns to csCheck. SetState is the one place that sets
 * captions and the pause button.
 */
#include "console/gui/dialogs/CheckUpdatesForm.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "console/gui/widgets/Messages.h"
#include "console/gui/widgets/UiThread.h"
#include "jobs/util/SystemHelpers.h"

namespace console::gui {
namespace {

// The object name is what findChild and style sheets find the button by.
QPushButton* NamedButton(QWidget* Parent, const QString& Caption, const char* Name) {
  auto* button = new QPushButton(Caption, Parent);
  button->setObjectName(QString::fromLatin1(Name));
  return button;
}

// A percentage bar, range 0 to 100 and starting at 0, to match the percents OnProgress2 posts.
QProgressBar* NamedBar(QWidget* Parent, const char* Name) {
  auto* bar = new QProgressBar(Parent);
  bar->setObjectName(QString::fromLatin1(Name));
  bar->setRange(0, 100);
  bar->setValue(0);
  return bar;
}

// The running console hands over to the updater, which ends it and starts it again.
void StartUpdaterForThisConsole(update::TUpdateCheck& Check) {
  // Passes the program's file name without its folder plus the process id. For example,
  // "/opt/console/console" is passed as "console".
  Check.StartUpdater(QFileInfo(QCoreApplication::applicationFilePath()).fileName().toStdString(),
                        static_cast<int>(QCoreApplication::applicationPid()));
}

}  // namespace

// FHandOver starts as the real hand-over. SetHandOver can replace it before Finished uses it.
TCheckUpdatesForm::TCheckUpdatesForm(const std::string& ProgramFolder, QWidget* Parent)
    : QDialog(Parent), FHandOver(StartUpdaterForThisConsole) {
  setObjectName(QStringLiteral("CheckUpdatesForm"));
  setWindowTitle(msg::kUpdateCaption);
  auto* layout = new QVBoxLayout(this);
  LabelTitle = new QLabel(msg::kUpdateTitle, this);
  LabelTitle->setObjectName(QStringLiteral("LabelTitle"));
  LabelTitle->setWordWrap(true);
  MemoInfo = new QPlainTextEdit(this);
  MemoInfo->setObjectName(QStringLiteral("MemoInfo"));
  MemoInfo->setReadOnly(true);
  LabelFile = new QLabel(this);
  LabelFile->setObjectName(QStringLiteral("LabelFile"));
  ProgressBarDownload = NamedBar(this, "ProgressBarDownload");
  ProgressBarOverall = NamedBar(this, "ProgressBarOverall");
  LabelRate = new QLabel(this);
  LabelRate->setObjectName(QStringLiteral("LabelRate"));
  auto* buttons = new QHBoxLayout();
  ButtonCheck = NamedButton(this, msg::kCheckForUpdates, "ButtonCheck");
  ButtonPause = NamedButton(this, msg::kPauseUpdate, "ButtonPause");
  // Pausing only means something while a download runs, so SetState enables it only in csStop.
  ButtonPause->setEnabled(false);
  ButtonClose = NamedButton(this, QStringLiteral("&Close"), "ButtonClose");
  buttons->addStretch();
  buttons->addWidget(ButtonCheck);
  buttons->addWidget(ButtonPause);
  buttons->addWidget(ButtonClose);
  for (QWidget* widget : {static_cast<QWidget*>(LabelTitle), static_cast<QWidget*>(MemoInfo),
                          static_cast<QWidget*>(LabelFile), static_cast<QWidget*>(ProgressBarDownload),
                          static_cast<QWidget*>(ProgressBarOverall), static_cast<QWidget*>(LabelRate)})
    layout->addWidget(widget);
  layout->addLayout(buttons);
  connect(ButtonCheck, &QPushButton::clicked, this, [this] { ButtonCheckClick(); });
  connect(ButtonPause, &QPushButton::clicked, this, [this] { ButtonPauseClick(); });
  connect(ButtonClose, &QPushButton::clicked, this, &QDialog::close);

  // The form is its own listener, so the worker's reports reach OnProgress2, OnFileBegin, OnFinish
  // and OnFailure.
  FUpdateCheck = std::make_unique<update::TUpdateCheck>(ProgramFolder, *this);
  // The user's stored settings give the info URL and public key before any check is made.
  const update::UpdateSettings settings = update::ReadUpdateSettings(platform::KeyStore::User());
  FUpdateCheck->SetUpdateInfoURL(settings.updateInfoUrl);
  FUpdateCheck->SetPublicKey(settings.publicKey);
  FUpdateCheck->SetCurrentVersion(jobs::GetProgramVersion(true));
}

TCheckUpdatesForm::~TCheckUpdatesForm() {
  FUpdateCheck->Stop();
  FUpdateCheck->Wait();
}

// Each press acts on the current state. In csCheck a newer version moves the state to csInstall.
// In csInstall the state becomes csStop and the download starts. In csStop the button is disabled
// until a later SetState enables it again, as Failed's does.
void TCheckUpdatesForm::ButtonCheckClick() {
  switch (FState) {
    case csCheck:
      CheckForUpdates();
      break;
    case csInstall:
      SetState(csStop);
      // Both bars go back to zero so a second download attempt starts from empty.
      ProgressBarDownload->setValue(0);
      ProgressBarOverall->setValue(0);
      FUpdateCheck->Start();
      break;
    case csStop:
      ButtonCheck->setEnabled(false);
      FUpdateCheck->Stop();
      break;
  }
}

void TCheckUpdatesForm::ButtonPauseClick() {
  FPaused = !FPaused;
  FUpdateCheck->SetPaused(FPaused);
  // The caption names what the next press does.
  ButtonPause->setText(FPaused ? msg::kResumeUpdate : msg::kPauseUpdate);
}

void TCheckUpdatesForm::CheckForUpdates() {
  ButtonCheck->setEnabled(false);
  try {
    // The answer comes back here, on the UI thread; false means there is no newer version.
    if (FUpdateCheck->CheckForUpdates(nullptr)) {
      // The memo shows the versions line, an empty line, then the info, where "||" separates
      // lines. For example, "Fix A||Fix B" shows as two lines.
      MemoInfo->setPlainText(msg::kVersionsLine.arg(QString::fromStdString(FUpdateCheck->CurrentVersion()),
                                                    QString::fromStdString(FUpdateCheck->LatestVersion())) +
                             QStringLiteral("\n\n") +
                             QString::fromStdString(FUpdateCheck->Info()).replace(QStringLiteral("||"), QStringLiteral("\n")));
      SetState(csInstall);
    } else {
      MemoInfo->setPlainText(msg::kNoUpdates);
    }
  } catch (const update::UpdateError& error) {
    // Only UpdateError is caught and shown. The state stays as it was, so a new check can be
    // tried.
    MemoInfo->setPlainText(QString::fromUtf8(error.what()));
  }
  ButtonCheck->setEnabled(true);  // after a failure too: the cause may pass
}

void TCheckUpdatesForm::SetState(TCheckState State) {
  FState = State;
  // The array is indexed by the enum value, which works because csCheck, csInstall and csStop are
  // 0, 1 and 2 in that order.
  static const QString captions[] = {msg::kCheckForUpdates, msg::kInstallUpdate, msg::kStopUpdate};
  ButtonCheck->setText(captions[State]);
  ButtonCheck->setEnabled(true);
  // Every state change puts the flag and the pause caption back to "not paused".
  FPaused = false;
  ButtonPause->setText(msg::kPauseUpdate);
  ButtonPause->setEnabled(State == csStop);
}

void TCheckUpdatesForm::Finished() {
  // The worker must have ended before the hand-over uses the update check.
  FUpdateCheck->Wait();
  try {
    FHandOver(*FUpdateCheck);
    // The window closes only after a successful hand-over. If it throws UpdateError, Failed shows
    // why and the state goes back to csCheck.
    close();
  } catch (const update::UpdateError& error) {
    Failed(QString::fromUtf8(error.what()));
  }
}

void TCheckUpdatesForm::Failed(const QString& Message) {
  FUpdateCheck->Wait();
  MemoInfo->appendPlainText(Message);
  LabelRate->clear();
  SetState(csCheck);
}

// StatusText and Status are not used.
void TCheckUpdatesForm::OnProgress2(int FilePercent, int OverallPercent, const std::string&, update::DownloadStatus,
                                    double Rate, double SecondsLeft) {
  // The values are copied into the lambda. The form is the context, so the post is tied to this
  // window.
  PostToUiThread(
      [this, FilePercent, OverallPercent, Rate, SecondsLeft] {
        ProgressBarDownload->setValue(FilePercent);
        ProgressBarOverall->setValue(OverallPercent);
        // A negative SecondsLeft leaves the last rate text in place. Tracing the numbers, Rate
        // 2048 is shown as 2000.0 and SecondsLeft 12.7 as 12.
        if (SecondsLeft >= 0)
          LabelRate->setText(msg::kSecondsLeft.arg(Rate * 1000.0 / 1024.0, 0, 'f', 1).arg(static_cast<int>(SecondsLeft)));
      },
      this);
}

void TCheckUpdatesForm::OnFileBegin(const std::string&, const std::string& Path, long long) {
  // Path is copied into the lambda, because the worker's string need not outlive this call.
  PostToUiThread([this, Path] { LabelFile->setText(msg::kDownloadingFile.arg(QString::fromStdString(Path))); }, this);
}

void TCheckUpdatesForm::OnFinish() { PostToUiThread([this] { Finished(); }, this); }

void TCheckUpdatesForm::OnFailure(const std::string& Message) {
  PostToUiThread([this, Message] { Failed(QString::fromStdString(Message)); }, this);
}

}  // namespace console::gui
