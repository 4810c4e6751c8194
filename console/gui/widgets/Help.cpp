#include "console/gui/widgets/Help.h"

#include <QEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPointer>
#include <QTextBrowser>
#include <QWhatsThis>

#include "console/gui/widgets/Messages.h"
#include "console/gui/widgets/Seams.h"
#include "platform/Companions.h"

namespace console::gui {
namespace {

class THelpWindow : public QTextBrowser {
 public:
  THelpWindow() {
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowTitle(msg::kApplicationTitle + QStringLiteral(" Help"));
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

// F1 reaching the window (from any child that leaves it alone) and the caption's help
// button, in place of the pointer's help mode, show the help.
class THelpKeys : public QObject {
 public:
  THelpKeys(QWidget* Window, std::function<void()> Show) : QObject(Window), FShow(std::move(Show)) {}
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    const bool f1 = Event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(Event)->key() == Qt::Key_F1;
    if (Event->type() == QEvent::EnterWhatsThisMode) {
      QWhatsThis::leaveWhatsThisMode();
    } else if (!f1) {
      return QObject::eventFilter(Watched, Event);
    }
    FShow();
    return true;
  }

 private:
  std::function<void()> FShow;
};

THelpWindow& HelpWindow() {
  static QPointer<THelpWindow> window;
  if (!window) window = new THelpWindow();
  return *window;
}

}  // namespace

// Beside the program (the build tree), else in the installed tree's data folder.
QString HelpFilePath() {
  const platform::CompanionPlaces places{msg::kHelpFolderName.toStdString(), platform::InstalledFolder::Data, ""};
  return QString::fromStdString(platform::FindOwnCompanion(places).Best());
}

QString HelpTopic(const QString& TopicPath) { return HelpFilePath() + QStringLiteral("::") + TopicPath; }

QWidget* ShowHtmlHelp(QWidget* Window, const QString& FileName, int Command, qintptr) {
  if (Command != HH_DISPLAY_TOPIC) return nullptr;
  const qsizetype mark = FileName.indexOf(QStringLiteral("::/"));
  const QString folder = mark < 0 ? FileName : FileName.left(mark);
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

void BindHelpKey(QWidget* Window, std::function<void()> Show) {
  Window->installEventFilter(new THelpKeys(Window, std::move(Show)));
}

void BindHelpKey(QWidget* Window, const QString& TopicPath) {
  BindHelpKey(Window, [Window, TopicPath] { ShowHtmlHelp(Window, HelpTopic(TopicPath), HH_DISPLAY_TOPIC, 0); });
}

}  // namespace console::gui
