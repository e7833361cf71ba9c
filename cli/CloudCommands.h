#pragma once

#include <QStringList>

// papernest-cli's cloud commands, through the same engine as the Preferences pane:
//
//   backup [--cloud-folder DIR]    back the templates up; prints the backup's path
//   restore [--cloud-folder DIR]   restore them; prints the restored file names
//
// --cloud-folder stores DIR as the cloud folder (the one the Preferences window uses too)
// before running. `args` are the words after the command. Answers 0 done, 1 failed or no cloud
// folder (one "papernest-cli: " line on stderr says why), 2 usage error.
namespace Cli {

int backupCommand(const QStringList &args);
int restoreCommand(const QStringList &args);

} // namespace Cli
