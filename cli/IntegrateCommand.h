#pragma once

#include <QString>
#include <QStringList>

// papernest-cli integrate: the per-user menu entries that let Dolphin, Nemo and Thunar reach
// the file-manager extension through papernest-fm-action.
//
//   integrate install [dolphin|nemo|thunar...]   write or refresh the entries (default: all three);
//                                                prints each file written
//   integrate remove [dolphin|nemo|thunar...]    take ours away, nothing of the user's; prints each
//                                                file changed or removed
//   integrate status                             one line per file manager, tab-separated:
//                                                name, "found"/"not found" (on PATH),
//                                                "installed"/"not installed"/"outdated", files
//
// The Nautilus module is a system file that comes with the package: status reports it, install
// and remove refuse to touch it. `args` are the words after "integrate". Answers 0 done, 1 failed
// (one "papernest-cli: " line on stderr per failure), 2 usage error.
int integrateCommand(const QStringList &args);

namespace Integrations {

enum class FileManager { Nautilus, Dolphin, Nemo, Thunar };
enum class State { NotInstalled, Installed, Outdated };

// The program the entries run: papernest-fm-action beside the running program.
QString defaultActionProgram();

// The files that hold our entries for a file manager (absolute paths):
//   Dolphin  $XDG_DATA_HOME/kio/servicemenus/papernest.desktop (folder background) and
//            papernest-add-as-template.desktop (files only), both executable as KIO demands
//   Nemo     $XDG_DATA_HOME/nemo/actions/papernest.nemo_action and papernest-add-as-template.nemo_action
//   Thunar   $XDG_CONFIG_HOME/Thunar/uca.xml, shared with the user's own custom actions
//   Nautilus the module in Nautilus's extension folder (empty when the build did not know it)
QStringList files(FileManager fileManager);

// Writes the entries so that they run `program` (an absolute path to an executable), replacing
// ours where they exist. In uca.xml every other action stays as it was; when the user has no
// uca.xml yet, Thunar's system one is taken over first (as Thunar does on its first save), so
// the stock actions do not vanish. Every file is replaced atomically. False with *error set
// when nothing could be written (uca.xml that does not parse is left alone).
bool install(FileManager fileManager, const QString &program, QString *error);
bool remove(FileManager fileManager, QString *error);

// Installed: every entry is there and runs `program` as install would write it today.
State state(FileManager fileManager, const QString &program);

// The status lines described above, for `program`.
QString statusReport(const QString &program);

} // namespace Integrations
