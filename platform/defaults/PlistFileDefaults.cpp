#include "PlistFileDefaults.h"

#include "Platform.h"
#include "plist/PropertyList.h"
#include "plist/XmlPlist.h"

#include "RegularCopy.h"
#include "UniqueFd.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// How a list value one tab in ends, and how a file of ours ends.
constexpr QByteArrayView listClosing = "\t</array>\n";
constexpr QByteArrayView documentEnd = "</dict>\n</plist>\n";

// The file at `path` held open while a large one is replaced by a new version (see
// UniqueFd::closeAside()); nothing for a small one.
UniqueFd holdLargeVersion(const QString &path, off_t size)
{
    constexpr off_t large = 256 * 1024;
    return UniqueFd(size < large ? -1 : ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
}

// The domain's write lock, taken (waiting for another holder): its descriptor, or -1.
int takeWriteLock(const QString &domainPath)
{
    const int fd = ::open(QFile::encodeName(domainPath + QStringLiteral(".lock")).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    int result;
    do
        result = ::flock(fd, LOCK_EX);
    while (result != 0 && errno == EINTR);
    if (result != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Holds the domain's write lock for its lifetime, unless `already` (held for longer).
class WriteLock
{
public:
    WriteLock(const QString &domainPath, bool already)
        : m_fd(already ? -1 : takeWriteLock(domainPath))
        , m_held(already || m_fd >= 0)
    {
    }
    ~WriteLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    WriteLock(const WriteLock &) = delete;
    WriteLock &operator=(const WriteLock &) = delete;
    bool held() const { return m_held; }

private:
    int m_fd;
    bool m_held;
};

} // namespace

PlistFileDefaults::PlistFileDefaults(const QString &filePath)
    : m_path(filePath)
{
    QDir().mkpath(QFileInfo(filePath).absolutePath());
}

PlistFileDefaults::~PlistFileDefaults()
{
    QMutexLocker lock(&m_mutex);
    if (!m_pending.isEmpty())
        writeLocked();
    if (m_heldLock >= 0)
        ::close(m_heldLock);
}

bool PlistFileDefaults::holdWriteLock()
{
    QMutexLocker lock(&m_mutex);
    if (m_holds == 0) {
        m_heldLock = takeWriteLock(m_path);
        if (m_heldLock < 0)
            return false;
        // What was read before may be older than the file now.
        m_readWhileHeld = false;
    }
    ++m_holds;
    return true;
}

void PlistFileDefaults::releaseWriteLock()
{
    QMutexLocker lock(&m_mutex);
    if (m_holds == 0 || --m_holds > 0)
        return;
    m_begun.reset();
    ::close(m_heldLock);
    m_heldLock = -1;
    m_readWhileHeld = false;
}

PlistFileDefaults::Begun::~Begun()
{
    if (file && file->isOpen())
        file->cancelWriting();
}

void PlistFileDefaults::prepareToAppendTo(const QString &key)
{
    QByteArray bytes;
    QByteArray stored;
    QVariantMap others;
    QHash<QString, QByteArray> reuse;
    {
        QMutexLocker lock(&m_mutex);
        refresh();
        if (m_holds == 0 || !m_readable || !m_stamp.exists || !m_pending.isEmpty() || m_begun || m_stored.isEmpty()
            || m_stored.lastKey() != key || !m_stored.last().xml.endsWith(listClosing))
            return;
        for (auto it = m_stored.constBegin(); it != m_stored.constEnd(); ++it) {
            if (it->xml.isEmpty())
                return; // read by libplist: not our layout
            if (it.key() != key) {
                others.insert(it.key(), QVariant());
                reuse.insert(it.key(), it->xml);
            }
        }
        bytes = m_storedBytes;
        stored = m_stored.last().xml;
    }
    // Only a file exactly in our layout, ending with this value (the key sorts last), is begun:
    // the bytes before the value are those a write of the other values and this key makes.
    QHash<QString, QByteArray> fragments;
    const auto before = XmlPlist::writeDictionary(others, PropertyList::maximumDepth, reuse, &fragments);
    const QByteArray keyLine = "\t<key>" + key.toUtf8() + "</key>\n";
    const qsizetype at = bytes.size() - documentEnd.size() - stored.size();
    if (!before || key.contains(QLatin1Char('&')) || key.contains(QLatin1Char('<')) || key.contains(QLatin1Char('>'))
        || at <= 0 || !bytes.endsWith(documentEnd) || std::memcmp(bytes.constData() + at, stored.constData(), size_t(stored.size())) != 0)
        return;
    const QByteArray head = (others.isEmpty() ? XmlPlist::documentPrologue().toByteArray() + "<dict>\n"
                                              : QByteArrayView(*before).chopped(documentEnd.size()).toByteArray())
                            + keyLine;
    if (head.size() != at || std::memcmp(bytes.constData(), head.constData(), size_t(head.size())) != 0)
        return;
    auto begun = std::make_unique<Begun>();
    begun->file = std::make_unique<QSaveFile>(m_path);
    // Committed by the thread that synchronizes.
    if (QCoreApplication *app = QCoreApplication::instance())
        begun->file->moveToThread(app->thread());
    const qsizetype kept = at + stored.size() - listClosing.size();
    if (!begun->file->open(QIODevice::WriteOnly) || !Posix::RegularCopy::writeAll(begun->file->handle(), bytes.constData(), size_t(kept), 0))
        return;
    ::sync_file_range(begun->file->handle(), 0, 0, SYNC_FILE_RANGE_WRITE);
    begun->key = key;
    begun->stored = stored;
    begun->written = kept;
    QMutexLocker lock(&m_mutex);
    const auto now = m_stored.constFind(key);
    if (m_holds > 0 && !m_begun && now != m_stored.constEnd() && now->xml.constData() == stored.constData())
        m_begun = std::move(begun);
}

std::optional<bool> PlistFileDefaults::writeBegun()
{
    const std::unique_ptr<Begun> begun = std::move(m_begun);
    if (!begun || m_holds == 0 || !m_readWhileHeld || m_pending.size() != 1)
        return std::nullopt;
    const auto pending = m_pending.constBegin();
    const auto stored = m_stored.constFind(begun->key);
    if (pending.key() != begun->key || !pending.value() || stored == m_stored.constEnd()
        || stored->xml.constData() != begun->stored.constData())
        return std::nullopt;
    // The list grown at its end: the old bytes but its closing line, then the new ones.
    const QByteArray &grown = pending.value()->xml;
    const qsizetype kept = begun->stored.size() - listClosing.size();
    if (grown.size() < begun->stored.size() || !grown.endsWith(listClosing)
        || std::memcmp(grown.constData(), begun->stored.constData(), size_t(kept)) != 0
        || begun->written + (grown.size() - kept) + documentEnd.size() > PropertyList::maximumFileSize)
        return std::nullopt;
    const int fd = begun->file->handle();
    UniqueFd old = holdLargeVersion(m_path, m_stamp.size);
    const qint64 rest = grown.size() - kept;
    if (!Posix::RegularCopy::writeAll(fd, grown.constData() + kept, size_t(rest), off_t(begun->written))
        || !Posix::RegularCopy::writeAll(fd, documentEnd.data(), size_t(documentEnd.size()), off_t(begun->written + rest)) || !begun->file->commit()) {
        m_error = QStringLiteral("cannot write %1: %2").arg(m_path, begun->file->errorString());
        begun->file->cancelWriting();
        return false;
    }
    old.closeAside();
    m_stored.insert(begun->key, *pending.value());
    m_pending.clear();
    // Not kept whole: a later look at a replaced file reads it again.
    m_storedBytes.clear();
    m_readable = true;
    m_stamp = stampOf(m_path);
    return true;
}

PlistFileDefaults::Stamp PlistFileDefaults::stampOf(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return {true, info.st_dev, info.st_ino, info.st_size,
            qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

const QVariant &PlistFileDefaults::valueOf(const QString &key, Value &entry)
{
    if (!entry.value) {
        // The bytes were checked when they were read or set: they read.
        if (!m_keysParsed.contains(key))
            m_keysParsed.append(key);
        // A large list (the table's mirror) is made by several threads.
        constexpr qsizetype large = 256 * 1024;
        entry.value = (entry.xml.size() >= large && entry.xml.startsWith("\t<array>")
                           ? XmlPlist::readListFragment(entry.xml, PropertyList::maximumDepth, 4)
                           : XmlPlist::readFragment(entry.xml, 1, PropertyList::maximumDepth))
                          .value_or(QVariant());
    }
    return *entry.value;
}

void PlistFileDefaults::refresh(bool force)
{
    // While the write lock is held, only this process writes: once read (the first look reads,
    // however the file's stamp looks), the file is what was read or written since.
    if (m_holds > 0) {
        if (m_readWhileHeld)
            return;
        m_readWhileHeld = true;
        force = true;
    }
    const Stamp now = stampOf(m_path);
    if (m_read && !force && now == m_stamp)
        return;
    const bool wasRead = m_read && m_readable && m_stamp.exists;
    m_read = true;
    m_stamp = now;
    if (!now.exists) {
        // A missing file is an empty domain.
        m_stored.clear();
        m_storedBytes.clear();
        m_readable = true;
        return;
    }
    // The same bytes as read last (a forced look under the write lock, most often): the same
    // values, nothing to parse, compared as they are read.
    if (wasRead && PropertyList::regularFileHolds(m_path, m_storedBytes))
        return;
    // An empty file is not one we wrote (every write holds a dictionary): a write cut short.
    const auto data = PropertyList::readRegularFile(m_path);
    m_stored.clear();
    m_storedBytes.clear();
    m_readable = true;
    // Our own layout: checked whole, each value kept as its bytes until asked for.
    QHash<QString, QByteArray> fragments;
    if (data && !data->contains('\0') && XmlPlist::scanDictionary(*data, PropertyList::maximumDepth, &fragments)) {
        for (auto it = fragments.begin(); it != fragments.end(); ++it)
            m_stored.insert(it.key(), Value{std::move(it.value()), std::nullopt});
        m_storedBytes = *data;
        return;
    }
    // Anything else the one-pass reader does not take either: libplist's reading, every value made.
    const std::optional<QVariant> root = data ? PropertyList::fromData(*data) : std::nullopt;
    if (root && root->typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = root->toMap();
        for (auto it = map.constBegin(); it != map.constEnd(); ++it)
            m_stored.insert(it.key(), Value{QByteArray(), *it});
        m_storedBytes = *data;
    } else {
        m_readable = false;
    }
}

QVariant PlistFileDefaults::objectForKey(const QString &key)
{
    QMutexLocker lock(&m_mutex);
    const auto pending = m_pending.find(key);
    if (pending != m_pending.end())
        return pending.value() ? valueOf(key, *pending.value()) : QVariant();
    refresh();
    const auto stored = m_stored.find(key);
    return stored == m_stored.end() ? QVariant() : valueOf(key, *stored);
}

bool PlistFileDefaults::containsKey(const QString &key)
{
    QMutexLocker lock(&m_mutex);
    const auto pending = m_pending.constFind(key);
    if (pending != m_pending.constEnd())
        return pending.value().has_value();
    refresh();
    return m_stored.contains(key);
}

QVariantMap PlistFileDefaults::objectsForKeys(const QStringList &keys)
{
    QMutexLocker lock(&m_mutex);
    refresh();
    QVariantMap some;
    for (const QString &key : keys) {
        const auto pending = m_pending.find(key);
        if (pending != m_pending.end()) {
            if (pending.value())
                some.insert(key, valueOf(key, *pending.value()));
            continue;
        }
        const auto stored = m_stored.find(key);
        if (stored != m_stored.end())
            some.insert(key, valueOf(key, *stored));
    }
    return some;
}

void PlistFileDefaults::setObject(const QVariant &value, const QString &key)
{
    QMutexLocker lock(&m_mutex);
    if (value.isValid())
        m_pending.insert(key, Value{QByteArray(), value});
    else
        m_pending.insert(key, std::nullopt);
}

bool PlistFileDefaults::setXmlOfValue(const QByteArray &xml, const QString &key)
{
    QMutexLocker lock(&m_mutex);
    // Checked as a reading checks it: what is stored this way reads back. A list that only grew
    // at its end (the table with a row appended) begins with the bytes of one checked already:
    // only what follows them is left to check, as items of that list.
    static const QByteArray closing = "\t</array>\n";
    const auto known = m_stored.constFind(key);
    const qsizetype kept = known == m_stored.constEnd() ? 0 : known->xml.size() - closing.size();
    bool valid = false;
    if (kept > 0 && known->xml.startsWith("\t<array>") && known->xml.endsWith(closing) && xml.size() >= known->xml.size()
        && xml.endsWith(closing) && std::memcmp(xml.constData(), known->xml.constData(), size_t(kept)) == 0) {
        QByteArray rest = "<array>";
        rest += QByteArrayView(xml).sliced(kept);
        valid = XmlPlist::scanFragment(rest, 1, PropertyList::maximumDepth);
    } else {
        valid = XmlPlist::scanFragment(xml, 1, PropertyList::maximumDepth);
    }
    if (!valid)
        return false;
    m_pending.insert(key, Value{xml, std::nullopt});
    return true;
}

void PlistFileDefaults::removeObject(const QString &key)
{
    QMutexLocker lock(&m_mutex);
    m_pending.insert(key, std::nullopt);
}

QVariantMap PlistFileDefaults::dictionaryRepresentation()
{
    QMutexLocker lock(&m_mutex);
    refresh();
    QVariantMap map;
    for (auto it = m_stored.begin(); it != m_stored.end(); ++it) {
        if (!m_pending.contains(it.key()))
            map.insert(it.key(), valueOf(it.key(), *it));
    }
    for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
        if (it.value())
            map.insert(it.key(), valueOf(it.key(), *it.value()));
    }
    return map;
}

bool PlistFileDefaults::synchronize()
{
    QMutexLocker lock(&m_mutex);
    if (m_pending.isEmpty()) {
        refresh();
        return m_readable;
    }
    return writeLocked();
}

void PlistFileDefaults::revertObject(const QString &key)
{
    QMutexLocker lock(&m_mutex);
    m_pending.remove(key);
}

bool PlistFileDefaults::isReadable()
{
    QMutexLocker lock(&m_mutex);
    refresh();
    return m_readable;
}

QStringList PlistFileDefaults::keysParsed()
{
    QMutexLocker lock(&m_mutex);
    return m_keysParsed;
}

QString PlistFileDefaults::errorString()
{
    QMutexLocker lock(&m_mutex);
    return m_error;
}

QByteArray PlistFileDefaults::xmlOfValue(const QString &key)
{
    QMutexLocker lock(&m_mutex);
    if (m_pending.contains(key))
        return {};
    refresh();
    return m_stored.value(key).xml;
}

bool PlistFileDefaults::writeLocked()
{
    m_error.clear();
    const WriteLock lock(m_path, m_holds > 0);
    if (!lock.held()) {
        m_error = QStringLiteral("cannot lock %1.lock: %2").arg(m_path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (const auto written = writeBegun())
        return *written;
    // Under the lock the file is always read again (a file replaced within one tick of the
    // clock can have the size, time and even the recycled inode of the one read last), unless
    // it was read under a lock held since.
    refresh(true);
    // The merged contents: the file's values with this process's changes laid over them.
    QMap<QString, Value> contents = m_stored;
    for (auto it = m_pending.constBegin(); it != m_pending.constEnd(); ++it) {
        if (!it.value()) {
            contents.remove(it.key());
            continue;
        }
        Value changed = *it.value();
        // A list that only grew at its end (a row appended to the table): its old bytes and
        // the new rows' only. The values this process did not change keep the bytes they were
        // read or written as.
        const auto known = m_stored.constFind(it.key());
        if (changed.xml.isEmpty() && known != m_stored.constEnd() && !known->xml.isEmpty() && known->value) {
            if (auto grown = XmlPlist::appendedListXml(*known->value, known->xml, *changed.value, PropertyList::maximumDepth))
                changed.xml = std::move(*grown);
        }
        contents.insert(it.key(), std::move(changed));
    }
    // Values with bytes are written as those bytes; the others are serialised.
    QVariantMap values;
    QHash<QString, QByteArray> reuse;
    for (auto it = contents.constBegin(); it != contents.constEnd(); ++it) {
        if (!it->xml.isEmpty()) {
            reuse.insert(it.key(), it->xml);
            values.insert(it.key(), QVariant());
        } else {
            values.insert(it.key(), *it->value);
        }
    }
    QHash<QString, QByteArray> fragments;
    // Compared as bytes: QVariant's equality takes the integer 1 for true.
    QByteArray xml;
    if (auto fast = XmlPlist::writeDictionary(values, PropertyList::maximumDepth, reuse, &fragments)) {
        xml = std::move(*fast);
    } else {
        // Something only libplist writes (a real, a date, data): every value made.
        fragments.clear();
        QVariantMap all;
        for (auto it = contents.begin(); it != contents.end(); ++it)
            all.insert(it.key(), valueOf(it.key(), *it));
        xml = PropertyList::toXml(QVariant(all));
    }
    if (xml.isEmpty()) {
        m_error = QStringLiteral("a value cannot be stored in a property list");
        return false;
    }
    if (xml.size() > PropertyList::maximumFileSize) {
        m_error = QStringLiteral("the settings would take %1 MiB, more than the %2 MiB a settings file may hold")
                      .arg(double(xml.size()) / (1024 * 1024), 0, 'f', 1)
                      .arg(PropertyList::maximumFileSize / (1024 * 1024));
        return false;
    }
    // What is stored from now on: each value's bytes in the new file, and the value where made.
    const auto settle = [&] {
        for (auto it = contents.begin(); it != contents.end(); ++it)
            it->xml = fragments.value(it.key());
        m_pending.clear();
        m_stored = std::move(contents);
    };
    if (m_readable && m_stamp.exists && xml == m_storedBytes) {
        settle();
        return true;
    }
    if (!m_readable) {
        if (!QFile::rename(m_path, Platform::unreadableAsidePath(m_path))) {
            m_error = QStringLiteral("cannot move the unreadable %1 aside").arg(m_path);
            return false;
        }
    }
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly)) {
        m_error = QStringLiteral("cannot write %1: %2").arg(m_path, file.errorString());
        return false;
    }
    UniqueFd old = holdLargeVersion(m_path, m_stamp.exists ? m_stamp.size : 0);
    if (file.write(xml) != xml.size() || !file.commit()) {
        m_error = QStringLiteral("cannot write %1: %2").arg(m_path, file.errorString());
        file.cancelWriting();
        return false;
    }
    old.closeAside();
    settle();
    m_storedBytes = xml;
    m_readable = true;
    m_stamp = stampOf(m_path);
    return true;
}
