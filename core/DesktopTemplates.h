#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The desktop's own Templates folders, which the file managers' "New Document" / "Create
// Document" menus read: the XDG templates folder (XDG_TEMPLATES_DIR of user-dirs.dirs; Nautilus,
// Nemo, Thunar, Caja) and KDE's (~/.local/share/templates: one .desktop entry per template, the
// file itself under its ".source" folder).
//
// Publishing copies the offered templates there and records every file it made in a manifest
// kept beside TemplatesFolder (a reset of TemplatesFolder does not forget it). Only files in the
// manifest are ever replaced or removed, and only while they still hold what we wrote: a file
// the user put there, or changed since, is never touched. A name already used there by the user
// is left to the user's file.
//
// A template in a category goes into a subfolder of that name in the XDG folder (a submenu of the
// file managers' menus); the subfolder goes again once empty, when it was made here.
//
// Not published: folder templates (a folder in the XDG folder is a submenu, not a document) and
// names with variables (the file managers would create the name as it is written).
namespace DesktopTemplates {

struct Folders {
    QString xdg; // empty when the desktop has no templates folder (unset, or set to HOME)
    QString kde;
};
// Where the folders are now: user-dirs.dirs in XDG_CONFIG_HOME, else the environment's
// XDG_TEMPLATES_DIR, else ~/Templates when it exists; KDE's under XDG_DATA_HOME.
Folders folders();

struct Entry {
    QString templateName;
    QString path; // the file made: the copy, or KDE's .desktop entry
    QString copyPath; // KDE's copy under ".source"; empty for the XDG folder
};
// What the manifest says we published.
QList<Entry> published();

struct Outcome {
    bool ok = true;
    QStringList published; // paths made or brought up to date
    QStringList removed; // paths of ours taken away
    QStringList kept; // paths we would have replaced or removed but the user has changed
    QStringList skipped; // "name: why" for templates not published
    QString error;
};

// Brings both folders in step with the offered templates (the first publish creates them).
Outcome publish();
// Removes every file of ours that still holds what we wrote.
Outcome unpublish();
// publish() when the "publishDesktopTemplates" switch is on, else nothing. Call after every
// change of the table or of a template's file.
Outcome sync();

// Template files found in the two folders that are not ours: the user's own, to take in.
QStringList importCandidates();

} // namespace DesktopTemplates
