#pragma once

class QWidget;

// The strip as a dock of the desktop on X11: window type _NET_WM_WINDOW_TYPE_DOCK and a strut
// (_NET_WM_STRUT_PARTIAL, and the older _NET_WM_STRUT) over the strip's own width at the bottom
// of the screen, so the window manager keeps other windows out of its place while it is mapped.
// Does nothing on any other platform.
namespace StripDock {

// Call with the window at its final place, before it is shown (the type is read at mapping);
// again after the window has moved.
void reserve(QWidget *window);

} // namespace StripDock
