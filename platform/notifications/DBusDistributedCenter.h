#pragma once

#include "NotificationCenter.h"

#include <QDBusConnection>
#include <QHash>
#include <QList>
#include <QSet>

// Linux backend of the distributed centre: one D-Bus signal on the session bus
// (see com.tamberlin.papernest.Events.xml). One bus match per observed name; the bus filters on
// arg0, so processes are only woken for the names they observe.
//
// Without a session bus every call logs once and does nothing.
class DBusDistributedCenter final : public DistributedNotificationCenter
{
    Q_OBJECT
public:
    static constexpr const char *objectPath = "/com/tamberlin/papernest/Events";
    static constexpr const char *interfaceName = "com.tamberlin.papernest.Events";

    explicit DBusDistributedCenter(const QDBusConnection &connection, QObject *parent = nullptr);

    void post(const QString &name) override;
    void addObserver(QObject *observer, const QMetaMethod &handler, const QString &name) override;
    void removeObserver(QObject *observer, const QString &name) override;
    bool flush() override;

    // Delivers a name to this process's observers as if it had arrived from the bus; used for
    // events that come from elsewhere (the desktop's appearance change).
    void deliverLocally(const QString &name);

private Q_SLOTS:
    void onPosted(const QString &name);

private:
    bool usable();

    QDBusConnection m_connection;
    QHash<QString, QList<Observation>> m_observations;
    QSet<QString> m_subscribed;
    bool m_warned = false;
};
