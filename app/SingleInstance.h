#pragma once

#include "TemplateHandOver.h"

#include <QDBusContext>
#include <QObject>
#include <QStringList>

#include <functional>

// The application is single-instance on the session bus: it owns "com.tamberlin.papernest"
// (which is also how the login helper and the other programs know it runs) and serves
// /com/tamberlin/papernest, interface com.tamberlin.papernest.Application
// (com.tamberlin.papernest.Application.xml): TogglePopover; TableChanged (the command line
// changed the templates table: refresh as after a change made here); AddTemplates (files to
// take in as templates, answered with what was taken in once it is in the table; callers of
// another user are refused). A second launch calls TogglePopover and exits: with no tray host at
// all, launching the program again is how the user opens the popup.
class SingleInstance : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.tamberlin.papernest.Application")
public:
    using Intake = std::function<TemplateHandOver::Answer(const QStringList &paths)>;

    explicit SingleInstance(QObject *parent = nullptr);

    // Takes the bus name; false when another copy owns it. Without a session bus: true (run
    // alone, as there is nobody to ask).
    bool claim();
    // Asks the copy that owns the name to toggle its popup.
    bool toggleRunningInstance();

    // Who takes AddTemplates' files in (the delegate). Without one, AddTemplates answers an error.
    void setIntake(Intake intake) { m_intake = std::move(intake); }

public Q_SLOTS:
    Q_SCRIPTABLE void TogglePopover();
    // Another program of ours (papernest-cli) changed the templates table.
    Q_SCRIPTABLE void TableChanged();
    // Takes the files at `paths` (absolute) in as templates, in order, and answers the paths
    // taken in; `refused` gets the others with the reason. (QtDBus finds the out-argument's
    // type by its spelled name: the list, not the alias.)
    Q_SCRIPTABLE QStringList AddTemplates(const QStringList &paths, QList<TemplateHandOver::Refusal> &refused);

Q_SIGNALS:
    void toggleRequested();
    void tableChanged();

private:
    Intake m_intake;
};
