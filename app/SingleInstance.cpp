#include "SingleInstance.h"

#include "Constants.h"
#include "PNLog.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace {
const QString objectPath = QStringLiteral("/com/tamberlin/papernest");
const QString interfaceName = QStringLiteral("com.tamberlin.papernest.Application");
} // namespace

bool SingleInstance::claim()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        PNLog("no session bus: running without single-instance check");
        return true;
    }
    if (!bus.registerObject(objectPath, this, QDBusConnection::ExportScriptableSlots)) {
        PNLog("cannot export", objectPath);
        return false;
    }
    const auto reply = bus.interface()->registerService(Papernest::appBundleIdentifier,
                                                        QDBusConnectionInterface::DontQueueService,
                                                        QDBusConnectionInterface::DontAllowReplacement);
    return reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered;
}

bool SingleInstance::toggleRunningInstance()
{
    QDBusMessage call = QDBusMessage::createMethodCall(Papernest::appBundleIdentifier, objectPath, interfaceName,
                                                       QStringLiteral("TogglePopover"));
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

void SingleInstance::TogglePopover()
{
    Q_EMIT toggleRequested();
}

void SingleInstance::TableChanged()
{
    Q_EMIT tableChanged();
}
