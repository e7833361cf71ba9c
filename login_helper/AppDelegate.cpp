#include "AppDelegate.h"

#include "Constants.h"
#include "PNLog.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDir>
#include <QProcess>

namespace {

const QString applicationExecutableName = QStringLiteral("papernest");

QStringList sessionBusNames()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) {
        PNLog("sin bus de sesion:", bus.lastError().message());
        return {};
    }
    const QDBusReply<QStringList> names = bus.interface()->registeredServiceNames();
    if (!names.isValid()) {
        PNLog("ListNames fallo:", names.error().message());
        return {};
    }
    return names.value();
}

} // namespace

void AppDelegate::applicationDidFinishLaunching()
{
    const bool running = isApplicationRunning(sessionBusNames());
    if (!running) {
        const QString path = applicationPath(QCoreApplication::applicationFilePath());
        PNLog("path:", path);
        if (!QProcess::startDetached(path, {}, QDir::homePath()))
            PNLog("no se pudo lanzar", path);
    }
    QCoreApplication::quit();
}

bool AppDelegate::isApplicationRunning(const QStringList &names)
{
    bool running = false;
    for (const QString &name : names) {
        // Unique connection names (":1.42") belong to no application.
        if (name.startsWith(QLatin1Char(':')))
            continue;
        PNLog("identifier:", name);
        if (name == Papernest::appBundleIdentifier)
            running = true;
    }
    return running;
}

QString AppDelegate::applicationPath(const QString &helperPath)
{
    QStringList components = helperPath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (components.isEmpty())
        return {};
    components.removeLast();
    components << applicationExecutableName;
    const QString joined = components.join(QLatin1Char('/'));
    return helperPath.startsWith(QLatin1Char('/')) ? QLatin1Char('/') + joined : joined;
}
