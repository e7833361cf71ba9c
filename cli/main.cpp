#include "Cli.h"

#include <QCoreApplication>
#include <QLoggingCategory>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("papernest-cli"));
    // The debug trace would mix with the one-line messages scripts read; QT_LOGGING_RULES
    // (e.g. "papernest.debug=true") turns it back on.
    QLoggingCategory::setFilterRules(QStringLiteral("papernest.debug=false"));
    return Cli::run(QCoreApplication::arguments().mid(1));
}
