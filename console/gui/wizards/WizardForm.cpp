/*
 * Runs a wizard as a stack of pages kept with two parallel lists, FTitles and FTags, where a tag
 * of 0 shows the page and any other value skips it. Next and Back move between shown pages. Next
 * first runs EnterPage and, on the summary page, BuildSummary, and changes the page only when
 * neither throws. Each page change goes through ActivatePage, which sets the captions, calls
 * PageChanged and then UpdateButtons, so the derived wizard's hooks see the new page before Back,
 * Next and Finish are enabled again.
 */
#include "console/gui/wizards/WizardForm.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>
#include <exception>

#include "console/gui/widgets/Help.h"
#include "console/gui/widgets/Messages.h"
#include "console/gui/widgets/Seams.h"

namespace console::gui {

TWizardForm::TWizardForm(QString HelpTopicPath, QWidget* Parent)
    : QDialog(Parent), FHelpTopic(std::move(HelpTopicPath)) {
  LabelStep = new QLabel(this);
  LabelStep->setObjectName(QStringLiteral("LabelStep"));
  LabelTitle = new QLabel(this);
  LabelTitle->setObjectName(QStringLiteral("LabelTitle"));
  LabelTitle->setWordWrap(true);
  PageControl = new QStackedWidget(this);
  PageControl->setObjectName(QStringLiteral("PageControl"));
  const auto button = [this](const char* Name, const QString& Caption) {
    auto* result = new QPushButton(Caption, this);
    result->setObjectName(QString::fromLatin1(Name));
    return result;
  };
  btnHelp = button("btnHelp", msg::kWizardHelp);
  btnBack = button("btnBack", msg::kWizardBack);
  btnNext = button("btnNext", msg::kWizardNext);
  btnFinish = button("btnFinish", msg::kWizardFinish);
  btnCancel = button("btnCancel", msg::kWizardCancel);

  auto* header = new QHBoxLayout();
  header->addWidget(LabelStep);
  header->addSpacing(10);
  header->addWidget(LabelTitle, 1);
  auto* buttons = new QHBoxLayout();
  buttons->addWidget(btnHelp);
  buttons->addStretch(1);
  buttons->addWidget(btnBack);
  buttons->addWidget(btnNext);
  buttons->addWidget(btnFinish);
  buttons->addWidget(btnCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(header);
  layout->addWidget(PageControl, 1);
  layout->addLayout(buttons);

  connect(btnBack, &QPushButton::clicked, this, &TWizardForm::Back);
  connect(btnNext, &QPushButton::clicked, this, &TWizardForm::Next);
  // Finish runs only while its button is enabled; any other click on it does nothing.
  connect(btnFinish, &QPushButton::clicked, this, [this] {
    if (btnFinish->isEnabled()) Finish();
  });
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);  // Esc rejects as well
  connect(btnHelp, &QPushButton::clicked, this, &TWizardForm::ShowHelp);
  BindHelpKey(this, [this] { ShowHelp(); });
}

// Titles and tags stay index-aligned with PageControl only while every page comes through here, so
// the returned index also indexes FTitles and FTags.
int TWizardForm::AddPage(QWidget* Page, const QString& Title) {
  FTitles.push_back(Title);
  FTags.push_back(0);
  return PageControl->addWidget(Page);
}

int TWizardForm::AddSummaryPage(const QString& Title) {
  auto* page = new QWidget();
  // ActivatePage and Next test EditConfirmation for null, so a wizard without a summary page
  // simply skips the summary work.
  EditConfirmation = new QTextEdit(page);
  EditConfirmation->setObjectName(QStringLiteral("EditConfirmation"));
  EditConfirmation->setReadOnly(true);
  EditConfirmation->setFocusPolicy(Qt::ClickFocus);  // read only: Tab goes from button to button
  (new QVBoxLayout(page))->addWidget(EditConfirmation);
  return AddPage(page, Title);
}

void TWizardForm::AddScriptMenu(std::function<std::string()> Script) {
  // The menu is parented to the summary editor. Script is moved into the action's handler and runs
  // again on each use, so the copied statement reflects the wizard's state at that moment.
  auto* menu = new QMenu(EditConfirmation);
  QAction* script = menu->addAction(QStringLiteral("&Script to Clipboard"));
  script->setObjectName(QStringLiteral("MenuScriptToClipboard"));
  connect(script, &QAction::triggered, this, [this, Script = std::move(Script)] { CopyScript(Script); });
  EditConfirmation->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(EditConfirmation, &QWidget::customContextMenuRequested, this,
          [this, menu](QPoint At) { menu->popup(EditConfirmation->mapToGlobal(At)); });
}

void TWizardForm::CopyScript(const std::function<std::string()>& Script) {
  try {
    // If Script throws, the clipboard keeps its old text and only the error is shown.
    QApplication::clipboard()->setText(QString::fromStdString(Script()));
  } catch (const std::exception& Error) {
    ShowError(this, QString::fromStdString(Error.what()));
  }
}

// at() throws std::out_of_range for an index that no AddPage returned.
void TWizardForm::SetPageTag(int Index, int Tag) { FTags.at(static_cast<size_t>(Index)) = Tag; }
int TWizardForm::PageTag(int Index) const { return FTags.at(static_cast<size_t>(Index)); }
int TWizardForm::ActivePage() const { return PageControl->currentIndex(); }

int TWizardForm::ShownPageCount() const {
  int count = 0;
  for (int tag : FTags) count += tag == 0 ? 1 : 0;
  return count;
}

QString TWizardForm::StepText(int Index) const {
  int place = 0;
  // Counts the shown pages up to and including Index. With tags {0,1,0,0} and Index 2, place is 2
  // and ShownPageCount is 3, so the caption reads "Step 2 of 3".
  for (int i = 0; i <= Index && i < PageCount(); ++i) place += PageTag(i) == 0 ? 1 : 0;
  return msg::kWizardStep + QString::number(place) + msg::kWizardOf + QString::number(ShownPageCount());
}

void TWizardForm::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  if (PageCount() == 0) return;
  // Every show starts again at the first shown page. If every page is tagged, NextShownPage falls
  // back to the last page.
  FFirstPage = NextShownPage(-1);
  PageControl->setCurrentIndex(FFirstPage);
  ActivatePage(FFirstPage);
  FocusFirstField();
}

void TWizardForm::FocusFirstField() {
  QWidget* page = PageControl->currentWidget();
  // Walks the focus chain from the page and stops at the first widget outside the page's subtree,
  // so focus never jumps into the buttons or the header.
  for (QWidget* field = page ? page->nextInFocusChain() : nullptr; field && field != page;
       field = field->nextInFocusChain()) {
    if (!page->isAncestorOf(field)) break;
    if (field->isVisible() && field->isEnabled() && (field->focusPolicy() & Qt::TabFocus)) {
      field->setFocus(Qt::TabFocusReason);
      return;
    }
  }
  (btnFinish->isEnabled() ? btnFinish : btnNext)->setFocus(Qt::TabFocusReason);
}

int TWizardForm::NextShownPage(int From) const {
  for (int i = From + 1; i < PageCount(); ++i)
    if (PageTag(i) == 0) return i;
  // With no shown page after From, the last page, normally the summary, is used even when it is
  // tagged.
  return LastPage();
}

void TWizardForm::ActivatePage(int Index) {
  LabelStep->setText(StepText(Index));
  LabelTitle->setText(FTitles.at(static_cast<size_t>(Index)));
  // PageChanged runs before UpdateButtons so that the CanLeavePage and CanFinish rules read the
  // state the derived wizard has just set up.
  PageChanged(Index);
  UpdateButtons();
  if (EditConfirmation && Index == LastPage()) EditConfirmation->moveCursor(QTextCursor::Start);
}

void TWizardForm::UpdateButtons() {
  const int page = ActivePage();
  btnBack->setEnabled(page > FFirstPage);
  btnFinish->setEnabled(page == LastPage() && CanFinish());
  btnNext->setEnabled(page != LastPage() && CanLeavePage(page));
  // Enter presses Next, or Finish on the last page, wherever the focus is but on another
  // button; a disabled one makes Enter do nothing.
  (page == LastPage() ? btnFinish : btnNext)->setDefault(true);
}

void TWizardForm::Next() {
  const int page = ActivePage();
  // Guards Enter and direct calls as well, since the default button fires Next even when its rule
  // fails.
  if (page == LastPage() || !CanLeavePage(page)) return;
  const int next = NextShownPage(page);
  try {
    // EnterPage and the summary are built before the switch. If either throws, PageControl still
    // shows the old page and re-activating it restores its captions and buttons.
    EnterPage(next);
    if (EditConfirmation && next == LastPage()) {
      EditConfirmation->clear();
      BuildSummary(EditConfirmation);
    }
    PageControl->setCurrentIndex(next);
  } catch (const TStayOnPage&) {
    ActivatePage(page);
    return;
  } catch (const std::exception& Error) {
    ActivatePage(page);
    ShowError(this, QString::fromStdString(Error.what()));
    return;
  }
  ActivatePage(next);
  FocusFirstField();
}

void TWizardForm::Back() {
  int page = ActivePage();
  if (page <= FFirstPage) return;
  // Steps down past tagged pages but never below FFirstPage. From page 3 with page 2 tagged, it
  // lands on 1. Going back runs no EnterPage.
  do {
    --page;
  } while (page > FFirstPage && PageTag(page) != 0);
  PageControl->setCurrentIndex(page);
  ActivatePage(page);
  FocusFirstField();
}

void TWizardForm::ShowHelp() { ShowHtmlHelp(this, HelpTopic(FHelpTopic), HH_DISPLAY_TOPIC, 0); }

}  // namespace console::gui
