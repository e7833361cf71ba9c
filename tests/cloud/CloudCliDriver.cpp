// Runs the cloud commands the way papernest-cli does (its identity, its quiet trace), for the
// tests: pn-cloudcli backup|restore [ARGS...].
#include "CloudCommands.h"

#include "Constants.h"

#include "bundle/Bundle.h"

#include <QCoreApplication>
#include <QLoggingCategory>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("papernest.debug=false"));
    Bundle::setIdentifier(Papernest::cliBundleIdentifier);
    QStringList args = QCoreApplication::arguments().mid(1);
    const QString command = args.isEmpty() ? QString() : args.takeFirst();
    if (command == QLatin1String("backup"))
        return Cli::backupCommand(args);
    if (command == QLatin1String("restore"))
        return Cli::restoreCommand(args);
    return 2;
}
