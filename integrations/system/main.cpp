// pn-system-entries: writes the Dolphin and Nemo entries that the package installs system-wide,
// with the code that writes the per-user ones (papernest-cli integrate), when installing.
//
//   pn-system-entries DATA_FOLDER PROGRAM
//
// DATA_FOLDER receives kio/servicemenus/*.desktop and nemo/actions/*.nemo_action; PROGRAM is the
// absolute path papernest-fm-action is installed at. Exit 0 when every file was written.
#include "Integrations.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    QTextStream err(stderr);
    if (arguments.size() != 2) {
        err << "usage: pn-system-entries DATA_FOLDER PROGRAM\n";
        return 2;
    }
    for (const auto fileManager : { Integrations::FileManager::Dolphin, Integrations::FileManager::Nemo }) {
        QString error;
        if (!Integrations::writeSystemEntries(fileManager, arguments.at(0), arguments.at(1), &error)) {
            err << "pn-system-entries: " << error << "\n";
            return 1;
        }
    }
    return 0;
}
