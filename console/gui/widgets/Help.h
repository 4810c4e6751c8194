#pragma once
// Help: HTML pages in the folder "help" beside the program, shown in one help window with
// Back, Forward and Contents buttons, the folder's pages listed by title at the left
// ("HelpContents") and the page at the right ("HelpBrowser"). A topic is addressed as the
// help file followed by "::/" and the page's path inside the folder
// ("...::/Creating Backups/Creating Backups.htm"). Links to other pages stay in the window;
// web and mail links go to the desktop (OpenUrl).
// REQUIRES: the UI thread.
#include <QString>
#include <functional>

class QWidget;

namespace console::gui {

inline constexpr int HH_DISPLAY_TOPIC = 0;

// The help folder: "help" beside the running program, else share/arkwell/help of the
// installed tree it lies in.
QString HelpFilePath();
// HelpFilePath() + "::" + TopicPath ("/Name.htm").
QString HelpTopic(const QString& TopicPath);
// Shows the topic named in FileName (HH_DISPLAY_TOPIC; Data unused) and returns the help
// window, or nullptr after showing an error box when the page is not installed.
QWidget* ShowHtmlHelp(QWidget* Window, const QString& FileName, int Command, qintptr Data);

// F1 in Window (unless a child takes the key itself), and the caption's help button where
// Window has one, call Show.
void BindHelpKey(QWidget* Window, std::function<void()> Show);
// The same for a fixed page: shows HelpTopic(TopicPath).
void BindHelpKey(QWidget* Window, const QString& TopicPath);

}  // namespace console::gui
