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
    if (!CloudManager::backup())
        return fail(QStringLiteral("the backup failed; the previous one, if any, is kept"));
    QTextStream(stdout) << CloudManager::cloudArchivePath(CloudManager::cloudContainer()) << Qt::endl;
    return Done;
}

int restoreCommand(const QStringList &args)
{
    if (const int status = takeCloudFolder(QStringLiteral("restore"), args); status != Done)
        return status;
    if (!CloudManager::isCloudAvailable())
        return unavailable();
    const QString archive = CloudManager::cloudArchivePath(CloudManager::cloudContainer());
    QStringList names;
    switch (CloudManager::waitForCompleteArchive(archive)) {
    case CloudManager::ArchiveCheck::Missing:
        return fail(QStringLiteral("no backup in %1").arg(archive));
    case CloudManager::ArchiveCheck::Unreadable:
        return fail(QStringLiteral("the backup %1 is incomplete or damaged; nothing was changed").arg(archive));
    case CloudManager::ArchiveCheck::UnsafeEntry:
        return fail(QStringLiteral("the backup %1 holds entries that are not plain template files; nothing was changed")
                        .arg(archive));
    case CloudManager::ArchiveCheck::TooLarge:
        return fail(QStringLiteral("the backup %1 is larger than 2 GiB unpacked; nothing was changed").arg(archive));
    case CloudManager::ArchiveCheck::Ready:
        break;
    }
    CloudManager::checkArchive(archive, &names);
    if (!CloudManager::restore())
        return fail(QStringLiteral("the restore from %1 failed").arg(archive));
    QTextStream out(stdout);
    for (const QString &name : std::as_const(names))
        out << name << "\n";
    return Done;
}

} // namespace Cli
