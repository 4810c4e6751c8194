/*
 * Turns help file names into local HTML pages and shows them in one shared browser window, which
 * is built on first use and held by a guarded pointer, so it is rebuilt only after it is deleted.
 * ShowHtmlHelp splits a name at its "::/" mark into a folder and a page, checks that the page
 * exists inside that folder, and then loads it. In the window, http, https and mailto links go to
 * OpenUrl; any other link loads in the same window.
 */
#include "console/gui/Help.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QTextBrowser>

#include "console/gui/Messages.h"
#include "console/gui/Seams.h"

namespace console::gui {
namespace {

class THelpWindow : public QTextBrowser {
 public:
  THelpWindow() {
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowTitle(msg::kApplicationTitle + QStringLiteral(" Help"));
    // Closing help never ends the application, even when it is the last window open.
    setAttribute(Qt::WA_QuitOnClose, false);
    resize(720, 560);
    setOpenLinks(false);
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& Url) {
      if (Url.scheme() == QLatin1String("http") || Url.scheme() == QLatin1String("https") ||
          Url.scheme() == QLatin1String("mailto")) {
        OpenUrl(Url);
      } else {
        setSource(Url);
      }
    });
  }
};

THelpWindow& HelpWindow() {
  static QPointer<THelpWindow> window;
  if (!window) window = new THelpWindow();
  return *window;
}

}  // namespace

QString HelpFilePath() { return QCoreApplication::applicationDirPath() + QLatin1Char('/') + msg::kHelpFolderName; }

QString HelpTopic(const QString& TopicPath) { return HelpFilePath() + QStringLiteral("::") + TopicPath; }

QWidget* ShowHtmlHelp(QWidget* Window, const QString& FileName, int Command, qintptr) {
  if (Command != HH_DISPLAY_TOPIC) return nullptr;
  const qsizetype mark = FileName.indexOf(QStringLiteral("::/"));
  const QString folder = mark < 0 ? FileName : FileName.left(mark);
  // With no mark the folder's index.htm is shown. For "dir::/a/b.htm" the page is "/a/b.htm",
  // because mid(mark + 2) keeps the leading slash that the joined path needs.
  const QString page = mark < 0 ? QStringLiteral("/index.htm") : FileName.mid(mark + 2);
  const QString path = QFileInfo(folder + page).absoluteFilePath();
  // The topic stays inside the help folder whatever its path says.
  if (!path.startsWith(QFileInfo(folder).absoluteFilePath() + QLatin1Char('/')) || !QFileInfo::exists(path)) {
    ShowError(Window, msg::kHelpMissing.arg(page.mid(1)));
    return nullptr;
  }
  THelpWindow& help = HelpWindow();
  help.setSource(QUrl::fromLocalFile(path));
  help.show();
  help.raise();
  return &help;
}

}  // namespace console::gui
