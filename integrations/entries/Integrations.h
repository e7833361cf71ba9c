#pragma once

#include <QString>
#include <QStringList>

// The menu entries that let Dolphin, Nemo and Thunar reach the file-manager extension through
// papernest-fm-action: where they live, what they hold, writing and removing them, and what is
// installed. papernest-cli integrate (the user's entries) and the package build's
// pn-system-entries (the system-wide ones) both write them through here.
namespace Integrations {

enum class FileManager { Nautilus, Dolphin, Nemo, Thunar };
enum class State {
    NotInstalled,
    Installed, // the user's entries, current
    Outdated, // the user's entries, but not as install writes them today (or doubling the package's)
    SystemWide, // the package's entries serve, and no user entry changes what they offer
};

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

// The package's copies of the Dolphin or Nemo entries: for each of our file names, the first
// file of that name in the system data folders ($XDG_DATA_DIRS); empty unless all are there.
QStringList systemFiles(FileManager fileManager);

// Writes the Dolphin or Nemo entries for a system-wide install into `dataFolder` (a share/
// folder: kio/servicemenus/..., nemo/actions/...), exactly as install writes the user's, mode
// 0644 (KIO trusts its system folders without the executable bit). `program` is where
// papernest-fm-action will be installed; it need not exist yet. False with *error set otherwise.
bool writeSystemEntries(FileManager fileManager, const QString &dataFolder, const QString &program, QString *error);

// Installed: every entry is there and runs `program` as install would write it today;
// SystemWide: no entry of the user's, the package's serve.
State state(FileManager fileManager, const QString &program);

// The status lines described above, for `program`.
QString statusReport(const QString &program);

} // namespace Integrations
