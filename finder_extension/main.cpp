/*
 * Runs the extension as a D-Bus service process: it checks the user's folders, sets up Qt, reads
 * the idle timeout, then answers on the session bus until the service reports that it is idle or
 * has lost the bus. Both signals quit the event loop, so those endings return 0. A problem with
 * the folders or a failed registration returns 1, a malformed --idle-timeout 2.
 */
#include "ExtensionService.h"
#include "FinderSync.h"

#include "Constants.h"

#include "Platform.h"
#include "bundle/Bundle.h"
#include "locale/Languages.h"

#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>

int main(int argc, char **argv)
{
    // Checked before QApplication is built, so the problem goes to plain stderr and the process
    // ends without starting Qt's GUI side.
    if (const QString problem = Platform::userFoldersProblem(); !problem.isEmpty()) {
        std::fprintf(stderr, "%s: %s\n", "papernest-extension", qPrintable(problem));
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("papernest-extension"));
    // Its save panel belongs to the product: the desktop shows the application's name and icon.
    QApplication::setDesktopFileName(Papernest::appBundleIdentifier);
    // The panel is the only window; closing it must not end the process.
    QApplication::setQuitOnLastWindowClosed(false);
    Bundle::setIdentifier(Papernest::extensionBundleIdentifier);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Papernest's file-manager extension (started by D-Bus activation)."));
    parser.addHelpOption();
    const QCommandLineOption idleOption(QStringLiteral("idle-timeout"),
        QStringLiteral("Quit after <seconds> without requests (default 300; 0 never quits)."),
        QStringLiteral("seconds"));
    parser.addOption(idleOption);
    parser.process(app);
    std::chrono::milliseconds idleTimeout = ExtensionService::defaultIdleTimeout;
    if (parser.isSet(idleOption)) {
        bool ok = false;
        // toInt clears ok for text that is not an int, so "abc" and "-5" both end with status 2,
        // while "90" becomes 90000 ms.
        const int seconds = parser.value(idleOption).toInt(&ok);
        if (!ok || seconds < 0) {
            qCritical("--idle-timeout takes a number of seconds");
            return 2;
        }
        idleTimeout = std::chrono::seconds(seconds);
    }

    Translations::install(Platform::languages().preferredLanguages());
    // Declared before the service that is given a reference to it, so it is destroyed after the
    // service.
    FinderSync finderSync;
    ExtensionService service(finderSync);
    if (!service.registerOn(QDBusConnection::sessionBus()))
        return 1;
    service.setIdleTimeout(idleTimeout);
    QObject::connect(&service, &ExtensionService::idle, &app, &QCoreApplication::quit);
    QObject::connect(&service, &ExtensionService::busLost, &app, &QCoreApplication::quit);
    return app.exec();
}
