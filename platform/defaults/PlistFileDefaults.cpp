#include "PlistFileDefaults.h"

#include "Platform.h"
#include "plist/PropertyList.h"
#include "plist/XmlPlist.h"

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

// Holds the domain's write lock for its lifetime.
class WriteLock
{
public:
    explicit WriteLock(const QString &path)
    {
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0)
            return;
        int result;
        do
            result = ::flock(m_fd, LOCK_EX);
        while (result != 0 && errno == EINTR);
        if (result != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~WriteLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    WriteLock(const WriteLock &) = delete;
    WriteLock &operator=(const WriteLock &) = delete;
    bool held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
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
}

PlistFileDefaults::Stamp PlistFileDefaults::stampOf(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return {true, info.st_dev, info.st_ino, info.st_size,
            qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

void PlistFileDefaults::refresh(bool force)
{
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
        m_fragments.clear();
        m_readable = true;
        return;
    }
    // An empty file is not one we wrote (every write holds a dictionary): a write cut short.
    const auto data = PropertyList::readRegularFile(m_path);
    // The same bytes as read last (a forced look under the write lock, most often): the same
    // values, nothing to parse.
    if (wasRead && data && *data == m_storedBytes)
        return;
    m_stored.clear();
    m_storedBytes.clear();
    m_fragments.clear();
    m_readable = true;
    std::optional<QVariant> root;
    if (data && !data->contains('\0'))
        root = XmlPlist::read(*data, PropertyList::maximumDepth, &m_fragments);
    if (!root && data)
        root = PropertyList::fromData(*data);
    if (root && root->typeId() == QMetaType::QVariantMap) {
        m_stored = root->toMap();
        m_storedBytes = *data;
    } else {
        m_fragments.clear();
        m_readable = false;
    }
}

QVariantMap PlistFileDefaults::merged() const
{
    QVariantMap map = m_stored;
    for (auto it = m_pending.constBegin(); it != m_pending.constEnd(); ++it) {
        if (it.value())
            map.insert(it.key(), *it.value());
        else
            map.remove(it.key());
    }
    return map;
}

QVariant PlistFileDefaults::objectForKey(const QString &key)
{
    QMutexLocker lock(&m_mutex);
    const auto pending = m_pending.constFind(key);
    if (pending != m_pending.constEnd())
        return pending.value() ? *pending.value() : QVariant();
    refresh();
    return m_stored.value(key);
}

void PlistFileDefaults::setObject(const QVariant &value, const QString &key)
{
    QMutexLocker lock(&m_mutex);
    if (value.isValid())
        m_pending.insert(key, value);
    else
        m_pending.insert(key, std::nullopt);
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
    return merged();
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
    return m_fragments.value(key);
}

bool PlistFileDefaults::writeLocked()
{
    m_error.clear();
    WriteLock lock(m_path + QStringLiteral(".lock"));
    if (!lock.held()) {
        m_error = QStringLiteral("cannot lock %1.lock: %2").arg(m_path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // Under the lock the file is always read again: a file replaced within one tick of the
    // clock can have the size, time and even the recycled inode of the one read last.
    refresh(true);
    const QVariantMap contents = merged();
    // The values this process did not change keep the bytes they were read or written as.
    QHash<QString, QByteArray> reuse = m_fragments;
    for (auto it = m_pending.constBegin(); it != m_pending.constEnd(); ++it) {
        reuse.remove(it.key());
        // A list that only grew at its end (a row appended to the table): its old bytes and
        // the new rows' only.
        const auto known = m_fragments.constFind(it.key());
        if (it.value() && known != m_fragments.constEnd()) {
            if (auto grown = XmlPlist::appendedListXml(m_stored.value(it.key()), *known, *it.value(), PropertyList::maximumDepth))
                reuse.insert(it.key(), std::move(*grown));
        }
    }
    QHash<QString, QByteArray> fragments;
    // Compared as bytes: QVariant's equality takes the integer 1 for true.
    QByteArray xml;
    if (auto fast = XmlPlist::writeDictionary(contents, PropertyList::maximumDepth, reuse, &fragments))
        xml = std::move(*fast);
    else {
        fragments.clear();
        xml = PropertyList::toXml(QVariant(contents));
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
    if (m_readable && m_stamp.exists && xml == m_storedBytes) {
        m_pending.clear();
        m_stored = contents;
        m_fragments = std::move(fragments);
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
    if (file.write(xml) != xml.size() || !file.commit()) {
        m_error = QStringLiteral("cannot write %1: %2").arg(m_path, file.errorString());
        file.cancelWriting();
        return false;
    }
    m_pending.clear();
    m_stored = contents;
    m_storedBytes = xml;
    m_fragments = std::move(fragments);
    m_readable = true;
    m_stamp = stampOf(m_path);
    return true;
}
