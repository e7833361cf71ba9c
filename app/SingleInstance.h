#pragma once

#include <QObject>

// The application is single-instance on the session bus: it owns "com.tamberlin.papernest"
// (which is also how the login helper and the other programs know it runs) and serves
// /com/tamberlin/papernest, interface com.tamberlin.papernest.Application: TogglePopover, and
// TableChanged (the command line changed the templates table: refresh as after a change made here).
// A second launch calls that method and exits: with no tray host at all, launching the program
// again is how the user opens the popup.
class SingleInstance : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.tamberlin.papernest.Application")
public:
    using QObject::QObject;

    // Takes the bus name; false when another copy owns it. Without a session bus: true (run
    // alone, as there is nobody to ask).
    bool claim();
    // Asks the copy that owns the name to toggle its popup.
    bool toggleRunningInstance();

public Q_SLOTS:
    Q_SCRIPTABLE void TogglePopover();
    // Another program of ours (papernest-cli) changed the templates table.
    Q_SCRIPTABLE void TableChanged();

Q_SIGNALS:
    void toggleRequested();
    void tableChanged();
};
