#pragma once
// The frame every wizard of the console derives from: a stack of pages switched only by
// Back and Next, pages skipped while their tag is not 0, the caption "Step n of N" that
// counts only the pages shown, one routine (UpdateButtons) that enables Back, Next and
// Finish, a rich-text summary page written on entry (read only, no Tab stop), Enter for
// Next or Finish, Esc to close and F1 or the Help button for the wizard's help topic. Each
// page shown starts with the focus on its first field.
//
// A derived wizard adds its pages with AddPage (the last added page is the summary page
// when made by AddSummaryPage), answers CanLeavePage / CanFinish, may prepare a page in
// EnterPage (an exception there keeps the page and shows its text) and writes the summary
// in BuildSummary with AddSummaryLine. It calls UpdateButtons after every change that can
// affect a rule. REQUIRES: the UI thread.
#include <QDialog>
#include <QString>
#include <functional>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QStackedWidget;
class QTextEdit;

namespace console::gui {

// Thrown by EnterPage when the wizard has already told the user why the page stays: the
// page stays and nothing more is shown.
struct TStayOnPage {};

class TWizardForm : public QDialog {
  Q_OBJECT
 public:
  // HelpTopicPath: the topic inside the help file, e.g. "/Creating Backups/Creating Backups.htm".
  explicit TWizardForm(QString HelpTopicPath, QWidget* Parent = nullptr);

  QLabel* LabelStep;
  QLabel* LabelTitle;
  QStackedWidget* PageControl;
  QPushButton* btnHelp;
  QPushButton* btnBack;
  QPushButton* btnNext;
  QPushButton* btnFinish;
  QPushButton* btnCancel;
  QTextEdit* EditConfirmation = nullptr;  // made by AddSummaryPage

  // Adds a page with its title text; returns its index.
  int AddPage(QWidget* Page, const QString& Title);
  // A read-only rich-text page "EditConfirmation", filled by BuildSummary on each entry.
  int AddSummaryPage(const QString& Title);
  // 0 shows the page, any other value skips it.
  void SetPageTag(int Index, int Tag);
  int PageTag(int Index) const;
  int ActivePage() const;
  int FirstPage() const { return FFirstPage; }
  int LastPage() const { return PageCount() - 1; }
  int PageCount() const { return static_cast<int>(FTitles.size()); }
  int ShownPageCount() const;
  void SetHelpTopic(const QString& TopicPath) { FHelpTopic = TopicPath; }

  // Back enabled above the first shown page, Finish only on the last page, Next on other
  // pages while CanLeavePage holds.
  void UpdateButtons();
  void Next();
  void Back();
  void ShowHelp();

 protected:
  virtual bool CanLeavePage(int /*Index*/) const { return true; }
  virtual bool CanFinish() const { return true; }
  // Runs before Next activates page Index; may throw std::exception or TStayOnPage.
  virtual void EnterPage(int /*Index*/) {}
  // Runs after every page change, before the buttons are re-validated.
  virtual void PageChanged(int /*Index*/) {}
  virtual void BuildSummary(QTextEdit* /*Summary*/) {}
  // Finish pressed while enabled; the default closes with the OK result.
  virtual void Finish() { accept(); }
  // "Step " + the page's place among the shown pages + " of " + the shown pages.
  virtual QString StepText(int Index) const;

  // "&Script to Clipboard" (MenuScriptToClipboard) in the summary's context menu: puts the
  // statement Script returns on the clipboard, or shows the text of what Script throws.
  // REQUIRES: AddSummaryPage was called.
  void AddScriptMenu(std::function<std::string()> Script);
  void CopyScript(const std::function<std::string()>& Script);

  void showEvent(QShowEvent* Event) override;

 private:
  void ActivatePage(int Index);
  int NextShownPage(int From) const;
  // The first field of the page that Tab reaches, else Finish or Next.
  void FocusFirstField();

  QString FHelpTopic;
  std::vector<QString> FTitles;
  std::vector<int> FTags;
  int FFirstPage = 0;
};

}  // namespace console::gui
