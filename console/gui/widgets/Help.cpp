/*
 * Shows the HTML pages of a help folder in one shared help window. ShowHtmlHelp splits a topic of
 * the form folder "::/" page, keeps the page inside the folder and hands both to the single window
 * that HelpWindow keeps. THelpWindow::Show rescans the folder's pages only when the folder
 * changes, then points the browser at the page. The browser's sourceChanged signal selects the
 * matching row of the contents list, and its history signals enable Back and Forward. THelpKeys
 * turns F1 and the caption's help button into a call of a bound function, most often ShowHtmlHelp
 * for a fixed topic.
 */
#include "console/gui/widgets/Help.h"

#include <QDir>
#include <QDirIterator>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSplitter>
#include <QTextBrowser>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWhatsThis>
#include <algorithm>
#include <vector>

#include "console/gui/widgets/Messages.h"
#include "console/gui/widgets/Seams.h"
#include "platform/Companions.h"

namespace console::gui {
namespace {

// The help window: Back, Forward and Contents above the pages of the help folder, listed
// at the left by their titles (the contents page first), and the page itself at the right.
class THelpWindow : public QWidget {
 public:
  // Builds the buttons, the contents list and the browser in a splitter, then wires them. The
  // browser is the only navigator: the buttons, the list and clicked links all end in setSource.
  THelpWindow() {
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowTitle(msg::kApplicationTitle + QStringLiteral(" Help"));
    // The help window is not counted when Qt decides whether the last window has closed, so it
    // alone never keeps the program running or ends it.
    setAttribute(Qt::WA_QuitOnClose, false);
    resize(900, 600);
    FBack = Button("HelpBack", msg::kHelpBack);
    FForward = Button("HelpForward", msg::kHelpForward);
    FHome = Button("HelpHome", msg::kHelpContents);
    FContents = new QTreeWidget(this);
    FContents->setObjectName(QStringLiteral("HelpContents"));
    FContents->setHeaderHidden(true);
    FContents->setRootIsDecorated(false);
    FBrowser = new QTextBrowser(this);
    FBrowser->setObjectName(QStringLiteral("HelpBrowser"));
    // The browser follows no link by itself; anchorClicked below decides whether a link opens here
    // or on the desktop.
    FBrowser->setOpenLinks(false);
    auto* splitter = new QSplitter(this);
    splitter->addWidget(FContents);
    splitter->addWidget(FBrowser);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({240, 660});
    auto* buttons = new QHBoxLayout();
    buttons->addWidget(FBack);
    buttons->addWidget(FForward);
    buttons->addWidget(FHome);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(splitter, 1);
    // Both start disabled because the history is empty; backwardAvailable and forwardAvailable
    // enable them from then on.
    FBack->setEnabled(false);
    FForward->setEnabled(false);
    connect(FBack, &QPushButton::clicked, FBrowser, &QTextBrowser::backward);
    connect(FForward, &QPushButton::clicked, FBrowser, &QTextBrowser::forward);
    // FFolder is the folder last listed, so Contents goes to the index.htm of the folder currently
    // shown.
    connect(FHome, &QPushButton::clicked, this, [this] { Open(QUrl::fromLocalFile(FFolder + QStringLiteral("/index.htm"))); });
    connect(FBrowser, &QTextBrowser::backwardAvailable, FBack, &QPushButton::setEnabled);
    connect(FBrowser, &QTextBrowser::forwardAvailable, FForward, &QPushButton::setEnabled);
    // Every page change selects its row, whether it came from a link, a button or the list, so the
    // list always follows the page.
    connect(FBrowser, &QTextBrowser::sourceChanged, this, [this](const QUrl& Url) { MarkInContents(Url); });
    // Activation (Enter or double click) and a single click both open the row's page; the row
    // carries the absolute path in Qt::UserRole.
    connect(FContents, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* Item) { OpenItem(Item); });
    connect(FContents, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* Item) { OpenItem(Item); });
    connect(FBrowser, &QTextBrowser::anchorClicked, this, [this](const QUrl& Url) {
      // Web and mail links leave the window, and any other link, such as a relative one to another
      // page, opens in the browser.
      if (Url.scheme() == QLatin1String("http") || Url.scheme() == QLatin1String("https") ||
          Url.scheme() == QLatin1String("mailto")) {
        OpenUrl(Url);
      } else {
        Open(Url);
      }
    });
  }

  // Shows Page, a file of Folder, listing Folder's pages when they are not listed yet.
  void Show(const QString& Folder, const QString& Page) {
    // Reopening the window for the same folder keeps the list as it is and skips rescanning the
    // disk.
    if (Folder != FFolder) ListPages(Folder);
    Open(QUrl::fromLocalFile(Page));
  }

 private:
  QPushButton* Button(const char* Name, const QString& Caption) {
    auto* button = new QPushButton(Caption, this);
    button->setObjectName(QString::fromLatin1(Name));
    button->setAutoDefault(false);
    return button;
  }

  void Open(const QUrl& Url) { FBrowser->setSource(Url); }

  void OpenItem(const QTreeWidgetItem* Item) {
    if (Item) Open(QUrl::fromLocalFile(Item->data(0, Qt::UserRole).toString()));
  }

  // Every page of the folder by its title; the contents page first, the others in title order.
  void ListPages(const QString& Folder) {
    FFolder = Folder;
    FContents->clear();
    std::vector<std::pair<QString, QString>> pages;  // title, path
    // Walks the folder and all its subfolders, collecting every .htm file, so pages in topic
    // subfolders are listed too.
    QDirIterator files(Folder, {QStringLiteral("*.htm")}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
      const QString path = QFileInfo(files.next()).absoluteFilePath();
      pages.emplace_back(PageTitle(path), path);
    }
    const QString index = QFileInfo(Folder + QStringLiteral("/index.htm")).absoluteFilePath();
    // The index page sorts before all others and the rest follow in the locale's title order. For
    // example, titles "Zeta", "alpha" and the index "Contents" come out as Contents, alpha, Zeta.
    std::sort(pages.begin(), pages.end(), [&](const auto& A, const auto& B) {
      if ((A.second == index) != (B.second == index)) return A.second == index;
      return A.first.localeAwareCompare(B.first) < 0;
    });
    for (const auto& [title, path] : pages) {
      auto* item = new QTreeWidgetItem(FContents, {title});
      item->setData(0, Qt::UserRole, path);
    }
  }

  static QString PageTitle(const QString& Path) {
    QFile file(Path);
    // An unreadable file gives empty text, which has no title, so the page is listed by its file
    // name.
    const QString text = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    static const QRegularExpression title(QStringLiteral("<title>(.*?)</title>"),
                                          QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = title.match(text);
    // The first title wins, and its text must lie on one line, since "." does not match a line
    // break. Otherwise "Creating Backups.htm" is listed as "Creating Backups".
    return match.hasMatch() ? match.captured(1).trimmed() : QFileInfo(Path).completeBaseName();
  }

  void MarkInContents(const QUrl& Url) {
    const QString path = QFileInfo(Url.toLocalFile()).absoluteFilePath();
    // Selecting the row emits no list signals while it is blocked, so marking the page cannot open
    // it a second time.
    const QSignalBlocker blocker(FContents);
    for (int i = 0; i < FContents->topLevelItemCount(); ++i) {
      QTreeWidgetItem* item = FContents->topLevelItem(i);
      if (item->data(0, Qt::UserRole).toString() == path) return FContents->setCurrentItem(item);
    }
    // A page with no row, such as a link to a file outside the list, leaves no row selected.
    FContents->setCurrentItem(nullptr);
  }

  QString FFolder;
  QPushButton* FBack;
  QPushButton* FForward;
  QPushButton* FHome;
  QTreeWidget* FContents;
  QTextBrowser* FBrowser;
};

// F1 reaching the window (from any child that leaves it alone) and the caption's help
// button, in place of the pointer's help mode, show the help.
class THelpKeys : public QObject {
 public:
  // The filter is a child of Window, so it is deleted with the window.
  THelpKeys(QWidget* Window, std::function<void()> Show) : QObject(Window), FShow(std::move(Show)) {}
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    const bool f1 = Event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(Event)->key() == Qt::Key_F1;
    // The help button starts the pointer's help mode; leaving that mode at once and showing the
    // help instead replaces it. Both that case and F1 fall through to FShow, and every other event
    // passes on untouched.
    if (Event->type() == QEvent::EnterWhatsThisMode) {
      QWhatsThis::leaveWhatsThisMode();
    } else if (!f1) {
      return QObject::eventFilter(Watched, Event);
    }
    FShow();
    // Returning true consumes the event, so the window never sees this F1 or the help mode.
    return true;
  }

 private:
  std::function<void()> FShow;
};

THelpWindow& HelpWindow() {
  // The window is made on first use and reused after it is closed, because closing only hides it.
  // The QPointer goes null if the window is ever deleted, so a new one is built then.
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
  // Any other command does nothing and shows no message.
  if (Command != HH_DISPLAY_TOPIC) return nullptr;
  // For example, "/opt/a/help::/Jobs/Run.htm" gives the folder "/opt/a/help", the page
  // "/Jobs/Run.htm" (mid(mark + 2) keeps the slash) and the path "/opt/a/help/Jobs/Run.htm". A
  // name without "::/" opens the folder's index.htm.
  const qsizetype mark = FileName.indexOf(QStringLiteral("::/"));
  const QString folder = mark < 0 ? FileName : FileName.left(mark);
  const QString page = mark < 0 ? QStringLiteral("/index.htm") : FileName.mid(mark + 2);
  const QString path = QFileInfo(folder + page).absoluteFilePath();
  // The topic stays inside the help folder whatever its path says.
  if (!path.startsWith(QFileInfo(folder).absoluteFilePath() + QLatin1Char('/')) || !QFileInfo::exists(path)) {
    // mid(1) drops the page's leading slash, so the message names "Jobs/Run.htm".
    ShowError(Window, msg::kHelpMissing.arg(page.mid(1)));
    return nullptr;
  }
  THelpWindow& help = HelpWindow();
  help.Show(QFileInfo(folder).absoluteFilePath(), path);
  // show brings a hidden window back, and raise puts it above the calling window.
  help.show();
  help.raise();
  return &help;
}

void BindHelpKey(QWidget* Window, std::function<void()> Show) {
  Window->installEventFilter(new THelpKeys(Window, std::move(Show)));
}

void BindHelpKey(QWidget* Window, const QString& TopicPath) {
  // The topic's path is rebuilt at every key press from HelpFilePath, and Window is the parent of
  // any error box.
  BindHelpKey(Window, [Window, TopicPath] { ShowHtmlHelp(Window, HelpTopic(TopicPath), HH_DISPLAY_TOPIC, 0); });
}

}  // namespace console::gui
