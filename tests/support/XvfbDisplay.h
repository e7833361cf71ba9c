#pragma once

#include <QByteArray>

// An Xvfb of the test's own, on a free display, for the tests that need a real X server (drags,
// docks, a window manager). DISPLAY is set to it; it goes with the test however the test ends.
namespace XvfbDisplay {

// Starts it with one screen of `screen` ("1024x700x24"); false when Xvfb is not installed or
// did not come up.
bool start(const QByteArray &screen);
void stop();

} // namespace XvfbDisplay
