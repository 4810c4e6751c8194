#include "console/gui/widgets/Placement.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFormLayout>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <algorithm>

namespace console::gui {
namespace {

constexpr char kPlacedProperty[] = "arkwellPlaced";
// Room the title bar takes besides the title: the window's icon and its three buttons.
constexpr int kTitleBarExtras = 140;
constexpr char kPlacedAtProperty[] = "arkwellPlacedAt";
// When a window manager has added its frame and may have moved a new window.
constexpr int kFrameSettleMs[] = {300, 1000, 2500};

// The frame a window manager adds: the window's own once it is decorated, else that of
// another decorated window of the program (the same manager decorates them alike).
QMargins FrameMargins(const QWidget* Window) {
  const auto margins = [](const QWidget* W) {
    const QRect frame = W->frameGeometry(), inner = W->geometry();
    return QMargins(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                    frame.bottom() - inner.bottom());
  };
  if (Window->isVisible() && Window->frameGeometry() != Window->geometry()) return margins(Window);
  for (const QWidget* other : QApplication::topLevelWidgets())
    if (other != Window && other->isVisible() && other->frameGeometry() != other->geometry()) return margins(other);
  return {};
}

QWidget* AnchorOf(const QWidget* Window) {
  QWidget* parent = Window->parentWidget();
  QWidget* anchor = parent ? parent->window() : nullptr;
  return anchor && anchor->isVisible() && !anchor->isMinimized() ? anchor : nullptr;
}

QScreen* ScreenOf(const QWidget* Window, const QWidget* Anchor) {
  if (Anchor && Anchor->screen()) return Anchor->screen();
  if (QScreen* underCursor = QGuiApplication::screenAt(QCursor::pos())) return underCursor;
  return Window->screen() ? Window->screen() : QGuiApplication::primaryScreen();
}

// Moves (and resizes) Window so that its frame takes Frame.
void ApplyFrame(QWidget* Window, const QRect& Frame, const QMargins& Margins) {
  const QSize inner = Frame.size().shrunkBy(Margins);
  if (inner != Window->size()) Window->resize(inner.expandedTo(Window->minimumSize()));
  Window->move(Frame.topLeft());
}

void Place(QWidget* Window, bool Centre) {
  const QWidget* anchor = AnchorOf(Window);
  QScreen* screen = ScreenOf(Window, anchor);
  if (!screen) return;
  const QRect available = screen->availableGeometry();
  const QMargins margins = FrameMargins(Window);
  const QRect frame(Window->geometry().topLeft() - QPoint(margins.left(), margins.top()),
                    Window->size().grownBy(margins));
  const QRect around = !Centre ? frame : anchor ? anchor->frameGeometry() : available;
  ApplyFrame(Window, PlacedGeometry(frame, around, available), margins);
  Window->setProperty(kPlacedAtProperty, Window->pos());
}

// After a showing: a window manager that placed the window by its own rule, later than the
// showing (a busy one does), has moved it from where Place put it: it goes back there
// (centred again when it was centred), unless a mouse button is down (the user drags it).
// Either way it is kept inside the screen.
void Resettle(QWidget* Window, bool Centred) {
  if (!Window->isVisible()) return;
  const bool moved = Window->pos() != Window->property(kPlacedAtProperty).toPoint();
  if (moved && QGuiApplication::mouseButtons() == Qt::NoButton) {
    if (Centred) {
      Place(Window, true);  // inside the screen as well
      return;
    }
    Window->move(Window->property(kPlacedAtProperty).toPoint());
  }
  Place(Window, false);
}

// A title bar as wide as the title needs, where the window may grow that wide.
void FitTitle(QWidget* Window) {
  if (Window->windowTitle().isEmpty()) return;
  const QFontMetrics metrics(QFontDatabase::systemFont(QFontDatabase::TitleFont));
  const int need = metrics.horizontalAdvance(Window->windowTitle()) + kTitleBarExtras;
  if (Window->width() < need && Window->maximumWidth() >= need) Window->resize(need, Window->height());
}

// The first widget of Layout that takes input: not a label, not a button.
QWidget* FirstInputIn(QLayout* Layout) {
  for (int i = 0; i < Layout->count(); ++i) {
    QWidget* widget = Layout->itemAt(i)->widget();
    if (widget && widget->focusPolicy() != Qt::NoFocus && !qobject_cast<QAbstractButton*>(widget)) return widget;
  }
  return nullptr;
}

bool IsPlaceable(const QWidget* Widget) {
  if (!Widget->isWindow()) return false;
  const Qt::WindowType type = Widget->windowType();
  return type == Qt::Window || type == Qt::Dialog;
}

class TWindowPlacement : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Event->type() != QEvent::Show || !Watched->isWidgetType()) return false;
    auto* window = static_cast<QWidget*>(Watched);
    if (!IsPlaceable(window)) return false;
    const bool first = !window->property(kPlacedProperty).toBool();
    if (first) {
      window->setProperty(kPlacedProperty, true);
      FollowBuddies(window);
      FitTitle(window);
    }
    const bool centre = first && !window->testAttribute(Qt::WA_Moved);
    Place(window, centre);
    // The window manager adds its frame, and may move the window, after it shows.
    for (const int ms : kFrameSettleMs) QTimer::singleShot(ms, window, [window, centre] { Resettle(window, centre); });
    return false;
  }
};

// Mirrors one field's enabled state onto its label.
class TEnabledMirror : public QObject {
 public:
  TEnabledMirror(QLabel* Label, QWidget* Field) : QObject(Label), FLabel(Label), FField(Field) {
    Field->installEventFilter(this);
    Label->setEnabled(Field->isEnabled());
  }
  const QWidget* Field() const { return FField; }
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Watched == FField && Event->type() == QEvent::EnabledChange) FLabel->setEnabled(FField->isEnabled());
    return false;
  }

 private:
  QLabel* FLabel;
  QPointer<QWidget> FField;
};

}  // namespace

QRect PlacedGeometry(const QRect& Frame, const QRect& Anchor, const QRect& Available) {
  const QSize size = Frame.size().boundedTo(Available.size());
  QRect placed(QPoint(0, 0), size);
  placed.moveCenter(Anchor.center());
  placed.moveLeft(std::clamp(placed.left(), Available.left(), Available.right() + 1 - size.width()));
  placed.moveTop(std::clamp(placed.top(), Available.top(), Available.bottom() + 1 - size.height()));
  return placed;
}

void PlaceWindow(QWidget* Window) { Place(Window, true); }

void KeepOnScreen(QWidget* Window) { Place(Window, false); }

void FollowEnabled(QLabel* Label, QWidget* Field) {
  for (const TEnabledMirror* mirror : Label->findChildren<TEnabledMirror*>(Qt::FindDirectChildrenOnly))
    if (mirror->Field() == Field) return;
  Label->setBuddy(Field);
  new TEnabledMirror(Label, Field);
}

void FollowBuddies(QWidget* Window) {
  // A form row whose field is a layout (an edit with its "..." button) names no buddy
  // itself: its label follows the row's first field that takes input.
  for (QFormLayout* form : Window->findChildren<QFormLayout*>()) {
    for (int row = 0; row < form->rowCount(); ++row) {
      QLayoutItem* labelItem = form->itemAt(row, QFormLayout::LabelRole);
      QLayoutItem* fieldItem = form->itemAt(row, QFormLayout::FieldRole);
      auto* label = labelItem ? qobject_cast<QLabel*>(labelItem->widget()) : nullptr;
      if (!label || label->buddy() || !fieldItem || !fieldItem->layout()) continue;
      if (QWidget* field = FirstInputIn(fieldItem->layout())) label->setBuddy(field);
    }
  }
  for (QLabel* label : Window->findChildren<QLabel*>())
    if (label->buddy()) FollowEnabled(label, label->buddy());
}

void InstallWindowPlacement() { qApp->installEventFilter(new TWindowPlacement(qApp)); }

}  // namespace console::gui
