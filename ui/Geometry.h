#pragma once

#include <QRect>

// Layouts are specified in points with the origin at the lower-left corner of the containing
// view (y grows upwards); Qt widgets have theirs at the upper left. These two functions are the
// only place where one turns into the other.
namespace Geometry {

// A frame given from the lower left of a container `containerHeight` high, as a Qt rectangle.
constexpr QRect fromBottomLeft(int x, int y, int width, int height, int containerHeight)
{
    return QRect(x, containerHeight - y - height, width, height);
}

// A Qt rectangle inside a container `containerHeight` high, as a lower-left frame (x, y, w, h).
constexpr QRect toBottomLeft(const QRect &rect, int containerHeight)
{
    return QRect(rect.x(), containerHeight - rect.y() - rect.height(), rect.width(), rect.height());
}

} // namespace Geometry
