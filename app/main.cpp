#include "AppDelegate.h"
#include "SingleInstance.h"

#include "Constants.h"
#include "Events.h"

#include "Platform.h"
#include "bundle/Bundle.h"
#include "locale/Languages.h"

#include "desktop/DesktopSession.h"

#include <QApplication>
#include <QProcessEnvironment>
#include <QTimer>

#include <vector>

int main(int argc, char **argv)
{
    // On GNOME's Wayland session the popup can only hang under the icon through Xwayland.
    std::vector<char *> arguments(argv, argv + argc);
    const QByteArray platform =
        DesktopSession::trayApplicationPlatform(QProcessEnvironment::systemEnvironment().toStringList()).toUtf8();
    QByteArray platformOption("-platform");
    QByteArray platformValue(platform);
    if (!platform.isEmpty()) {
        arguments.insert(arguments.begin() + 1, {platformOption.data(), platformValue.data()});
        argc += 2;
    }
    arguments.push_back(nullptr);
    QApplication app(argc, arguments.data());
    QApplication::setApplicationName(QStringLiteral("Papernest"));
    QApplication::setDesktopFileName(Papernest::appBundleIdentifier);
    Bundle::setIdentifier(Papernest::appBundleIdentifier);

    // One copy per session: a second launch asks the running one to toggle its popup.
    SingleInstance instance;
    if (!instance.claim())
        return instance.toggleRunningInstance() ? 0 : 1;

    Translations::install(Platform::languages().preferredLanguages());
    AppDelegate delegate;
    QApplication::setQuitOnLastWindowClosed(delegate.applicationShouldTerminateAfterLastWindowClosed());
    delegate.awakeFromNib();
    QObject::connect(&instance, &SingleInstance::toggleRequested, &delegate, [&delegate] { delegate.togglePopover(); });
    QObject::connect(&instance, &SingleInstance::tableChanged, &delegate,
                     [] { postEvent(Papernest::eventUpdateTableFromPreferences); });
    QTimer::singleShot(0, &delegate, [&delegate] { delegate.applicationDidFinishLaunching(); });
    Platform::releaseStartupMemoryWhenIdle();
    return app.exec();
}
