#include "AppDelegate.h"

#include "Constants.h"
#include "PNLog.h"
#include "bundle/Bundle.h"
#include "Platform.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    if (const QString problem = Platform::userFoldersProblem(); !problem.isEmpty()) {
        std::fprintf(stderr, "%s: %s\n", "papernest-helper", qPrintable(problem));
        return 1;
    }
    QCoreApplication app(argc, argv);
    Bundle::setIdentifier(Papernest::helperBundleIdentifier);

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected() && !bus.registerService(Papernest::helperBundleIdentifier)) {
        const QDBusReply<QString> owner = bus.interface()->serviceOwner(Papernest::helperBundleIdentifier);
        if (owner.isValid() && owner.value() != bus.baseService()) {
            // Another helper is already at work (started twice at login, or by hand): one
            // launch is enough.
            PNLog("otro helper en marcha:", owner.value());
            return 0;
        }
        PNLog("no se pudo registrar", Papernest::helperBundleIdentifier, bus.lastError().message());
    }

    AppDelegate delegate;
    QTimer::singleShot(0, &delegate, &AppDelegate::applicationDidFinishLaunching);
    return app.exec();
}
