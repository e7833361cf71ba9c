#include "Bundle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>

#ifndef PN_INSTALL_RESOURCE_DIR
#define PN_INSTALL_RESOURCE_DIR "/usr/share/papernest"
#endif
#ifndef PN_RESOURCE_SUBDIR
#define PN_RESOURCE_SUBDIR "share/papernest"
#endif

namespace {

QMutex &bundleMutex()
{
    static QMutex mutex;
    return mutex;
}
QString &identifierStorage()
{
    static QString identifier;
    return identifier;
}
QString &overridePath()
{
    static QString path;
    return path;
}

QString executableDir()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
}

} // namespace

void Bundle::setIdentifier(const QString &identifier)
{
    QMutexLocker lock(&bundleMutex());
    identifierStorage() = identifier;
}

QString Bundle::identifier()
{
    QMutexLocker lock(&bundleMutex());
    return identifierStorage();
}

QString Bundle::resourcePath()
{
    {
        QMutexLocker lock(&bundleMutex());
        if (!overridePath().isEmpty())
            return overridePath();
    }
    // bin/<program> -> share/papernest, the same relation in the build tree and in an install.
    const QString beside = QDir::cleanPath(executableDir() + QStringLiteral("/../") + QStringLiteral(PN_RESOURCE_SUBDIR));
    if (QFileInfo(beside).isDir())
        return beside;
    return QStringLiteral(PN_INSTALL_RESOURCE_DIR);
}

QString Bundle::pathForResource(const QString &name, const QString &type)
{
    const QString file = type.isEmpty() ? name : name + QLatin1Char('.') + type;
    const QString path = resourcePath() + QLatin1Char('/') + file;
    return QFileInfo::exists(path) ? path : QString();
}

void Bundle::setResourcePath(const QString &path)
{
    QMutexLocker lock(&bundleMutex());
    overridePath() = path;
}
