#include "console/gui/widgets/DateTimeFields.h"

#include <QDateTimeEdit>
#include <QEvent>
#include <QLineEdit>
#include <QTimer>

namespace console::gui {

namespace {

class TSectionSelector : public QObject {
 public:
  explicit TSectionSelector(QDateTimeEdit& Edit) : QObject(&Edit), FEdit(Edit) {}
  bool eventFilter(QObject*, QEvent* Event) override {
    // Once the click has ended: the field places its cursor on the release.
    if (Event->type() == QEvent::MouseButtonRelease)
      QTimer::singleShot(0, &FEdit, [edit = &FEdit] { edit->setSelectedSection(edit->currentSection()); });
    return false;
  }

 private:
  QDateTimeEdit& FEdit;
};

}  // namespace

void SelectSectionOnClick(QDateTimeEdit& Edit) {
  if (auto* text = Edit.findChild<QLineEdit*>()) text->installEventFilter(new TSectionSelector(Edit));
}

}  // namespace console::gui
