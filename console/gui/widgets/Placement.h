#pragma once
// Where the console's windows open, and what every window gets when it first shows.
//
// Every top-level window and dialog, on its first showing, is centred on the window it
// belongs to (its parent's window) or, without one, on the screen, and is moved and if
// need be shrunk so that it lies wholly inside the screen's available area. A window moved
// on purpose before it shows keeps that place, brought inside the screen; so does a window
// shown again. Menus, tool tips, tool windows (the completion pop-up places itself) and
// splash screens are left alone.
//
// The same first showing widens a window whose title would not fit its title bar, and lets
// every label with a buddy follow its field's enabled state (FollowEnabled).
//
// REQUIRES: the UI thread.
#include <QMargins>
#include <QRect>

class QLabel;
class QWidget;

namespace console::gui {

// Frame (a window's outer rectangle) centred on Anchor, then moved, and shrunk when it is
// larger, so that it lies inside Available.
QRect PlacedGeometry(const QRect& Frame, const QRect& Anchor, const QRect& Available);

// Centres Window on its parent's window or on the screen and keeps it inside the screen's
// available area (see above). Called by the filter InstallWindowPlacement installs.
void PlaceWindow(QWidget* Window);
// Moves Window back inside the available area of its screen, keeping its place otherwise.
void KeepOnScreen(QWidget* Window);

// Label shows disabled whenever Field is disabled, and enabled again with it; Field
// becomes the label's buddy. Calling it again for the same pair changes nothing.
void FollowEnabled(QLabel* Label, QWidget* Field);
// FollowEnabled for every label inside Window that has a buddy.
void FollowBuddies(QWidget* Window);

// Places every window of the application on its first showing, as said above.
// REQUIRES: a QApplication; call once at start.
void InstallWindowPlacement();

}  // namespace console::gui
