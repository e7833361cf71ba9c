#include "PNObject.h"

#include "Panels.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPointer>

namespace {
QPointer<PNObject> &delegateStorage()
{
    static QPointer<PNObject> delegate;
    return delegate;
}
} // namespace

void PNObject::applicationDidFinishLaunching() {}

bool PNObject::applicationShouldTerminateAfterLastWindowClosed() const
{
    return false;
}

PNObject *PNObject::sharedDelegate()
{
    return delegateStorage().data();
}

void PNObject::setSharedDelegate(PNObject *delegate)
{
    delegateStorage() = delegate;
}

void PNObject::showWarningAlert(const QString &message, const QString &informative)
{
    PanelsRegistry::panels().showWarningAlert(message, informative);
}

QRectF PNObject::measureHelpText(const QString &text)
{
    QFont font(QStringLiteral("Helvetica"));
    font.setPixelSize(20);
    const QFontMetricsF metrics(font);
    return metrics.boundingRect(QRectF(0, 0, 200, 99999), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text);
}
