#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

// The login helper's one job, run once its event loop has started: launch the menu-bar
// application unless it already runs, then quit. No user interface.
//
// "Runs" means that some process owns the well-known name "com.tamberlin.papernest" on the
// session bus (the application takes it at start; it also keeps it single-instance). Without a
// session bus the application counts as not running and is launched.
class AppDelegate : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Walks the session bus's names, launches the application (detached, no shell) when it is
    // not among them, ignoring a failed launch, and quits the event loop. The names found and
    // the computed path go to the debug log.
    void applicationDidFinishLaunching();

    // True when one of the names is exactly the application's identifier; a name that merely
    // begins with it ("com.tamberlin.papernesthelper", "com.tamberlin.papernest.extension")
    // does not count. The whole list is walked, also past a match.
    static bool isApplicationRunning(const QStringList &names);

    // The application's executable for a helper at `helperPath`: the path split into its
    // components, the last one (the helper itself) removed and "papernest" appended, so the
    // application is the program beside the helper (README.md). Empty for an empty path.
    static QString applicationPath(const QString &helperPath);
};
