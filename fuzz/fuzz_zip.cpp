// The restore's zip reader on any bytes: the archive a restore reads comes from a cloud folder,
// where anything may have written it.
//
// Oracles: nothing crashes or reads out of bounds (ASan); an entry answered Ok hands its sink
// exactly the size its directory records, no more on the way; and whatever minizip, which
// wrote every backup, also reads without an error from the same entry has the same bytes.

#include "FuzzEnvironment.h"

#include "ZipReader.h"

#include <QByteArray>
#include <QFile>

#include <minizip/unzip.h>

#include <cstdint>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

QString archivePath;

// The bytes of the entry at `index` in directory order as minizip reads them, or nothing when
// minizip stops on the way (a bad header, a CRC, a method it does not know).
std::optional<QByteArray> minizipBytes(int index, quint64 expectedSize)
{
    unzFile zip = unzOpen64(QFile::encodeName(archivePath).constData());
    if (!zip)
        return std::nullopt;
    std::optional<QByteArray> result;
    int status = unzGoToFirstFile(zip);
    for (int at = 0; status == UNZ_OK && at < index; ++at)
        status = unzGoToNextFile(zip);
    if (status == UNZ_OK && unzOpenCurrentFile(zip) == UNZ_OK) {
        QByteArray bytes;
        char buffer[16384];
        int got = 0;
        while ((got = unzReadCurrentFile(zip, buffer, sizeof buffer)) > 0
               && quint64(bytes.size()) + quint64(got) <= expectedSize)
            bytes.append(buffer, got);
        // A CRC that does not match is told by closing the entry.
        if (got == 0 && unzCloseCurrentFile(zip) == UNZ_OK)
            result = bytes;
    }
    unzClose(zip);
    return result;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzEnvironment::setUp();
    archivePath = FuzzEnvironment::root() + QStringLiteral("/archive.zip");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!FuzzEnvironment::writeFile(archivePath, data, size))
        FuzzEnvironment::fail("cannot write the input");
    const int fd = ::open(QFile::encodeName(archivePath).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        FuzzEnvironment::fail("cannot open the input");
    {
        ZipReader reader(fd);
        std::vector<ZipReader::Entry> entries;
        if (reader.isOpen() && reader.readEntries(&entries)) {
            // The unpacked sizes of a small input can still be large: keep a run quick.
            constexpr quint64 largest = 4 * 1024 * 1024;
            for (std::size_t index = 0; index < entries.size() && index < 64; ++index) {
                const ZipReader::Entry &entry = entries[index];
                if (entry.size > largest)
                    continue;
                QByteArray bytes;
                const ZipReader::Result result = reader.extract(entry, [&](const char *chunk, std::size_t length) {
                    if (quint64(bytes.size()) + length > entry.size)
                        FuzzEnvironment::fail("an entry gave more bytes than its directory records",
                                              QString::fromUtf8(entry.name.left(200)));
                    bytes.append(chunk, qsizetype(length));
                    return true;
                });
                if (result != ZipReader::Result::Ok)
                    continue;
                if (quint64(bytes.size()) != entry.size)
                    FuzzEnvironment::fail("an entry read as whole has another size than its directory records",
                                          QString::fromUtf8(entry.name.left(200)));
                const auto theirs = minizipBytes(int(index), entry.size);
                if (theirs && *theirs != bytes)
                    FuzzEnvironment::fail("an entry read here has other bytes than minizip reads",
                                          QString::fromUtf8(entry.name.left(200)));
            }
        }
    }
    ::close(fd);
    return 0;
}
