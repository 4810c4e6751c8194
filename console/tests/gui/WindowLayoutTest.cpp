// Windows as a person meets them, offscreen: where they open (centred on their parent or
// the screen, wholly inside the screen's available area), that no label, check box or
// button text is wider than its widget at the default font on any page, that a label
// follows its field's enabled state, that no two things a window shows at once answer the
// same Alt key, and that every help topic a window names is a page.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStackedWidget>
#include <QStyle>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>
#include <functional>
#include <map>

#include "console/gui/dialogs/AddGroupForm.h"
#include "console/gui/dialogs/AddServerForm.h"
#include "console/gui/dialogs/CheckUpdatesForm.h"
#include "console/gui/dialogs/InputForms.h"
#include "console/gui/dialogs/OptionForm.h"
#include "console/gui/dialogs/ScheduleEditorForm.h"
#include "console/gui/dialogs/SmallForms.h"
#include "console/gui/dialogs/InfoForm.h"
#include "console/gui/dialogs/OpenFileForm.h"
#include "console/gui/dialogs/PropertiesForm.h"
#include "console/gui/frame/InProgressForm.h"
#include "console/gui/frame/MainWindow.h"
#include "console/gui/frame/WaitForCloseForm.h"
#include "console/gui/report/ReportMailForm.h"
#include "console/gui/report/ReportPrinter.h"
#include "console/gui/report/ReportingForm.h"
#include "console/gui/widgets/Help.h"
#include "console/gui/widgets/Messages.h"
#include "console/gui/widgets/Placement.h"
#include "console/gui/widgets/Seams.h"
#include "console/gui/wizards/BackupWizardForm.h"
#include "console/gui/wizards/ConvertWizardForm.h"
#include "console/gui/wizards/InstallWizardForm.h"
#include "console/gui/wizards/LogShippingWizardForm.h"
#include "console/gui/wizards/RestoreWizardForm.h"
#include "console/tests/gui/GuiTestSupport.h"
#include "console/tests/gui/TestTask.h"

namespace console::gui {
namespace {

// The primary screen's area without panels and docks; every placement check below measures frame
// geometry against it.
QRect Available() { return QGuiApplication::primaryScreen()->availableGeometry(); }

// ---- placement ----------------------------------------------------------------------------

TEST(WindowPlacementTest, WindowsOpenCentredOnTheirParentOrTheScreenAndWhollyOnIt) {
  // Installed before Execute, so the task's ProgressForm is a TInProgressForm, which the casts
  // below depend on.
  jobs::TBaseInfo::SetProgressFormFactory(TInProgressForm::Factory());
  testing::TTestTask task("SQL01", "Backup", {"Back up Sales"}, {});
  // The task has no reports and is not held, so its worker ends at once; the window it shows stays
  // open until closed at the end.
  task.Execute();
  QWidget& progress = *dynamic_cast<TInProgressForm*>(task.ProgressForm());
  ASSERT_TRUE(progress.isVisible());
  EXPECT_EQ(progress.size(), QSize(480, 400));
  EXPECT_TRUE(Available().contains(progress.frameGeometry()));
  // Centred means within two pixels, with the x and y offsets added together.
  EXPECT_LE((progress.frameGeometry().center() - Available().center()).manhattanLength(), 2);

  QWidget parent;
  parent.resize(300, 200);
  // Ten pixels in from the area's top left corner. A 200 by 100 child centred on a 300 by 200
  // parent starts about 50 pixels further in, so centring alone already keeps it on the screen.
  parent.move(Available().topLeft() + QPoint(10, 10));
  parent.show();
  QDialog child(&parent);
  child.resize(200, 100);
  child.show();
  EXPECT_LE((child.frameGeometry().center() - parent.frameGeometry().center()).manhattanLength(), 2);
  EXPECT_TRUE(Available().contains(child.frameGeometry()));

  QDialog large;
  // The window is 400 by 300 larger than the area, so showing it must shrink it to fit.
  large.resize(Available().size() + QSize(400, 300));
  large.show();
  EXPECT_TRUE(Available().contains(large.frameGeometry())) << "shrunk to the screen";

  // Moved on purpose partly off the screen: kept where it was put, brought inside.
  QDialog moved;
  moved.resize(200, 100);
  // The top left is 50 pixels from the bottom right corner, so a 200 by 100 dialog would stick out
  // by about 150 and 50. It must be pulled in until its corner meets the area's corner, not moved
  // back to the centre.
  moved.move(Available().bottomRight() - QPoint(50, 50));
  moved.show();
  EXPECT_TRUE(Available().contains(moved.frameGeometry()));
  EXPECT_EQ(moved.frameGeometry().bottomRight(), Available().bottomRight());
  moved.hide();
  // Now 120 pixels left of the area and 80 above it. Hiding and showing again must pull it in to
  // the top left corner, so the rule runs on every showing and not only the first.
  moved.move(Available().topLeft() - QPoint(120, 80));
  moved.show();
  EXPECT_EQ(moved.frameGeometry().topLeft(), Available().topLeft()) << "shown again";
  progress.close();
}

TEST(WindowPlacementTest, AWindowThatABusyWindowManagerPlacedElsewhereGoesBackToTheCentre) {
  QDialog dialog;
  dialog.resize(300, 200);
  dialog.show();
  // Half a second lets the first placement settle before the late move.
  QTest::qWait(500);
  // Late, by its own rule, and partly off the screen, as a busy window manager may.
  dialog.move(Available().bottomRight() - QPoint(100, 80));
  // The window must come back to the screen's centre by itself within five seconds.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return (dialog.frameGeometry().center() - Available().center()).manhattanLength() <= 2; }, 5000));
  EXPECT_TRUE(Available().contains(dialog.frameGeometry()));
}

// ---- texts that fit -------------------------------------------------------------------------

QString Plain(QString Text) { return Text.remove(QRegularExpression(QStringLiteral("&(?!&)"))); }

// What a widget's text needs beside it, or -1 when the widget shows no text of its own.
int WidthNeeded(QWidget* Widget) {
  const QFontMetrics metrics(Widget->font());
  if (auto* label = qobject_cast<QLabel*>(Widget)) {
    // An empty label shows nothing. A word-wrapped label is judged by its height in ClippedTexts,
    // so neither has a width need.
    if (label->text().isEmpty() || label->wordWrap()) return -1;
    return label->sizeHint().width();
  }
  // Check boxes and radio buttons also need room for their indicator, so their whole size hint is
  // the need.
  if (qobject_cast<QCheckBox*>(Widget) || qobject_cast<QRadioButton*>(Widget)) {
    return static_cast<QAbstractButton*>(Widget)->text().isEmpty() ? -1 : Widget->sizeHint().width();
  }
  if (auto* button = qobject_cast<QAbstractButton*>(Widget)) {
    if (button->text().isEmpty()) return -1;
    // The style's own size, or less where a narrow button ("...") still holds its text.
    const int margin = Widget->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, Widget);
    // If the style margin is 6 and a "..." text is 12 pixels wide, the need is the smaller of the
    // hint and 24. A narrow button wider than 24 then passes even though it is below its size
    // hint.
    return std::min(Widget->sizeHint().width(), metrics.horizontalAdvance(Plain(button->text())) + 2 * margin);
  }
  // Any other kind of widget, such as a line edit, is not checked.
  return -1;
}

// Every visible label, check box, radio button and button of Window whose text does not fit.
// With ARKWELL_SCREENSHOT_DIR set, each page walked is saved there too.
QStringList ClippedTexts(QWidget& Window, const QString& Where) {
  // Spaces in Where become dashes, so "Options tab 2" is passed on as "layout-Options-tab-2".
  testing::SaveScreenshot(Window, QStringLiteral("layout-") + QString(Where).replace(QLatin1Char(' '), QLatin1Char('-')));
  QStringList clipped;
  for (QWidget* widget : Window.findChildren<QWidget*>()) {
    // Widgets that are hidden, or that belong to another top-level window such as a pop-up, are
    // skipped; the contents of a hidden page are checked when the walk makes that page current.
    if (!widget->isVisibleTo(&Window) || widget->window() != &Window) continue;
    if (auto* label = qobject_cast<QLabel*>(widget); label && label->wordWrap() && !label->text().isEmpty()) {
      // A wrapped label is clipped when the height it needs at its present width is more than the
      // height it was given.
      if (label->heightForWidth(label->width()) > label->height())
        clipped << QStringLiteral("%1: %2 \"%3\" wraps below its height").arg(Where, label->objectName(), label->text());
      continue;
    }
    const int need = WidthNeeded(widget);
    // A need of -1 never exceeds a width, so widgets that show no text always pass.
    if (need > widget->width()) {
      // The text is read through the property system; a widget type without a text property gives
      // an empty string.
      const QString text = widget->property("text").toString();
      clipped << QStringLiteral("%1: %2 %3 \"%4\" needs %5, has %6 (hint %7, minimum %8)")
                     .arg(Where, QString::fromLatin1(widget->metaObject()->className()), widget->objectName(), text)
                     .arg(need)
                     .arg(widget->width())
                     .arg(widget->sizeHint().width())
                     .arg(widget->minimumSizeHint().width());
    }
  }
  return clipped;
}

// Shows Window and walks every page of its stacked widgets and tab pages.
QStringList ClippedOnEveryPage(QWidget& Window, const QString& Name) {
  Window.show();
  // Processing events lets the layouts settle before any width is measured.
  QApplication::processEvents();
  QStringList clipped = ClippedTexts(Window, Name);
  for (QStackedWidget* stack : Window.findChildren<QStackedWidget*>()) {
    // A QTabWidget keeps its pages in its own QStackedWidget. Skipping that stack stops the tab
    // pages from being walked a second time under page numbers.
    if (qobject_cast<QTabWidget*>(stack->parentWidget())) continue;  // walked as tabs below
    for (int page = 0; page < stack->count(); ++page) {
      // Each page is made current in turn, and the stack is left on its last page; the checks only
      // add lines to clipped.
      stack->setCurrentIndex(page);
      QApplication::processEvents();
      clipped << ClippedTexts(Window, QStringLiteral("%1 page %2").arg(Name).arg(page));
    }
  }
  for (QTabWidget* tabs : Window.findChildren<QTabWidget*>()) {
    for (int page = 0; page < tabs->count(); ++page) {
      tabs->setCurrentIndex(page);
      QApplication::processEvents();
      clipped << ClippedTexts(Window, QStringLiteral("%1 tab %2").arg(Name, tabs->tabText(page)));
    }
  }
  // Where names a page only by its index, so two stacks can produce the same line for the same
  // widget; it is kept once.
  clipped.removeDuplicates();
  return clipped;
}

using TWindowMakers = std::vector<std::pair<QString, std::function<std::unique_ptr<QWidget>()>>>;

// Every window of the console that can be made without a server; Folder takes their files.
TWindowMakers EveryWindow(const QTemporaryDir& Folder) {
  // Each maker builds a fresh window when called, so each pass owns its window and closes it. The
  // Welcome and Online Update makers capture Folder by reference, so Folder must outlive every
  // call.
  return {
      {"Options", [] { return std::make_unique<TOptionForm>(); }},
      {"Enter password", [] { return std::make_unique<TInputPasswordForm>(); }},
      {"Send To", [] { return std::make_unique<TSendToForm>(); }},
      {"Input", [] { return std::make_unique<TInputForm>(); }},
      {"About", [] { return std::make_unique<TAboutForm>(); }},
      {"Welcome", [&] { return std::make_unique<TGettingStartedForm>(Folder.filePath("LocalSetting.xml")); }},
      {"Add Server", [] { return std::make_unique<TAddServerForm>(); }},
      {"Add Group", [] { return std::make_unique<TAddGroupForm>(); }},
      {"Schedule Editor", [] { return std::make_unique<TScheduleEditorForm>(); }},
      {"Online Update", [&] { return std::make_unique<TCheckUpdatesForm>(Folder.path().toStdString()); }},
      {"Closing", [] { return std::make_unique<TWaitForCloseForm>(); }},
      {"Backup wizard", [] { return std::make_unique<TBackupWizardForm>(); }},
      {"Restore wizard", [] { return std::make_unique<TRestoreWizardForm>(); }},
      {"Log shipping wizard", [] { return std::make_unique<TLogShippingWizardForm>(); }},
      {"Convert wizard", [] { return std::make_unique<TConvertWizardForm>(); }},
  };
}

TEST(WindowTextsTest, NoTextIsWiderThanItsWidgetOnAnyPageOfTheWindows) {
  QTemporaryDir folder;
  // A running progress window is also made, with a long task name, so its texts are checked
  // together with the other windows.
  jobs::TBaseInfo::SetProgressFormFactory(TInProgressForm::Factory());
  testing::TTestTask task("SQL01", "Backup database Sales to the backup folder", {"Back up Sales"}, {});
  task.Execute();
  QStringList clipped;
  for (const auto& [name, make] : EveryWindow(folder)) {
    // Made one at a time and destroyed at the end of each pass, so no earlier window is left
    // showing.
    std::unique_ptr<QWidget> window = make();
    clipped << ClippedOnEveryPage(*window, name);
    window->close();
  }
  clipped << ClippedOnEveryPage(*dynamic_cast<TInProgressForm*>(task.ProgressForm()), "Progress");
  EXPECT_TRUE(clipped.isEmpty()) << clipped.join('\n').toStdString();
}

// ---- Alt keys -------------------------------------------------------------------------------

// "<where>: <letter> of "A" and "B"" for each Alt key that two of Texts share.
QStringList SharedKeys(const QStringList& Texts, const QString& Where) {
  QStringList shared;
  std::map<QChar, QString> owner;
  for (const QString& text : Texts) {
    // testing::Mnemonic gives a text's Alt letter; a text without one gives a null QChar and is
    // skipped.
    const QChar key = testing::Mnemonic(text);
    if (key.isNull()) continue;
    // The first text with a letter owns it, and each later text with the same letter adds a line
    // naming both. Three texts on K give two lines, and each names the first text.
    const auto [at, added] = owner.emplace(key, text);
    if (!added) shared << QStringLiteral("%1: %2 of \"%3\" and \"%4\"").arg(Where, key, at->second, text);
  }
  return shared;
}

// The Alt keys the window shows now: buttons, labels of fields, group boxes and tabs.
QStringList SharedKeysShown(QWidget& Window, const QString& Where) {
  QStringList texts;
  for (QWidget* widget : Window.findChildren<QWidget*>()) {
    if (!widget->isVisibleTo(&Window) || widget->window() != &Window) continue;
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) texts << button->text();
    // Only labels that have a buddy count, because a label's Alt key takes effect only through its
    // buddy.
    if (auto* label = qobject_cast<QLabel*>(widget); label && label->buddy()) texts << label->text();
    if (auto* box = qobject_cast<QGroupBox*>(widget)) texts << box->title();
    // Every tab title counts, not only the current one, since the tab bar shows them all at once.
    if (auto* tabs = qobject_cast<QTabWidget*>(widget))
      for (int i = 0; i < tabs->count(); ++i) texts << tabs->tabText(i);
  }
  // The main window's menu bar titles are compared together with its buttons and labels; the items
  // inside each menu are compared separately in SharedKeysOnEveryPage.
  if (auto* main = qobject_cast<QMainWindow*>(&Window)) {
    QStringList menus;
    for (QAction* menu : main->menuBar()->actions()) menus << menu->text();
    texts << menus;
  }
  return SharedKeys(texts, Where);
}

// Shows Window and the Alt keys shared on every page of its stacked widgets and tabs.
QStringList SharedKeysOnEveryPage(QWidget& Window, const QString& Name) {
  Window.show();
  QApplication::processEvents();
  QStringList shared = SharedKeysShown(Window, Name);
  // Unlike ClippedOnEveryPage, stacks inside tab widgets are not skipped here, so tab pages are
  // also walked through their stacks.
  for (QStackedWidget* stack : Window.findChildren<QStackedWidget*>()) {
    for (int page = 0; page < stack->count(); ++page) {
      stack->setCurrentIndex(page);
      QApplication::processEvents();
      shared << SharedKeysShown(Window, QStringLiteral("%1 page %2").arg(Name).arg(page));
    }
  }
  // Each menu's items are compared only with each other, not with the window's controls, and the
  // menu's objectName labels the line.
  for (QMenu* menu : Window.findChildren<QMenu*>()) {
    QStringList items;
    for (QAction* item : menu->actions()) items << item->text();
    shared << SharedKeys(items, Name + QStringLiteral(" menu ") + menu->objectName());
  }
  shared.removeDuplicates();
  return shared;
}

TEST(WindowTextsTest, NoTwoThingsAWindowShowsAtOnceAnswerTheSameAltKey) {
  QTemporaryDir folder;
  // Points the user configuration folder at the temporary folder for this test; it is unset again
  // before the last check.
  setenv("ARKWELL_USER_CONFIG_DIR", folder.filePath("keys").toUtf8().constData(), 1);
  jobs::TBaseInfo::SetProgressFormFactory(TInProgressForm::Factory());
  jobs::TServerInfo server;
  const TReportDocument report;
  TWindowMakers windows = EveryWindow(folder);
  // These windows need a server, a report or a folder. Their makers capture server, report and
  // folder by reference, so those must live until the loop ends.
  windows.insert(windows.end(), {
      {"Install wizard", [&] { return std::make_unique<TInstallWizardForm>(server); }},
      {"Reporting", [&] { return std::make_unique<TReportingForm>(nullptr, folder.filePath("Report.xml")); }},
      {"Send report", [&] { return std::make_unique<TReportMailForm>(report); }},
      {"Open file", [] { return std::make_unique<TOpenFileForm>(); }},
      {"Information", [] { return std::make_unique<TInfoForm>(); }},
      {"Properties", [] { return std::make_unique<TPropertiesForm>(); }},
      {"Main window", [&] { return std::make_unique<TArkwellManagerForm>(folder.path()); }},
  });
  QStringList shared;
  for (const auto& [name, make] : windows) {
    std::unique_ptr<QWidget> window = make();
    shared << SharedKeysOnEveryPage(*window, name);
    window->close();
  }
  // The progress window while its task runs (Cancel shows) and once it ended.
  testing::TTestTask task("SQL01", "Backup", {"Back up Sales"}, {});
  // Held, so the worker keeps running and the window shows its Cancel button while the keys are
  // collected.
  task.HoldWorker = true;
  task.Execute();
  auto& progress = *dynamic_cast<TInProgressForm*>(task.ProgressForm());
  shared << SharedKeysShown(progress, QStringLiteral("Progress while running"));
  task.Release();
  // Release lets the worker end, and its end handler runs on the UI thread. The events processed
  // by qWaitFor are what let Running turn false.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !progress.Running(); }, 5000));
  shared << SharedKeysShown(progress, QStringLiteral("Progress ended"));
  progress.close();
  unsetenv("ARKWELL_USER_CONFIG_DIR");
  EXPECT_TRUE(shared.isEmpty()) << shared.join('\n').toStdString();
}

TEST(WindowTextsTest, TheEnterPasswordTitleAndTheOptionsFieldsShowWhole) {
  TInputPasswordForm password;
  password.show();
  const QFontMetrics title(QApplication::font());
  // The window must be wider than its title at the application font, so the title is not cut off.
  EXPECT_GT(password.width(), title.horizontalAdvance(password.windowTitle()));

  TOptionForm options;
  options.show();
  options.EditFilename->setText(msg::kDefaultFilenameFormat);
  // Events are processed after the text is set, so the layout is settled before the field is
  // measured.
  QApplication::processEvents();
  const QFontMetrics metrics(options.EditFilename->font());
  EXPECT_GE(options.EditFilename->width(), metrics.horizontalAdvance(msg::kDefaultFilenameFormat));
  EXPECT_GE(options.EditBackupFolder->width(), options.EditFilename->width());
  // "Older than" is one control: the count's text lives inside its arrows.
  EXPECT_EQ(options.EditDeleteHistory->parentWidget(), options.UpDownDeleteHistory);
  // Stepping up from the initial value must stop at 60; five steps down then give 55.
  options.UpDownDeleteHistory->stepBy(1);
  EXPECT_EQ(options.EditDeleteHistory->text(), "60") << "the arrows stop at 60";
  options.UpDownDeleteHistory->stepBy(-5);
  EXPECT_EQ(options.EditDeleteHistory->text(), "55");
  // On a 1024x768 screen, with the note of a stored secret key whole in its field.
  options.PageControl->setCurrentWidget(options.EditS3SecretKey->parentWidget());
  QApplication::processEvents();
  EXPECT_LE(options.frameGeometry().width(), 1024);
  EXPECT_LE(options.frameGeometry().height(), 768);
  // The stored-key note must fit in the field with 16 pixels to spare.
  EXPECT_GE(options.EditS3SecretKey->width(), metrics.horizontalAdvance(msg::kSecretKeyStored) + 16);
}

// ---- labels follow their fields --------------------------------------------------------------

TEST(WindowTextsTest, ALabelIsDisabledAndEnabledWithItsField) {
  QDialog window;
  auto* field = new QLineEdit(&window);
  auto* label = new QLabel(QStringLiteral("Send to"), &window);
  label->setBuddy(field);
  window.show();  // the first showing binds the labels of the window
  // Disabling only the field must also disable its buddy label, and enabling it must enable the
  // label again.
  field->setEnabled(false);
  EXPECT_FALSE(label->isEnabled());
  field->setEnabled(true);
  EXPECT_TRUE(label->isEnabled());

  TLogShippingWizardForm wizard;
  wizard.show();
  // Unchecking encryption must disable the password fields' labels. The labels are found by their
  // text, and if several match, the last one found is checked.
  wizard.CheckBoxUseEncryption->setChecked(false);
  for (const char* text : {"Password", "Confirm"}) {
    QLabel* found = nullptr;
    for (QLabel* candidate : wizard.findChildren<QLabel*>())
      if (candidate->text() == QString::fromLatin1(text)) found = candidate;
    ASSERT_NE(found, nullptr) << text;
    EXPECT_FALSE(found->isEnabled()) << text;
  }
  // With read-only off, the undo file label must match its field's enabled state, whichever state
  // that is.
  wizard.RadioButtonReadOnly->setChecked(false);
  for (QLabel* candidate : wizard.findChildren<QLabel*>()) {
    if (candidate->text() == QStringLiteral("Undo file")) {
      EXPECT_EQ(candidate->isEnabled(), wizard.EditUndoFile->isEnabled());
    }
  }
}

TEST(WindowTextsTest, PasswordsThatDifferSayWhyBesideTheFieldAndKeepNextOff) {
  TBackupWizardForm wizard;
  wizard.show();
  auto* encryption = testing::Child<QCheckBox>(wizard, "CheckBoxUseEncryption");
  auto* confirm = testing::Child<QLineEdit>(wizard, "EditConfirm");
  auto* problem = testing::Child<QLabel>(wizard, "LabelPasswordProblem");
  encryption->setChecked(true);
  testing::Child<QLineEdit>(wizard, "EditPassword")->setText(QStringLiteral("Secret#1"));
  confirm->setText(QStringLiteral("Secret#2"));
  // isHidden tests the label's own flag, whether or not the page holding it is shown.
  EXPECT_FALSE(problem->isHidden());
  EXPECT_EQ(problem->text(), "The two passwords differ: type the same password twice.");
  confirm->setText(QStringLiteral("Secret#1"));
  EXPECT_TRUE(problem->isHidden());
  // With encryption off and the confirmation empty, the note must stay hidden.
  encryption->setChecked(false);
  confirm->clear();
  EXPECT_TRUE(problem->isHidden()) << "no encryption, no password needed";
}

// ---- help -------------------------------------------------------------------------------------

TEST(HelpTest, EveryTopicTheWindowsNameAndEveryLinkOfThePagesIsAPage) {
  const QString folder = HelpFilePath();
  for (const QString& topic : msg::kHelpTopics)
    EXPECT_TRUE(QFileInfo::exists(folder + topic)) << topic.toStdString();
  // Captures relative targets only. The character class excludes '#' and ':', so links with a
  // scheme such as http: or mailto:, and links that carry an anchor, do not match at all.
  static const QRegularExpression link(QStringLiteral("href=\"([^\"#:]+)\""));
  // Pages in subfolders are read too, and each link is resolved against its own page's folder
  // below.
  QDirIterator pages(folder, {QStringLiteral("*.htm")}, QDir::Files, QDirIterator::Subdirectories);
  int count = 0;
  while (pages.hasNext()) {
    const QFileInfo page(pages.next());
    QFile file(page.filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    ++count;
    for (const QRegularExpressionMatch& m : link.globalMatch(QString::fromUtf8(file.readAll())))
      EXPECT_TRUE(QFileInfo::exists(page.dir().filePath(m.captured(1))))
          << page.fileName().toStdString() << " -> " << m.captured(1).toStdString();
  }
  // Requiring at least as many pages as topics makes sure the link checks actually read pages.
  EXPECT_GE(count, msg::kHelpTopics.size());
}

TEST(HelpTest, TheHelpWindowGoesBackAndForwardAndListsItsPages) {
  // Opens help at the Schedule Editor topic; the browser, contents tree and buttons are then found
  // in the returned window by object name.
  QWidget* window = ShowHtmlHelp(nullptr, HelpTopic(msg::kTopicScheduleEditor), HH_DISPLAY_TOPIC, 0);
  ASSERT_NE(window, nullptr);
  auto* browser = window->findChild<QTextBrowser*>(QStringLiteral("HelpBrowser"));
  auto* contents = window->findChild<QTreeWidget*>(QStringLiteral("HelpContents"));
  auto* back = window->findChild<QPushButton*>(QStringLiteral("HelpBack"));
  auto* forward = window->findChild<QPushButton*>(QStringLiteral("HelpForward"));
  ASSERT_TRUE(browser && contents && back && forward);
  EXPECT_EQ(contents->topLevelItem(0)->text(0), "Arkwell Manager Help") << "the contents page first";
  EXPECT_GE(contents->topLevelItemCount(), msg::kHelpTopics.size());
  EXPECT_EQ(contents->currentItem()->text(0), "Schedule Editor");

  QTreeWidgetItem* options = contents->findItems(QStringLiteral("File Management Options"), Qt::MatchExactly).value(0);
  ASSERT_NE(options, nullptr);
  // Emitting itemActivated opens the entry's page, the same path a double click or Enter on the
  // contents entry takes.
  emit contents->itemActivated(options, 0);
  EXPECT_TRUE(browser->toPlainText().contains("Filename format"));
  // After one page has been visited, Back is possible; Forward stays off until Back has been used.
  EXPECT_TRUE(back->isEnabled());
  EXPECT_FALSE(forward->isEnabled());
  back->click();
  EXPECT_TRUE(browser->toPlainText().contains("Schedule type"));
  EXPECT_TRUE(forward->isEnabled());
  // Going back also moves the contents selection to the page shown.
  EXPECT_EQ(contents->currentItem()->text(0), "Schedule Editor");
  forward->click();
  EXPECT_EQ(contents->currentItem()->text(0), "File Management Options");
  testing::SaveScreenshot(*window, QStringLiteral("layout-Help"));
  window->findChild<QPushButton*>(QStringLiteral("HelpHome"))->click();
  // Home returns to the contents page, which is the first top-level entry.
  EXPECT_EQ(contents->currentItem(), contents->topLevelItem(0));
  window->close();
}

}  // namespace
}  // namespace console::gui
