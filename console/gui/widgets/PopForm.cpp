/*
 * TPopForm holds the pop-up's settings and callbacks and owns one parentless TfrmPopForm, which it
 * deletes. Popup copies the title, text, fonts and colour into the window's labels, moves it to
 * its resting place and calls ShowSliding. ShowSliding animates the window up from one height
 * below that place and starts a 100 ms timer. Tick calls HideSliding once StayTime ms have passed
 * on TickCount; the window slides down, then Finish hides it and fires OnClose. FShown makes
 * Finish run once per showing. Clicks on the labels arrive through eventFilter.
 */
#include "console/gui/widgets/PopForm.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScreen>

#include "console/gui/widgets/Messages.h"
#include "console/gui/widgets/Seams.h"

namespace console::gui {
namespace {

constexpr int kWidth = 181;
constexpr int kHeight = 116;
// paintEvent draws the close box and mousePressEvent hit-tests it with this same rectangle, so
// moving it moves both.
const QRect kCloseBox(162, 6, 14, 14);  // X 162..175, Y 6..19

QRect WorkArea() {
  QScreen* screen = QGuiApplication::primaryScreen();
  // Without a primary screen a fixed 1024x768 area is used.
  return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

// Font, made smaller step by step down to 6 points, so that the word-wrapped Text fits Box:
// a long task name must not push the end of the message out of the window.
QFont FittingFont(QFont Font, const QString& Text, const QSize& Box) {
  // A font sized in pixels reports a point size of -1, so it starts from 8 points instead.
  if (Font.pointSizeF() <= 0) Font.setPointSizeF(8);
  const auto height = [&] {
    // The 10000-pixel-tall box leaves only the wrap width as a limit, and the resulting height is
    // then compared with Box's height.
    return QFontMetrics(Font).boundingRect(QRect(0, 0, Box.width(), 10000), Qt::TextWordWrap, Text).height();
  };
  while (height() > Box.height() && Font.pointSizeF() > 6) Font.setPointSizeF(Font.pointSizeF() - 0.5);
  // Text that still overflows at 6 points comes back at 6 points; from 8 points this takes at most
  // four half-point steps.
  return Font;
}

}  // namespace

TfrmPopForm::TfrmPopForm(TPopForm& Owner) : QWidget(nullptr), FOwner(Owner) {
  setObjectName(QStringLiteral("frmPopForm"));
  // As a tool window the pop-up is skipped by the application's window placement, so its position
  // is set only by Popup.
  setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  // Showing does not take the focus from the window being worked in, and closing the pop-up never
  // ends the application.
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_QuitOnClose, false);
  setFixedSize(kWidth, kHeight);
  lbl_title = new QLabel(this);
  lbl_title->setObjectName(QStringLiteral("lbl_title"));
  lbl_title->setGeometry(10, 6, 151, 13);
  lbl_text = new QLabel(this);
  lbl_text->setObjectName(QStringLiteral("lbl_text"));
  lbl_text->setGeometry(8, 32, 161, 57);
  lbl_text->setWordWrap(true);
  lbl_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // The ampersand that marks a mnemonic in the shared message text is removed, since a plain label
  // would show it.
  LabelDetail = new QLabel(QString(msg::kDetailLink).remove('&'), this);
  LabelDetail->setObjectName(QStringLiteral("LabelDetail"));
  LabelDetail->setGeometry(136, 92, 40, 16);
  LabelDetail->setStyleSheet(QStringLiteral("color: blue; text-decoration: underline;"));
  LabelDetail->setCursor(Qt::PointingHandCursor);
  // The labels cover most of the window, so their mouse releases are routed through eventFilter.
  for (QLabel* label : {lbl_title, lbl_text, LabelDetail}) label->installEventFilter(this);
  // The stay is measured with TickCount rather than with one long timer, so a test's AdvanceClock
  // ends it on the next tick.
  FTimer.setInterval(100);
  connect(&FTimer, &QTimer::timeout, this, [this] { Tick(); });
}

void TfrmPopForm::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QLinearGradient gradient(0, 0, 0, height());
  gradient.setColorAt(0, QColor(222, 236, 252));
  gradient.setColorAt(1, QColor(176, 206, 240));
  painter.fillRect(rect(), gradient);
  // A darker 24-pixel band sits behind lbl_title as the pop-up's title bar.
  painter.fillRect(QRect(0, 0, width(), 24), QColor(150, 186, 232));
  painter.setPen(QColor(90, 120, 170));
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
  painter.fillRect(kCloseBox, QColor(200, 50, 50));
  painter.setPen(QPen(Qt::white, 2));
  painter.drawLine(kCloseBox.topLeft() + QPoint(4, 4), kCloseBox.bottomRight() - QPoint(3, 3));
  painter.drawLine(kCloseBox.topRight() + QPoint(-3, 4), kCloseBox.bottomLeft() + QPoint(4, -3));
}

void TfrmPopForm::ShowSliding() {
  FShown = true;
  FClosedByCloseBox = false;
  // Popup has already moved the window, so this position is the resting place the slide ends at.
  const QPoint target = pos();
  show();
  raise();
  // Deleting an earlier animation stops any slide still running, together with its connection to
  // Finish.
  delete FSlide;
  FSlide = new QPropertyAnimation(this, "pos", this);
  FSlide->setDuration(FOwner.AnimateTime);
  FSlide->setStartValue(target + QPoint(0, height()));
  FSlide->setEndValue(target);
  FSlide->start();
  // The stay time counts from the start of the slide in, not from its end.
  FShownAt = TickCount();
  FTimer.start();
}

void TfrmPopForm::HideSliding() {
  FTimer.stop();
  // Close before any Popup, or a second hide, does nothing beyond stopping the timer.
  if (!FShown) return;
  // A close-box click, or a window that is already hidden, skips the slide out and finishes at
  // once.
  if (FClosedByCloseBox || !isVisible()) {
    FClosedByCloseBox = false;
    Finish();
    return;
  }
  delete FSlide;
  FSlide = new QPropertyAnimation(this, "pos", this);
  FSlide->setDuration(FOwner.AnimateTime);
  FSlide->setStartValue(pos());
  FSlide->setEndValue(pos() + QPoint(0, height()));
  // OnClose fires only after the slide out has ended.
  connect(FSlide, &QPropertyAnimation::finished, this, [this] { Finish(); });
  FSlide->start();
}

void TfrmPopForm::Finish() {
  if (!FShown) return;
  hide();
  FShown = false;
  if (FOwner.OnClose) FOwner.OnClose();
}

void TfrmPopForm::Tick() {
  const qint64 now = TickCount();
  // A clock moved backwards also ends the stay; for example, shown at 5000 with StayTime 2000, a
  // tick at 7000 hides it.
  if (now - FShownAt >= FOwner.StayTime || now < FShownAt) HideSliding();
}

void TfrmPopForm::mousePressEvent(QMouseEvent* Event) {
  // Only a left click inside the close box counts; other clicks fall through to ClickHide.
  if (Event->button() == Qt::LeftButton && kCloseBox.contains(Event->position().toPoint())) {
    FClosedByCloseBox = true;
    HideSliding();
    return;
  }
  if (FOwner.ClickHide) HideSliding();
}

void TfrmPopForm::mouseDoubleClickEvent(QMouseEvent*) {
  if (FOwner.OnDblClick) FOwner.OnDblClick();
}

bool TfrmPopForm::eventFilter(QObject* Watched, QEvent* Event) {
  // Every event except a mouse release passes on; releases are consumed.
  if (Event->type() != QEvent::MouseButtonRelease) return QWidget::eventFilter(Watched, Event);
  if (Watched == LabelDetail) {
    if (FOwner.OnTitleClick) FOwner.OnTitleClick();
  } else if (FOwner.OnClick) {
    FOwner.OnClick();
  }
  return true;
}

TPopForm::TPopForm(QObject* Parent) : QObject(Parent), FWindow(new TfrmPopForm(*this)) {}

TPopForm::~TPopForm() { delete FWindow; }

void TPopForm::Popup() {
  FWindow->lbl_title->setText(Title);
  FWindow->lbl_title->setFont(TitleFont);
  FWindow->lbl_text->setText(MessageText);
  // The font is fitted to the label's fixed 161x57 box.
  FWindow->lbl_text->setFont(FittingFont(MessageFont, MessageText, FWindow->lbl_text->size()));
  // With the default colour (0, 0, 128) the sheet reads "color: #000080".
  const QString colour = QStringLiteral("color: %1; background: transparent;").arg(FontColour.name());
  FWindow->lbl_title->setStyleSheet(colour);
  FWindow->lbl_text->setStyleSheet(colour);
  // OnShow runs before placement, so it can still change AutoPosition, PositionX or PositionY.
  if (OnShow) OnShow();
  if (AutoPosition) {
    const QRect area = WorkArea();
    // right()+1 and bottom()+1 are the exclusive edges; in a 1920x1040 area at the origin this
    // gives x = 1920 - 181 - 18 = 1721 and y = 1040 - 116 = 924.
    FWindow->move(area.right() + 1 - kWidth - 18, area.bottom() + 1 - kHeight);
  } else {
    FWindow->move(PositionX, PositionY);
  }
  FWindow->ShowSliding();
}

// Close slides the window out and fires OnClose, just as the end of the stay does.
void TPopForm::Close() { FWindow->HideSliding(); }

}  // namespace console::gui
