#include "DragStaging.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>
#include <QUuid>

namespace DragStaging {

QString rootFolder()
{
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty())
        return {};
    return cache + QStringLiteral("/papernest/drag");
}

QString createFolder()
{
    const QString root = rootFolder();
    if (root.isEmpty() || !QDir().mkpath(root))
        return {};
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString path = root + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::Id128);
        // mkdir (not mkpath) fails on an existing name, so the folder is ours alone.
        if (!QDir(root).mkdir(QFileInfo(path).fileName()))
            continue;
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }
    return {};
}

int removeStale(const QDateTime &cutoff)
{
    const QString root = rootFolder();
    if (root.isEmpty())
        return 0;
    int removed = 0;
    QDirIterator it(root, QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks | QDir::Hidden);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        if (info.isSymLink() || !info.isDir() || info.lastModified() >= cutoff)
            continue;
        if (QDir(info.filePath()).removeRecursively())
            ++removed;
    }
    return removed;
}

QByteArray uriList(const QStringList &paths)
{
    QByteArray list;
    for (const QString &path : paths) {
        if (path.isEmpty())
            continue;
        list += QUrl::fromLocalFile(path).toEncoded(QUrl::FullyEncoded);
        list += "\r\n";
    }
    return list;
}

} // namespace DragStaging
