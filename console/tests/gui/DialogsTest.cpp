// The small dialogs: information window, input and password dialogs, the recipient
// dialog, the welcome window and About, help pages and the summary lines of wizards.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QTextBrowser>
#include <QTextEdit>
#include <QTextList>
#include <QTimer>

#include "console/core/LocalSetting.h"
#include "console/core/ProgressText.h"
#include "console/gui/widgets/Help.h"
#include "console/gui/dialogs/InfoForm.h"
#include "console/gui/dialogs/InputForms.h"
#include "console/gui/widgets/Seams.h"
#include "console/gui/dialogs/SmallForms.h"
#include "jobs/util/SystemHelpers.h"

namespace console::gui {
namespace {

// With no third text the message box starts at 64 and is 210 high. With one it starts at 94 and is
// 180 high, so both end at 274. The trailing "\r\n" is dropped.
TEST(DialogsTest, TheInformationWindowPlacesItsTextByTheMessageAndDropsALastEmptyLine) {
  TInfoForm& form = InfoForm();
  form.Fill("Server Problem with SQL01", "Server Problem with SQL01", "", "E0:Login failed\r\n", 9);
  EXPECT_EQ(form.MessageEdit->geometry().top(), 64);
  EXPECT_EQ(form.MessageEdit->height(), 210);
  EXPECT_EQ(form.MessageEdit->toPlainText(), "E0:Login failed");
  EXPECT_EQ(form.windowTitle(), "Server Problem with SQL01");
  form.Fill("c", "t", "A problem was encountered while communicating with the server.", "two\nlines", 10);
  EXPECT_EQ(form.MessageEdit->geometry().top(), 94);
  EXPECT_EQ(form.MessageEdit->height(), 180);
  EXPECT_EQ(form.MessageEdit->toPlainText(), "two\nlines");
  EXPECT_FALSE(form.InfoIcon->pixmap().isNull());
}

// Runs Steps on the modal dialog once it shows.
void WhenShown(QWidget* Dialog, std::function<void()> Steps) {
  QTimer::singleShot(0, Dialog, [Dialog, Steps] {
    ASSERT_TRUE(QTest::qWaitFor([Dialog] { return Dialog->isVisible(); }, 2000));
    Steps();
  });
}

TEST(DialogsTest, InputTextWarnsAboutInvalidFolderNamesAndReturnsOnlyAConfirmedName) {
  TInputForm& form = InputForm();
  QString value = "unchanged";
  WhenShown(&form, [&] {
    // OK is disabled from the start for the empty text, and so are ":", ".", ".." and "a/b".
    EXPECT_FALSE(form.btnOK->isEnabled());  // empty at once
    EXPECT_TRUE(form.LabelInvalidFilename->isVisible());
    QTest::keyClicks(form.EditInput, "a:b");
    EXPECT_TRUE(form.LabelInvalidFilename->isVisible());
    EXPECT_FALSE(form.btnOK->isEnabled());
    for (const char* outside : {".", "..", "a/b"}) {  // nothing is made beside or above the folder
      form.EditInput->setText(outside);
      EXPECT_FALSE(form.btnOK->isEnabled()) << outside;
    }
    form.EditInput->setText("Nightly");
    EXPECT_FALSE(form.LabelInvalidFilename->isVisible());
    QTest::mouseClick(form.btnOK, Qt::LeftButton);
  });
  // InputText blocks until the queued steps press OK; it then returns true and writes the
  // confirmed text into value.
  EXPECT_TRUE(InputText("New Folder", "Folder name", value));
  EXPECT_EQ(value, "Nightly");
  EXPECT_EQ(form.LabelInput->text(), "Folder name");
  WhenShown(&form, [&] {
    form.EditInput->setText("Other");
    QTest::mouseClick(form.btnCancel, Qt::LeftButton);
  });
  // Cancel returns false and leaves value as it was, even though other text was typed.
  EXPECT_FALSE(InputText("New Folder", "Folder name", value));
  EXPECT_EQ(value, "Nightly");
}

TEST(DialogsTest, TheRecipientAndPasswordDialogsEnableOkOnlyForAcceptableText) {
  TSendToForm sendTo;
  sendTo.show();
  const struct {
    const char* Address;
    bool Ok;
  } cases[] = {{"a@b.com", true}, {"@b.com", false}, {"a@bcom", false}, {"a@b.", false}, {"", false}};
  for (const auto& c : cases) {
    sendTo.EditAddress->setText(c.Address);
    EXPECT_EQ(sendTo.btnOK->isEnabled(), c.Ok) << c.Address;
  }
  TInputPasswordForm password;
  password.show();
  // OK needs at least one character; "show password" switches the echo to Normal, and hiding and
  // showing the dialog again clears the text.
  EXPECT_FALSE(password.OKButton->isEnabled());
  QTest::keyClicks(password.PasswordEdit, "pw");
  EXPECT_TRUE(password.OKButton->isEnabled());
  EXPECT_EQ(password.PasswordEdit->echoMode(), QLineEdit::Password);
  password.ShowPasswordCheckBox->setChecked(true);
  EXPECT_EQ(password.PasswordEdit->echoMode(), QLineEdit::Normal);
  password.hide();
  password.show();
  EXPECT_TRUE(password.PasswordEdit->text().isEmpty());  // never kept for the next use
}

TEST(DialogsTest, TheWelcomeWindowsCloseButtonWritesTheFlagAndAFailedWriteIsReportedWithTheWindowKeptOpen) {
  QTemporaryDir folder;
  const QString file = folder.filePath("settings/LocalSetting.xml");
  TGettingStartedForm form(file);
  form.show();
  EXPECT_EQ(form.LabelTitle->text(), "Welcome to Norvale Arkwell Manager");
  // "Do not show" checked writes a false flag to the settings file; unchecked writes true.
  form.CheckBoxDonotShow->setChecked(true);
  QTest::mouseClick(form.ButtonClose, Qt::LeftButton);
  EXPECT_FALSE(form.isVisible());
  EXPECT_FALSE(ReadGettingStartedFlag(file.toStdString()));
  form.show();
  form.CheckBoxDonotShow->setChecked(false);
  QTest::mouseClick(form.ButtonClose, Qt::LeftButton);
  EXPECT_TRUE(ReadGettingStartedFlag(file.toStdString()));

  // A plain file named blocker stands where the settings folder should be, so saving
  // blocker/LocalSetting.xml fails. The message box is answered ahead of time, and the window
  // stays open.
  QFile blocker(folder.filePath("blocker"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  TGettingStartedForm stuck(folder.filePath("blocker/LocalSetting.xml"));
  stuck.show();
  SetNextAnswer(QMessageBox::Ok);
  QTest::mouseClick(stuck.ButtonClose, Qt::LeftButton);
  EXPECT_TRUE(stuck.isVisible());
  EXPECT_TRUE(AnsweredTexts().last().startsWith("The settings could not be saved to "));

  bool added = false;
  // Clicking the add-server label runs OnAddServer and closes the welcome window.
  form.OnAddServer = [&] { added = true; };
  form.show();
  QTest::mouseClick(form.findChild<QLabel*>("LabelAddServer"), Qt::LeftButton);
  EXPECT_TRUE(added);
  EXPECT_FALSE(form.isVisible());
}

TEST(DialogsTest, AboutNamesTheProgramWithItsFullVersion) {
  TAboutForm about;
  about.show();
  EXPECT_EQ(about.ProgramNameLabel->text().toStdString(), "Norvale Arkwell Manager " + jobs::GetProgramVersion(true));
  EXPECT_EQ(YesNoText(true), "Yes");
  EXPECT_EQ(YesNoText(false), "No");
}

TEST(DialogsTest, HelpShowsThePageTheTopicNamesAndReportsAMissingOne) {
  // The topic's page must load into the HelpBrowser child and hold the page's text.
  QWidget* window = ShowHtmlHelp(nullptr, HelpTopic("/Creating Backups/Creating Backups.htm"), HH_DISPLAY_TOPIC, 0);
  ASSERT_NE(window, nullptr) << HelpFilePath().toStdString();
  auto* browser = window->findChild<QTextBrowser*>(QStringLiteral("HelpBrowser"));
  ASSERT_NE(browser, nullptr);
  EXPECT_TRUE(browser->toPlainText().contains("The backup wizard"));
  QUrl opened;
  // Link clicks in the help browser go to the URL opener; the test replaces it to catch the URL,
  // then restores the default.
  SetUrlOpener([&](const QUrl& Url) {
    opened = Url;
    return true;
  });
  emit browser->anchorClicked(QUrl("https://example.invalid/page"));
  EXPECT_EQ(opened, QUrl("https://example.invalid/page"));
  SetUrlOpener({});

  // A missing topic gives no window and a message naming the page. A topic path climbing above the
  // help folder gives no window either.
  SetNextAnswer(QMessageBox::Ok);
  EXPECT_EQ(ShowHtmlHelp(nullptr, HelpTopic("/No Such Page.htm"), HH_DISPLAY_TOPIC, 0), nullptr);
  EXPECT_TRUE(AnsweredTexts().last().contains("No Such Page.htm"));
  SetNextAnswer(QMessageBox::Ok);
  EXPECT_EQ(ShowHtmlHelp(nullptr, HelpTopic("/../../etc/passwd"), HH_DISPLAY_TOPIC, 0), nullptr);
  window->close();
}

TEST(DialogsTest, SummaryHeadingsAreBoldBulletedAndFollowedByAnEmptyLineValuesStartWithATab) {
  QTextEdit summary;
  // A heading becomes a bold bulleted block followed by an empty block. A value line gets a
  // leading tab, normal weight and no bullet. The last, empty call makes a fourth block.
  AddSummaryLine(&summary, "Backup", true);
  AddSummaryLine(&summary, "Database:\tSales", false);
  AddSummaryLine(&summary, "", false);
  const QTextDocument& document = *summary.document();
  ASSERT_EQ(document.blockCount(), 4);
  const QTextBlock heading = document.firstBlock();
  EXPECT_EQ(heading.text(), "Backup");
  EXPECT_NE(heading.textList(), nullptr);
  EXPECT_EQ(heading.begin().fragment().charFormat().fontWeight(), QFont::Bold);
  EXPECT_EQ(heading.next().text(), "");
  EXPECT_EQ(heading.next().textList(), nullptr);
  const QTextBlock value = heading.next().next();
  EXPECT_EQ(value.text(), "\tDatabase:\tSales");
  EXPECT_EQ(value.textList(), nullptr);
  EXPECT_EQ(value.begin().fragment().charFormat().fontWeight(), QFont::Normal);
  EXPECT_EQ(value.next().text(), "");
}

TEST(DialogsTest, ASummaryValueThatRunsOnStartsItsFurtherLinesUnderTheValueNotTheMargin) {
  QTextEdit summary;
  // A 360 px wide editor forces both values to wrap onto at least two lines each.
  summary.resize(360, 400);
  summary.show();
  const QString path = QStringLiteral("/var/opt/sqlserver/backups/nightly/Sales_full_20261215194500.akb");
  const QString job = QStringLiteral("Arkwell Manager log shipping job for Sales created 15.12.26 19:45:00");
  // The "\r\n" and tabs keep the second file name within the same paragraph; the test counts
  // exactly two paragraphs.
  AddSummaryLine(&summary, QStringLiteral("File names\t\t\t") + path + QStringLiteral("\r\n\t\t\t\t\t/b/second.akb"), false);
  AddSummaryLine(&summary, QStringLiteral("Job Name\t") + job, false);
  // Processing events lets the layout run before line positions are read.
  QApplication::processEvents();
  const qreal room = summary.document()->textWidth();
  const QString values[] = {path, job};  // where each paragraph's value begins
  int paragraph = 0;
  for (QTextBlock block = summary.document()->firstBlock(); block.isValid(); block = block.next(), ++paragraph) {
    const QTextLayout& layout = *block.layout();
    ASSERT_GE(layout.lineCount(), 2) << block.text().toStdString();
    const qreal valueX = layout.lineAt(0).cursorToX(static_cast<int>(block.text().indexOf(values[paragraph])));
    for (int i = 0; i < layout.lineCount(); ++i) {
      EXPECT_LE(layout.lineAt(i).x() + layout.lineAt(i).naturalTextWidth(), room + 1) << block.text().toStdString();
      if (i > 0) {
        EXPECT_NEAR(layout.lineAt(i).x(), valueX, 1.5) << block.text().toStdString() << " line " << i;
      }
    }
  }
  EXPECT_EQ(paragraph, 2);
  EXPECT_TRUE(summary.toPlainText().contains(path));
  EXPECT_TRUE(summary.toPlainText().contains(QStringLiteral("/b/second.akb")));
}

}  // namespace
}  // namespace console::gui
