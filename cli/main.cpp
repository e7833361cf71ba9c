#include "Cli.h"
#include "Platform.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <cstdio>

int main(int argc, char **argv)
{
    if (const QString problem = Platform::userFoldersProblem(); !problem.isEmpty()) {
        std::fprintf(stderr, "%s: %s\n", "papernest-cli", qPrintable(problem));
        return 1;
    }
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("papernest-cli"));
    // The debug trace would mix with the one-line messages scripts read; QT_LOGGING_RULES
    // (e.g. "papernest.debug=true") turns it back on.
    QLoggingCategory::setFilterRules(QStringLiteral("papernest.debug=false"));
    return Cli::run(QCoreApplication::arguments().mid(1));
}
