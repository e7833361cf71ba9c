#pragma once

#include <QImage>

// A new image exactly width × height: the whole of `source` drawn into (0, 0, width, height),
// source-over at full opacity, on a transparent ARGB32 premultiplied canvas (smooth scaling).
// The aspect ratio is not kept. The result has a device pixel ratio of 1 and shares nothing with
// `source`. A null image when either size is not positive; a transparent one when `source` is null.
QImage resizeImage(const QImage &source, int width, int height);
