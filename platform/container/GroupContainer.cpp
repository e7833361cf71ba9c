#include "GroupContainer.h"

#include "Platform.h"
#include "PosixPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cstdlib>

#include <sys/stat.h>

QString GroupContainer::containerPathForGroup(const QString &groupIdentifier)
{
    if (groupIdentifier.isEmpty() || groupIdentifier == QLatin1String(".") || groupIdentifier == QLatin1String("..")
        || groupIdentifier.contains(QLatin1Char('/')))
        return {};
    // The rule without Qt (which papernest-cli's front shares) where it decides; the rest is
    // QStandardPaths'.
    QString base;
    QString path;
    if (const auto decided = Posix::groupContainerPath(std::getenv("HOME"), std::getenv("XDG_DATA_HOME"),
                                                       QFile::encodeName(groupIdentifier).toStdString())) {
        path = QFile::decodeName(QByteArray::fromStdString(*decided));
        base = QFile::decodeName(QByteArray::fromStdString(Posix::parentFolder(*decided)));
    } else {
        // Without a home the location would be under "/": no container then.
        if (!Platform::userFoldersProblem().isEmpty())
            return {};
        base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        if (base.isEmpty())
            return {};
        path = QDir(base).absoluteFilePath(groupIdentifier);
    }
    QFileInfo info(path);
    if (info.isDir())
        return path;
    if (!QDir().mkpath(base))
        return {};
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && !QFileInfo(path).isDir())
        return {};
    return path;
}
