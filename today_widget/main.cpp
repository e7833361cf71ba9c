#include "TodayViewController.h"
#include "WidgetHost.h"

#include "Constants.h"

#include "Platform.h"
#include "bundle/Bundle.h"
#include "locale/Languages.h"

#include <QApplication>

#include <cstdio>


int main(int argc, char **argv)
{
    if (const QString problem = Platform::userFoldersProblem(); !problem.isEmpty()) {
        std::fprintf(stderr, "%s: %s\n", "papernest-today", qPrintable(problem));
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Papernest Templates"));
    QApplication::setDesktopFileName(Papernest::todayBundleIdentifier);
    QApplication::setQuitOnLastWindowClosed(false);
    Bundle::setIdentifier(Papernest::todayBundleIdentifier);

    // One widget per session: a second launch brings the first one forward.
    WidgetHostService service;
    switch (service.claim()) {
    case WidgetHostService::Claim::Owned:
    case WidgetHostService::Claim::NoBus:
        break;
    case WidgetHostService::Claim::Taken:
        return WidgetHostService::raiseRunningInstance() ? 0 : 1;
    case WidgetHostService::Claim::Failed:
        std::fprintf(stderr, "papernest-today: the session bus refused %s\n",
                     qPrintable(Papernest::todayBundleIdentifier));
        return 1;
    }

    Translations::install(Platform::languages().preferredLanguages());
    TodayViewController controller;
    WidgetHost host(&controller);
    QObject::connect(&service, &WidgetHostService::raiseRequested, &host, &WidgetHost::present);
    QObject::connect(&host, &WidgetHost::closed, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    host.present();
    Platform::releaseStartupMemoryWhenIdle();
    return app.exec();
}
