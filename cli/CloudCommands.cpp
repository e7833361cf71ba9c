#include "CloudCommands.h"

#include "CloudFolder.h"
#include "CloudManager.h"

#include <QFileInfo>
#include <QTextStream>

#include <optional>

namespace Cli {
namespace {

enum Status { Done = 0, Failed = 1, Usage = 2 };

int fail(const QString &message)
{
    QTextStream(stderr) << "papernest-cli: " << message << Qt::endl;
    return Failed;
}

int usage(const QString &command)
{
    QTextStream(stderr) << "papernest-cli: usage: papernest-cli " << command << " [--cloud-folder DIR]" << Qt::endl;
    return Usage;
}

// Takes --cloud-folder DIR (stored at once) and answers Done, or the status to stop with.
int takeCloudFolder(const QString &command, const QStringList &args)
{
    if (args.isEmpty())
        return Done;
    if (args.size() != 2 || args.constFirst() != QLatin1String("--cloud-folder") || args.at(1).isEmpty())
        return usage(command);
    const QString &folder = args.at(1);
    if (!QFileInfo(folder).isDir())
        return fail(QStringLiteral("%1 is not a folder").arg(folder));
    if (!CloudFolder::setChosenFolder(folder))
        return fail(QStringLiteral("cannot save the cloud folder in the settings"));
    return Done;
}

int unavailable()
{
    const QString chosen = CloudFolder::chosenFolder();
    if (chosen.isEmpty())
        return fail(QStringLiteral("no cloud folder chosen: use --cloud-folder DIR"));
    return fail(QStringLiteral("the cloud folder %1 is missing or not writable").arg(chosen));
}

} // namespace

int backupCommand(const QStringList &args)
{
    if (const int status = takeCloudFolder(QStringLiteral("backup"), args); status != Done)
        return status;
    if (!CloudManager::isCloudAvailable())
        return unavailable();
    QString problem;
    QStringList leftOut;
    const bool done = CloudManager::backup(&problem, &leftOut);
    // What the backup could not take is said in either case: it is not in the cloud.
    QTextStream errors(stderr);
    for (const QString &line : std::as_const(leftOut))
        errors << "papernest-cli: left out of the backup: " << line << Qt::endl;
    if (!done)
        return fail(QStringLiteral("the backup failed (%1); the previous one, if any, is kept").arg(problem));
    QTextStream(stdout) << CloudManager::cloudArchivePath(CloudManager::cloudContainer()) << Qt::endl;
    return Done;
}

int restoreCommand(const QStringList &args)
{
    if (const int status = takeCloudFolder(QStringLiteral("restore"), args); status != Done)
        return status;
    if (!CloudManager::isCloudAvailable())
        return unavailable();
    QString problem;
    QStringList names;
    if (!CloudManager::restore(&problem, &names))
        return fail(problem);
    QTextStream out(stdout);
    for (const QString &name : std::as_const(names))
        out << name << "\n";
    return Done;
}

} // namespace Cli
