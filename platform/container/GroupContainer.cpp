#include "GroupContainer.h"

#include "Platform.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>

QString GroupContainer::containerPathForGroup(const QString &groupIdentifier)
{
    if (groupIdentifier.isEmpty() || groupIdentifier == QLatin1String(".") || groupIdentifier == QLatin1String("..")
        || groupIdentifier.contains(QLatin1Char('/')))
        return {};
    // Without a home the location would be under "/": no container then.
    if (!Platform::userFoldersProblem().isEmpty())
        return {};
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        return {};
    const QString path = QDir(base).absoluteFilePath(groupIdentifier);
    QFileInfo info(path);
    if (info.isDir())
        return path;
    if (!QDir().mkpath(base))
        return {};
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && !QFileInfo(path).isDir())
        return {};
    return path;
}
