#pragma once

#include <QColor>
#include <QPalette>

// The colours of every window of a program, light or dark as the desktop prefers.
//
// The light palette is the one the platform gave the application (captured on first use); the
// dark one is ours, so a dark desktop gets dark windows whatever the Qt style or platform theme.
// Text follows one rule everywhere: white on the dark palette, black on the light one.
// Main thread only.
namespace AppPalette {

QPalette light();
QPalette dark();

// Makes `dark` (or light) the application's palette; every widget without colours of its own
// follows. Answers whether anything changed.
bool apply(bool dark);
// The palette last applied (light until apply(true)).
bool isDark();

// The two alternating row shades of the template lists (even rows first: row 0 is the darker
// of the two in both palettes) and their text colour.
QColor rowBackground(int row, bool dark);
QColor text(bool dark);

// WCAG 2 contrast ratio of two opaque colours (1 to 21).
double contrastRatio(const QColor &a, const QColor &b);

} // namespace AppPalette
