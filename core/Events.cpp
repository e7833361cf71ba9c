#include "Events.h"

#include "Constants.h"
#include "PNLog.h"

#include "Platform.h"
#include "appearance/Appearance.h"
#include "notifications/DBusDistributedCenter.h"
#include "notifications/NotificationCenter.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

namespace {

// The desktop announces appearance changes through its own service; observers of the
// appearance event hear them as if they were one of ours.
void forwardAppearanceChanges()
{
    static bool connected = false;
    if (connected)
        return;
    connected = true;
    QObject::connect(&Platform::appearance(), &Appearance::changed, [] {
        auto &center = Platform::distributedCenter();
        if (auto *dbus = qobject_cast<DBusDistributedCenter *>(&center))
            dbus->deliverLocally(Papernest::eventAppearanceChanged);
        else
            center.post(Papernest::eventAppearanceChanged);
    });
}

} // namespace

void postEvent(const QString &name)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        PNLog("postEvent without an event loop:", name);
        return;
    }
    QMetaObject::invokeMethod(
        app,
        [name] {
            PNLog("post notification", name);
            Platform::localCenter().post(name);
        },
        Qt::QueuedConnection);
}

void postDistributedEvent(const QString &name)
{
    Platform::distributedCenter().post(name);
}

void observeEvent(QObject *observer, const char *handler, const QString &name, QObject *sender)
{
    const QMetaMethod method = findHandler(observer, handler);
    if (!method.isValid()) {
        PNLog("No registra a la notificacion", name);
        return;
    }
    PNLog("registra a la notificacion", name);
    Platform::localCenter().addObserver(observer, method, name, sender);
}

void observeDistributedEvent(QObject *observer, const char *handler, const QString &name)
{
    const QMetaMethod method = findHandler(observer, handler);
    if (!method.isValid()) {
        PNLog("No registra a la notificacion", name);
        return;
    }
    auto &center = Platform::distributedCenter();
    center.removeObserver(observer, name);
    PNLog("registra a la notificacion", name);
    center.addObserver(observer, method, name);
    if (name == Papernest::eventAppearanceChanged)
        forwardAppearanceChanges();
}

bool flushDistributedEvents()
{
    return Platform::distributedCenter().flush();
}
