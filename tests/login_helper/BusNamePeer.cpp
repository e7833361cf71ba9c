// Plays the programs that own names on the session bus: owns every name given as an argument
// (exit 1 when one is taken), prints "ready", then waits to be killed. It ends by itself after
// two minutes so that a test that died leaves nothing behind.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "no session bus\n");
        return 1;
    }
    const QStringList names = app.arguments().mid(1);
    for (const QString &name : names) {
        if (!bus.registerService(name)) {
            std::fprintf(stderr, "cannot own %s: %s\n", qPrintable(name), qPrintable(bus.lastError().message()));
            return 1;
        }
    }
    std::printf("ready\n");
    std::fflush(stdout);
    QTimer::singleShot(120000, &app, [] { QCoreApplication::exit(3); });
    return app.exec();
}
