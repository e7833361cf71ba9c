#pragma once

#include "Integrations.h"

#include <QStringList>

// papernest-cli integrate: the per-user menu entries that let Dolphin, Nemo and Thunar reach
// the file-manager extension through papernest-fm-action.
//
//   integrate install [dolphin|nemo|thunar...]   write or refresh the entries (default: all three);
//                                                prints each file written, and the package's
//                                                entries that serve instead ("(system-wide...)")
//   integrate remove [dolphin|nemo|thunar...]    take ours away, nothing of the user's; prints each
//                                                file changed or removed
//   --restart-thunar (with install or remove)    then quit the running Thunar (`thunar -q`), which
//                                                reads uca.xml only when it starts; without it a
//                                                changed uca.xml only earns a line saying so
//   integrate status                             one line per file manager, tab-separated:
//                                                name, "found"/"not found" (on PATH),
//                                                "installed"/"not installed"/"outdated"/
//                                                "installed system-wide", files
//
// The package also installs Dolphin's and Nemo's entries system-wide, under the same file names.
// Nemo shows every file it finds: while the package's entries are there, install writes no user
// entries for Nemo and removes ours (else every item would show twice), and status counts ours
// beside the package's as "outdated". KIO reads only the first file of each name (the user's
// folder first), so a user's Dolphin entry replaces the package's: install writes one only when
// the package's would run another program than `program`, and otherwise removes ours, so that
// nothing of ours outlives the package.
//
// The Nautilus module is a system file that comes with the package: status reports it, install
// and remove refuse to touch it. `args` are the words after "integrate". Answers 0 done, 1 failed
// (one "papernest-cli: " line on stderr per failure), 2 usage error.
int integrateCommand(const QStringList &args);

// The folder of the user's programs, where the entries find papernest-fm-action, for a program
// that does not live there itself (the full papernest-cli in libexec). Empty: beside this program.
void setIntegrateProgramFolder(const QString &folder);
