#include "DBusDistributedCenter.h"

#include <QDBusMessage>
#include <QDebug>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcEvents, "papernest.events")

DBusDistributedCenter::DBusDistributedCenter(const QDBusConnection &connection, QObject *parent)
    : DistributedNotificationCenter(parent)
    , m_connection(connection)
{
}

bool DBusDistributedCenter::usable()
{
    if (m_connection.isConnected())
        return true;
    if (!m_warned) {
        qCWarning(lcEvents) << "no session bus: events to other programs are off"
                            << m_connection.lastError().message();
        m_warned = true;
    }
    return false;
}

void DBusDistributedCenter::post(const QString &name)
{
    if (!usable())
        return;
    QDBusMessage signal = QDBusMessage::createSignal(QLatin1String(objectPath), QLatin1String(interfaceName),
                                                     QStringLiteral("Posted"));
    signal << name;
    m_connection.send(signal);
}

void DBusDistributedCenter::addObserver(QObject *observer, const QMetaMethod &handler, const QString &name)
{
    Observation observation;
    observation.observer = observer;
    observation.handler = handler;
    observation.name = name;
    m_observations[name].append(observation);
    if (m_subscribed.contains(name) || !usable())
        return;
    const bool ok = m_connection.connect(QString(), QLatin1String(objectPath), QLatin1String(interfaceName),
                                         QStringLiteral("Posted"), QStringList{name}, QStringLiteral("s"), this,
                                         SLOT(onPosted(QString)));
    if (ok)
        m_subscribed.insert(name);
    else
        qCWarning(lcEvents) << "cannot subscribe to" << name << m_connection.lastError().message();
}

void DBusDistributedCenter::removeObserver(QObject *observer, const QString &name)
{
    auto it = m_observations.find(name);
    if (it == m_observations.end())
        return;
    it->removeIf([&](const Observation &o) { return o.observer == observer || o.observer.isNull(); });
}

bool DBusDistributedCenter::flush()
{
    if (!usable())
        return false;
    // The bus handles a connection's messages in order: once it has answered this call, every
    // signal sent before it has been routed.
    const QDBusMessage ping = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
    const QDBusMessage reply = m_connection.call(ping, QDBus::Block, 2000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

void DBusDistributedCenter::deliverLocally(const QString &name)
{
    onPosted(name);
}

void DBusDistributedCenter::onPosted(const QString &name)
{
    auto it = m_observations.find(name);
    if (it == m_observations.end())
        return;
    it->removeIf([](const Observation &o) { return o.observer.isNull(); });
    const QList<Observation> snapshot = *it;
    for (const Observation &observation : snapshot)
        observation.deliver(name);
}
