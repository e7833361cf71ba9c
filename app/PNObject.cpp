#include "PNObject.h"

#include "PNAttachedWindow.h"
#include "Panels.h"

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
    // The bubbles measure their text by the same rule; one implementation serves both.
    return PNAttachedWindow::helpTextRect(text);
}
