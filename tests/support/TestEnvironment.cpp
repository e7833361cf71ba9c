#include "TestEnvironment.h"

#include "Constants.h"
#include "FileCopy.h"
#include "FileManager.h"
#include "Platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace TestEnvironment {

bool isSealed()
{
    const QByteArray root = qgetenv("PAPERNEST_TEST_ROOT");
    return !root.isEmpty() && QDir::homePath().startsWith(QString::fromLocal8Bit(root));
}

QString templatesFolder()
{
    return FileManager::appDirectory();
}

QString sharedDefaultsFile()
{
    return Platform::suiteDefaultsPath(Papernest::groupIdentifier);
}

void resetUserState()
{
    const QString folder = FileManager::appDirectory();
    if (!folder.isEmpty())
        FileCopy::removeItem(folder);
    FileCopy::removeItem(sharedDefaultsFile());
}

QString writeFile(const QString &path, const QByteArray &contents)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    file.write(contents);
    return path;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

bool makeSocket(const QString &path)
{
    const QByteArray encoded = QFile::encodeName(path);
    sockaddr_un address{};
    if (encoded.size() >= qsizetype(sizeof(address.sun_path)))
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0;
    ::close(fd);
    return bound;
}

QString peerProgram()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/pn-testpeer");
}

QString runPeer(const QStringList &arguments, int *exitCode, int timeoutMs)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(peerProgram(), arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        if (exitCode)
            *exitCode = -1;
        return {};
    }
    if (exitCode)
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace TestEnvironment
