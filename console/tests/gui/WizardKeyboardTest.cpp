// The wizards driven with the keyboard alone, page by page: Tab reaches every control a page
// shows enabled, in the order of the page from top to bottom, and then the frame's buttons;
// the focus is always on a control the user sees; no two things on a page answer the same
// Alt key; Enter presses the page's default button.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "console/gui/dialogs/ScheduleEditorForm.h"
#include "console/gui/wizards/BackupWizardForm.h"
#include "console/gui/wizards/LogShippingWizardForm.h"
#include "console/gui/wizards/RestoreWizardForm.h"
#include "console/tests/gui/GuiTestSupport.h"

namespace console::gui {
namespace {

// The control that stands for Widget in the Tab chain (a spin box for its line edit).
QWidget* TabStop(QWidget* Widget) {
  while (Widget && Widget->focusProxy()) Widget = Widget->focusProxy();
  return Widget;
}

// A radio button Tab passes by: the arrow keys reach it from the checked one of its group.
bool SkippedRadio(QWidget* Widget) {
  auto* radio = qobject_cast<QRadioButton*>(Widget);
  if (!radio || radio->isChecked() || !radio->autoExclusive()) return false;
  for (QRadioButton* sibling : radio->parentWidget()->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly))
    if (sibling->isChecked() && sibling->isVisible()) return true;
  return false;
}

// What Tab should reach on Window now: shown, enabled, taking Tab focus, no proxy's part.
std::set<QWidget*> Reachable(QWidget& Window) {
  std::set<QWidget*> stops;
  for (QWidget* widget : Window.findChildren<QWidget*>()) {
    if (!widget->isVisible() || !widget->isEnabled() || widget->window() != &Window) continue;
    if (!(widget->focusPolicy() & Qt::TabFocus) || widget->focusProxy() || SkippedRadio(widget)) continue;
    stops.insert(widget);
  }
  return stops;
}

// The first of Stops in Window's Tab chain.
QWidget* FirstInChain(QWidget& Window, const std::set<QWidget*>& Stops) {
  for (QWidget* widget = Window.nextInFocusChain(); widget && widget != &Window; widget = widget->nextInFocusChain())
    if (Stops.contains(widget)) return widget;
  return *Stops.begin();
}

QStringList SharedAltKeys(QWidget& Window) {
  std::map<QChar, QString> owner;
  QStringList shared;
  for (QWidget* widget : Window.findChildren<QWidget*>()) {
    if (!widget->isVisible() || widget->window() != &Window) continue;
    QString text;
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) text = button->text();
    if (auto* label = qobject_cast<QLabel*>(widget); label && label->buddy()) text = label->text();
    if (auto* box = qobject_cast<QGroupBox*>(widget)) text = box->title();
    const QChar key = testing::Mnemonic(text);
    if (key.isNull()) continue;
    if (const auto [at, added] = owner.emplace(key, text); !added) shared << (at->second + " / " + text);
  }
  return shared;
}

struct TWizardCase {
  const char* Name;
  std::function<std::unique_ptr<QDialog>()> Make;
};

class WizardKeyboardTest : public ::testing::TestWithParam<TWizardCase> {};

TEST_P(WizardKeyboardTest, TabReachesEveryControlOfEveryPageInPageOrderAndAltKeysAreUnique) {
  std::unique_ptr<QDialog> window = GetParam().Make();
  window->show();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  std::vector<std::pair<QStackedWidget*, int>> pages{{nullptr, 0}};
  for (QStackedWidget* stack : window->findChildren<QStackedWidget*>())
    for (int page = 0; page < stack->count(); ++page) pages.push_back({stack, page});
  for (const auto& [stack, page] : pages) {
    if (stack) stack->setCurrentIndex(page);
    QApplication::processEvents();
    const std::string where = std::string(GetParam().Name) + (stack ? " " + stack->objectName().toStdString() + " page " +
                                                                           std::to_string(page)
                                                                     : std::string());
    EXPECT_TRUE(SharedAltKeys(*window).isEmpty()) << where << ": " << SharedAltKeys(*window).join(", ").toStdString();
    const std::set<QWidget*> stops = Reachable(*window);
    if (stops.empty()) continue;
    FirstInChain(*window, stops)->setFocus(Qt::TabFocusReason);
    std::set<QWidget*> reached;
    std::vector<QWidget*> order;
    // A date or time field takes a Tab for each of its sections.
    for (size_t presses = 0; presses < 4 * stops.size() + 10; ++presses) {
      QWidget* focused = TabStop(QApplication::focusWidget());
      ASSERT_NE(focused, nullptr) << where;
      EXPECT_TRUE(focused->isVisible()) << where << ": the focus is on a hidden " << focused->objectName().toStdString();
      if (reached.insert(focused).second) order.push_back(focused);
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    for (QWidget* stop : stops)
      EXPECT_TRUE(reached.contains(stop)) << where << ": Tab never reaches " << stop->metaObject()->className() << " "
                                          << stop->objectName().toStdString();
    // Top to bottom within the page's own controls: no Tab jumps back up by more than a row.
    if (!stack) continue;
    QWidget* content = stack->currentWidget();
    int lowest = -1;
    for (QWidget* stop : order) {
      if (!content->isAncestorOf(stop) || stop == content) continue;
      const int top = stop->mapTo(window.get(), QPoint(0, 0)).y();
      if (lowest >= 0 && top + 40 < lowest)
        ADD_FAILURE() << where << ": Tab goes back up to " << stop->objectName().toStdString();
      lowest = std::max(lowest, top);
    }
  }
}

TEST_P(WizardKeyboardTest, EnterPressesTheDefaultButton) {
  std::unique_ptr<QDialog> window = GetParam().Make();
  window->show();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  QPushButton* chosen = nullptr;
  for (QPushButton* button : window->findChildren<QPushButton*>())
    if (button->isDefault() && button->isVisible()) chosen = button;
  ASSERT_NE(chosen, nullptr) << GetParam().Name << ": no default button";
  if (!chosen->isEnabled()) return;  // nothing chosen yet: Enter does nothing, as the button says
  int pressed = 0;
  QObject::connect(chosen, &QPushButton::clicked, [&] { ++pressed; });
  QWidget* focused = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
  QTest::keyClick(focused, Qt::Key_Return);
  EXPECT_EQ(pressed, 1) << GetParam().Name << ": Enter on " << focused->objectName().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Wizards, WizardKeyboardTest,
    ::testing::Values(TWizardCase{"BackUpNow", [] { return std::make_unique<TBackupWizardForm>(); }},
                      TWizardCase{"Restore", [] { return std::make_unique<TRestoreWizardForm>(); }},
                      TWizardCase{"Schedule", [] { return std::make_unique<TScheduleEditorForm>(); }},
                      TWizardCase{"LogShipping", [] { return std::make_unique<TLogShippingWizardForm>(); }}),
    [](const ::testing::TestParamInfo<TWizardCase>& Info) { return std::string(Info.param.Name); });

}  // namespace
}  // namespace console::gui
