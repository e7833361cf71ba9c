#include "ResizeImage.h"

#include <QPainter>

QImage resizeImage(const QImage &source, int width, int height)
{
    if (width <= 0 || height <= 0)
        return {};
    QImage result(width, height, QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    if (source.isNull())
        return result;
    QPainter painter(&result);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(1.0);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(0, 0, width, height), source, QRectF(source.rect()));
    painter.end();
    return result;
}
