#pragma once

// Shared by the status item backends; not for the application.

#include <QIcon>
#include <QImage>
#include <QList>
#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(lcStatusItem)

namespace TemplateIcon {

// The colour a template is drawn in where no host tints it.
inline constexpr QRgb tint = 0xffbebebe;

// The sizes tray hosts ask for most.
inline const QList<int> &sizes()
{
    static const QList<int> list{16, 22, 32, 48};
    return list;
}

// The SVG fitted into size × size (aspect kept, centred) in the tint colour with the drawing's
// alpha, as non-premultiplied ARGB32. A null image when the file cannot be drawn.
QImage render(const QString &svgPath, int size);

// The template at every size of sizes(); a null icon when the file cannot be drawn.
QIcon icon(const QString &svgPath);

} // namespace TemplateIcon
