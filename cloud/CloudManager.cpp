#include "CloudManager.h"

#include "UniqueFd.h"

#include "CloudFolder.h"
#include "ZipReader.h"

#include "FileCopy.h"
#include "FileManager.h"
#include "PNLog.h"
#include "Preferences.h"
#include "TemplateIntake.h"

#include "plist/PropertyList.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QMutex>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSet>
#include <QStringDecoder>
#include <QThread>

#include <minizip/zip.h>
#include <zlib.h>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>
#include <memory>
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

const QString tableFileName = QStringLiteral("templates_prefs.plist");
const QString settingsFileName = QStringLiteral("application_prefs.plist");

// A user-facing form of a name: control and formatting characters written as \uXXXX, so that
// a message stays on one line and shows what is hidden.
QString shown(const QString &name)
{
    QString out;
    for (const char32_t c : name.toUcs4()) {
        const QChar::Category category = QChar::category(c);
        if (category == QChar::Other_Control || category == QChar::Other_Format)
            out += QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
        else
            out += QString::fromUcs4(&c, 1);
    }
    return QStringLiteral("\u201c%1\u201d").arg(out);
}

QString sizeText(qint64 bytes)
{
    return QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeIecFormat);
}

// Why a part of a path below a template package cannot be written, or the empty text.
QString pathPartProblem(const QString &part)
{
    if (!FileManager::isPlainFileName(part) || part.contains(QLatin1Char('\\')))
        return QStringLiteral("not a plain file name");
    for (qsizetype i = 0; i < part.size(); ++i) {
        char32_t c = part.at(i).unicode();
        if (c >= 0x20 && c < 0x7f)
            continue;
        if (QChar::isHighSurrogate(c) && i + 1 < part.size() && part.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(part.at(i), part.at(i + 1));
            ++i;
        }
        const QChar::Category category = QChar::category(c);
        if (category == QChar::Other_Control)
            return QStringLiteral("the name holds a control character");
        if (category == QChar::Other_Format)
            return QStringLiteral("the name holds an invisible formatting character");
    }
    return {};
}

// The name rule of backup and restore: why `name` cannot be a template's file name, or the
// empty text when it can. A template's name is a plain file name (a leading "-" and a "\" are
// refused as well: unzip programs take them for an option and, on other systems, a folder)
// that every list shows on one line, and none of the names kept for our own files.
QString templateNameProblem(const QString &name)
{
    if (name.startsWith(QLatin1Char('-')))
        return QStringLiteral("not a plain file name");
    if (const QString problem = pathPartProblem(name); !problem.isEmpty())
        return problem;
    // The one rule of every template name (intake, backup, restore).
    switch (TemplateIntake::nameProblem(name)) {
    case TemplateIntake::NameProblem::None:
        return {};
    case TemplateIntake::NameProblem::NotPlain:
        return QStringLiteral("not a plain file name");
    case TemplateIntake::NameProblem::ControlCharacter:
        return QStringLiteral("a control character in the name");
    case TemplateIntake::NameProblem::FormatCharacter:
        return QStringLiteral("an invisible format character in the name");
    case TemplateIntake::NameProblem::Reserved:
        return QStringLiteral("a name kept for the program's own files");
    }
    return {};
}

// Our own files in TemplatesFolder, which a backup leaves out without a word: the settings
// file (and any copy of it), the archive and its upload temporary, every temporary of ours.
// Names containing ".plist" are never listed as templates either.
bool isOwnFile(const QString &name)
{
    return name != tableFileName
        && (name.contains(QLatin1String("application_prefs")) || name == CloudManager::backupArchiveName
            || name == CloudManager::uploadTemporaryName || FileCopy::isTemporaryName(name)
            || name.contains(QLatin1String(".plist")));
}

bool isPackageName(const QString &name)
{
    return name.endsWith(QLatin1String(".rtfd"), Qt::CaseInsensitive) && name.size() > 5;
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
    const uLong type = S_ISDIR(status.st_mode) ? uLong(S_IFDIR) : 0x8000u;
    // A folder also carries the MS-DOS folder bit, which every unzip program knows.
    info.external_fa = ((uLong(status.st_mode & 0777) | type) << 16) | (S_ISDIR(status.st_mode) ? 0x10u : 0u);
    return info;
}

// One backup being written: the open zip, the running total and what was left out.
struct BackupWriter {
    zipFile zip = nullptr;
    // Names the templates table lists: a plain folder among them is a folder template.
    QSet<QString> tableNames;
    qint64 totalSize = 0;
    QString problem;
    QStringList leftOut;

    void leaveOut(const QString &name, const QString &why)
    {
        PNLog("left out of the backup:", name, why);
        leftOut.append(QStringLiteral("%1: %2").arg(shown(name), why));
    }
    bool fail(const QString &why)
    {
        PNLog("backup failed:", why);
        problem = why;
        return false;
    }

    bool openEntry(const QByteArray &entryName, const struct stat &status)
    {
        const zip_fileinfo info = entryInfo(status);
        if (zipOpenNewFileInZip4(zip, entryName.constData(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                 Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0,
                                 versionMadeByUnix, utf8NameFlag)
            != ZIP_OK)
            return fail(QStringLiteral("cannot add %1 to the archive").arg(shown(QFile::decodeName(entryName))));
        return true;
    }

    // Adds the regular file open as `fd` as the entry `entryName`. False only when the archive
    // is spoiled (or too large); a file that cannot be read at all is left out.
    bool addFile(int fd, const struct stat &status, const QByteArray &entryName)
    {
        const QString name = QFile::decodeName(entryName);
        totalSize += status.st_size;
        if (totalSize > CloudManager::maximumRestoreSize)
            return fail(QStringLiteral("%1 (%2) takes the backup to %3, more than the %4 a restore accepts")
                            .arg(shown(name), sizeText(status.st_size), sizeText(totalSize),
                                 sizeText(CloudManager::maximumRestoreSize)));
        // The first chunk is read before the entry exists, so that a file that cannot be read at
        // all is left out instead of spoiling the archive.
        std::vector<char> buffer(chunkSize);
        ssize_t n = readSome(fd, buffer.data(), buffer.size());
        if (n < 0) {
            leaveOut(name, QStringLiteral("cannot be read (%1)").arg(errorText()));
            totalSize -= status.st_size;
            return true;
        }
        if (!openEntry(entryName, status))
            return false;
        while (n > 0) {
            if (zipWriteInFileInZip(zip, buffer.data(), unsigned(n)) != ZIP_OK)
                return fail(QStringLiteral("cannot write %1 into the archive").arg(shown(name)));
            n = readSome(fd, buffer.data(), buffer.size());
        }
        if (n < 0) {
            const QString error = errorText();
            zipCloseFileInZip(zip);
            return fail(QStringLiteral("cannot read %1 to its end (%2)").arg(shown(name), error));
        }
        if (zipCloseFileInZip(zip) != ZIP_OK)
            return fail(QStringLiteral("cannot finish %1 in the archive").arg(shown(name)));
        return true;
    }

    // Adds the folder open as `fd`, entry `entryName` ("Name.rtfd/..."), and its tree.
    bool addFolder(int fd, const struct stat &status, const QByteArray &entryName)
    {
        if (!openEntry(entryName + '/', status) || zipCloseFileInZip(zip) != ZIP_OK)
            return problem.isEmpty() ? fail(QStringLiteral("cannot add %1 to the archive")
                                                .arg(shown(QFile::decodeName(entryName))))
                                     : false;
        DIR *dir = ::fdopendir(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
        if (!dir)
            return fail(QStringLiteral("cannot list %1 (%2)").arg(shown(QFile::decodeName(entryName)), errorText()));
        std::vector<QByteArray> names;
        errno = 0;
        while (const dirent *entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name != "." && name != "..")
                names.push_back(name);
            errno = 0;
        }
        const bool listed = errno == 0;
        ::closedir(dir);
        if (!listed)
            return fail(QStringLiteral("cannot list %1 (%2)").arg(shown(QFile::decodeName(entryName)), errorText()));
        std::sort(names.begin(), names.end());
        for (const QByteArray &raw : names) {
            const QByteArray path = entryName + '/' + raw;
            const std::optional<QString> part = utf8Name(raw);
            if (!part) {
                leaveOut(QFile::decodeName(path), QStringLiteral("its name is not UTF-8"));
                continue;
            }
            if (const QString why = pathPartProblem(*part); !why.isEmpty()) {
                leaveOut(QFile::decodeName(path), why);
                continue;
            }
            if (!addItem(fd, raw, path, false))
                return false;
        }
        return true;
    }

    // Adds what is named `raw` in the folder `dirFd` as `entryName`. A top-level folder goes in
    // only when it is a template package; links are never followed.
    bool addItem(int dirFd, const QByteArray &raw, const QByteArray &entryName, bool topLevel)
    {
        const QString name = QFile::decodeName(entryName);
        UniqueFd file(::openat(dirFd, raw.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW));
        if (!file.valid()) {
            struct stat link;
            if (errno == ELOOP || (::fstatat(dirFd, raw.constData(), &link, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(link.st_mode)))
                leaveOut(name, QStringLiteral("a symbolic link, not followed"));
            else
                leaveOut(name, QStringLiteral("cannot be opened (%1)").arg(errorText()));
            return true;
        }
        struct stat status;
        if (::fstat(file.get(), &status) != 0) {
            leaveOut(name, QStringLiteral("no attributes (%1)").arg(errorText()));
            return true;
        }
        if (S_ISDIR(status.st_mode)) {
            if (topLevel && !isPackageName(name) && !tableNames.contains(name)) {
                leaveOut(name, QStringLiteral("a folder that is not a template package"));
                return true;
            }
            return addFolder(file.get(), status, entryName);
        }
        if (!S_ISREG(status.st_mode)) {
            leaveOut(name, QStringLiteral("not a regular file"));
            return true;
        }
        return addFile(file.get(), status, entryName);
    }
};

// One entry of an archive to restore, as its central directory describes it.
struct ArchiveEntry {
    QString name;       // the whole name, parts joined by "/", no trailing "/"
    QString top;        // its first part: the template's (or the table's) name
    QByteArray path;    // what is created below the unpacking folder
    QByteArray topPath; // the first part of `path`: the name in TemplatesFolder
    bool folder = false;
    mode_t mode = 0;    // permission bits; 0 when the archive holds none
    ZipReader::Entry zip;
};

struct ArchiveScan {
    CloudManager::ArchiveCheck check = CloudManager::ArchiveCheck::Ready;
    QString problem; // for the user, without the archive's path
    std::vector<ArchiveEntry> entries;
    QStringList names;           // the templates (and the table), each once, in archive order
    QByteArrayList namePaths;    // the same, as the names in TemplatesFolder
    QHash<QByteArray, bool> kinds; // every path and the folders it implies -> is a folder
    QSet<QString> plainFolders;  // templates that are folders but not packages
};

ArchiveScan refused(CloudManager::ArchiveCheck check, const QString &problem)
{
    PNLog("archive refused:", problem);
    ArchiveScan scan;
    scan.check = check;
    scan.problem = problem;
    return scan;
}

// The template names the archive's own table lists; empty when it has none or it cannot be read.
QSet<QString> archiveTableNames(ZipReader &reader, const std::vector<ArchiveEntry> &entries)
{
    QSet<QString> names;
    const auto table = std::find_if(entries.cbegin(), entries.cend(), [](const ArchiveEntry &entry) {
        return !entry.folder && entry.name == tableFileName;
    });
    if (table == entries.cend() || table->zip.size > quint64(PropertyList::maximumFileSize))
        return names;
    QByteArray bytes;
    bytes.reserve(qsizetype(table->zip.size));
    const auto read = reader.extract(table->zip, [&bytes](const char *data, std::size_t size) {
        bytes.append(data, qsizetype(size));
        return true;
    });
    if (read != ZipReader::Result::Ok)
        return names;
    const auto list = PropertyList::fromData(bytes);
    if (!list || list->typeId() != QMetaType::QVariantList)
        return names;
    for (const QVariant &row : list->toList())
        names.insert(Preferences::templateName(row));
    return names;
}

// Reads the central directory and checks every entry's name and kind against the rules of a
// restore, without reading any data but the table's when the archive holds folder templates:
// a folder other than a package goes back only as a template its table lists.
ArchiveScan scanArchive(ZipReader &reader)
{
    using Check = CloudManager::ArchiveCheck;
    std::vector<ZipReader::Entry> zipEntries;
    if (!reader.readEntries(&zipEntries))
        return refused(Check::Unreadable, QStringLiteral("its list of entries is damaged"));
    if (zipEntries.empty())
        return refused(Check::Unreadable, QStringLiteral("the archive is empty"));
    ArchiveScan scan;
    qint64 total = 0;
    QHash<QByteArray, bool> &kinds = scan.kinds;
    kinds.reserve(qsizetype(zipEntries.size()));
    scan.entries.reserve(zipEntries.size());
    for (ZipReader::Entry &zip : zipEntries) {
        QByteArray raw = zip.name;
        if (raw.contains('\0'))
            return refused(Check::UnsafeEntry, QStringLiteral("an entry's name holds a NUL character"));
        const bool utf8 = zip.flags & utf8NameFlag;
        QString name;
        if (utf8) {
            const std::optional<QString> decoded = utf8Name(raw);
            if (!decoded)
                return refused(Check::UnsafeEntry, QStringLiteral("an entry's name is not valid UTF-8"));
            name = *decoded;
        } else {
            name = QString::fromLatin1(raw);
        }
        ArchiveEntry entry;
        const bool fromUnix = (zip.versionMadeBy >> 8) == 3;
        const mode_t type = fromUnix ? mode_t((zip.externalAttributes >> 16) & S_IFMT) : 0;
        entry.folder = name.endsWith(QLatin1Char('/')) || type == S_IFDIR;
        if (name.endsWith(QLatin1Char('/')))
            name.chop(1);
        if (type == S_IFLNK)
            return refused(Check::UnsafeEntry, QStringLiteral("%1 is a symbolic link").arg(shown(name)));
        if (type != 0 && type != S_IFREG && type != S_IFDIR)
            return refused(Check::UnsafeEntry, QStringLiteral("%1 is not a file").arg(shown(name)));
        if (zip.flags & encryptedFlag)
            return refused(Check::UnsafeEntry, QStringLiteral("%1 is encrypted").arg(shown(name)));
        if (zip.method != 0 && zip.method != Z_DEFLATED)
            return refused(Check::Unreadable, QStringLiteral("%1 is packed in a way this program does not read").arg(shown(name)));
        const bool nested = name.contains(QLatin1Char('/'));
        const QStringList parts = nested ? name.split(QLatin1Char('/')) : QStringList();
        entry.top = nested ? parts.constFirst() : name;
        if (entry.top.contains(QLatin1String("application_prefs")))
            return refused(Check::UnsafeEntry, QStringLiteral("%1 would replace the settings file").arg(shown(name)));
        const bool isTable = !nested && !entry.folder && entry.top == tableFileName;
        if (const QString why = isTable ? QString() : templateNameProblem(entry.top); !why.isEmpty())
            return refused(Check::UnsafeEntry, QStringLiteral("%1: %2").arg(shown(name), why));
        if ((nested || entry.folder) && !isPackageName(entry.top))
            scan.plainFolders.insert(entry.top); // a folder template only when the table names it: below
        for (qsizetype i = 1; i < parts.size(); ++i) {
            if (const QString why = pathPartProblem(parts.at(i)); !why.isEmpty())
                return refused(Check::UnsafeEntry, QStringLiteral("%1: %2").arg(shown(name), why));
        }
        if (utf8) {
            if (raw.endsWith('/'))
                raw.chop(1);
            entry.path = std::move(raw);
        } else {
            entry.path = QFile::encodeName(name);
        }
        // Every path and the folders it implies, as they are named on disk.
        for (qsizetype from = 0;;) {
            const qsizetype slash = entry.path.indexOf('/', from);
            const bool last = slash < 0;
            const QByteArray prefix = last ? entry.path : entry.path.left(slash);
            const bool isFolder = !last || entry.folder;
            const auto known = kinds.constFind(prefix);
            if (known == kinds.cend()) {
                kinds.insert(prefix, isFolder);
                if (from == 0) {
                    scan.names.append(entry.top);
                    scan.namePaths.append(prefix);
                }
            } else if (*known != isFolder || !isFolder) {
                return refused(Check::UnsafeEntry, QStringLiteral("%1 is in the archive twice").arg(shown(QFile::decodeName(prefix))));
            }
            if (from == 0)
                entry.topPath = prefix;
            if (last)
                break;
            from = slash + 1;
        }
        total += qint64(entry.folder ? 0 : zip.size);
        if (zip.size > quint64(CloudManager::maximumRestoreSize) || total > CloudManager::maximumRestoreSize)
            return refused(Check::TooLarge, QStringLiteral("it unpacks to more than %1")
                                                .arg(sizeText(CloudManager::maximumRestoreSize)));
        entry.name = std::move(name);
        entry.mode = fromUnix ? mode_t((zip.externalAttributes >> 16) & 07777 & ~(S_ISUID | S_ISGID | S_ISVTX)) : 0;
        if (entry.folder)
            zip.size = 0;
        entry.zip = std::move(zip);
        scan.entries.push_back(std::move(entry));
    }
    if (!scan.plainFolders.isEmpty()) {
        const QSet<QString> listed = archiveTableNames(reader, scan.entries);
        for (const QString &folder : std::as_const(scan.plainFolders)) {
            if (!listed.contains(folder))
                return refused(Check::UnsafeEntry,
                               QStringLiteral("%1 is a folder or inside one, and not a template package").arg(shown(folder)));
        }
    }
    return scan;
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

// Opens the archive at `path` for reading; -1 with errno ENOENT when there is none. A FIFO or
// device there is opened without blocking and refused.
int openArchive(const QString &path)
{
    UniqueFd fd(::open(encoded(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat status;
    if (!fd.valid())
        return -1;
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        errno = EINVAL;
        return -1;
    }
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0)
        ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    return fd.release();
}

// A new folder in `folder` named like FileCopy's temporaries (hidden, never listed, never
// backed up, removed at start-up once no live process holds it), its descriptor holding the
// writer's lock.
bool makeUnpackingFolder(const QString &folder, QByteArray *path, UniqueFd *fd)
{
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray candidate = encoded(folder) + "/.pn-";
        for (int i = 0; i < 6; ++i)
            candidate += alphabet[QRandomGenerator::global()->bounded(int(sizeof(alphabet) - 1))];
        candidate += ".plist.partial";
        if (::mkdir(candidate.constData(), 0700) != 0) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        UniqueFd opened(::open(candidate.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat made;
        struct stat named;
        if (opened.valid() && ::flock(opened.get(), LOCK_EX) == 0 && ::fstat(opened.get(), &made) == 0
            && ::lstat(candidate.constData(), &named) == 0 && made.st_ino == named.st_ino && made.st_dev == named.st_dev) {
            *path = candidate;
            fd->reset(opened.release());
            return true;
        }
        // Removed by another process's clean-up between the mkdir and the lock: make another.
    }
    errno = EEXIST;
    return false;
}

// Removes the unpacking folder and what is left in it (what the restore replaced, or all of it
// when it was refused): files by one unlinkat each, folders through FileCopy.
void removeUnpackingFolder(int fd, const QByteArray &path)
{
    if (DIR *dir = ::fdopendir(::fcntl(fd, F_DUPFD_CLOEXEC, 0))) {
        ::rewinddir(dir);
        while (const dirent *entry = ::readdir(dir)) {
            const char *name = entry->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
                continue;
            if (entry->d_type == DT_DIR || ::unlinkat(fd, name, 0) != 0)
                FileCopy::removeItem(QFile::decodeName(path + '/' + name));
        }
        ::closedir(dir);
    }
    FileCopy::removeItem(QFile::decodeName(path));
}

struct timespec entryTime(quint32 dosTime)
{
    // Templates backed up together mostly share the hour they were changed in: each hour is
    // converted once (mktime reads the time zone's file each time). The clocks change on the
    // hour, so minutes and seconds add to it.
    thread_local quint32 lastHour = 0;
    thread_local struct timespec lastTime{0, UTIME_OMIT};
    const quint32 hour = dosTime & ~quint32(0x7ff);
    const time_t withinHour = time_t(60 * ((dosTime >> 5) & 0x3f) + 2 * (dosTime & 0x1f));
    if (hour == lastHour && lastTime.tv_nsec != UTIME_OMIT)
        return {lastTime.tv_sec + withinHour, 0};
    // MS-DOS time: years since 1980, month, day in the high 16 bits; hours, minutes, seconds / 2 below.
    const quint32 date = dosTime >> 16;
    struct tm local{};
    local.tm_hour = int((dosTime >> 11) & 0x1f);
    local.tm_mday = int(date & 0x1f);
    local.tm_mon = int((date >> 5) & 0x0f) - 1;
    local.tm_year = int((date >> 9) & 0x7f) + 1980 - 1900;
    local.tm_isdst = -1;
    const time_t when = std::mktime(&local);
    if (when == time_t(-1))
        return {0, UTIME_OMIT};
    lastHour = hour;
    lastTime = {when, 0};
    return {when + withinHour, 0};
}

mode_t currentUmask()
{
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

// Creates the folders of `path` (relative, "/"-separated) below `root`, each once: `made`
// holds those made before. True when they are all folders of ours afterwards.
bool makeFolders(int root, const QByteArray &path, QSet<QByteArray> *made)
{
    qsizetype from = 0;
    while (from <= path.size()) {
        qsizetype slash = path.indexOf('/', from);
        if (slash < 0)
            slash = path.size();
        const QByteArray prefix = path.left(slash);
        from = slash + 1;
        if (made->contains(prefix))
            continue;
        if (::mkdirat(root, prefix.constData(), 0700) != 0) {
            struct stat status;
            if (errno != EEXIST || ::fstatat(root, prefix.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0
                || !S_ISDIR(status.st_mode))
                return false;
        }
        made->insert(prefix);
    }
    return true;
}

// The entries' bytes on their way from the thread that inflates them to the one that writes
// them, in archive order: a chunk of an entry's bytes, or the end of an entry with the outcome
// of its reading (a folder is only an end).
struct UnpackedChunk {
    std::size_t entry = 0;
    std::vector<char> bytes;
    bool end = false;
    ZipReader::Result result = ZipReader::Result::Ok;
};

class UnpackQueue
{
public:
    // Hands a batch over; waits while too much is queued. False once the writer has stopped.
    // `spare` gets the buffers the writer is done with, to fill again (allocating them anew in
    // one thread and freeing them in the other makes malloc grow and shrink its heap each time).
    bool put(std::vector<UnpackedChunk> *batch, std::size_t bytes, std::vector<std::vector<char>> *spare)
    {
        std::unique_lock lock(m_mutex);
        m_room.wait(lock, [this] { return m_stopped || m_queuedBytes < maximumQueued; });
        if (m_stopped)
            return false;
        const bool wasEmpty = m_chunks.empty();
        for (UnpackedChunk &chunk : *batch)
            m_chunks.push_back(std::move(chunk));
        batch->clear();
        m_queuedBytes += bytes;
        for (std::vector<char> &buffer : m_spare)
            spare->push_back(std::move(buffer));
        m_spare.clear();
        if (wasEmpty)
            m_ready.notify_one();
        return true;
    }
    void finish()
    {
        std::lock_guard lock(m_mutex);
        m_finished = true;
        m_ready.notify_one();
    }
    // Takes everything queued, waiting for something; false when nothing more will come. The
    // buffers of `chunks` (written) go back to the reading thread.
    bool take(std::deque<UnpackedChunk> *chunks)
    {
        std::unique_lock lock(m_mutex);
        for (UnpackedChunk &chunk : *chunks) {
            if (chunk.bytes.capacity() > 0 && m_spare.size() < maximumSpare)
                m_spare.push_back(std::move(chunk.bytes));
        }
        chunks->clear();
        m_ready.wait(lock, [this] { return m_finished || !m_chunks.empty(); });
        if (m_chunks.empty())
            return false;
        chunks->swap(m_chunks);
        m_queuedBytes = 0;
        m_room.notify_one();
        return true;
    }
    void stop()
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
        m_room.notify_one();
    }
    bool stopped()
    {
        std::lock_guard lock(m_mutex);
        return m_stopped;
    }

private:
    static constexpr std::size_t maximumQueued = std::size_t(1) << 20;
    static constexpr std::size_t maximumSpare = 1024;
    std::mutex m_mutex;
    std::vector<std::vector<char>> m_spare;
    std::condition_variable m_ready;
    std::condition_variable m_room;
    std::deque<UnpackedChunk> m_chunks;
    std::size_t m_queuedBytes = 0;
    bool m_finished = false;
    bool m_stopped = false;
};

// Reads and inflates every entry in order into `queue`, a batch at a time; stops at the first
// entry that cannot be read (its end says why) or when the writer stopped.
void inflateEntries(ZipReader &reader, const std::vector<ArchiveEntry> &entries, UnpackQueue &queue)
{
    constexpr std::size_t batchBytes = std::size_t(256) * 1024;
    constexpr std::size_t batchEntries = 32;
    std::vector<UnpackedChunk> batch;
    std::vector<std::vector<char>> spare;
    std::size_t bytes = 0;
    std::size_t ended = 0;
    bool going = true;
    const auto flush = [&] {
        going = queue.put(&batch, bytes, &spare);
        bytes = 0;
        ended = 0;
        return going;
    };
    for (std::size_t i = 0; i < entries.size() && going; ++i) {
        const ArchiveEntry &entry = entries[i];
        ZipReader::Result result = ZipReader::Result::Ok;
        if (!entry.folder) {
            result = reader.extract(entry.zip, [&](const char *data, std::size_t size) {
                std::vector<char> buffer;
                if (!spare.empty()) {
                    buffer = std::move(spare.back());
                    spare.pop_back();
                }
                buffer.assign(data, data + size);
                batch.push_back({i, std::move(buffer), false, ZipReader::Result::Ok});
                bytes += size;
                return bytes < batchBytes || flush();
            });
        }
        if (result == ZipReader::Result::Refused)
            break; // the writer stopped
        batch.push_back({i, {}, true, result});
        if (result != ZipReader::Result::Ok) {
            flush();
            break;
        }
        if (++ended >= batchEntries || bytes >= batchBytes)
            flush();
    }
    if (going && !batch.empty())
        queue.put(&batch, bytes, &spare);
    queue.finish();
}

// Unpacks every entry of `reader` (scanned as `entries`) below the folder `root`, checking
// each entry's CRC and size: a second thread inflates while this one writes the files. The
// problem text names the entry that failed.
bool unpackEntries(ZipReader &reader, const std::vector<ArchiveEntry> &entries, int root, QString *problem)
{
    const mode_t mask = currentUmask();
    QSet<QByteArray> made;
    UnpackQueue queue;
    const auto fail = [problem](const QString &why) {
        *problem = why;
        return false;
    };
    std::thread inflater;
    try {
        inflater = std::thread(inflateEntries, std::ref(reader), std::cref(entries), std::ref(queue));
    } catch (const std::system_error &error) {
        return fail(QStringLiteral("cannot start reading the archive (%1)").arg(QString::fromLocal8Bit(error.what())));
    }
    const auto joined = qScopeGuard([&queue, &inflater] {
        queue.stop();
        std::deque<UnpackedChunk> rest;
        while (queue.take(&rest))
            rest.clear();
        inflater.join();
    });
    std::deque<UnpackedChunk> chunks;
    UniqueFd out;
    std::size_t done = 0;
    while (queue.take(&chunks)) {
        for (UnpackedChunk &chunk : chunks) {
            const ArchiveEntry &entry = entries[chunk.entry];
            if (entry.folder) {
                if (!makeFolders(root, entry.path, &made))
                    return fail(QStringLiteral("cannot unpack %1 (%2)").arg(shown(entry.name), errorText()));
                ++done;
                continue;
            }
            if (chunk.end && chunk.result != ZipReader::Result::Ok)
                return fail(QStringLiteral("%1 is damaged in the archive").arg(shown(entry.name)));
            const mode_t mode = entry.mode ? entry.mode : (0666 & ~mask);
            if (!out.valid()) {
                const qsizetype slash = entry.path.lastIndexOf('/');
                if (slash > 0 && !makeFolders(root, entry.path.left(slash), &made))
                    return fail(QStringLiteral("cannot unpack %1 (%2)").arg(shown(entry.name), errorText()));
                out.reset(::openat(root, entry.path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
                if (!out.valid())
                    return fail(QStringLiteral("cannot unpack %1 (%2)").arg(shown(entry.name), errorText()));
            }
            if (!chunk.end) {
                if (!writeAll(out.get(), chunk.bytes.data(), chunk.bytes.size()))
                    return fail(QStringLiteral("cannot write %1 (%2)").arg(shown(entry.name), errorText()));
                continue;
            }
            // Created with the archive's bits; the umask may have taken some away.
            const struct timespec times[2] = {{0, UTIME_OMIT}, entryTime(entry.zip.dosTime)};
            if (((mode & mask) != 0 && ::fchmod(out.get(), mode) != 0) || ::futimens(out.get(), times) != 0 || !out.close())
                return fail(QStringLiteral("cannot write %1 (%2)").arg(shown(entry.name), errorText()));
            ++done;
        }
    }
    if (done != entries.size())
        return fail(QStringLiteral("the archive could not be read to its end"));
    // Folders get their own modes and times last: what was written into them changed both.
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        if (!entry->folder)
            continue;
        const struct timespec times[2] = {{0, UTIME_OMIT}, entryTime(entry->zip.dosTime)};
        const mode_t mode = (entry->mode ? entry->mode : (0777 & ~mask)) | S_IRWXU;
        if (::fchmodat(root, entry->path.constData(), mode, 0) != 0
            || ::utimensat(root, entry->path.constData(), times, AT_SYMLINK_NOFOLLOW) != 0) {
            *problem = QStringLiteral("cannot unpack %1 (%2)").arg(shown(entry->name), errorText());
            return false;
        }
    }
    return true;
}

// What TemplatesFolder holds: every name (as on disk) and whether it is a folder (links are not).
std::optional<QHash<QByteArray, bool>> folderContents(int templatesFd)
{
    DIR *dir = ::fdopendir(::fcntl(templatesFd, F_DUPFD_CLOEXEC, 0));
    if (!dir)
        return std::nullopt;
    ::rewinddir(dir);
    QHash<QByteArray, bool> contents;
    errno = 0;
    while (const dirent *entry = ::readdir(dir)) {
        const char *name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        bool folder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat status;
            folder = ::fstatat(templatesFd, name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode);
        }
        contents.insert(QByteArray(name), folder);
        errno = 0;
    }
    const bool listed = errno == 0;
    ::closedir(dir);
    if (!listed)
        return std::nullopt;
    return contents;
}

// A clash between the archive and TemplatesFolder that a restore cannot resolve without losing
// something: a file of the archive where a folder is, a package where something else is.
QString clashIn(const QHash<QByteArray, bool> &contents, const std::vector<ArchiveEntry> &entries)
{
    for (const ArchiveEntry &entry : entries) {
        const auto there = contents.constFind(entry.topPath);
        if (there == contents.cend())
            continue;
        const bool package = entry.folder || entry.topPath.size() < entry.path.size();
        if (!package && *there)
            return QStringLiteral("%1 is a folder in the templates folder and a file in the backup").arg(shown(entry.top));
        if (package && !*there)
            return QStringLiteral("%1 is a template package in the backup and not a folder in the templates folder")
                .arg(shown(entry.top));
    }
    return {};
}

// The table a restore leaves: the archive's, with a row for every template only here (the row
// the local table gives it, in that table's order; then an enabled row for each file no table
// lists). When the archive holds no table, the local one with a row for every restored template
// it does not list. *changed tells whether there is anything to write; nothing is read when
// there is nothing to add.
void completedTable(const QString &unpackedTable, const QString &localTable, const QStringList &restoredNames,
                    const QStringList &localOnly, QVariantList *table, bool *changed)
{
    *changed = false;
    const bool fromArchive = !unpackedTable.isEmpty();
    const QStringList &candidates = fromArchive ? localOnly : restoredNames;
    if (candidates.isEmpty())
        return;
    const auto base = PropertyList::readFile(fromArchive ? unpackedTable : localTable);
    if (!base || base->typeId() != QMetaType::QVariantList) {
        // Nothing to complete: the readers keep an unreadable table aside and build one from
        // the templates there, restored ones included.
        PNLog("templates table not completed, unreadable:", fromArchive ? unpackedTable : localTable);
        return;
    }
    *table = base->toList();
    QSet<QString> listed;
    for (const QVariant &row : std::as_const(*table))
        listed.insert(Preferences::templateName(row));
    const auto wanted = [&listed](const QString &name) {
        return !listed.contains(name) && name != tableFileName && templateNameProblem(name).isEmpty();
    };
    QVariantList missing;
    if (fromArchive) {
        const QSet<QString> here(localOnly.cbegin(), localOnly.cend());
        if (const auto local = PropertyList::readFile(localTable); local && local->typeId() == QMetaType::QVariantList) {
            for (const QVariant &row : local->toList()) {
                const QString name = Preferences::templateName(row);
                if (here.contains(name) && wanted(name)) {
                    missing.append(row);
                    listed.insert(name);
                }
            }
        }
    }
    QStringList rest = candidates;
    if (fromArchive)
        std::sort(rest.begin(), rest.end());
    for (const QString &name : std::as_const(rest)) {
        if (wanted(name)) {
            missing.append(Preferences::makeTemplateEntry(name));
            listed.insert(name);
        }
    }
    *changed = !missing.isEmpty();
    table->append(missing);
}

int exchange(int fromFd, const QByteArray &from, int toFd, const QByteArray &to)
{
#ifdef SYS_renameat2
    return int(::syscall(SYS_renameat2, fromFd, from.constData(), toFd, to.constData(), RENAME_EXCHANGE));
#else
    errno = ENOSYS;
    return -1;
#endif
}

// Puts `name` from the unpacking folder into TemplatesFolder, where `existing` tells what is
// there (nothing, a file, a folder). What it replaces is exchanged with it, atomically, and
// goes with the unpacking folder at the end. (A rename over a file would do for files, but
// ext4 then writes each file out at once; the exchange lets the writes go together.)
bool moveIn(int unpackedFd, int templatesFd, const QByteArray &raw, std::optional<bool> existing)
{
    if (existing) {
        if (exchange(unpackedFd, raw, templatesFd, raw) == 0)
            return true;
        if (errno != EINVAL && errno != ENOSYS && errno != ENOENT)
            return false;
        if (*existing && errno != ENOENT) {
            // File systems without the exchange: a folder cannot be renamed over; the old
            // package goes aside first.
            const QByteArray aside = raw + ".plist-old"; // never an entry's name
            if (::renameat(templatesFd, raw.constData(), unpackedFd, aside.constData()) != 0)
                return false;
        }
    }
    return ::renameat(unpackedFd, raw.constData(), templatesFd, raw.constData()) == 0;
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

QString CloudManager::createBackupArchive(QString *problem, QStringList *leftOut)
{
    const auto failed = [problem](const QString &why) {
        PNLog("createBackupArchive:", why);
        if (problem)
            *problem = why;
        return QString();
    };
    const QString folder = FileManager::appDirectory();
    if (folder.isEmpty())
        return failed(QStringLiteral("there is no templates folder"));
    const QString archive = folder + QLatin1Char('/') + backupArchiveName;
    if (fileAvailable(archive) && !removeFile(archive))
        PNLog("old local archive not removed:", archive);

    DIR *dir = ::opendir(encoded(folder).constData());
    if (!dir)
        return failed(QStringLiteral("cannot list %1 (%2)").arg(folder, errorText()));
    std::vector<QByteArray> names;
    errno = 0;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.push_back(name);
        errno = 0;
    }
    if (errno != 0) {
        const QString why = QStringLiteral("cannot list %1 (%2)").arg(folder, errorText());
        ::closedir(dir);
        return failed(why);
    }

    UniqueFd temporaryLock;
    const QString temporary = makeTemporaryFile(folder, &temporaryLock);
    if (temporary.isEmpty()) {
        ::closedir(dir);
        return failed(QStringLiteral("cannot write in %1 (%2)").arg(folder, errorText()));
    }
    BackupWriter writer;
    // The stored table as it is (a backup changes nothing, not even an unreadable table).
    if (const auto stored = PropertyList::readFile(folder + QLatin1Char('/') + tableFileName);
        stored && stored->typeId() == QMetaType::QVariantList) {
        for (const QVariant &row : stored->toList())
            writer.tableNames.insert(Preferences::templateName(row));
    }
    bool ok = true;
    {
        ZipWriter zip(temporary);
        writer.zip = zip.get();
        if (!zip.get())
            ok = writer.fail(QStringLiteral("cannot create the archive %1").arg(temporary));
        for (const QByteArray &raw : names) {
            if (!ok)
                break;
            const std::optional<QString> name = utf8Name(raw);
            if (!name) {
                writer.leaveOut(QFile::decodeName(raw), QStringLiteral("its name is not UTF-8"));
                continue;
            }
            if (isOwnFile(*name))
                continue;
            if (const QString why = *name == tableFileName ? QString() : templateNameProblem(*name); !why.isEmpty()) {
                writer.leaveOut(*name, why);
                continue;
            }
            ok = writer.addItem(::dirfd(dir), raw, raw, true);
        }
        if (ok && !zip.close())
            ok = writer.fail(QStringLiteral("cannot finish the archive %1").arg(temporary));
    }
    ::closedir(dir);

    if (ok && !syncPath(temporary))
        ok = writer.fail(QStringLiteral("cannot save the archive %1 (%2)").arg(temporary, errorText()));
    if (ok && ::rename(encoded(temporary).constData(), encoded(archive).constData()) != 0)
        ok = writer.fail(QStringLiteral("cannot name the archive %1 (%2)").arg(archive, errorText()));
    if (leftOut)
        *leftOut = writer.leftOut;
    if (!ok) {
        removeQuietly(temporary);
        return failed(writer.problem);
    }
    PNLog("backup archive:", archive);
    return archive;
}

bool CloudManager::uploadBackup(const QString &archivePath, const QUrl &containerURL, QString *problem)
{
    if (archivePath.isEmpty())
        return false;
    const QString target = cloudArchivePath(containerURL);
    if (target.isEmpty()) {
        removeQuietly(archivePath);
        if (problem)
            *problem = QStringLiteral("there is no cloud folder");
        return false;
    }
    QString why;
    const QString documents = QFileInfo(target).absolutePath();
    const QString part = documents + QLatin1Char('/') + uploadTemporaryName;

    bool ok = false;
    if (::mkdir(encoded(documents).constData(), 0700) != 0 && errno != EEXIST) {
        why = QStringLiteral("cannot create %1 (%2)").arg(documents, errorText());
    } else {
        // A leftover of an interrupted upload; a folder of that name makes the upload fail below.
        ::unlink(encoded(part).constData());
        if (::rename(encoded(archivePath).constData(), encoded(part).constData()) == 0)
            ok = syncPath(part);
        else if (errno == EXDEV)
            ok = copyFileContents(archivePath, part);
        if (!ok)
            why = QStringLiteral("cannot write %1 (%2)").arg(part, errorText());
        if (ok && ::rename(encoded(part).constData(), encoded(target).constData()) != 0) {
            why = QStringLiteral("cannot replace %1 (%2)").arg(target, errorText());
            ok = false;
        }
        if (!ok)
            removeQuietly(part);
        else
            syncPath(documents, O_RDONLY | O_DIRECTORY);
    }
    // The local archive never stays behind: the template listings would offer it as a template.
    removeQuietly(archivePath);
    PNLog("uploadBackup:", target, ok, why);
    if (!ok && problem)
        *problem = why;
    return ok;
}

CloudManager::ArchiveCheck CloudManager::checkArchive(const QString &path, QStringList *entryNames)
{
    const UniqueFd fd(openArchive(path));
    if (!fd.valid())
        return errno == ENOENT ? ArchiveCheck::Missing : ArchiveCheck::Unreadable;
    ZipReader reader(fd.get());
    if (!reader.isOpen())
        return ArchiveCheck::Unreadable;
    const ArchiveScan scan = scanArchive(reader);
    if (scan.check != ArchiveCheck::Ready)
        return scan.check;
    // Every entry's data read to its end, so that a damaged archive is found.
    for (const ArchiveEntry &entry : scan.entries) {
        if (!entry.folder && reader.extract(entry.zip, [](const char *, std::size_t) { return true; }) != ZipReader::Result::Ok) {
            PNLog("damaged archive:", path, entry.name);
            return ArchiveCheck::Unreadable;
        }
    }
    if (entryNames) {
        entryNames->clear();
        for (const ArchiveEntry &entry : scan.entries)
            entryNames->append(entry.name + (entry.folder ? QStringLiteral("/") : QString()));
    }
    return ArchiveCheck::Ready;
}

bool CloudManager::downloadBackup(const QUrl &localArchiveURL, QString *problem, QStringList *restored)
{
    const auto refuse = [problem](const QString &why) {
        PNLog("downloadBackup:", why);
        if (problem)
            *problem = why;
        return false;
    };
    const QString local = localArchiveURL.toLocalFile();
    if (local.isEmpty())
        return refuse(QStringLiteral("there is no templates folder"));
    if (fileAvailable(local))
        removeFile(local);
    const QUrl container = cloudContainer();
    if (container.isEmpty())
        return refuse(QStringLiteral("there is no cloud folder"));
    const QString cloudArchive = cloudArchivePath(container);
    const QString destination = QFileInfo(local).absolutePath();
    const QString unchanged = QStringLiteral("; nothing was changed");

    // Wait while a sync client is still writing the archive: until its list of entries is
    // complete (no data is read here), or until it has stopped changing.
    QElapsedTimer waited;
    waited.start();
    QElapsedTimer still;
    still.start();
    FileSignature last = signatureOf(cloudArchive);
    UniqueFd archiveFd;
    std::unique_ptr<ZipReader> reader;
    for (;;) {
        archiveFd.reset(openArchive(cloudArchive));
        if (!archiveFd.valid() && errno == ENOENT)
            return refuse(QStringLiteral("no backup in %1").arg(cloudArchive));
        if (archiveFd.valid()) {
            reader = std::make_unique<ZipReader>(archiveFd.get());
            if (reader->isOpen())
                break;
        }
        const FileSignature now = signatureOf(cloudArchive);
        if (!(now == last)) {
            last = now;
            still.restart();
        } else if (still.elapsed() >= settledAfterMs || waited.elapsed() >= archiveWaitLimitMs) {
            return refuse(QStringLiteral("the backup %1 is incomplete or damaged").arg(cloudArchive) + unchanged);
        }
        QThread::msleep(pollIntervalMs);
    }

    const ArchiveScan scan = scanArchive(*reader);
    switch (scan.check) {
    case ArchiveCheck::Ready:
        break;
    case ArchiveCheck::Unreadable:
        return refuse(QStringLiteral("the backup %1 is incomplete or damaged (%2)").arg(cloudArchive, scan.problem)
                      + unchanged);
    case ArchiveCheck::TooLarge:
        return refuse(QStringLiteral("the backup %1 is too large: %2").arg(cloudArchive, scan.problem) + unchanged);
    case ArchiveCheck::UnsafeEntry:
    case ArchiveCheck::Missing:
        return refuse(QStringLiteral("the backup %1 holds what is not a template: %2").arg(cloudArchive, scan.problem)
                      + unchanged);
    }

    const UniqueFd templatesFd(::open(encoded(destination).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!templatesFd.valid())
        return refuse(QStringLiteral("cannot open %1 (%2)").arg(destination, errorText()) + unchanged);
    const std::optional<QHash<QByteArray, bool>> contents = folderContents(templatesFd.get());
    if (!contents)
        return refuse(QStringLiteral("cannot list %1 (%2)").arg(destination, errorText()) + unchanged);
    if (const QString clash = clashIn(*contents, scan.entries); !clash.isEmpty())
        return refuse(QStringLiteral("cannot restore %1: %2").arg(cloudArchive, clash) + unchanged);

    QByteArray unpacked;
    UniqueFd unpackedFd;
    if (!makeUnpackingFolder(destination, &unpacked, &unpackedFd))
        return refuse(QStringLiteral("cannot write in %1 (%2)").arg(destination, errorText()) + unchanged);
    const auto cleanUp = qScopeGuard([&unpacked, &unpackedFd] { removeUnpackingFolder(unpackedFd.get(), unpacked); });

    QString why;
    if (!unpackEntries(*reader, scan.entries, unpackedFd.get(), &why))
        return refuse(QStringLiteral("cannot restore %1: %2").arg(cloudArchive, why) + unchanged);
    reader.reset();
    archiveFd.reset();

    const QStringList &names = scan.names;
    // From the look at the local templates to the table's move: no intake of another process
    // falls between (its row would be lost with the table replaced).
    const Preferences::TableLock tableLock;
    const bool archiveHasTable = names.contains(tableFileName);
    const QString unpackedTable = QFile::decodeName(unpacked) + QLatin1Char('/') + tableFileName;
    const QString localTable = destination + QLatin1Char('/') + tableFileName;
    // Templates only here: files, packages and the folders the local table lists (other folders
    // and links are not templates). The local table is read only for such a folder.
    std::optional<QSet<QString>> localTableNames;
    const auto listedLocally = [&localTableNames, &localTable](const QString &name) {
        if (!localTableNames) {
            localTableNames.emplace();
            if (const auto local = PropertyList::readFile(localTable); local && local->typeId() == QMetaType::QVariantList) {
                for (const QVariant &row : local->toList())
                    localTableNames->insert(Preferences::templateName(row));
            }
        }
        return localTableNames->contains(name);
    };
    QStringList localOnly;
    for (auto it = contents->cbegin(); it != contents->cend(); ++it) {
        const QByteArray &raw = it.key();
        if (scan.kinds.contains(raw) || raw.contains(".plist"))
            continue;
        const QString name = QFile::decodeName(raw);
        if (it.value() && !isPackageName(name) && !listedLocally(name))
            continue;
        struct stat status;
        if (::fstatat(templatesFd.get(), raw.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0
            && (S_ISREG(status.st_mode) || S_ISDIR(status.st_mode)))
            localOnly.append(name);
    }
    QVariantList table;
    bool tableChanged = false;
    completedTable(archiveHasTable ? unpackedTable : QString(), localTable, names, localOnly, &table, &tableChanged);
    if (tableChanged && !PropertyList::writeFile(unpackedTable, table))
        return refuse(QStringLiteral("cannot write the templates table in %1 (%2)").arg(destination, errorText())
                      + unchanged);

    // Templates first, the table last: no reader meets a row whose file is not there yet.
    const QByteArray tableName = QFile::encodeName(tableFileName);
    QByteArrayList order = scan.namePaths;
    order.removeAll(tableName);
    if (archiveHasTable || tableChanged)
        order.append(tableName);
    QStringList moved;
    for (const QByteArray &raw : std::as_const(order)) {
        const auto there = contents->constFind(raw);
        if (!moveIn(unpackedFd.get(), templatesFd.get(), raw,
                    there == contents->cend() ? std::nullopt : std::optional<bool>(*there))) {
            const QString error = errorText();
            const QString name = QFile::decodeName(raw);
            return refuse(QStringLiteral("the restore from %1 stopped at %2 (%3); restored before it: %4")
                              .arg(cloudArchive, shown(name), error,
                                   moved.isEmpty() ? QStringLiteral("nothing") : moved.join(QStringLiteral(", "))));
        }
        moved.append(QFile::decodeName(raw));
    }
    ::fsync(templatesFd.get());
    if (restored)
        *restored = names;
    PNLog("restored from", cloudArchive, names.size());
    return true;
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

bool CloudManager::backup(QString *problem, QStringList *leftOut)
{
    return uploadBackup(createBackupArchive(problem, leftOut), cloudContainer(), problem);
}

bool CloudManager::restore(QString *problem, QStringList *restored)
{
    const QString local = localArchivePath();
    if (local.isEmpty()) {
        if (problem)
            *problem = QStringLiteral("there is no templates folder");
        return false;
    }
    return downloadBackup(QUrl::fromLocalFile(local), problem, restored);
}
