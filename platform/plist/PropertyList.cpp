#include "PropertyList.h"
#include "XmlPlist.h"

#include "RegularCopy.h"

#include <QDateTime>
#include <QFile>
#include <QSaveFile>
#include <QTimeZone>

#include <plist/plist.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct PlistDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

struct MallocDeleter {
    void operator()(void *p) const { std::free(p); }
};
using CString = std::unique_ptr<char, MallocDeleter>;

// Seconds between the Unix epoch and the property-list reference date (2001-01-01 UTC).
constexpr qint64 referenceDateOffset = 978307200;

constexpr int maximumDepth = PropertyList::maximumDepth;

// libplist 2.2 reads a text or key holding a NUL character (a binary plist can store one, and
// its XML reader passes a raw NUL byte through) but then aborts the process when asked for it.
// Such data is refused before libplist sees it: XML may not contain U+0000 at all, and in a
// binary plist every text object (ASCII 0x5N, UTF-16 0x6N, UTF-8 0x7N) is checked through the
// offset table. A binary plist whose trailer or offsets do not hold together is refused too.
quint64 bigEndian(const uchar *p, int size)
{
    quint64 value = 0;
    for (int i = 0; i < size; ++i)
        value = (value << 8) | p[i];
    return value;
}

bool binaryTextsHoldNoNul(const QByteArray &data)
{
    const auto *bytes = reinterpret_cast<const uchar *>(data.constData());
    const quint64 size = quint64(data.size());
    constexpr quint64 headerSize = 8, trailerSize = 32;
    if (size < headerSize + trailerSize)
        return false;
    const uchar *trailer = bytes + size - trailerSize;
    const int offsetSize = trailer[6];
    const quint64 objectCount = bigEndian(trailer + 8, 8);
    const quint64 tableOffset = bigEndian(trailer + 24, 8);
    const quint64 end = size - trailerSize;
    if (offsetSize < 1 || offsetSize > 8 || tableOffset > end || objectCount > (end - tableOffset) / quint64(offsetSize))
        return false;
    for (quint64 i = 0; i < objectCount; ++i) {
        const quint64 offset = bigEndian(bytes + tableOffset + i * quint64(offsetSize), offsetSize);
        if (offset < headerSize || offset >= end)
            return false;
        const uchar marker = bytes[offset];
        const int type = marker >> 4;
        if (type < 5 || type > 7)
            continue;
        quint64 count = marker & 0x0f;
        quint64 start = offset + 1;
        if (count == 0x0f) {
            // The length follows as an integer object: 0x1n, then 2^n big-endian bytes.
            if (start >= end || (bytes[start] >> 4) != 1 || (bytes[start] & 0x0f) > 3)
                return false;
            const int lengthSize = 1 << (bytes[start] & 0x0f);
            if (end - start - 1 < quint64(lengthSize))
                return false;
            count = bigEndian(bytes + start + 1, lengthSize);
            start += 1 + quint64(lengthSize);
        }
        const quint64 unit = type == 6 ? 2 : 1;
        if (start > end || count > (end - start) / unit)
            return false;
        for (quint64 k = 0; k < count; ++k) {
            const uchar *c = bytes + start + k * unit;
            if (c[0] == 0 && (unit == 1 || c[1] == 0))
                return false;
        }
    }
    return true;
}

std::optional<QVariant> toVariant(plist_t node, int depth)
{
    if (!node || depth > maximumDepth)
        return std::nullopt;
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return QVariant(value != 0);
    }
    case PLIST_UINT: {
        // libplist keeps every integer as 64 unsigned bits; negative numbers are stored in
        // two's complement, so the cast restores them.
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        return QVariant(static_cast<qint64>(value));
    }
    case PLIST_UID: {
        uint64_t value = 0;
        plist_get_uid_val(node, &value);
        return QVariant(static_cast<qint64>(value));
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return QVariant(value);
    }
    case PLIST_STRING: {
        char *raw = nullptr;
        plist_get_string_val(node, &raw);
        CString text(raw);
        return QVariant(QString::fromUtf8(text ? text.get() : ""));
    }
    case PLIST_KEY: {
        char *raw = nullptr;
        plist_get_key_val(node, &raw);
        CString text(raw);
        return QVariant(QString::fromUtf8(text ? text.get() : ""));
    }
    case PLIST_DATA: {
        char *raw = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &raw, &length);
        CString bytes(raw);
        return QVariant(QByteArray(bytes ? bytes.get() : "", static_cast<qsizetype>(length)));
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        // libplist converts a date beyond its 32-bit seconds to INT_MIN seconds (and sometimes
        // INT_MIN microseconds): refused, as the writer refuses such a date.
        if (sec == std::numeric_limits<int32_t>::min() || usec < 0 || usec >= 1000000)
            return std::nullopt;
        const qint64 ms = (referenceDateOffset + sec) * 1000 + usec / 1000;
        return QVariant(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC));
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t size = plist_array_get_size(node);
        list.reserve(static_cast<qsizetype>(size));
        for (uint32_t i = 0; i < size; ++i) {
            auto item = toVariant(plist_array_get_item(node, i), depth + 1);
            if (!item)
                return std::nullopt;
            list.append(*item);
        }
        return QVariant(list);
    }
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter iter = nullptr;
        plist_dict_new_iter(node, &iter);
        if (!iter)
            return QVariant(map);
        std::unique_ptr<void, MallocDeleter> iterOwner(iter);
        for (;;) {
            char *rawKey = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, iter, &rawKey, &value);
            CString key(rawKey);
            if (!value)
                break;
            auto item = toVariant(value, depth + 1);
            if (!item)
                return std::nullopt;
            map.insert(QString::fromUtf8(key ? key.get() : ""), *item);
        }
        return QVariant(map);
    }
    case PLIST_NONE:
    default:
        return std::nullopt;
    }
}

plist_t fromVariant(const QVariant &value, int depth)
{
    if (depth > maximumDepth)
        return nullptr;
    switch (value.typeId()) {
    case QMetaType::Bool:
        return plist_new_bool(value.toBool() ? 1 : 0);
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return plist_new_uint(static_cast<uint64_t>(value.toLongLong()));
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return plist_new_uint(value.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return plist_new_real(value.toDouble());
    case QMetaType::QString:
        return plist_new_string(value.toString().toUtf8().constData());
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return plist_new_data(bytes.constData(), static_cast<uint64_t>(bytes.size()));
    }
    case QMetaType::QDateTime: {
        const qint64 ms = value.toDateTime().toMSecsSinceEpoch();
        const qint64 sinceReference = ms - referenceDateOffset * 1000;
        qint64 sec = sinceReference / 1000;
        qint64 msRest = sinceReference % 1000;
        if (msRest < 0) {
            msRest += 1000;
            --sec;
        }
        // libplist takes 32-bit seconds: a date it cannot hold is refused, not wrapped around.
        if (sec <= std::numeric_limits<int32_t>::min() || sec > std::numeric_limits<int32_t>::max())
            return nullptr;
        return plist_new_date(static_cast<int32_t>(sec), static_cast<int32_t>(msRest * 1000));
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        PlistPtr array(plist_new_array());
        for (const QVariant &item : value.toList()) {
            plist_t child = fromVariant(item, depth + 1);
            if (!child)
                return nullptr;
            plist_array_append_item(array.get(), child);
        }
        return array.release();
    }
    case QMetaType::QVariantMap: {
        PlistPtr dict(plist_new_dict());
        const QVariantMap map = value.toMap();
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
            plist_t child = fromVariant(it.value(), depth + 1);
            if (!child)
                return nullptr;
            plist_dict_set_item(dict.get(), it.key().toUtf8().constData(), child);
        }
        return dict.release();
    }
    default:
        return nullptr;
    }
}

} // namespace

std::optional<QVariant> PropertyList::fromData(const QByteArray &data)
{
    if (data.isEmpty() || data.size() > maximumFileSize)
        return std::nullopt;
    // Our own files take the one-pass reader; anything it is not sure of goes to libplist.
    if (!data.startsWith("bplist") && !data.contains('\0')) {
        if (auto value = XmlPlist::read(data, maximumDepth))
            return value;
    }
    return fromDataThroughLibplist(data);
}

std::optional<QVariant> PropertyList::fromDataThroughLibplist(const QByteArray &data)
{
    if (data.isEmpty() || data.size() > maximumFileSize)
        return std::nullopt;
    plist_t root = nullptr;
    const auto length = static_cast<uint32_t>(data.size());
    if (plist_is_binary(data.constData(), length)) {
        if (!binaryTextsHoldNoNul(data))
            return std::nullopt;
        plist_from_bin(data.constData(), length, &root);
    } else {
        if (data.contains('\0'))
            return std::nullopt;
        plist_from_xml(data.constData(), length, &root);
    }
    PlistPtr owner(root);
    return toVariant(root, 0);
}

QByteArray PropertyList::toXml(const QVariant &value)
{
    if (auto xml = XmlPlist::write(value, maximumDepth))
        return *xml;
    return toXmlThroughLibplist(value);
}

QByteArray PropertyList::toXmlThroughLibplist(const QVariant &value)
{
    PlistPtr root(fromVariant(value, 0));
    if (!root)
        return {};
    char *xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root.get(), &xml, &length);
    if (!xml)
        return {};
    QByteArray out(xml, static_cast<qsizetype>(length));
    plist_to_xml_free(xml);
    return out;
}

void PropertyList::prefault(QByteArray &buffer)
{
#ifdef MADV_POPULATE_WRITE
    constexpr qsizetype worthIt = 256 * 1024;
    if (buffer.capacity() < worthIt)
        return;
    const auto page = quintptr(::sysconf(_SC_PAGESIZE));
    const auto begin = (quintptr(buffer.data()) + page - 1) & ~(page - 1);
    const auto end = (quintptr(buffer.data()) + quintptr(buffer.capacity())) & ~(page - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void *>(begin), size_t(end - begin), MADV_POPULATE_WRITE);
#else
    Q_UNUSED(buffer);
#endif
}

std::optional<QByteArray> PropertyList::readRegularFile(const QString &path, qint64 maximumSize)
{
    // O_NONBLOCK: opening a pipe for reading would wait for a writer.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > maximumSize) {
        ::close(fd);
        return std::nullopt;
    }
    // Read straight into the array, one byte more than the size said: a file that grew meanwhile
    // is read on to its end (and refused beyond the maximum).
    QByteArray data(qMin(qint64(st.st_size), maximumSize) + 1, Qt::Uninitialized);
    prefault(data);
    qsizetype size = 0;
    for (;;) {
        if (size == data.size()) {
            if (size > maximumSize) {
                ::close(fd);
                return std::nullopt; // it grew meanwhile
            }
            data.resize(qMin(qint64(size) * 2, maximumSize + 1));
        }
        const ssize_t n = ::read(fd, data.data() + size, size_t(data.size() - size));
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ::close(fd);
            return std::nullopt;
        }
        size += qsizetype(n);
    }
    ::close(fd);
    if (size > maximumSize)
        return std::nullopt;
    data.truncate(size);
    return data;
}

namespace {

// Reads a regular file of at most the maximum size in pieces, handing each to `piece` (which
// answers whether to go on). False when the file is not such a file, cannot be read, or
// `piece` stopped.
template<typename Piece>
bool readRegularFileInPieces(const QString &path, Piece &&piece)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > PropertyList::maximumFileSize) {
        ::close(fd);
        return false;
    }
    char buffer[16384];
    qint64 total = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || (total += n) > PropertyList::maximumFileSize || !piece(buffer, qsizetype(n))) {
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
    }
    ::close(fd);
    return true;
}

} // namespace

bool PropertyList::regularFileHolds(const QString &path, const QByteArray &bytes)
{
    qsizetype at = 0;
    return readRegularFileInPieces(path, [&](const char *piece, qsizetype n) {
        if (n == 0)
            return at == bytes.size();
        if (bytes.size() - at < n || std::memcmp(bytes.constData() + at, piece, size_t(n)) != 0)
            return false;
        at += n;
        return true;
    });
}

bool PropertyList::regularFileHoldsDocumentOfValue(const QString &path, const QByteArray &valueXml, int *file)
{
    // The document's lines compared with the file as it is read (nothing of its size is kept).
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > maximumFileSize) {
        ::close(fd);
        return false;
    }
    char buffer[65536];
    const char *at = buffer;
    qsizetype left = 0;
    qint64 total = 0;
    bool failed = false;
    // The next bytes of the file: false at its end or on an error.
    const auto more = [&] {
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0 || (total += n) > maximumFileSize) {
                failed = failed || n < 0;
                return false;
            }
            at = buffer;
            left = qsizetype(n);
            return true;
        }
    };
    const auto expect = [&](const char *piece, qsizetype size) {
        if (size <= left) {
            // Most often: the whole line is in what was read.
            if (std::memcmp(at, piece, size_t(size)) != 0)
                return false;
            at += size;
            left -= size;
            return true;
        }
        while (size > 0) {
            if (left == 0 && !more())
                return false;
            const qsizetype n = qMin(size, left);
            if (std::memcmp(at, piece, size_t(n)) != 0)
                return false;
            at += n;
            left -= n;
            piece += n;
            size -= n;
        }
        return true;
    };
    const QByteArrayView prologue = XmlPlist::documentPrologue();
    const QByteArrayView epilogue = XmlPlist::documentEpilogue();
    const bool same = expect(prologue.data(), prologue.size()) && XmlPlist::forEachLineOfDocument(valueXml, expect)
                      && expect(epilogue.data(), epilogue.size());
    // Nothing after the document.
    const bool whole = same && left == 0 && !more() && !failed;
    if (whole && file)
        *file = fd;
    else
        ::close(fd);
    return whole;
}

bool PropertyList::writeDocumentOfValue(const QString &path, const QByteArray &valueXml)
{
    DocumentWriter writer(path);
    return writer.write(valueXml) && writer.commit();
}

PropertyList::DocumentWriter::DocumentWriter(const QString &path)
    : m_file(std::make_unique<QSaveFile>(path))
{
}

PropertyList::DocumentWriter::~DocumentWriter()
{
    if (m_file->isOpen())
        m_file->cancelWriting();
}

namespace {

// Writes the lines of a value's document (XmlPlist::forEachLineOfDocument) after `before` bytes
// already in the file, then the epilogue, gathered into large writes, and syncs the data.
// Refused beyond what a reader takes, as writeXmlFile() refuses it.
bool writeLinesAndSync(int fd, QByteArrayView valueXml, qint64 before)
{
    char buffer[65536];
    qsizetype used = 0;
    qint64 total = before;
    qint64 at = before;
    const auto flush = [&] {
        const bool written = Posix::RegularCopy::writeAll(fd, buffer, size_t(used), off_t(at));
        at += used;
        used = 0;
        return written;
    };
    const auto put = [&](const char *piece, qsizetype size) {
        if ((total += size) > PropertyList::maximumFileSize)
            return false;
        if (size <= qsizetype(sizeof buffer) - used) {
            std::memcpy(buffer + used, piece, size_t(size));
            used += size;
            return true;
        }
        while (size > 0) {
            if (used == qsizetype(sizeof buffer) && !flush())
                return false;
            const qsizetype n = qMin(size, qsizetype(sizeof buffer) - used);
            std::memcpy(buffer + used, piece, size_t(n));
            used += n;
            piece += n;
            size -= n;
        }
        return true;
    };
    const QByteArrayView epilogue = XmlPlist::documentEpilogue();
    if (!XmlPlist::forEachLineOfDocument(valueXml, put) || !put(epilogue.data(), epilogue.size()) || !flush())
        return false;
    int synced;
    do
        synced = ::fdatasync(fd);
    while (synced != 0 && errno == EINTR);
    return synced == 0;
}

} // namespace

bool PropertyList::DocumentWriter::write(const QByteArray &valueXml)
{
    QSaveFile &file = *m_file;
    if (valueXml.isEmpty() || m_written || file.isOpen() || !file.open(QIODevice::WriteOnly))
        return false;
    // Written past QSaveFile's buffer, straight to its temporary; its commit then finds nothing
    // left to write or sync.
    const QByteArrayView prologue = XmlPlist::documentPrologue();
    if (!Posix::RegularCopy::writeAll(file.handle(), prologue.data(), size_t(prologue.size()), 0)
        || !writeLinesAndSync(file.handle(), valueXml, prologue.size())) {
        file.cancelWriting();
        return false;
    }
    m_written = true;
    return true;
}

bool PropertyList::DocumentWriter::copyKept(int previous, QByteArrayView keptXml)
{
    QSaveFile &file = *m_file;
    if (m_written || file.isOpen() || previous < 0 || keptXml.isEmpty() || !keptXml.endsWith('\n'))
        return false;
    // The kept lines are in the previous document one tab shorter each, after the prologue.
    const qint64 lines = std::count(keptXml.begin(), keptXml.end(), '\n');
    const qint64 copied = XmlPlist::documentPrologue().size() + keptXml.size() - lines;
    struct stat st;
    char last = 0;
    if (::fstat(previous, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < copied || ::pread(previous, &last, 1, copied - 1) != 1
        || last != '\n' || !file.open(QIODevice::WriteOnly))
        return false;
    const int fd = file.handle();
    off_t from = 0;
    while (from < copied) {
        const ssize_t n = ::copy_file_range(previous, &from, fd, nullptr, size_t(copied - from), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
    }
    // Where the kernel cannot copy between these files: read and written here.
    while (from < copied) {
        char buffer[65536];
        const ssize_t n = ::pread(previous, buffer, size_t(qMin<qint64>(copied - from, sizeof buffer)), from);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || !Posix::RegularCopy::writeAll(fd, buffer, size_t(n), from)) {
            file.cancelWriting();
            return false;
        }
        from += n;
    }
    // On their way to the disk while the rest is made: the sync at the end finds less to wait for.
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    m_copied = copied;
    return true;
}

bool PropertyList::DocumentWriter::writeRest(QByteArrayView restXml)
{
    QSaveFile &file = *m_file;
    if (m_written || m_copied < 0)
        return false;
    if (!writeLinesAndSync(file.handle(), restXml, m_copied)) {
        file.cancelWriting();
        m_copied = -1;
        return false;
    }
    m_written = true;
    return true;
}

bool PropertyList::DocumentWriter::commit()
{
    if (!m_written)
        return false;
    m_written = false;
    return m_file->commit();
}

std::optional<QVariant> PropertyList::readFile(const QString &path)
{
    const auto data = readRegularFile(path);
    if (!data)
        return std::nullopt;
    return fromData(*data);
}

bool PropertyList::writeFile(const QString &path, const QVariant &value)
{
    return writeXmlFile(path, toXml(value));
}

bool PropertyList::writeXmlFile(const QString &path, const QByteArray &xml)
{
    if (xml.isEmpty() || xml.size() > maximumFileSize)
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(xml) != xml.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}
