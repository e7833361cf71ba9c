#include "ShellOverview.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDebug>

ShellOverview::ShellOverview(QObject *parent)
    : QObject(parent)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // Naming the service makes QtDBus follow its owner: signals from anyone else are dropped.
    if (!bus.connect(QStringLiteral("org.gnome.Shell"), QStringLiteral("/org/gnome/Shell"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"), this,
            SLOT(onPropertiesChanged(QString, QVariantMap, QStringList))))
        qWarning() << "cannot follow GNOME Shell's overview" << bus.lastError().message();
}

void ShellOverview::onPropertiesChanged(const QString &interface, const QVariantMap &changed, const QStringList &)
{
    if (interface != QLatin1String("org.gnome.Shell"))
        return;
    const auto it = changed.constFind(QStringLiteral("OverviewActive"));
    if (it != changed.cend() && it.value().toBool())
        Q_EMIT shown();
}
