#pragma once

#include <QStringList>

// papernest-cli: the shared core's operations for terminals and scripts.
//
// Exit status: 0 done, 1 refused or failed (one line on stderr says why), 2 usage error.
// Like the file-manager extension, it seeds nothing: its loads create missing files only.
namespace Cli {

enum Status { Ok = 0, Failed = 1, Usage = 2 };

int run(const QStringList &arguments);

} // namespace Cli
