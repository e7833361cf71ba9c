#include "CloudManager.h"

#include "UniqueFd.h"

#include "CloudFolder.h"

#include "FileCopy.h"
#include "FileManager.h"
#include "PNLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QProcess>
#include <QStringDecoder>
#include <QThread>

#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <zlib.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <future>
#include <vector>

const QString CloudManager::backupArchiveName = QStringLiteral("papernest_bk.zip");
const QString CloudManager::uploadTemporaryName = QStringLiteral("papernest_bk.zip.part");

namespace {

constexpr size_t chunkSize = 16384;
// Zip "version made by": UNIX (3) in the high byte, so unzip reads the permission bits.
constexpr uLong versionMadeByUnix = (3u << 8) | 20u;
constexpr uLong utf8NameFlag = 0x800;
constexpr uLong encryptedFlag = 0x1;
// Writers that keep changing an archive get this long without a change before it counts as final.
constexpr qint64 settledAfterMs = 2000;
constexpr unsigned long pollIntervalMs = 200;

QMutex containerMutex;
QUrl lastContainer;

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

QString errorText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}


ssize_t readSome(int fd, char *buffer, size_t size)
{
    ssize_t n;
    do {
        n = ::read(fd, buffer, size);
    } while (n < 0 && errno == EINTR);
    return n;
}

bool writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

bool syncPath(const QString &path, int flags = O_RDONLY)
{
    UniqueFd fd(::open(encoded(path).constData(), flags | O_CLOEXEC));
    return fd.valid() && ::fsync(fd.get()) == 0;
}

// A new, uniquely named empty file in `folder`, named the way FileCopy names its temporary
// files (hidden, never taken for a template). `lock` holds the writer's lock: the start-up
// clean-up removes the file only once that is closed (or its writer died).
QString makeTemporaryFile(const QString &folder, UniqueFd *lock)
{
    QString path;
    lock->reset(FileCopy::createTemporaryFile(folder, &path));
    if (!lock->valid()) {
        PNLog("cannot create a temporary file in", folder, errorText());
        return {};
    }
    return path;
}

// Copies a file's bytes to `destination` (created or truncated, 0600) and syncs it.
bool copyFileContents(const QString &source, const QString &destination)
{
    UniqueFd in(::open(encoded(source).constData(), O_RDONLY | O_CLOEXEC));
    if (!in.valid()) {
        PNLog("cannot read", source, errorText());
        return false;
    }
    UniqueFd out(::open(encoded(destination).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!out.valid()) {
        PNLog("cannot write", destination, errorText());
        return false;
    }
    std::vector<char> buffer(chunkSize * 4);
    for (;;) {
        const ssize_t n = readSome(in.get(), buffer.data(), buffer.size());
        if (n == 0)
            break;
        if (n < 0 || !writeAll(out.get(), buffer.data(), size_t(n))) {
            PNLog("copy failed:", source, "->", destination, errorText());
            return false;
        }
    }
    if (::fsync(out.get()) != 0 || !out.close()) {
        PNLog("cannot sync", destination, errorText());
        return false;
    }
    return true;
}

void removeQuietly(const QString &path)
{
    if (!path.isEmpty())
        ::unlink(encoded(path).constData());
}

std::optional<QString> utf8Name(const QByteArray &raw)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString name = decoder.decode(raw);
    if (decoder.hasError())
        return std::nullopt;
    return name;
}

// Names a restore would refuse are left out too, so that one odd file never makes the whole
// backup unusable.
bool leftOutOfBackup(const QString &name)
{
    return name.contains(QLatin1String("application_prefs")) || name == CloudManager::backupArchiveName
        || name == CloudManager::uploadTemporaryName || FileCopy::isTemporaryName(name)
        || name.startsWith(QLatin1Char('-')) || name.contains(QLatin1Char('\\'));
}

bool isPlainEntryName(const QByteArray &name)
{
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') && !name.contains('\\')
        && !name.startsWith('-');
}

// An open zip being written; closed (and discarded when not finished) on destruction.
class ZipWriter
{
public:
    explicit ZipWriter(const QString &path)
        : m_zip(zipOpen64(encoded(path).constData(), APPEND_STATUS_CREATE))
    {
    }
    ~ZipWriter()
    {
        if (m_zip)
            zipClose(m_zip, nullptr);
    }
    ZipWriter(const ZipWriter &) = delete;
    ZipWriter &operator=(const ZipWriter &) = delete;
    zipFile get() const { return m_zip; }
    bool close()
    {
        zipFile zip = m_zip;
        m_zip = nullptr;
        return zip && zipClose(zip, nullptr) == ZIP_OK;
    }

private:
    zipFile m_zip;
};

zip_fileinfo entryInfo(const struct stat &status)
{
    zip_fileinfo info;
    std::memset(&info, 0, sizeof(info));
    struct tm local;
    if (localtime_r(&status.st_mtime, &local)) {
        info.tmz_date.tm_sec = uInt(local.tm_sec);
        info.tmz_date.tm_min = uInt(local.tm_min);
        info.tmz_date.tm_hour = uInt(local.tm_hour);
        info.tmz_date.tm_mday = uInt(local.tm_mday);
        info.tmz_date.tm_mon = uInt(local.tm_mon);
        info.tmz_date.tm_year = uInt(local.tm_year + 1900);
    }
    info.dosDate = 0;
    info.external_fa = (uLong(status.st_mode & 0777) | 0x8000u) << 16;
    return info;
}

enum class EntryResult { Added, LeftOut, Failed };

// Adds one file of the open folder `dirFd` as an entry named `name`.
EntryResult addEntry(zipFile zip, int dirFd, const QByteArray &rawName, qint64 *totalSize)
{
    UniqueFd file(::openat(dirFd, rawName.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!file.valid()) {
        PNLog("left out of the backup, cannot open:", QFile::decodeName(rawName), errorText());
        return EntryResult::LeftOut;
    }
    struct stat status;
    if (::fstat(file.get(), &status) != 0) {
        PNLog("left out of the backup, no attributes:", QFile::decodeName(rawName), errorText());
        return EntryResult::LeftOut;
    }
    if (S_ISDIR(status.st_mode)) {
        PNLog("folder left out of the backup:", QFile::decodeName(rawName));
        return EntryResult::LeftOut;
    }
    if (!S_ISREG(status.st_mode)) {
        PNLog("left out of the backup, not a regular file:", QFile::decodeName(rawName));
        return EntryResult::LeftOut;
    }
    *totalSize += status.st_size;
    if (*totalSize > CloudManager::maximumRestoreSize) {
        PNLog("backup larger than a restore accepts");
        return EntryResult::Failed;
    }

    // The first chunk is read before the entry exists, so that a file that cannot be read at
    // all is left out instead of spoiling the archive.
    std::vector<char> buffer(chunkSize);
    ssize_t n = readSome(file.get(), buffer.data(), buffer.size());
    if (n < 0) {
        PNLog("left out of the backup, cannot read:", QFile::decodeName(rawName), errorText());
        return EntryResult::LeftOut;
    }

    const zip_fileinfo info = entryInfo(status);
    if (zipOpenNewFileInZip4(zip, rawName.constData(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                             Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0, versionMadeByUnix,
                             utf8NameFlag)
        != ZIP_OK) {
        PNLog("zip entry not created:", QFile::decodeName(rawName));
        return EntryResult::Failed;
    }
    while (n > 0) {
        if (zipWriteInFileInZip(zip, buffer.data(), unsigned(n)) != ZIP_OK) {
            PNLog("zip write failed:", QFile::decodeName(rawName));
            return EntryResult::Failed;
        }
        n = readSome(file.get(), buffer.data(), buffer.size());
    }
    if (n < 0) {
        PNLog("read failed in the middle of", QFile::decodeName(rawName), errorText());
        zipCloseFileInZip(zip);
        return EntryResult::Failed;
    }
    if (zipCloseFileInZip(zip) != ZIP_OK) {
        PNLog("zip entry not closed:", QFile::decodeName(rawName));
        return EntryResult::Failed;
    }
    return EntryResult::Added;
}

class UnzipReader
{
public:
    explicit UnzipReader(const QString &path) : m_unz(unzOpen64(encoded(path).constData())) {}
    ~UnzipReader()
    {
        if (m_unz)
            unzClose(m_unz);
    }
    UnzipReader(const UnzipReader &) = delete;
    UnzipReader &operator=(const UnzipReader &) = delete;
    unzFile get() const { return m_unz; }

private:
    unzFile m_unz;
};

// Reads every entry to its end, so that unzip never meets damaged data half-way.
bool entriesIntact(unzFile unz)
{
    std::vector<char> buffer(chunkSize);
    for (int rc = unzGoToFirstFile(unz); rc != UNZ_END_OF_LIST_OF_FILE; rc = unzGoToNextFile(unz)) {
        if (rc != UNZ_OK)
            return false;
        unz_file_info64 info;
        if (unzGetCurrentFileInfo64(unz, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
            return false;
        if (unzOpenCurrentFile(unz) != UNZ_OK)
            return false;
        ZPOS64_T read = 0;
        int n;
        while ((n = unzReadCurrentFile(unz, buffer.data(), unsigned(buffer.size()))) > 0)
            read += ZPOS64_T(n);
        const int closed = unzCloseCurrentFile(unz);
        if (n < 0 || closed != UNZ_OK || read != info.uncompressed_size)
            return false;
    }
    return true;
}

struct FileSignature {
    qint64 size = -1;
    qint64 modifiedNs = -1;
    bool operator==(const FileSignature &) const = default;
};

FileSignature signatureOf(const QString &path)
{
    struct stat status;
    if (::stat(encoded(path).constData(), &status) != 0)
        return {};
    return {qint64(status.st_size), qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec};
}

} // namespace

bool CloudManager::isCloudAvailable()
{
#ifndef NDEBUG
    if (QCoreApplication *app = QCoreApplication::instance(); app && app->inherits("QGuiApplication"))
        Q_ASSERT_X(QThread::currentThread() != app->thread(), "CloudManager::isCloudAvailable",
                   "blocks on the disk: call it from a worker thread");
#endif
    auto lookup = std::async(std::launch::async, [] {
        const QUrl container = cloudContainerURL();
        QMutexLocker lock(&containerMutex);
        lastContainer = container;
        return !container.isEmpty();
    });
    const bool found = lookup.get();
    PNLog("isCloudAvailable:", found);
    return found;
}

QUrl CloudManager::cloudContainerURL()
{
    const QString path = CloudFolder::containerPath();
    return path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path);
}

QUrl CloudManager::cloudContainer()
{
    QMutexLocker lock(&containerMutex);
    return lastContainer;
}

QString CloudManager::localArchivePath()
{
    const QString folder = FileManager::appDirectory();
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + backupArchiveName;
}

QString CloudManager::cloudArchivePath(const QUrl &containerURL)
{
    const QString container = containerURL.toLocalFile();
    if (container.isEmpty())
        return {};
    return container + QLatin1Char('/') + CloudFolder::documentsName + QLatin1Char('/') + backupArchiveName;
}

bool CloudManager::fileAvailable(const QString &path)
{
    const bool available = !path.isEmpty() && QFileInfo::exists(path);
    PNLog("fileAvailable:", path, available);
    return available;
}

bool CloudManager::removeFile(const QString &path)
{
    struct stat status;
    if (path.isEmpty() || ::lstat(encoded(path).constData(), &status) != 0) {
        PNLog("removeFile: nothing at", path);
        return false;
    }
    QString error;
    const bool removed = FileCopy::removeItem(path, &error);
    PNLog("removeFile:", path, removed ? QStringLiteral("removed") : error);
    return removed;
}

QString CloudManager::createBackupArchive()
{
    const QString folder = FileManager::appDirectory();
    if (folder.isEmpty())
        return {};
    const QString archive = folder + QLatin1Char('/') + backupArchiveName;
    if (fileAvailable(archive) && !removeFile(archive))
        PNLog("old local archive not removed:", archive);

    DIR *dir = ::opendir(encoded(folder).constData());
    if (!dir) {
        PNLog("cannot list", folder, errorText());
        return {};
    }
    std::vector<QByteArray> names;
    errno = 0;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.push_back(name);
        errno = 0;
    }
    if (errno != 0) {
        PNLog("cannot list", folder, errorText());
        ::closedir(dir);
        return {};
    }

    UniqueFd temporaryLock;
    const QString temporary = makeTemporaryFile(folder, &temporaryLock);
    if (temporary.isEmpty()) {
        ::closedir(dir);
        return {};
    }
    bool ok = true;
    {
        ZipWriter zip(temporary);
        if (!zip.get()) {
            PNLog("cannot create the archive", temporary);
            ok = false;
        }
        qint64 totalSize = 0;
        for (const QByteArray &raw : names) {
            if (!ok)
                break;
            const std::optional<QString> name = utf8Name(raw);
            if (!name) {
                PNLog("left out of the backup, name not UTF-8:", QFile::decodeName(raw));
                continue;
            }
            if (leftOutOfBackup(*name))
                continue;
            ok = addEntry(zip.get(), ::dirfd(dir), raw, &totalSize) != EntryResult::Failed;
        }
        if (ok && !zip.close()) {
            PNLog("cannot close the archive", temporary);
            ok = false;
        }
    }
    ::closedir(dir);

    if (ok && !syncPath(temporary)) {
        PNLog("cannot sync the archive", temporary, errorText());
        ok = false;
    }
    if (ok && ::rename(encoded(temporary).constData(), encoded(archive).constData()) != 0) {
        PNLog("cannot name the archive", archive, errorText());
        ok = false;
    }
    if (!ok) {
        removeQuietly(temporary);
        return {};
    }
    PNLog("backup archive:", archive);
    return archive;
}

bool CloudManager::uploadBackup(const QString &archivePath, const QUrl &containerURL)
{
    if (archivePath.isEmpty())
        return false;
    const QString target = cloudArchivePath(containerURL);
    if (target.isEmpty()) {
        removeQuietly(archivePath);
        return false;
    }
    const QString documents = QFileInfo(target).absolutePath();
    const QString part = documents + QLatin1Char('/') + uploadTemporaryName;

    bool ok = false;
    if (::mkdir(encoded(documents).constData(), 0700) != 0 && errno != EEXIST) {
        PNLog("cannot create", documents, errorText());
    } else {
        // A leftover of an interrupted upload; a folder of that name makes the upload fail below.
        ::unlink(encoded(part).constData());
        if (::rename(encoded(archivePath).constData(), encoded(part).constData()) == 0)
            ok = syncPath(part);
        else if (errno == EXDEV)
            ok = copyFileContents(archivePath, part);
        else
            PNLog("cannot move the archive to", part, errorText());
        if (ok && ::rename(encoded(part).constData(), encoded(target).constData()) != 0) {
            PNLog("cannot replace", target, errorText());
            ok = false;
        }
        if (!ok)
            removeQuietly(part);
        else
            syncPath(documents, O_RDONLY | O_DIRECTORY);
    }
    // The local archive never stays behind: the template listings would offer it as a template.
    removeQuietly(archivePath);
    PNLog("uploadBackup:", target, ok);
    return ok;
}

CloudManager::ArchiveCheck CloudManager::checkArchive(const QString &path, QStringList *entryNames)
{
    struct stat status;
    if (path.isEmpty() || ::stat(encoded(path).constData(), &status) != 0)
        return ArchiveCheck::Missing;
    if (!S_ISREG(status.st_mode))
        return ArchiveCheck::Unreadable;
    UnzipReader reader(path);
    unzFile unz = reader.get();
    if (!unz)
        return ArchiveCheck::Unreadable;

    QStringList names;
    qint64 total = 0;
    int rc = unzGoToFirstFile(unz);
    if (rc == UNZ_END_OF_LIST_OF_FILE)
        return ArchiveCheck::Unreadable; // unzip refuses an empty archive
    std::vector<char> nameBuffer(0x10000 + 1);
    for (; rc == UNZ_OK; rc = unzGoToNextFile(unz)) {
        unz_file_info64 info;
        std::fill(nameBuffer.begin(), nameBuffer.end(), '\0');
        if (unzGetCurrentFileInfo64(unz, &info, nameBuffer.data(), uLong(nameBuffer.size() - 1), nullptr, 0, nullptr, 0)
            != UNZ_OK)
            return ArchiveCheck::Unreadable;
        const QByteArray name(nameBuffer.data());
        if (info.size_filename != uLong(name.size()) || !isPlainEntryName(name)) {
            PNLog("refused entry name:", QString::fromLatin1(name));
            return ArchiveCheck::UnsafeEntry;
        }
        if (((info.external_fa >> 16) & S_IFMT) == S_IFLNK || (info.flag & encryptedFlag)
            || name.contains("application_prefs")) {
            PNLog("refused entry:", QString::fromLatin1(name));
            return ArchiveCheck::UnsafeEntry;
        }
        total += qint64(info.uncompressed_size);
        if (info.uncompressed_size > ZPOS64_T(maximumRestoreSize) || total > maximumRestoreSize)
            return ArchiveCheck::TooLarge;
        names.append((info.flag & utf8NameFlag) ? QString::fromUtf8(name) : QString::fromLatin1(name));
    }
    if (rc != UNZ_END_OF_LIST_OF_FILE)
        return ArchiveCheck::Unreadable;
    if (!entriesIntact(unz)) {
        PNLog("damaged archive:", path);
        return ArchiveCheck::Unreadable;
    }
    if (entryNames)
        *entryNames = names;
    return ArchiveCheck::Ready;
}

CloudManager::ArchiveCheck CloudManager::waitForCompleteArchive(const QString &path)
{
    QElapsedTimer waited;
    waited.start();
    QElapsedTimer unchanged;
    unchanged.start();
    FileSignature last = signatureOf(path);
    for (;;) {
        const ArchiveCheck check = checkArchive(path);
        if (check != ArchiveCheck::Unreadable || waited.elapsed() >= archiveWaitLimitMs)
            return check;
        const FileSignature now = signatureOf(path);
        if (!(now == last)) {
            last = now;
            unchanged.restart();
        } else if (unchanged.elapsed() >= settledAfterMs) {
            return check;
        }
        QThread::msleep(pollIntervalMs);
    }
}

bool CloudManager::downloadBackup(const QUrl &localArchiveURL)
{
    const QString local = localArchiveURL.toLocalFile();
    if (local.isEmpty())
        return false;
    if (fileAvailable(local))
        removeFile(local);
    const QUrl container = cloudContainer();
    if (container.isEmpty())
        return false;
    const QString cloudArchive = cloudArchivePath(container);
    const QString destination = QFileInfo(local).absolutePath();

    const ArchiveCheck check = waitForCompleteArchive(cloudArchive);
    if (check != ArchiveCheck::Ready) {
        PNLog("no usable backup at", cloudArchive, int(check));
        return false;
    }
    // Unpack a private copy, checked again, so that what unzip reads is what was checked even
    // when the sync client replaces the cloud copy meanwhile.
    UniqueFd copyLock;
    const QString copy = makeTemporaryFile(destination, &copyLock);
    if (copy.isEmpty())
        return false;
    bool ok = copyFileContents(cloudArchive, copy) && checkArchive(copy) == ArchiveCheck::Ready
        && runUnzip(copy, destination);
    removeQuietly(copy);
    return ok;
}

bool CloudManager::runUnzip(const QString &archivePath, const QString &destination)
{
    QProcess unzip;
    unzip.setProgram(QStringLiteral("/usr/bin/unzip"));
    unzip.setArguments({QStringLiteral("-o"), archivePath});
    unzip.setWorkingDirectory(destination);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("UNZIP"));
    environment.remove(QStringLiteral("UNZIPOPT"));
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    unzip.setProcessEnvironment(environment);
    unzip.setStandardInputFile(QProcess::nullDevice());
    unzip.start();
    if (!unzip.waitForStarted(-1)) {
        PNLog("unzip did not start:", unzip.errorString());
        return false;
    }
    unzip.waitForFinished(-1);
    const QString output = QString::fromUtf8(unzip.readAllStandardOutput());
    const QString errors = QString::fromUtf8(unzip.readAllStandardError());
    PNLog("unzip:", output);
    if (!errors.isEmpty())
        PNLog("unzip errors:", errors);
    const bool ok = unzip.exitStatus() == QProcess::NormalExit && unzip.exitCode() == 0 && !output.trimmed().isEmpty();
    PNLog("runUnzip:", ok, unzip.exitCode());
    return ok;
}

int CloudManager::removeLeftovers()
{
    const QString folder = FileManager::appDirectory();
    if (folder.isEmpty())
        return 0;
    int removed = FileCopy::removeAbandonedTemporaries(folder);
    const QString archive = localArchivePath();
    struct stat status;
    if (::lstat(encoded(archive).constData(), &status) == 0 && S_ISREG(status.st_mode)
        && std::time(nullptr) - status.st_mtime >= FileCopy::abandonedAfterSeconds
        && ::unlink(encoded(archive).constData()) == 0) {
        PNLog("removed a backup archive left behind:", archive);
        ++removed;
    }
    return removed;
}

bool CloudManager::backup()
{
    return uploadBackup(createBackupArchive(), cloudContainer());
}

bool CloudManager::restore()
{
    const QString local = localArchivePath();
    return !local.isEmpty() && downloadBackup(QUrl::fromLocalFile(local));
}
