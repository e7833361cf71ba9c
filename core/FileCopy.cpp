#include "FileCopy.h"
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

constexpr char temporaryPrefix[] = ".pn-";
constexpr char temporarySuffix[] = ".plist.partial";


void setError(QString *error, const QString &what, int code)
{
    if (error)
        *error = what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(code));
}

QByteArray encode(const QString &path)
{
    return QFile::encodeName(path);
}

mode_t currentUmask()
{
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

bool writeAll(int out, const char *data, size_t size, off_t offset)
{
    size_t written = 0;
    while (written < size) {
        const ssize_t w = ::pwrite(out, data + written, size - written, offset + off_t(written));
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        written += size_t(w);
    }
    return true;
}

// Copies the data of a file with holes, region by region (SEEK_DATA/SEEK_HOLE), so the copy
// keeps its holes: a 1 GB disk image with 4 KB of data stays 4 KB on disk. Answers false with
// errno EOPNOTSUPP when the file system cannot tell the regions.
bool copySparse(int in, int out, off_t size)
{
    static constexpr size_t bufferSize = 1 << 20;
    std::unique_ptr<char[]> buffer;
    off_t position = 0;
    while (position < size) {
        const off_t data = ::lseek(in, position, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO)
                break; // only a hole is left
            return false;
        }
        off_t hole = ::lseek(in, data, SEEK_HOLE);
        if (hole < 0)
            return false;
        hole = std::min(hole, size);
        for (off_t at = data; at < hole;) {
            loff_t from = at;
            loff_t to = at;
            const ssize_t n = ::copy_file_range(in, &from, out, &to, size_t(hole - at), 0);
            if (n > 0) {
                at += n;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n == 0)
                break; // the file shrank meanwhile
            if (!buffer)
                buffer.reset(new char[bufferSize]);
            const ssize_t r = ::pread(in, buffer.get(), std::min<size_t>(bufferSize, size_t(hole - at)), at);
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                return r == 0;
            if (!writeAll(out, buffer.get(), size_t(r), at))
                return false;
            at += r;
        }
        position = hole;
    }
    // The length, with a hole at the end when the file ends in one.
    return ::ftruncate(out, size) == 0;
}

// Copies every byte of `in` into `out` (both regular files): a clone where the file system
// shares extents, else the data regions of a file with holes, else copy_file_range (in-kernel,
// no user-space buffer), else read/write.
bool copyContents(int in, int out, const struct stat &st)
{
    const off_t size = st.st_size;
#ifdef FICLONE
    if (::ioctl(out, FICLONE, in) == 0)
        return true;
#endif
    // Fewer blocks than bytes: the file has holes.
    if (off_t(st.st_blocks) * 512 < size) {
        if (copySparse(in, out, size))
            return true;
        if (::ftruncate(out, 0) != 0)
            return false;
    }
    off_t copied = 0;
    while (copied < size) {
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, static_cast<size_t>(size - copied), 0);
        if (n > 0) {
            copied += n;
            continue;
        }
        if (n == 0)
            break; // the file shrank while we copied; finish with read() below
        if (errno == EINTR)
            continue;
        if (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL || errno == EBADF
            || errno == EPERM)
            break; // not offered here: read() does it all
        return false;
    }
    // Whatever copy_file_range did not do (or bytes the source gained meanwhile) read() finishes.
    if (::lseek(in, copied, SEEK_SET) < 0 || ::lseek(out, copied, SEEK_SET) < 0)
        return false;
    static constexpr size_t bufferSize = 1 << 20;
    std::unique_ptr<char[]> buffer(new char[bufferSize]);
    for (;;) {
        const ssize_t n = ::read(in, buffer.get(), bufferSize);
        if (n == 0)
            return true;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        ssize_t written = 0;
        while (written < n) {
            const ssize_t w = ::write(out, buffer.get() + written, static_cast<size_t>(n - written));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            written += w;
        }
    }
}

QString folderOf(const QString &path)
{
    return QFileInfo(path).absolutePath();
}

// Takes the writer's lock on a temporary just made at `path` through `fd`. The clean-up of
// another process may have removed it between its creation and the lock: then it is gone, and
// the caller makes another.
bool claimTemporary(int fd, const QByteArray &path)
{
    int locked;
    do {
        locked = ::flock(fd, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    struct stat opened;
    struct stat named;
    if (locked != 0 || ::fstat(fd, &opened) != 0)
        return false;
    if (::lstat(path.constData(), &named) != 0 || named.st_dev != opened.st_dev || named.st_ino != opened.st_ino) {
        errno = EAGAIN;
        return false;
    }
    return true;
}

// A unique temporary file in `folder`, locked; answers its fd and stores its path.
int makeTemporaryFile(const QString &folder, QByteArray *path)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray pattern = encode(folder) + '/' + temporaryPrefix + "XXXXXX" + temporarySuffix;
        const int fd = ::mkostemps(pattern.data(), static_cast<int>(sizeof(temporarySuffix) - 1), O_CLOEXEC);
        if (fd < 0)
            return -1;
        if (claimTemporary(fd, pattern)) {
            *path = pattern;
            return fd;
        }
        const int code = errno;
        ::close(fd);
        if (code != EAGAIN) {
            ::unlink(pattern.constData());
            errno = code;
            return -1;
        }
    }
    errno = EEXIST;
    return -1;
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
        if (fd.valid() && claimTemporary(fd.get(), candidate)) {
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
    struct stat st;
    if (::lstat(path.constData(), &st) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode))
        return ::unlink(path.constData()) == 0 || errno == ENOENT;
    DIR *dir = ::opendir(path.constData());
    if (!dir)
        return false;
    bool ok = true;
    while (dirent *entry = ::readdir(dir)) {
        const char *name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        ok = removeTree(path + '/' + name) && ok;
    }
    ::closedir(dir);
    return (::rmdir(path.constData()) == 0 || errno == ENOENT) && ok;
}

// Opens a file to copy from without following a final link and without blocking on a pipe; the
// descriptor is back in blocking mode. Anything but a regular file or a folder is refused
// (EINVAL) before a byte is read.
int openRegular(const QByteArray &path, bool followLinks = false)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW));
    if (fd < 0)
        return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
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
    if (::fchmod(targetFd, (sourceStat.st_mode & 07777 & ~S_ISUID & ~S_ISGID) & ~currentUmask()) != 0)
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
            UniqueFd in(openRegular(from));
            UniqueFd out(::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
            struct stat opened;
            ok = in.get() >= 0 && out.get() >= 0 && ::fstat(in.get(), &opened) == 0
                && copyFileInto(in.get(), opened, out.get(), false, transform, targetName);
        }
        // Sockets, devices and pipes are not document content: left out.
    }
    ::closedir(dir);
    return ok;
}

int renameNoReplace(const char *from, const char *to)
{
#ifdef SYS_renameat2
    if (::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return -1;
#endif
    // File systems without RENAME_NOREPLACE (vfat, some network file systems).
    struct stat st;
    if (::lstat(to, &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::rename(from, to);
}

int exchange(const char *a, const char *b)
{
#ifdef SYS_renameat2
    return static_cast<int>(::syscall(SYS_renameat2, AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE));
#else
    errno = ENOSYS;
    return -1;
#endif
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
    UniqueFd in(openRegular(from, true));
    if (in.get() < 0) {
        setError(error, (errno == EINVAL ? QStringLiteral("not a file: ") : QStringLiteral("cannot open ")) + source, errno);
        return false;
    }
    struct stat st;
    if (::fstat(in.get(), &st) != 0) {
        setError(error, QStringLiteral("cannot read ") + source, errno);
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
        UniqueFd out(makeTemporaryFile(folder, &temporary));
        if (out.get() < 0) {
            setError(error, QStringLiteral("cannot write in ") + folder, errno);
            return false;
        }
        // The lock belongs to the open file, which this duplicate keeps open past the close.
        lock.reset(::fcntl(out.get(), F_DUPFD_CLOEXEC, 0));
        if (!lock.valid()) {
            const int code = errno;
            ::unlink(temporary.constData());
            setError(error, QStringLiteral("cannot write in ") + folder, code);
            return false;
        }
        // Replacing a file the user already has: make the new bytes durable before the rename,
        // so a power cut cannot leave an empty file where the old one was.
        const bool durable = destinationExists;
        const QString parentName = QFileInfo(QFileInfo(destination).absolutePath()).fileName();
        if (!copyFileInto(in.get(), st, out.get(), durable, transform, parentName) || ::close(out.release()) != 0) {
            const int code = errno;
            ::unlink(temporary.constData());
            setError(error, QStringLiteral("cannot copy ") + source, code);
            return false;
        }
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
