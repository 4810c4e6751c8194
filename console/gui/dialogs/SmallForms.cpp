/*
 * Builds the welcome window and the About box, and writes the bulleted, column-aligned summaries
 * that the wizards show. The welcome window lays out sections of clickable rows. Each row is a
 * picture, a caption and a description, and all three run the same action: they open a help topic,
 * or they close the window and run OnAddServer. Its Close button saves the "show again" choice and
 * then closes, but it stays open if saving throws. AddSummaryLine computes each line's hanging
 * indent from the tab stops that SetSummaryColumns or FitSummaryColumns last put on the document's
 * default text option, so the columns should be set before lines are added.
 */
#include "console/gui/dialogs/SmallForms.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTextList>
#include <QVBoxLayout>
#include <QFontMetricsF>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

#include "console/core/LocalSetting.h"
#include "console/core/Messages.h"
#include "console/gui/widgets/Help.h"
#include "console/gui/widgets/ImageLists.h"
#include "console/gui/widgets/Messages.h"
#include "console/gui/widgets/Seams.h"
#include "jobs/util/SystemHelpers.h"

namespace console::gui {
namespace {

// A label that runs Click when pressed (the welcome window's pictures, captions and texts).
class TClickLabel : public QLabel {
 public:
  // Click may be empty, and then a press does nothing. The pointing-hand cursor marks the whole
  // label, text or picture, as clickable.
  TClickLabel(const QString& Text, std::function<void()> Click, QWidget* Parent)
      : QLabel(Text, Parent), FClick(std::move(Click)) {
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  // Only the release of the left button runs Click, and the base handler is not called.
  void mouseReleaseEvent(QMouseEvent* Event) override {
    if (Event->button() == Qt::LeftButton && FClick) FClick();
  }

 private:
  std::function<void()> FClick;
};

// The font is copied from the label so that only the weight changes. The light-grey bottom border,
// set through the style sheet, underlines the heading across the whole label width.
QLabel* SectionLabel(const QString& Text, QWidget* Parent) {
  auto* label = new QLabel(Text, Parent);
  QFont bold = label->font();
  bold.setBold(true);
  label->setFont(bold);
  label->setStyleSheet(QStringLiteral("border-bottom: 1px solid rgb(180,180,180); padding-bottom: 2px;"));
  return label;
}

}  // namespace

// The window stays above other windows. With WA_QuitOnClose off, closing it does not on its own
// end the application, even when it is the last window open.
TGettingStartedForm::TGettingStartedForm(QString SettingFile, QWidget* Parent)
    : QDialog(Parent), FSettingFile(std::move(SettingFile)) {
  setObjectName(QStringLiteral("GettingStartedForm"));
  setWindowTitle(QStringLiteral("Welcome"));
  setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setAttribute(Qt::WA_QuitOnClose, false);
  resize(482, 434);
  auto* layout = new QVBoxLayout(this);
  LabelTitle = new QLabel(msg::kWelcomeTitle, this);
  LabelTitle->setObjectName(QStringLiteral("LabelTitle"));
  QFont titleFont = LabelTitle->font();
  titleFont.setPointSize(titleFont.pointSize() + 4);
  titleFont.setBold(true);
  LabelTitle->setFont(titleFont);
  LabelTitle->setStyleSheet(QStringLiteral("background: rgb(40,80,140); color: white; padding: 14px;"));
  layout->addWidget(LabelTitle);

  // A row: Name gives the object names of its picture and caption ("Image" + Name, "Label" +
  // Name), Picture indexes the tree image list, and Click is what any of its three labels runs.
  struct TItem {
    QString Name, Caption, Description;
    int Picture;
    std::function<void()> Click;
  };
  // Returns a new action for each topic. Topic is captured by value, so every row still opens its
  // own page after the constructor's locals are gone.
  const auto help = [this](const QString& Topic) { return [this, Topic] { ShowHtmlHelp(this, HelpTopic(Topic), HH_DISPLAY_TOPIC, 0); }; };
  // The welcome window closes first. OnAddServer is read when the click happens, so a caller may
  // assign it after construction, and an empty one is skipped.
  const auto addServer = [this] {
    close();
    if (OnAddServer) OnAddServer();
  };
  const std::vector<std::pair<QString, std::vector<TItem>>> sections = {
      {QStringLiteral("Getting Started"),
       {{QStringLiteral("AddServer"), QStringLiteral("Add Server"),
         QStringLiteral("Add the SQL Server instance to Arkwell Manager"), 1, addServer}}},
      {QStringLiteral("Using the Arkwell Manager"),
       {{QStringLiteral("Install"), QStringLiteral("Install Server Component"),
         QStringLiteral("How to install Server Component on a SQL Server instance."), 12, help(msg::kTopicInstall)},
        {QStringLiteral("CreateBackup"), QStringLiteral("Creating Backups"),
         QStringLiteral("How to back up, compress and encrypt your SQL Server backups."), 7,
         help(msg::kTopicCreatingBackups)},
        {QStringLiteral("RestoreBackup"), QStringLiteral("Restoring Backups"),
         QStringLiteral("How to use the Restore wizard to restore your database."), 11, help(msg::kTopicRestoringBackups)}}},
  };
  // Each item gets its own grid. The picture spans both rows of column 0, and the caption sits
  // above the wrapped description in column 1, which takes all the extra width.
  for (const auto& [section, items] : sections) {
    layout->addSpacing(8);
    layout->addWidget(SectionLabel(section, this));
    for (const TItem& item : items) {
      auto* grid = new QGridLayout();
      auto* picture = new TClickLabel(QString(), item.Click, this);
      picture->setObjectName(QStringLiteral("Image") + item.Name);
      // The image is scaled to 24x24 whatever its size in the list.
      picture->setPixmap(Resources().cxImageListTree.Image(item.Picture).scaled(24, 24));
      auto* caption = new TClickLabel(item.Caption, item.Click, this);
      caption->setObjectName(QStringLiteral("Label") + item.Name);
      caption->setStyleSheet(QStringLiteral("color: rgb(0,0,160); font-weight: bold;"));
      auto* description = new TClickLabel(item.Description, item.Click, this);
      description->setWordWrap(true);
      grid->addWidget(picture, 0, 0, 2, 1, Qt::AlignTop);
      grid->addWidget(caption, 0, 1);
      grid->addWidget(description, 1, 1);
      grid->setColumnStretch(1, 1);
      grid->setContentsMargins(16, 4, 8, 4);
      layout->addLayout(grid);
    }
  }
  layout->addStretch();
  auto* bottom = new QHBoxLayout();
  CheckBoxDonotShow = new QCheckBox(QStringLiteral("Don't show this again"), this);
  CheckBoxDonotShow->setObjectName(QStringLiteral("CheckBoxDonotShow"));
  ButtonClose = new QPushButton(QStringLiteral("&Close"), this);
  ButtonClose->setObjectName(QStringLiteral("ButtonClose"));
  bottom->addWidget(CheckBoxDonotShow);
  bottom->addStretch();
  bottom->addWidget(ButtonClose);
  layout->addLayout(bottom);
  connect(ButtonClose, &QPushButton::clicked, this, [this] { ButtonCloseClick(); });
}

void TGettingStartedForm::ButtonCloseClick() {
  try {
    // The saved flag means "show again", so it is the inverse of the check box.
    WriteGettingStartedFlag(FSettingFile.toStdString(), !CheckBoxDonotShow->isChecked());
  } catch (const std::exception& e) {
    // Reported, and the window stays open so that the choice is not lost unnoticed.
    QString text = QString::fromStdString(std::string(console::msg::kLocalSettingNotSaved));
    // The message holds two %s placeholders. Each replace finds the first one still left, so the
    // first gets the setting file and the second gets the exception text.
    text.replace(text.indexOf(QStringLiteral("%s")), 2, FSettingFile);
    text.replace(text.indexOf(QStringLiteral("%s")), 2, QString::fromUtf8(e.what()));
    ShowError(this, text);
    return;
  }
  close();
}

// The caption prefix followed by the version string from GetProgramVersion(true).
QString ProgramCaption() { return msg::kCaptionPrefix + QString::fromStdString(jobs::GetProgramVersion(true)); }

// Laid out by absolute geometry at a fixed 402x296 and without a layout, so positions are computed
// from that size. For example, OK sits 96 px from the right and 38 px from the bottom, at (306,
// 258).
TAboutForm::TAboutForm(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("AboutForm"));
  setWindowTitle(QStringLiteral("About"));
  setFixedSize(402, 296);
  auto* banner = new QLabel(this);
  banner->setObjectName(QStringLiteral("BGImage"));
  banner->setGeometry(0, 0, 402, 60);
  banner->setStyleSheet(QStringLiteral("background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 rgb(40,80,140), "
                                       "stop:1 rgb(120,160,220));"));
  auto* logo = new QLabel(this);
  logo->setObjectName(QStringLiteral("LogoImage"));
  logo->setGeometry(16, 76, 32, 32);
  // Uses the application's window icon when one is set; otherwise it uses picture 1 of the tree
  // image list, scaled to 32x32.
  logo->setPixmap(QApplication::windowIcon().isNull() ? Resources().cxImageListTree.Image(1).scaled(32, 32)
                                                      : QApplication::windowIcon().pixmap(32, 32));
  ProgramNameLabel = new QLabel(this);
  ProgramNameLabel->setObjectName(QStringLiteral("ProgramNameLabel"));
  ProgramNameLabel->setGeometry(60, 80, 330, 20);
  QFont bold = ProgramNameLabel->font();
  bold.setBold(true);
  ProgramNameLabel->setFont(bold);
  auto* notice = new QLabel(msg::kAboutNotice, this);
  notice->setObjectName(QStringLiteral("NoticeLabel"));
  notice->setGeometry(60, 110, 330, 120);
  notice->setWordWrap(true);
  notice->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  OkBitBtn = new QPushButton(QStringLiteral("&OK"), this);
  OkBitBtn->setObjectName(QStringLiteral("OkBitBtn"));
  OkBitBtn->setGeometry(402 - 96, 296 - 38, 80, 26);
  OkBitBtn->setDefault(true);
  connect(OkBitBtn, &QPushButton::clicked, this, &QDialog::accept);
}

// The program caption is set each time the box is shown rather than once in the constructor, and
// OK takes the focus.
void TAboutForm::showEvent(QShowEvent* Event) {
  ProgramNameLabel->setText(ProgramCaption());
  OkBitBtn->setFocus();
  QDialog::showEvent(Event);
}

namespace {

// Where the value of a line "\tLabel\t\t\tValue" begins, in pixels from the line's start, as
// the document's tab stops (its own, then every tab stop distance) lay it out; after the
// leading tab for a line without a label.
qreal ValueColumn(const QString& Line, const QFontMetricsF& Metrics, const QTextOption& Tabs) {
  // x is the pen position in pixels. tab moves it to the first explicit stop strictly to its
  // right; the 1e-6 margin means a stop exactly at x counts as already passed. Past every stop, it
  // moves to the next multiple of tabStopDistance. For example, with stops 40 and 260, the leading
  // tab gives 40, a 30-px label gives 70, and the next tab gives 260. With x = 300 and a distance
  // of 80, floor(3.75) + 1 = 4 gives 320; with x = 320, the result is 400.
  qreal x = 0;
  int i = 0;
  const auto tab = [&] {
    for (const QTextOption::Tab& stop : Tabs.tabs()) {
      if (stop.position > x + 1e-6) {
        x = stop.position;
        return;
      }
    }
    const qreal every = Tabs.tabStopDistance();
    x = (std::floor(x / every + 1e-6) + 1) * every;
  };
  for (; i < Line.size() && Line[i] == QLatin1Char('\t'); ++i) tab();
  const int label = i;
  while (i < Line.size() && Line[i] != QLatin1Char('\t')) ++i;
  // For example, "\tText" with a stop at 40 returns 40, so wrapped lines line up under Text.
  if (i == Line.size()) return label > 0 ? x : 0;  // no value column: wrap under the text
  // The label is measured in the font the line is drawn in.
  x += Metrics.horizontalAdvance(Line.mid(label, i - label));
  for (; i < Line.size() && Line[i] == QLatin1Char('\t'); ++i) tab();
  return x;
}

}  // namespace

// The font of the summary texts.
QTextCharFormat SummaryFormat() {
  // Two font families in order of preference, so a system without the first one falls back to the
  // second.
  QTextCharFormat format;
  format.setFontFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans")});
  format.setFontPointSize(9);
  return format;
}

void AddSummaryLine(QTextEdit* RichEdit, const QString& Text, bool IsHeading) {
  // Long paths wrap where they must, not past the right edge.
  RichEdit->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  // The cursor starts at the document's end, so every call appends.
  QTextCursor cursor(RichEdit->document());
  cursor.movePosition(QTextCursor::End);
  // In an empty document the first line uses the existing block, so no empty paragraph comes
  // before it.
  const bool first = RichEdit->document()->isEmpty();
  if (!first) cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
  QTextCharFormat format = SummaryFormat();
  format.setForeground(RichEdit->palette().color(QPalette::WindowText));
  format.setFontWeight(IsHeading ? QFont::Bold : QFont::Normal);
  // The heading goes into a disc list. The block opened after it is removed from that list and its
  // format is cleared, which leaves the empty, unbulleted line that follows every heading; the
  // next call appends after that empty block.
  if (IsHeading) {
    QTextListFormat bullets;
    bullets.setStyle(QTextListFormat::ListDisc);
    cursor.createList(bullets);
    cursor.insertText(Text, format);
    cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
    if (QTextList* list = cursor.currentList()) list->remove(cursor.block());
    cursor.setBlockFormat(QTextBlockFormat());
    return;
  }
  // A new block still in a list is taken out of it, so a value line never carries a bullet.
  if (QTextList* list = cursor.currentList()) list->remove(cursor.block());
  // An empty text leaves a plain empty paragraph without the leading tab.
  if (Text.isEmpty()) {
    cursor.setBlockFormat(QTextBlockFormat());
    return;
  }
  // One paragraph whose further lines (a list of files, a wrapped name) start where the
  // value of the first line starts, not at the left margin.
  static const QRegularExpression lineBreak(QStringLiteral("\r?\n\t*"));
  QStringList lines = Text.split(lineBreak);
  // Only the first line gets the tab that moves its label to the first stop.
  lines.front().prepend(QLatin1Char('\t'));
  QTextBlockFormat hanging;
  // A block takes its own tab stops only: those the document's default option names.
  const QTextOption& stops = RichEdit->document()->defaultTextOption();
  // Tab stops are copied at this moment, so a later SetSummaryColumns does not move blocks that
  // were already added.
  hanging.setTabPositions(stops.tabs());
  // Hanging indent: the left margin is the value column and the first line is pulled back by the
  // same amount. For example, a value column of 260 gives a margin of 260 and an indent of -260,
  // so the first line starts at 0 and its tabs reach the stops, while every later line starts at
  // 260.
  const qreal column = ValueColumn(lines.front(), QFontMetricsF(format.font()), stops);
  hanging.setLeftMargin(column);
  hanging.setTextIndent(-column);
  cursor.setBlockFormat(hanging);
  // QChar::LineSeparator breaks the line inside one paragraph, so the hanging indent covers all
  // the lines.
  cursor.insertText(lines.join(QChar::LineSeparator), format);
}

// Only lines with text before their first tab count as labelled. Each one can push ValueAt to
// LabelAt + label width + kGap, and the largest value wins. For example, a 230-px label gives 40 +
// 230 + 12 = 282 > 260, so the column moves to 282. A line with no tab, or one that starts with a
// tab, is ignored.
void FitSummaryColumns(QTextEdit* RichEdit, const QStringList& Lines, qreal LabelAt, qreal ValueAt) {
  const QFontMetricsF metrics(SummaryFormat().font());
  constexpr qreal kGap = 12;  // between the widest label and the values
  for (const QString& line : Lines) {
    const qsizetype tab = line.indexOf(QLatin1Char('\t'));
    if (tab > 0) ValueAt = std::max(ValueAt, LabelAt + metrics.horizontalAdvance(line.left(tab)) + kGap);
  }
  SetSummaryColumns(RichEdit, LabelAt, ValueAt);
}

// The existing option is copied first, so only its tab list is replaced, by exactly two left
// stops. This applies only to lines added afterwards.
void SetSummaryColumns(QTextEdit* RichEdit, qreal LabelAt, qreal ValueAt) {
  QTextOption stops = RichEdit->document()->defaultTextOption();
  stops.setTabs({QTextOption::Tab(LabelAt, QTextOption::LeftTab), QTextOption::Tab(ValueAt, QTextOption::LeftTab)});
  RichEdit->document()->setDefaultTextOption(stops);
}

}  // namespace console::gui
