#include "FileCopy.h"
#include "RegularCopy.h"
#include "UniqueFd.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <memory>
#include <string_view>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

using namespace Posix::RegularCopy;

void setError(QString *error, const QString &what, int code)
{
    if (error)
        *error = what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(code));
}

QByteArray encode(const QString &path)
{
    return QFile::encodeName(path);
}

QString folderOf(const QString &path)
{
    return QFileInfo(path).absolutePath();
}

// A unique temporary file in `folder`, locked; answers its fd and stores its path.
int makeTemporaryFile(const QString &folder, QByteArray *path)
{
    std::string temporary;
    const int fd = Posix::RegularCopy::makeTemporaryFile(encode(folder).toStdString(), &temporary);
    if (fd >= 0)
        *path = QByteArray::fromStdString(temporary);
    return fd;
}

// A unique temporary folder in `folder`; stores its path and a descriptor holding its lock.
bool makeTemporaryFolder(const QString &folder, QByteArray *path, UniqueFd *lock)
{
    // mkdtemp wants the X's last; the suffix needs a loop of our own.
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray candidate = encode(folder) + '/' + temporaryPrefix;
        static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        for (int i = 0; i < 6; ++i)
            candidate += alphabet[QRandomGenerator::global()->bounded(static_cast<int>(sizeof(alphabet) - 1))];
        candidate += temporarySuffix;
        if (::mkdir(candidate.constData(), 0700) != 0) {
            if (errno != EEXIST)
                return false;
            continue;
        }
        UniqueFd fd(::open(candidate.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (fd.valid() && claimTemporary(fd.get(), candidate.constData())) {
            *path = candidate;
            lock->reset(fd.release());
            return true;
        }
        const int code = errno;
        if (code != EAGAIN) {
            ::rmdir(candidate.constData());
            errno = code;
            return false;
        }
    }
    errno = EEXIST;
    return false;
}

bool removeTree(const QByteArray &path)
{
    return Posix::RegularCopy::removeTree(path.toStdString());
}

int openRegular(const QByteArray &path, struct stat *st, bool followLinks = false)
{
    return Posix::RegularCopy::openRegular(path.constData(), followLinks, st);
}

// The whole file when a transform wants to rewrite it; nothing when it keeps the bytes.
std::optional<QByteArray> transformedContent(int sourceFd, const struct stat &sourceStat,
                                             const FileCopy::Transform *transform, const QString &parentName)
{
    if (!transform || !transform->content || sourceStat.st_size > FileCopy::maxTransformedSize)
        return std::nullopt;
    QByteArray bytes(static_cast<qsizetype>(sourceStat.st_size), '\0');
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pread(sourceFd, bytes.data() + done, size_t(bytes.size() - done), done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::nullopt;
        done += n;
    }
    return transform->content(bytes, parentName);
}

bool copyFileInto(int sourceFd, const struct stat &sourceStat, int targetFd, bool durable,
                  const FileCopy::Transform *transform = nullptr, const QString &parentName = QString())
{
    if (const auto changed = transformedContent(sourceFd, sourceStat, transform, parentName)) {
        if (!writeAll(targetFd, changed->constData(), size_t(changed->size()), 0))
            return false;
    } else if (!copyContents(sourceFd, targetFd, sourceStat)) {
        return false;
    }
    if (::fchmod(targetFd, copyMode(sourceStat.st_mode)) != 0)
        return false;
    if (durable && ::fsync(targetFd) != 0)
        return false;
    return true;
}

// `targetName` is the final name of the folder `target` becomes (for the transform).
bool copyTree(const QByteArray &source, const QByteArray &target, const FileCopy::Transform *transform,
              const QString &targetName, QString *error)
{
    DIR *dir = ::opendir(source.constData());
    if (!dir)
        return false;
    bool ok = true;
    while (ok) {
        errno = 0;
        dirent *entry = ::readdir(dir);
        if (!entry) {
            ok = errno == 0;
            break;
        }
        const char *name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        const QByteArray from = source + '/' + name;
        QByteArray to = target + '/' + name;
        QString finalName = QFile::decodeName(name);
        if (transform && transform->entryName) {
            const auto renamed = transform->entryName(finalName, targetName, error);
            if (!renamed) {
                errno = EINVAL;
                ok = false;
                break;
            }
            finalName = *renamed;
            to = target + '/' + QFile::encodeName(finalName);
        }
        struct stat st;
        if (::lstat(from.constData(), &st) != 0) {
            ok = false;
            break;
        }
        if (S_ISDIR(st.st_mode)) {
            ok = ::mkdir(to.constData(), (st.st_mode & 0777) | 0700) == 0
                && copyTree(from, to, transform, finalName, error);
        } else if (S_ISLNK(st.st_mode)) {
            QByteArray link(static_cast<qsizetype>(st.st_size > 0 ? st.st_size + 1 : 4096), '\0');
            const ssize_t n = ::readlink(from.constData(), link.data(), static_cast<size_t>(link.size()));
            ok = n >= 0 && ::symlink(link.left(n).constData(), to.constData()) == 0;
        } else if (S_ISREG(st.st_mode)) {
            struct stat opened;
            UniqueFd in(openRegular(from, &opened));
            UniqueFd out(::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
            ok = in.get() >= 0 && out.get() >= 0 && copyFileInto(in.get(), opened, out.get(), false, transform, targetName);
        }
        // Sockets, devices and pipes are not document content: left out.
    }
    ::closedir(dir);
    return ok;
}

} // namespace

namespace FileCopy {

bool isTemporaryName(const QString &fileName)
{
    return fileName.startsWith(QLatin1String(temporaryPrefix)) && fileName.endsWith(QLatin1String(temporarySuffix));
}

int createTemporaryFile(const QString &folder, QString *path)
{
    QByteArray temporary;
    const int fd = makeTemporaryFile(folder, &temporary);
    if (fd >= 0 && path)
        *path = QFile::decodeName(temporary);
    return fd;
}

int removeAbandonedTemporaries(const QString &folder)
{
    const QByteArray encodedFolder = encode(folder);
    DIR *dir = ::opendir(encodedFolder.constData());
    if (!dir)
        return 0;
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    int removed = 0;
    while (dirent *entry = ::readdir(dir)) {
        // Prefix and suffix are ASCII: the raw bytes tell without decoding every name of a
        // folder of thousands.
        const std::string_view raw(entry->d_name);
        if (!raw.starts_with(temporaryPrefix) || !raw.ends_with(temporarySuffix))
            continue;
        const QByteArray name(entry->d_name);
        if (!isTemporaryName(QFile::decodeName(name)))
            continue;
        UniqueFd fd(::openat(::dirfd(dir), name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat st;
        if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)))
            continue;
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
            continue; // a live writer's
        if (now.tv_sec - st.st_mtim.tv_sec < abandonedAfterSeconds)
            continue;
        struct stat named;
        if (::fstatat(::dirfd(dir), name.constData(), &named, AT_SYMLINK_NOFOLLOW) != 0 || named.st_ino != st.st_ino
            || named.st_dev != st.st_dev)
            continue;
        if (removeTree(encodedFolder + '/' + name))
            ++removed;
    }
    ::closedir(dir);
    return removed;
}

bool removeItem(const QString &path, QString *error)
{
    if (removeTree(encode(path)))
        return true;
    setError(error, QStringLiteral("cannot remove ") + path, errno);
    return false;
}

bool copyItem(const QString &source, const QString &destination, Mode mode, QString *error, const Transform *transform)
{
    if (source.isEmpty() || destination.isEmpty()) {
        setError(error, QStringLiteral("empty path"), EINVAL);
        return false;
    }
    const QByteArray from = encode(source);
    const QByteArray to = encode(destination);
    struct stat st;
    UniqueFd in(openRegular(from, &st, true));
    if (in.get() < 0) {
        setError(error, (errno == EINVAL ? QStringLiteral("not a file: ") : QStringLiteral("cannot open ")) + source, errno);
        return false;
    }
    struct stat existing;
    const bool destinationExists = ::lstat(to.constData(), &existing) == 0;
    if (destinationExists && mode == Mode::NoReplace) {
        setError(error, destination, EEXIST);
        return false;
    }
    const QString folder = folderOf(destination);
    QByteArray temporary;

    // Held until the temporary has been renamed or removed (see removeAbandonedTemporaries).
    UniqueFd lock;
    if (S_ISDIR(st.st_mode)) {
        in.reset();
        if (!makeTemporaryFolder(folder, &temporary, &lock)) {
            setError(error, QStringLiteral("cannot write in ") + folder, errno);
            return false;
        }
        QString why;
        if (!copyTree(from, temporary, transform, QFileInfo(destination).fileName(), &why)
            || ::chmod(temporary.constData(), (st.st_mode & 0777) & ~currentUmask()) != 0) {
            const int code = errno;
            removeTree(temporary);
            if (!why.isEmpty() && error)
                *error = why;
            else
                setError(error, QStringLiteral("cannot copy ") + source, code);
            return false;
        }
    } else if (S_ISREG(st.st_mode)) {
        // Replacing a file the user already has: make the new bytes durable before the rename,
        // so a power cut cannot leave an empty file where the old one was.
        const bool durable = destinationExists;
        const QString parentName = QFileInfo(QFileInfo(destination).absolutePath()).fileName();
        const auto changed = transformedContent(in.get(), st, transform, parentName);
        const auto fill = [&](int out) {
            return changed ? writeAll(out, changed->constData(), size_t(changed->size()), 0) : copyContents(in.get(), out, st);
        };
        Failure failure;
        if (copyRegular(in.get(), st, encode(folder).toStdString(), to.toStdString(), mode == Mode::NoReplace, durable,
                        destinationExists && S_ISDIR(existing.st_mode), fill, &failure))
            return true;
        switch (failure.step) {
        case Failure::Step::Temporary:
            setError(error, QStringLiteral("cannot write in ") + folder, failure.code);
            break;
        case Failure::Step::Contents:
            setError(error, QStringLiteral("cannot copy ") + source, failure.code);
            break;
        case Failure::Step::Rename:
        case Failure::Step::None:
            setError(error, QStringLiteral("cannot create ") + destination, failure.code);
            break;
        }
        return false;
    } else {
        setError(error, QStringLiteral("not a file: ") + source, EINVAL);
        return false;
    }

    int result = 0;
    if (mode == Mode::NoReplace) {
        result = renameNoReplace(temporary.constData(), to.constData());
    } else if (destinationExists && (S_ISDIR(existing.st_mode) || S_ISDIR(st.st_mode))) {
        // rename() cannot put a folder over a non-empty folder: swap the two, then remove the old.
        if (exchange(temporary.constData(), to.constData()) == 0)
            removeTree(temporary);
        else
            result = -1;
    } else {
        result = ::rename(temporary.constData(), to.constData());
    }
    if (result != 0) {
        const int code = errno;
        removeTree(temporary);
        setError(error, QStringLiteral("cannot create ") + destination, code);
        return false;
    }
    return true;
}

} // namespace FileCopy
