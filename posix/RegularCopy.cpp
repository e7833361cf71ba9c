#include "RegularCopy.h"

#include "UniqueFd.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Posix::RegularCopy {

namespace {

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

} // namespace

mode_t currentUmask()
{
    // Read once (reading it means setting it for a moment): our programs never change it.
    static const mode_t mask = [] {
        const mode_t current = ::umask(022);
        ::umask(current);
        return current;
    }();
    return mask;
}

int openRegular(const char *path, bool followLinks, struct stat *st)
{
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW));
    if (fd < 0)
        return -1;
    if (::fstat(fd, st) != 0 || !(S_ISREG(st->st_mode) || S_ISDIR(st->st_mode))) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    // Of the flags F_SETFL changes, only O_NONBLOCK was asked for.
    if (::fcntl(fd, F_SETFL, 0) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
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

bool copyContents(int in, int out, const struct stat &st)
{
    const off_t size = st.st_size;
#ifdef FICLONE
    // A file system that cannot share extents says so once (EOPNOTSUPP comes only once both files
    // are found on it): later copies from it go straight to copying.
    static std::atomic<unsigned long long> refusesClones{~0ULL};
    if (refusesClones.load(std::memory_order_relaxed) != static_cast<unsigned long long>(st.st_dev)) {
        if (::ioctl(out, FICLONE, in) == 0)
            return true;
        if (errno == EOPNOTSUPP)
            refusesClones.store(static_cast<unsigned long long>(st.st_dev), std::memory_order_relaxed);
    }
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
    // Whatever copy_file_range did not do (or bytes the source gained meanwhile) read() finishes;
    // most often one look past the end finds nothing more.
    char past;
    if (copied == size && ::pread(in, &past, 1, copied) == 0)
        return true;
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

mode_t copyMode(mode_t sourceMode)
{
    return (sourceMode & 07777 & ~S_ISUID & ~S_ISGID) & ~currentUmask();
}

bool claimTemporary(int fd, const char *path)
{
    int locked;
    do {
        locked = ::flock(fd, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    struct stat opened;
    struct stat named;
    if (locked != 0 || ::fstat(fd, &opened) != 0)
        return false;
    if (::lstat(path, &named) != 0 || named.st_dev != opened.st_dev || named.st_ino != opened.st_ino) {
        errno = EAGAIN;
        return false;
    }
    return true;
}

int makeTemporaryFile(const std::string &folder, std::string *path)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string pattern = folder + '/' + temporaryPrefix + "XXXXXX" + temporarySuffix;
        const int fd = ::mkostemps(pattern.data(), static_cast<int>(sizeof(temporarySuffix) - 1), O_CLOEXEC);
        if (fd < 0)
            return -1;
        if (claimTemporary(fd, pattern.c_str())) {
            *path = pattern;
            return fd;
        }
        const int code = errno;
        ::close(fd);
        if (code != EAGAIN) {
            ::unlink(pattern.c_str());
            errno = code;
            return -1;
        }
    }
    errno = EEXIST;
    return -1;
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

bool removeTree(const std::string &path)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode))
        return ::unlink(path.c_str()) == 0 || errno == ENOENT;
    DIR *dir = ::opendir(path.c_str());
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
    return (::rmdir(path.c_str()) == 0 || errno == ENOENT) && ok;
}

bool copyRegular(int in, const struct stat &st, const std::string &folder, const std::string &destination,
    bool noReplace, bool durable, bool replacingFolder, const std::function<bool(int out)> &fill, Failure *failure)
{
    const auto failed = [failure](Failure::Step step, int code) {
        if (failure)
            *failure = { step, code };
        return false;
    };
    std::string temporary;
    UniqueFd out(makeTemporaryFile(folder, &temporary));
    if (!out.valid())
        return failed(Failure::Step::Temporary, errno);
    // The lock belongs to the open file, which this duplicate keeps open past the close: held
    // until the temporary has been renamed or removed.
    UniqueFd lock(::fcntl(out.get(), F_DUPFD_CLOEXEC, 0));
    if (!lock.valid()) {
        const int code = errno;
        ::unlink(temporary.c_str());
        return failed(Failure::Step::Temporary, code);
    }
    const bool filled = fill ? fill(out.get()) : copyContents(in, out.get(), st);
    if (!filled || ::fchmod(out.get(), copyMode(st.st_mode)) != 0 || (durable && ::fsync(out.get()) != 0)
        || !out.close()) {
        const int code = errno;
        ::unlink(temporary.c_str());
        return failed(Failure::Step::Contents, code);
    }
    int result;
    if (noReplace) {
        result = renameNoReplace(temporary.c_str(), destination.c_str());
    } else if (replacingFolder) {
        // rename() cannot put a file over a non-empty folder: swap the two, then remove the old.
        result = exchange(temporary.c_str(), destination.c_str());
        if (result == 0) {
            removeTree(temporary);
            return true;
        }
    } else {
        result = ::rename(temporary.c_str(), destination.c_str());
    }
    if (result != 0) {
        const int code = errno;
        removeTree(temporary);
        return failed(Failure::Step::Rename, code);
    }
    return true;
}

} // namespace Posix::RegularCopy
