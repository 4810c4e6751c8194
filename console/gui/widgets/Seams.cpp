/*
 * Each seam keeps its state in a function-local static that is made on first use. Tests fill the
 * answer queue, move the clock offset or set an opener, and each public function checks that state
 * before it falls back to a real QMessageBox, the real clocks or QDesktopServices.
 */
#include "console/gui/widgets/Seams.h"

#include <QDesktopServices>
#include <QElapsedTimer>
#include <deque>

namespace console::gui {
namespace {

std::deque<QMessageBox::StandardButton>& Answers() {
  static std::deque<QMessageBox::StandardButton> answers;
  return answers;
}
QStringList& Answered() {
  static QStringList texts;
  return texts;
}
qint64& ClockOffset() {
  static qint64 offset = 0;
  return offset;
}
std::function<bool(const QUrl&)>& Opener() {
  static std::function<bool(const QUrl&)> opener;
  return opener;
}

}  // namespace

QMessageBox::StandardButton AskUser(QWidget* Parent, QMessageBox::Icon Icon, const QString& Title,
                                    const QString& Text, QMessageBox::StandardButtons Buttons,
                                    QMessageBox::StandardButton Default) {
  // A queued answer is returned even when it is not among Buttons, and the box's text is recorded
  // for AnsweredTexts.
  if (!Answers().empty()) {
    const QMessageBox::StandardButton answer = Answers().front();
    Answers().pop_front();
    Answered().append(Text);
    return answer;
  }
  QMessageBox box(Icon, Title, Text, Buttons, Parent);
  if (Default != QMessageBox::NoButton) box.setDefaultButton(Default);
  // For standard buttons exec returns the StandardButton value pressed.
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

void ShowError(QWidget* Parent, const QString& Text) {
  AskUser(Parent, QMessageBox::Critical, QStringLiteral("Error"), Text, QMessageBox::Ok);
}

void SetNextAnswer(QMessageBox::StandardButton Answer) { Answers().push_back(Answer); }
QStringList AnsweredTexts() { return Answered(); }

qint64 TickCount() {
  // The steady clock starts at the first call, so TickCount counts from then.
  static QElapsedTimer timer = [] {
    QElapsedTimer started;
    started.start();
    return started;
  }();
  // One offset moves both clocks, so AdvanceClock(3000) moves TickCount and CurrentTime forward by
  // 3 s together.
  return timer.elapsed() + ClockOffset();
}
QDateTime CurrentTime() { return QDateTime::currentDateTime().addMSecs(ClockOffset()); }
void AdvanceClock(qint64 Milliseconds) { ClockOffset() += Milliseconds; }

// An empty opener falls back to the desktop.
bool OpenUrl(const QUrl& Url) { return Opener() ? Opener()(Url) : QDesktopServices::openUrl(Url); }
void SetUrlOpener(std::function<bool(const QUrl&)> NewOpener) { Opener() = std::move(NewOpener); }

}  // namespace console::gui
