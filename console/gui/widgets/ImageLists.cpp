/*
 * Draws every picture of the console with QPainter from a small set of glyphs, so no image files
 * are needed. DrawGlyph paints one glyph into a square given in fractions of its side. Draw
 * centres a main glyph in a pixmap and may add a smaller badge glyph at its bottom right. Fill
 * adds one drawn picture per TPicture, so a picture's index is its place in the list passed in.
 * MakeCommon and MakeModule fill the two resource modules, and CommonResources and Resources build
 * each module once, on first call.
 */
#include "console/gui/widgets/ImageLists.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace console::gui {
namespace {

// The number of still pictures in the tree list. The busy frames start at this index, and
// cxImageListBusy.Tag carries it to users of the tree list.
constexpr int kTreePictures = 17;

// The shapes the pictures are made of, each drawn into a square of side S.
enum class TGlyph { None, Folder, Server, Database, Check, Cross, Bang, Key, Lock, ArrowUp, ArrowRight, Dot, Chevron,
                    Plus, Minus, Clock, Page, Question, Stop };

const QColor kGreen(40, 160, 60), kRed(200, 40, 40), kBlue(40, 100, 200), kGrey(128, 128, 128), kOrange(230, 140, 20),
    kYellow(230, 190, 30), kDarkBlue(30, 60, 120);

// Translating to R's corner lets every shape be written as fractions of the side s, which is
// R.width() (R is square). save and restore keep the pen, brush and translation of one glyph from
// leaking into the next, such as a badge drawn after its main glyph.
void DrawGlyph(QPainter& P, TGlyph Glyph, const QRectF& R, const QColor& Colour) {
  const qreal s = R.width();
  P.save();
  P.translate(R.topLeft());
  // The outline is one pixel wide up to a side of 16 and grows with the side, for example 2 pixels
  // at 32.
  P.setPen(QPen(Colour.darker(140), std::max<qreal>(1.0, s / 16)));
  P.setBrush(Colour);
  switch (Glyph) {
    case TGlyph::None: break;
    case TGlyph::Folder: {
      QPainterPath path;
      path.moveTo(0.06 * s, 0.25 * s);
      path.lineTo(0.40 * s, 0.25 * s);
      path.lineTo(0.48 * s, 0.34 * s);
      path.lineTo(0.94 * s, 0.34 * s);
      path.lineTo(0.94 * s, 0.85 * s);
      path.lineTo(0.06 * s, 0.85 * s);
      path.closeSubpath();
      P.drawPath(path);
      break;
    }
    case TGlyph::Server:
      P.drawRoundedRect(QRectF(0.22 * s, 0.06 * s, 0.56 * s, 0.86 * s), s / 12, s / 12);
      P.setPen(QPen(Colour.lighter(170), std::max<qreal>(1.0, s / 16)));
      for (qreal y : {0.25, 0.40, 0.55}) P.drawLine(QPointF(0.32 * s, y * s), QPointF(0.68 * s, y * s));
      break;
    case TGlyph::Database:
      P.drawRect(QRectF(0.15 * s, 0.22 * s, 0.70 * s, 0.56 * s));
      P.drawEllipse(QRectF(0.15 * s, 0.64 * s, 0.70 * s, 0.28 * s));
      P.setPen(Qt::NoPen);
      // This pen-less fill covers the upper half of the bottom ellipse (0.64 to 0.78) and the
      // body's inner edges, leaving only the lower arc, so the body reads as a cylinder under the
      // lighter top ellipse.
      P.drawRect(QRectF(0.16 * s, 0.30 * s, 0.68 * s, 0.48 * s));
      P.setPen(QPen(Colour.darker(140), std::max<qreal>(1.0, s / 16)));
      P.setBrush(Colour.lighter(140));
      P.drawEllipse(QRectF(0.15 * s, 0.08 * s, 0.70 * s, 0.28 * s));
      break;
    case TGlyph::Check:
      P.drawEllipse(QRectF(0.04 * s, 0.04 * s, 0.92 * s, 0.92 * s));
      P.setPen(QPen(Qt::white, s / 8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      P.drawPolyline(QPolygonF({QPointF(0.27 * s, 0.52 * s), QPointF(0.44 * s, 0.70 * s), QPointF(0.74 * s, 0.32 * s)}));
      break;
    case TGlyph::Cross:
      P.drawEllipse(QRectF(0.04 * s, 0.04 * s, 0.92 * s, 0.92 * s));
      P.setPen(QPen(Qt::white, s / 8, Qt::SolidLine, Qt::RoundCap));
      P.drawLine(QPointF(0.32 * s, 0.32 * s), QPointF(0.68 * s, 0.68 * s));
      P.drawLine(QPointF(0.68 * s, 0.32 * s), QPointF(0.32 * s, 0.68 * s));
      break;
    case TGlyph::Bang:
      P.drawPolygon(QPolygonF({QPointF(0.5 * s, 0.05 * s), QPointF(0.96 * s, 0.92 * s), QPointF(0.04 * s, 0.92 * s)}));
      P.setPen(QPen(Qt::white, s / 8, Qt::SolidLine, Qt::RoundCap));
      P.drawLine(QPointF(0.5 * s, 0.35 * s), QPointF(0.5 * s, 0.62 * s));
      P.drawPoint(QPointF(0.5 * s, 0.78 * s));
      break;
    case TGlyph::Key:
      P.drawEllipse(QRectF(0.08 * s, 0.30 * s, 0.40 * s, 0.40 * s));
      P.drawRect(QRectF(0.45 * s, 0.44 * s, 0.48 * s, 0.12 * s));
      P.drawRect(QRectF(0.78 * s, 0.56 * s, 0.10 * s, 0.16 * s));
      break;
    case TGlyph::Lock:
      P.setBrush(Qt::NoBrush);
      // Arc angles are in sixteenths of a degree, so 0 to 180 * 16 is the upper half of the
      // shackle. The two lines continue it down from its middle (0.33) into the body.
      P.drawArc(QRectF(0.28 * s, 0.08 * s, 0.44 * s, 0.50 * s), 0, 180 * 16);
      P.drawLine(QPointF(0.28 * s, 0.33 * s), QPointF(0.28 * s, 0.45 * s));
      P.drawLine(QPointF(0.72 * s, 0.33 * s), QPointF(0.72 * s, 0.45 * s));
      P.setBrush(Colour);
      P.drawRoundedRect(QRectF(0.18 * s, 0.44 * s, 0.64 * s, 0.48 * s), s / 14, s / 14);
      break;
    case TGlyph::ArrowUp:
      P.drawPolygon(QPolygonF({QPointF(0.5 * s, 0.05 * s), QPointF(0.92 * s, 0.50 * s), QPointF(0.66 * s, 0.50 * s),
                               QPointF(0.66 * s, 0.94 * s), QPointF(0.34 * s, 0.94 * s), QPointF(0.34 * s, 0.50 * s),
                               QPointF(0.08 * s, 0.50 * s)}));
      break;
    case TGlyph::ArrowRight:
      P.drawEllipse(QRectF(0.04 * s, 0.04 * s, 0.92 * s, 0.92 * s));
      P.setBrush(Qt::white);
      P.setPen(Qt::NoPen);
      P.drawPolygon(QPolygonF({QPointF(0.38 * s, 0.26 * s), QPointF(0.74 * s, 0.5 * s), QPointF(0.38 * s, 0.74 * s)}));
      break;
    case TGlyph::Dot: P.drawEllipse(QRectF(0.2 * s, 0.2 * s, 0.6 * s, 0.6 * s)); break;
    case TGlyph::Chevron:
      P.setBrush(Qt::NoBrush);
      P.setPen(QPen(Colour, s / 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      P.drawPolyline(QPolygonF({QPointF(0.35 * s, 0.2 * s), QPointF(0.68 * s, 0.5 * s), QPointF(0.35 * s, 0.8 * s)}));
      break;
    case TGlyph::Plus:
    case TGlyph::Minus:
      P.setBrush(Qt::white);
      P.setPen(QPen(kGrey, 1));
      // Drawn in whole pixels rather than fractions, for the 9 x 9 node list. At s = 9 the box
      // spans 0 to 8 and the bar runs from x 2 to 6 at y 4.
      P.drawRect(QRectF(0, 0, s - 1, s - 1));
      P.setPen(QPen(Qt::black, 1));
      P.drawLine(QPointF(2, s / 2 - 0.5), QPointF(s - 3, s / 2 - 0.5));
      if (Glyph == TGlyph::Plus) P.drawLine(QPointF(s / 2 - 0.5, 2), QPointF(s / 2 - 0.5, s - 3));
      break;
    case TGlyph::Clock:
      P.setBrush(Qt::white);
      P.drawEllipse(QRectF(0.06 * s, 0.06 * s, 0.88 * s, 0.88 * s));
      P.drawLine(QPointF(0.5 * s, 0.5 * s), QPointF(0.5 * s, 0.22 * s));
      P.drawLine(QPointF(0.5 * s, 0.5 * s), QPointF(0.72 * s, 0.6 * s));
      break;
    case TGlyph::Page:
      P.setBrush(Qt::white);
      P.drawRect(QRectF(0.18 * s, 0.06 * s, 0.64 * s, 0.88 * s));
      P.setPen(QPen(Colour, std::max<qreal>(1.0, s / 16)));
      for (qreal y : {0.28, 0.44, 0.60, 0.76}) P.drawLine(QPointF(0.28 * s, y * s), QPointF(0.72 * s, y * s));
      break;
    case TGlyph::Question:
      P.drawEllipse(QRectF(0.04 * s, 0.04 * s, 0.92 * s, 0.92 * s));
      P.setPen(Qt::white);
      P.setFont(QFont(QStringLiteral("DejaVu Sans"), -1, QFont::Bold));
      // The inner save and restore limit the 70% pixel size (11 pixels at a side of 16) to the "?"
      // alone.
      P.save();
      {
        QFont font = P.font();
        font.setPixelSize(static_cast<int>(s * 0.7));
        P.setFont(font);
      }
      P.drawText(QRectF(0, 0, s, s), Qt::AlignCenter, QStringLiteral("?"));
      P.restore();
      break;
    case TGlyph::Stop:
      P.drawEllipse(QRectF(0.04 * s, 0.04 * s, 0.92 * s, 0.92 * s));
      P.setPen(QPen(Qt::white, s / 7, Qt::SolidLine, Qt::RoundCap));
      P.drawLine(QPointF(0.28 * s, 0.5 * s), QPointF(0.72 * s, 0.5 * s));
      break;
  }
  P.restore();
}

struct TPicture {
  TGlyph Main;
  QColor Colour;
  TGlyph Badge = TGlyph::None;  // a smaller mark at the bottom right
  QColor BadgeColour = QColor();
};

// The main glyph fills the largest centred square. For the 19 x 14 button list, side is 14 and the
// square starts at x 2.5, y 0.
QPixmap Draw(int Width, int Height, const TPicture& Picture) {
  QPixmap pixmap(Width, Height);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal side = std::min(Width, Height);
  const QRectF main((Width - side) / 2, (Height - side) / 2, side, side);
  DrawGlyph(painter, Picture.Main, main, Picture.Colour);
  if (Picture.Badge != TGlyph::None) {
    // The badge is 60% of the main square and touches the pixmap's bottom-right corner,
    // overlapping the main glyph. At 16 x 16 it is 9.6 pixels square, starting at 6.4, 6.4.
    const qreal badge = side * 0.6;
    DrawGlyph(painter, Picture.Badge, QRectF(Width - badge, Height - badge, badge, badge), Picture.BadgeColour);
  }
  return pixmap;
}

void Fill(TImageList& List, const std::vector<TPicture>& Pictures) {
  // Each picture is drawn at the list's own width and height, so one description list gives the
  // right size for any list.
  for (const TPicture& picture : Pictures) List.Add(Draw(List.Width(), List.Height(), picture));
}

// Frame Frame of a ring of twelve dots whose bright dot turns once every 26 frames.
QPixmap BusyFrame(int Side, int Frame) {
  QPixmap pixmap(Side, Side);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  const qreal centre = Side / 2.0, radius = Side * 0.36, dot = Side * 0.09;
  // The head turns by 2π/26 per frame, so frame 26 would match frame 0.
  const qreal head = Frame * 2 * M_PI / kAnimationFrames;
  for (int i = 0; i < 12; ++i) {
    const qreal angle = i * 2 * M_PI / 12;
    // This is the fraction of a turn each dot lies behind the head. Adding 4π keeps fmod's
    // argument positive. At frame 0, dot 0 gets 0 (full colour), dot 11 gets 1/12 (about 0.92
    // alpha), and dot 1 gets 11/12, held at the 0.15 floor.
    qreal behind = std::fmod(head - angle + 4 * M_PI, 2 * M_PI) / (2 * M_PI);  // 0 at the head
    QColor colour = kBlue;
    colour.setAlphaF(static_cast<float>(std::max(0.15, 1.0 - behind)));
    painter.setBrush(colour);
    // Angle 0 is at the top and angles grow clockwise on screen, so the bright head moves
    // clockwise and its fading tail trails behind it.
    painter.drawEllipse(QPointF(centre + radius * std::sin(angle), centre - radius * std::cos(angle)), dot, dot);
  }
  return pixmap;
}

// All the information pictures in a fixed order. A list takes the first Count of them, so every
// size shares the same indexes.
std::vector<TPicture> InfoPictures(int Count) {
  std::vector<TPicture> all = {
      {TGlyph::Check, kGreen},          {TGlyph::Cross, kRed},
      {TGlyph::Bang, kYellow},          {TGlyph::Bang, kOrange},
      {TGlyph::Question, kBlue},        {TGlyph::ArrowRight, kBlue},
      {TGlyph::Stop, kGrey},            {TGlyph::Clock, kBlue},
      {TGlyph::Page, kBlue},            {TGlyph::Server, kDarkBlue, TGlyph::Cross, kRed},
      {TGlyph::Key, kYellow, TGlyph::Bang, kRed}, {TGlyph::Database, kBlue, TGlyph::Check, kGreen},
      {TGlyph::Database, kBlue, TGlyph::Cross, kRed},
  };
  // The 24 and 16 pixel lists take only the first 7, success through the arrow, so indexes 7 and
  // above are valid only in the 32 pixel list.
  all.resize(static_cast<size_t>(Count));
  return all;
}

TCommonResourceModule MakeCommon() {
  TCommonResourceModule m;
  for (int i = 0; i < kAnimationFrames; ++i) m.ImageListExecuting.Add(BusyFrame(32, i));
  Fill(m.ImageListInProgress, {{TGlyph::Check, kGreen}, {TGlyph::Cross, kRed}, {TGlyph::Stop, kOrange},
                               {TGlyph::Bang, kYellow}, {TGlyph::Dot, kGrey}, {TGlyph::Clock, kBlue},
                               {TGlyph::ArrowRight, kBlue}});
  Fill(m.cxImageListInfo32, InfoPictures(13));
  Fill(m.cxImageListInfo24, InfoPictures(7));
  Fill(m.cxImageListInfo16, InfoPictures(7));
  for (int i = 0; i < kAnimationFrames; ++i) m.cxImageListBusy.Add(BusyFrame(16, i));
  // MakeModule adds the 17 tree pictures and then 26 frames, so the tree list's frames sit at
  // indexes 17 to 42.
  m.cxImageListBusy.Tag = kTreePictures;  // the busy frames follow the tree's own pictures
  return m;
}

TResourceModule MakeModule() {
  TResourceModule m;
  Fill(m.cxImageListTree, {
                              {TGlyph::Folder, kYellow},                           // 0 group
                              {TGlyph::Server, kDarkBlue},                         // 1 server (ProgramPicture)
                              {TGlyph::Server, kDarkBlue, TGlyph::Key, kYellow},   // 2 login not sysadmin
                              {TGlyph::Server, kDarkBlue, TGlyph::Cross, kRed},    // 3 server problem
                              {TGlyph::Server, kDarkBlue, TGlyph::Lock, kOrange},  // 4 password needed
                              {TGlyph::Server, kGrey},                             // 5 server, not reached
                              {TGlyph::Server, kDarkBlue, TGlyph::Dot, kGrey},     // 6 agent not installed
                              {TGlyph::Database, kBlue},                           // 7 database
                              {TGlyph::Database, kGrey, TGlyph::Lock, kGrey},      // 8 read-only
                              {TGlyph::Database, kBlue, TGlyph::Bang, kRed},       // 9 suspect, emergency
                              {TGlyph::Database, kGreen},                          // 10 database
                              {TGlyph::Database, kBlue, TGlyph::Clock, kOrange},   // 11 restoring
                              {TGlyph::Server, kDarkBlue, TGlyph::ArrowUp, kGreen},  // 12 agent older
                              {TGlyph::Clock, kBlue},                              // 13 jobs
                              {TGlyph::Page, kBlue},                               // 14 history
                              {TGlyph::Chevron, kGrey},                            // 15 path separator
                              {TGlyph::ArrowRight, kGreen},                        // 16 running
                          });
  // These are the same frames as cxImageListBusy, appended after the 17 still pictures.
  for (int i = 0; i < kAnimationFrames; ++i) m.cxImageListTree.Add(BusyFrame(16, i));
  Fill(m.ImageListGridView, {{TGlyph::Check, kGreen}, {TGlyph::Cross, kRed}, {TGlyph::Bang, kYellow},
                             {TGlyph::Database, kBlue}, {TGlyph::Page, kBlue}, {TGlyph::Folder, kYellow},
                             {TGlyph::Lock, kOrange}, {TGlyph::Key, kYellow}, {TGlyph::Clock, kBlue},
                             {TGlyph::Server, kDarkBlue}, {TGlyph::ArrowRight, kBlue}, {TGlyph::Stop, kGrey},
                             {TGlyph::Question, kBlue}});
  Fill(m.ImageListMenu, {{TGlyph::Folder, kYellow}, {TGlyph::Server, kDarkBlue}, {TGlyph::Page, kBlue},
                         {TGlyph::Cross, kRed}, {TGlyph::ArrowRight, kGreen}, {TGlyph::Database, kBlue},
                         {TGlyph::Clock, kBlue}, {TGlyph::Question, kBlue}, {TGlyph::ArrowUp, kGreen},
                         {TGlyph::Key, kYellow}});
  Fill(m.ImageListButton, {{TGlyph::Page, kBlue}, {TGlyph::Lock, kOrange}});
  Fill(m.ImageListNode, {{TGlyph::Plus, kGrey}, {TGlyph::Minus, kGrey}});
  Fill(m.cxImageListLock, {{TGlyph::Lock, kOrange}});
  return m;
}

}  // namespace

// Returns a copy of the stored pixmap, or an empty one for an index outside the list.
QPixmap TImageList::Image(int Index) const {
  if (Index < 0 || Index >= Count()) return {};
  return FImages[static_cast<size_t>(Index)];
}

// An index outside the list draws nothing.
void TImageList::Draw(QPainter& Painter, int X, int Y, int Index) const {
  if (Index >= 0 && Index < Count()) Painter.drawPixmap(X, Y, FImages[static_cast<size_t>(Index)]);
}

QPixmap ProgramPicture(int Side) { return Draw(Side, Side, {TGlyph::Server, kDarkBlue}); }

QIcon ProgramIcon() {
  QIcon icon;
  // One pixmap per listed size (eight), so the icon gives the desktop a drawn picture at each of
  // those sizes.
  for (int side : ProgramIconSizes) icon.addPixmap(ProgramPicture(side));
  return icon;
}

const TCommonResourceModule& CommonResources() {
  // Built on the first call and kept for the rest of the program; later calls return the same
  // module.
  static const TCommonResourceModule module = MakeCommon();
  return module;
}

const TResourceModule& Resources() {
  static const TResourceModule module = MakeModule();
  return module;
}

}  // namespace console::gui
