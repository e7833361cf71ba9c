#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <zlib.h>

#include <cstddef>
#include <type_traits>
#include <vector>

// Reads a zip archive from one open descriptor, for a restore: the whole central directory in
// one read, then every entry's data in archive order through one read-ahead window, each entry
// inflated (or copied, when stored) and checked against its CRC and sizes. ZIP64 archives are
// read as well. Nothing here follows a name: the descriptor is the archive.
//
// The reader is minimal on purpose: no encryption, no other methods than stored and deflated,
// no archives split over disks (those are answered as damaged or refused by the caller).
class ZipReader
{
public:
    struct Entry {
        quint16 versionMadeBy = 0;
        quint16 flags = 0;
        quint16 method = 0;
        quint32 dosTime = 0; // the MS-DOS date (high 16 bits) and time
        quint32 crc = 0;
        quint64 compressedSize = 0;
        quint64 size = 0;
        quint64 localHeaderOffset = 0;
        quint32 externalAttributes = 0;
        QByteArray name; // as stored, not decoded
    };
    enum class Result {
        Ok,
        Damaged,  // the entry's header, data, size or CRC does not match
        Refused,  // the sink refused the bytes (a write failed, a limit was reached)
    };

    // Reads the end records and the central directory of the archive open as `fd` (not taken
    // over: the caller keeps it open while the reader is used). isOpen() is false when the end
    // records are missing or inconsistent, or the directory cannot be read to its end.
    explicit ZipReader(int fd);
    ~ZipReader();
    ZipReader(const ZipReader &) = delete;
    ZipReader &operator=(const ZipReader &) = delete;

    bool isOpen() const { return m_open; }
    // The central directory's entries, in archive order; false when it is damaged (a header
    // that does not fit, a count that does not match).
    bool readEntries(std::vector<Entry> *entries) const;

    // Unpacks `entry` and hands its bytes to `sink(const char *data, std::size_t size)`, which
    // answers false to stop (Refused). The whole entry is checked: local header, data, size and CRC.
    template <typename Sink>
    Result extract(const Entry &entry, Sink &&sink)
    {
        return extractTo(entry, &sink, [](void *context, const char *data, std::size_t size) {
            return (*static_cast<std::remove_reference_t<Sink> *>(context))(data, size);
        });
    }

private:
    using SinkFunction = bool (*)(void *, const char *, std::size_t);
    Result extractTo(const Entry &entry, void *context, SinkFunction sink);
    // The inflate stream made or reset for the next entry; false when zlib cannot.
    bool startInflating();
    // `length` bytes at `offset` of the archive (after the bytes before the archive), from the
    // window; null when they are not in the file or length exceeds the window.
    const char *bytes(quint64 offset, std::size_t length);
    bool readAt(quint64 offset, char *buffer, std::size_t length) const;

    int m_fd = -1;
    quint64 m_fileSize = 0;
    quint64 m_shift = 0; // bytes before the archive (a self-extractor's stub)
    quint64 m_entryCount = 0;
    QByteArray m_directory;
    bool m_open = false;

    std::vector<char> m_window;
    quint64 m_windowStart = 0;
    std::size_t m_windowLength = 0;
    std::vector<char> m_output;
    z_stream m_stream{};
    bool m_streamReady = false;
};
