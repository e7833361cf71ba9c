#pragma once

#include <QString>

#include <memory>

class Appearance;
class Defaults;
class DistributedNotificationCenter;
class Languages;
class LocalNotificationCenter;
class Sound;
class Workspace;

// The one place that picks the implementation of each desktop service. Programs use the Linux
// backends created here on first use; tests install recording doubles before the first use
// (or at any time: the installed object replaces the previous one).
//
// Lifetimes: every service lives until replaced or until the process ends. Services that talk
// to the session bus are created on the thread that first asks, which is the main thread.
namespace Platform {

// The shared defaults domain of an application group, one object per suite and process:
// $XDG_CONFIG_HOME/<suite>/<suite>.plist.
Defaults &suiteDefaults(const QString &suiteName);
// The running program's own domain ($XDG_CONFIG_HOME/<bundle id>/<bundle id>.plist). It also
// answers "AppleInterfaceStyle" with "Dark" when the desktop prefers dark and the program has
// not stored a value of its own.
Defaults &standardDefaults();

LocalNotificationCenter &localCenter();
DistributedNotificationCenter &distributedCenter();
Workspace &workspace();
Sound &sound();
Appearance &appearance();
Languages &languages();

void setSuiteDefaults(const QString &suiteName, std::unique_ptr<Defaults> defaults);
void setStandardDefaults(std::unique_ptr<Defaults> defaults);
void setDistributedCenter(std::unique_ptr<DistributedNotificationCenter> center);
void setWorkspace(std::unique_ptr<Workspace> workspace);
void setSound(std::unique_ptr<Sound> sound);
void setAppearance(std::unique_ptr<Appearance> appearance);
void setLanguages(std::unique_ptr<Languages> languages);

// Where a suite's file lives on this machine.
QString suiteDefaultsPath(const QString &suiteName);

// Where an unreadable settings file is moved before a new one takes its name:
// "<path>.unreadable", or "<path>.unreadable-N" when earlier ones are there (all are kept).
QString unreadableAsidePath(const QString &path);

// Why this process has no home for its settings and templates (HOME unset or "/" and no
// XDG_CONFIG_HOME / XDG_DATA_HOME naming a folder), as one line for the user; empty when it
// has one. Every program refuses to start with this line rather than write under "/".
QString userFoldersProblem();

// For programs that stay running: once the event loop has drawn the first windows and gone
// idle, hands the heap that start-up freed back to the system (glibc keeps it otherwise).
void releaseStartupMemoryWhenIdle();

} // namespace Platform
