#include "AppPalette.h"

#include <QApplication>

#include <cmath>
#include <optional>

namespace {

std::optional<QPalette> &capturedLight()
{
    static std::optional<QPalette> palette;
    return palette;
}

bool &darkApplied()
{
    static bool dark = false;
    return dark;
}

double channel(int value)
{
    const double c = value / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(const QColor &colour)
{
    const QColor rgb = colour.toRgb();
    return 0.2126 * channel(rgb.red()) + 0.7152 * channel(rgb.green()) + 0.0722 * channel(rgb.blue());
}

} // namespace

namespace AppPalette {

QPalette light()
{
    if (!capturedLight())
        capturedLight() = QApplication::palette();
    return *capturedLight();
}

QPalette dark()
{
    const QColor window(43, 43, 45);
    const QColor base(30, 30, 32);
    const QColor button(60, 60, 63);
    const QColor text(Qt::white);
    const QColor disabled(150, 150, 150);
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, QColor(50, 50, 53));
    palette.setColor(QPalette::ToolTipBase, QColor(58, 58, 61));
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, disabled);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, button);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, QColor(255, 120, 120));
    palette.setColor(QPalette::Light, QColor(84, 84, 88));
    palette.setColor(QPalette::Midlight, QColor(72, 72, 76));
    palette.setColor(QPalette::Mid, QColor(100, 100, 104));
    palette.setColor(QPalette::Dark, QColor(24, 24, 26));
    palette.setColor(QPalette::Shadow, Qt::black);
    palette.setColor(QPalette::Highlight, QColor(38, 98, 178));
    palette.setColor(QPalette::HighlightedText, text);
    palette.setColor(QPalette::Link, QColor(130, 180, 255));
    palette.setColor(QPalette::LinkVisited, QColor(190, 160, 255));
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, disabled);
    palette.setColor(QPalette::Disabled, QPalette::Button, QColor(50, 50, 53));
    return palette;
}

bool apply(bool dark)
{
    const QPalette lightPalette = light();
    if (darkApplied() == dark && QApplication::palette() == (dark ? AppPalette::dark() : lightPalette))
        return false;
    darkApplied() = dark;
    QApplication::setPalette(dark ? AppPalette::dark() : lightPalette);
    return true;
}

bool isDark()
{
    return darkApplied();
}

QColor rowBackground(int row, bool dark)
{
    if (dark)
        return row % 2 == 1 ? QColor(45, 45, 48) : QColor(60, 60, 64);
    return row % 2 == 1 ? QColor(255, 255, 255) : QColor(224, 224, 224);
}

QColor text(bool dark)
{
    return dark ? QColor(Qt::white) : QColor(Qt::black);
}

double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace AppPalette
