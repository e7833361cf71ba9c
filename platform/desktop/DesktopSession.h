#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

class QJsonObject;
class QWidget;

// Where our windows may go on this desktop, and whom to ask to put them there.
//
// Under X11 a window goes where it asks to. Wayland gives a client no say over where its
// windows appear and no global coordinates; some compositors can be asked all the same:
//  - sway (and i3-compatible wlroots compositors), over the IPC socket in $SWAYSOCK: the
//    workspace's usable area (without bars), and "move absolute position" for a mapped window;
//  - elsewhere (GNOME's Mutter, KWin) the compositor places the window itself.
namespace DesktopSession {

// Whether the application runs on Qt's Wayland platform.
bool isWayland();

// The Qt platform the tray application should ask for, before its QApplication exists, or empty
// for Qt's own choice. GNOME's Mutter gives a Wayland client no way to place a window or to keep
// it out of the overview and the dash, so on a GNOME Wayland session (and unless
// QT_QPA_PLATFORM says otherwise) the tray application runs through Xwayland ("xcb", falling
// back on "wayland"): there its popup is a utility window that the dash leaves out, and it goes
// where it is put. environment: the process environment (QProcessEnvironment's).
QString trayApplicationPlatform(const QStringList &environment);

// Whether this is the tray application's Xwayland on GNOME, where a click on the empty desktop
// reaches no program (ClickCatcher).
bool isXwaylandOnGnome();

// Whether QCursor::pos() is the pointer's real position: not on Wayland, and not through
// Xwayland either (it knows the pointer only over X11 windows).
bool pointerPositionKnown();

// Whether placeWindow() can put a window where it is told on this desktop.
bool canPlaceWindows();

// The usable area (without panels) of the screen holding `point`, or of the focused workspace on
// sway. Qt's availableGeometry() on Wayland is the whole output: on sway we ask.
QRect workArea(const QPoint &point);

// Puts the top-level `window` with its top-left corner at `topLeft` (global coordinates). Under
// X11 it moves it (call before show()); on sway it asks the compositor once the window is mapped
// (call after show(); retried over a short while, and the window's border is taken off). Answers
// whether anyone was asked.
bool placeWindow(QWidget *window, const QPoint &topLeft);

// Where a panel-side window of `size` goes when nobody said where the tray icon is: the top right
// corner of the usable area, a small gap below the top panel.
QPoint topRightPlacement(const QSize &size, const QRect &workArea);

// The id of the floating container in sway's tree (GET_TREE) that holds a window of process pid
// whose content is `size` large, or 0. Our popup has a fixed size, which sway floats.
qint64 swayFloatingWindow(const QJsonObject &tree, qint64 pid, const QSize &size);

// On a desktop without a Qt platform theme (sway, a bare window manager) Qt looks icons up in
// "hicolor", which has no icons for file types: make an installed full theme (Adwaita, Breeze...)
// the fallback. Does nothing under any other theme, or none (offscreen). Once per process; needs a
// QGuiApplication.
void ensureFullIconTheme();

} // namespace DesktopSession
