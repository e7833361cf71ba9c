/*
 * Locates a zip archive's central directory from the end of the file, keeps it in memory, and
 * decodes it into entries whose data is then fetched, inflated and checked one entry at a time.
 * The constructor does the locating and sets m_open as its last step, so each early return leaves
 * a reader that yields no entries. Extraction takes an entry decoded from the directory and holds
 * the local header against it. The input window, output buffer and inflate stream are shared by
 * all extractions, so a sink must not start another extraction on the same reader, nor keep the
 * pointer it is given after it returns.
 */
#include "ZipReader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Signatures as le32 reads them: the bytes 50 4b 03 04 at the start of a local header give
// 0x04034b50.
constexpr quint32 endSignature = 0x06054b50;
constexpr quint32 end64Signature = 0x06064b50;
constexpr quint32 end64LocatorSignature = 0x07064b50;
constexpr quint32 centralSignature = 0x02014b50;
constexpr quint32 localSignature = 0x04034b50;
// These sizes cover only the fixed part of each record; names, extra fields and comments follow it
// and are measured separately.
constexpr std::size_t endSize = 22;
constexpr std::size_t end64Size = 56;
constexpr std::size_t end64LocatorSize = 20;
constexpr std::size_t centralSize = 46;
constexpr std::size_t localSize = 30;
// In a 32-bit size or offset field this value means that the real one is in the ZIP64 extra field.
constexpr quint32 unknown32 = 0xffffffffu;
constexpr quint16 dataDescriptorFlag = 0x8;
constexpr quint16 stored = 0;
constexpr quint16 deflated = 8;

// Entries' data go through a window of this size; larger entries are read a window at a time.
constexpr std::size_t windowSize = std::size_t(1) << 20;
// An entry up to this size is unpacked into memory in one go and handed over whole.
constexpr quint64 wholeEntryLimit = quint64(4) << 20;
constexpr std::size_t streamChunk = std::size_t(256) * 1024;
// Where the entries are not laid out in their directory's order, a jump reads only this much
// (or what is asked for) instead of a whole window.
constexpr std::size_t jumpRead = std::size_t(16) * 1024;
// A larger central directory is not read (about a million entries of long names).
constexpr quint64 maximumDirectorySize = quint64(64) << 20;

// Going through unsigned char keeps bytes above 0x7f from being sign-extended, and assembling the
// value byte by byte works at unaligned addresses and on hosts of either byte order.
quint16 le16(const char *p)
{
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return quint16(u[0] | (u[1] << 8));
}

quint32 le32(const char *p)
{
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return quint32(u[0]) | (quint32(u[1]) << 8) | (quint32(u[2]) << 16) | (quint32(u[3]) << 24);
}

quint64 le64(const char *p)
{
    return quint64(le32(p)) | (quint64(le32(p + 4)) << 32);
}

} // namespace

ZipReader::ZipReader(int fd) : m_fd(fd)
{
    const off_t end = ::lseek(fd, 0, SEEK_END);
    if (end < off_t(endSize))
        return;
    m_fileSize = quint64(end);
    // The end record is the last thing in the file but for a comment of at most 65,535 bytes,
    // and a ZIP64 locator may stand just before it.
    const std::size_t tailLength = std::size_t(std::min<quint64>(m_fileSize, endSize + 0xffff + end64LocatorSize));
    std::vector<char> tail(tailLength);
    const quint64 tailStart = m_fileSize - tailLength;
    if (!readAt(tailStart, tail.data(), tailLength))
        return;
    // The search runs backwards from the last position where a whole 22-byte record fits, so the
    // fields read below lie inside the tail and the match nearest the end of the file wins.
    qint64 at = qint64(tailLength) - qint64(endSize);
    while (at >= 0 && le32(tail.data() + at) != endSignature)
        --at;
    if (at < 0)
        return;
    const char *record = tail.data() + at;
    quint64 centralEnd = tailStart + quint64(at); // where the directory's end records begin
    if (le16(record + 4) != 0 || le16(record + 6) != 0 || le16(record + 8) != le16(record + 10))
        return; // split over disks
    quint64 count = le16(record + 10);
    quint64 directorySize = le32(record + 12);
    quint64 directoryOffset = le32(record + 16);
    // With a ZIP64 locator, the count, size and offset come from the 64-bit record instead, and
    // the directory has to end where that record begins, hence the new centralEnd.
    if (at >= qint64(end64LocatorSize) && le32(record - end64LocatorSize) == end64LocatorSignature) {
        const char *locator = record - end64LocatorSize;
        const quint64 end64Offset = le64(locator + 8);
        char end64[end64Size];
        if (le32(locator + 4) != 0 || end64Offset > centralEnd || centralEnd - end64Offset < end64Size
            || !readAt(end64Offset, end64, end64Size) || le32(end64) != end64Signature)
            return;
        if (le32(end64 + 16) != 0 || le32(end64 + 20) != 0 || le64(end64 + 24) != le64(end64 + 32))
            return;
        count = le64(end64 + 32);
        directorySize = le64(end64 + 40);
        directoryOffset = le64(end64 + 48);
        centralEnd = end64Offset;
    }
    // Comparing by subtraction, after the offset is known not to exceed centralEnd, avoids a sum
    // of two 64-bit values from the file that could wrap round.
    if (directoryOffset > centralEnd || directorySize > centralEnd - directoryOffset)
        return;
    // The directory must end right at centralEnd, so any gap is data in front of the archive. With
    // centralEnd 1500, offset 900 and size 100 the shift is 500, and the directory is read from
    // 1400; local header offsets get the same shift in extractTo.
    m_shift = centralEnd - (directoryOffset + directorySize);
    // Each entry takes at least 46 bytes, so a count the directory has no room for is refused
    // here, before readEntries reserves memory for that many entries.
    if (directorySize > maximumDirectorySize || count > directorySize / centralSize)
        return;
    m_directory.resize(qsizetype(directorySize));
    if (!readAt(directoryOffset + m_shift, m_directory.data(), std::size_t(directorySize)))
        return;
    m_entryCount = count;
    m_open = true;
}

ZipReader::~ZipReader()
{
    if (m_streamReady)
        inflateEnd(&m_stream);
}

// Uses pread, so the descriptor's own position neither matters nor moves. Short reads are
// continued and interrupted ones repeated; reaching the end of the file before `length` bytes is a
// failure.
bool ZipReader::readAt(quint64 offset, char *buffer, std::size_t length) const
{
    while (length > 0) {
        const ssize_t n = ::pread(m_fd, buffer, length, off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        buffer += n;
        offset += quint64(n);
        length -= std::size_t(n);
    }
    return true;
}

// Walks the in-memory directory, checking the remaining length before each record is read. On
// failure the vector may hold the entries decoded so far, so the caller must not use it then.
bool ZipReader::readEntries(std::vector<Entry> *entries) const
{
    entries->clear();
    if (!m_open)
        return false;
    entries->reserve(std::size_t(m_entryCount));
    const char *p = m_directory.constData();
    const char *const end = p + m_directory.size();
    for (quint64 i = 0; i < m_entryCount; ++i) {
        if (std::size_t(end - p) < centralSize || le32(p) != centralSignature)
            return false;
        Entry entry;
        entry.versionMadeBy = le16(p + 4);
        entry.flags = le16(p + 8);
        entry.method = le16(p + 10);
        entry.dosTime = (quint32(le16(p + 14)) << 16) | le16(p + 12);
        entry.crc = le32(p + 16);
        entry.compressedSize = le32(p + 20);
        entry.size = le32(p + 24);
        const std::size_t nameLength = le16(p + 28);
        const std::size_t extraLength = le16(p + 30);
        const std::size_t commentLength = le16(p + 32);
        const quint16 disk = le16(p + 34);
        entry.externalAttributes = le32(p + 38);
        entry.localHeaderOffset = le32(p + 42);
        const std::size_t total = centralSize + nameLength + extraLength + commentLength;
        if (std::size_t(end - p) < total)
            return false;
        entry.name = QByteArray(p + centralSize, qsizetype(nameLength));
        // ZIP64: the values stored as 0xffffffff follow in this order in the extra field 0x0001.
        const char *extra = p + centralSize + nameLength;
        const char *const extraEnd = extra + extraLength;
        // Each extra field is a 2-byte id, a 2-byte length and its data; fewer than 4 bytes left
        // over at the end are ignored.
        while (extraEnd - extra >= 4) {
            const quint16 id = le16(extra);
            const std::size_t length = le16(extra + 2);
            const char *data = extra + 4;
            if (std::size_t(extraEnd - data) < length)
                return false;
            if (id == 0x0001) {
                const char *field = data;
                const char *const fieldEnd = data + length;
                for (quint64 *value : {&entry.size, &entry.compressedSize, &entry.localHeaderOffset}) {
                    // Only values marked as unknown take up 8 bytes in the field. If just the
                    // local header offset is marked, it is the first 8 bytes, not the third group.
                    if (*value != unknown32)
                        continue;
                    if (fieldEnd - field < 8)
                        return false;
                    *value = le64(field);
                    field += 8;
                }
            }
            extra = data + length;
        }
        if (disk != 0 && disk != 0xffff)
            return false;
        entries->push_back(std::move(entry));
        p += total;
    }
    return true;
}

// The pointer stays valid only until the next call, which may refill the window.
const char *ZipReader::bytes(quint64 offset, std::size_t length)
{
    if (length > windowSize || offset > m_fileSize || length > m_fileSize - offset)
        return nullptr;
    if (offset >= m_windowStart && offset - m_windowStart + length <= m_windowLength && m_windowLength > 0)
        return m_window.data() + (offset - m_windowStart);
    if (m_window.empty())
        m_window.resize(windowSize);
    // A request that starts inside the window or right at its end counts as sequential and loads a
    // full window from its own offset. After a jump has loaded 16 KiB, the data following that
    // header is therefore read in full windows again.
    const bool ahead = m_windowLength == 0 || (offset >= m_windowStart && offset <= m_windowStart + m_windowLength);
    const std::size_t wanted = std::size_t(std::min<quint64>(ahead ? windowSize : std::max(length, jumpRead), m_fileSize - offset));
    // Emptied before reading, so that after a failed read the overwritten buffer cannot be taken
    // for the old window's contents.
    m_windowLength = 0;
    if (!readAt(offset, m_window.data(), wanted))
        return nullptr;
    m_windowStart = offset;
    m_windowLength = wanted;
    return m_window.data();
}

bool ZipReader::startInflating()
{
    // One raw-deflate stream serves every entry: made once, reset for each.
    if (m_streamReady)
        return inflateReset(&m_stream) == Z_OK;
    // Negative window bits select raw deflate, since zip data has no zlib header or trailer.
    m_streamReady = inflateInit2(&m_stream, -MAX_WBITS) == Z_OK;
    return m_streamReady;
}

ZipReader::Result ZipReader::extractTo(const Entry &entry, void *context, SinkFunction sink)
{
    if (entry.method != stored && entry.method != deflated)
        return Result::Damaged;
    if (entry.localHeaderOffset > m_fileSize - m_shift)
        return Result::Damaged;
    const quint64 headerAt = entry.localHeaderOffset + m_shift;
    const char *header = bytes(headerAt, localSize);
    if (!header || le32(header) != localSignature || le16(header + 8) != entry.method
        || std::size_t(le16(header + 26)) != std::size_t(entry.name.size()))
        return Result::Damaged;
    const quint16 localFlags = le16(header + 6);
    // With the data descriptor flag set, the local CRC and sizes may be zero because they were
    // written after the data, so the directory's values alone are used.
    if (!(localFlags & dataDescriptorFlag)) {
        const quint32 localCompressed = le32(header + 18);
        const quint32 localSize32 = le32(header + 22);
        if (le32(header + 14) != entry.crc || (localCompressed != unknown32 && localCompressed != entry.compressedSize)
            || (localSize32 != unknown32 && localSize32 != entry.size))
            return Result::Damaged;
    }
    // The local extra field may differ in length from the directory's, so the local lengths count:
    // a header at 1000 with an 8-byte name and 28 extra bytes puts the data at 1066. This must be
    // computed before the next bytes() call, which may overwrite the header.
    const quint64 dataAt = headerAt + localSize + le16(header + 26) + le16(header + 28);
    if (dataAt > m_fileSize || entry.compressedSize > m_fileSize - dataAt)
        return Result::Damaged;
    // The whole-entry path below reads entry.size bytes from a window request made for
    // compressedSize bytes, which relies on this equality for stored entries.
    if (entry.method == stored && entry.compressedSize != entry.size)
        return Result::Damaged;

    // Here size and CRC are checked before the sink is called, so it gets nothing from a damaged
    // entry. An empty entry still calls it once, with size 0.
    if (entry.compressedSize <= windowSize && entry.size <= wholeEntryLimit) {
        const char *in = bytes(dataAt, std::size_t(entry.compressedSize));
        if (!in)
            return Result::Damaged;
        const char *out = in;
        if (entry.method == deflated) {
            if (!startInflating())
                return Result::Damaged;
            // One byte more than the entry holds: data that goes past its size is found.
            if (m_output.size() < entry.size + 1)
                m_output.resize(std::size_t(entry.size) + 1);
            m_stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in));
            m_stream.avail_in = uInt(entry.compressedSize);
            m_stream.next_out = reinterpret_cast<Bytef *>(m_output.data());
            m_stream.avail_out = uInt(entry.size + 1);
            // total_out starts from zero for each entry because startInflating resets the stream.
            if (inflate(&m_stream, Z_FINISH) != Z_STREAM_END || m_stream.total_out != entry.size)
                return Result::Damaged;
            out = m_output.data();
        }
        if (crc32_z(0, reinterpret_cast<const Bytef *>(out), std::size_t(entry.size)) != entry.crc)
            return Result::Damaged;
        return sink(context, out, std::size_t(entry.size)) ? Result::Ok : Result::Refused;
    }

    // A large entry: a window of input at a time, handed over in chunks; the CRC is known only at
    // the end, so the sink may have taken bytes of a damaged entry by then.
    if (entry.method == deflated) {
        if (!startInflating())
            return Result::Damaged;
        if (m_output.size() < streamChunk)
            m_output.resize(streamChunk);
    }
    quint64 consumed = 0;
    quint64 produced = 0;
    uLong crc = crc32_z(0, nullptr, 0);
    bool finished = false;
    while (!finished) {
        const std::size_t length = std::size_t(std::min<quint64>(windowSize, entry.compressedSize - consumed));
        const char *in = bytes(dataAt + consumed, length);
        if (!in)
            return Result::Damaged;
        // A stored entry of 2.5 MiB reaches the sink in pieces of 1, 1 and 0.5 MiB, straight from
        // the window.
        if (entry.method == stored) {
            crc = crc32_z(crc, reinterpret_cast<const Bytef *>(in), length);
            if (length > 0 && !sink(context, in, length))
                return Result::Refused;
            consumed += length;
            produced += length;
            finished = consumed == entry.compressedSize;
            continue;
        }
        if (length == 0)
            return Result::Damaged; // the data ended before the stream did
        m_stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in));
        m_stream.avail_in = uInt(length);
        while (m_stream.avail_in > 0 && !finished) {
            m_stream.next_out = reinterpret_cast<Bytef *>(m_output.data());
            m_stream.avail_out = uInt(m_output.size());
            const int rc = inflate(&m_stream, Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END)
                return Result::Damaged;
            const std::size_t made = m_output.size() - m_stream.avail_out;
            produced += made;
            // Checked before the sink is called, so it never receives more than entry.size bytes,
            // however far the data would expand.
            if (produced > entry.size)
                return Result::Damaged;
            crc = crc32_z(crc, reinterpret_cast<const Bytef *>(m_output.data()), made);
            if (made > 0 && !sink(context, m_output.data(), made))
                return Result::Refused;
            finished = rc == Z_STREAM_END;
        }
        // Input left over once the stream has ended is not counted as consumed.
        consumed += length - m_stream.avail_in;
        if (!finished && consumed >= entry.compressedSize)
            return Result::Damaged;
    }
    if (produced != entry.size || crc != entry.crc)
        return Result::Damaged;
    return Result::Ok;
}
