#pragma once
// The three places where the console meets the person and the desktop, replaceable so
// that tests drive the windows: message boxes (a test queues the next answers), the clock
// (a test moves it on) and the opener of links and help pages (a test records them).
//
// REQUIRES: the UI thread.
#include <QDateTime>
#include <QMessageBox>
#include <QString>
#include <QUrl>
#include <functional>

namespace console::gui {

// A message box, or the next queued answer when a test has set one (the box is then not
// shown at all). Returns the button pressed.
QMessageBox::StandardButton AskUser(QWidget* Parent, QMessageBox::Icon Icon, const QString& Title,
                                    const QString& Text, QMessageBox::StandardButtons Buttons,
                                    QMessageBox::StandardButton Default = QMessageBox::NoButton);
void ShowError(QWidget* Parent, const QString& Text);
// Queues the answer of the next AskUser; answers are used in the order queued.
void SetNextAnswer(QMessageBox::StandardButton Answer);
// The texts of the boxes answered from the queue, in order (tests read what was asked).
QStringList AnsweredTexts();

// Milliseconds of a steady clock, and the wall clock; both follow a test's offset.
qint64 TickCount();
QDateTime CurrentTime();
void AdvanceClock(qint64 Milliseconds);

// Opens a URL with the desktop; a test installs its own opener.
bool OpenUrl(const QUrl& Url);
void SetUrlOpener(std::function<bool(const QUrl&)> Opener);

}  // namespace console::gui
