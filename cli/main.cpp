#include "Cli.h"
#include "IntegrateCommand.h"
#include "Platform.h"
#include "PosixPaths.h"
#include "bundle/Bundle.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <cstdio>

namespace {

// This program lives in libexec and is run by the front (bin/papernest-cli). Its resources and
// the other programs are where the front is: found from this program's place the way the front
// finds them, so that both read the same built-in templates.
void findTheUsersPrograms()
{
#ifdef PN_FULL_TO_BIN
    const std::string here = QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString();
    const auto bin = Posix::resolveRelative(here, PN_FULL_TO_BIN);
    if (!bin)
        return;
    setIntegrateProgramFolder(QFile::decodeName(QByteArray::fromStdString(*bin)));
    const auto resources = Posix::resolveRelative(*bin, "../" PN_RESOURCE_SUBDIR);
    const QString folder = resources ? QFile::decodeName(QByteArray::fromStdString(*resources)) : QString();
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        Bundle::setResourcePath(folder);
#endif
}

} // namespace

int main(int argc, char **argv)
{
    if (const QString problem = Platform::userFoldersProblem(); !problem.isEmpty()) {
        std::fprintf(stderr, "%s: %s\n", "papernest-cli", qPrintable(problem));
        return 1;
    }
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("papernest-cli"));
    findTheUsersPrograms();
    // The debug trace would mix with the one-line messages scripts read; QT_LOGGING_RULES
    // (e.g. "papernest.debug=true") turns it back on.
    QLoggingCategory::setFilterRules(QStringLiteral("papernest.debug=false"));
    return Cli::run(QCoreApplication::arguments().mid(1));
}
