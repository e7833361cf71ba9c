#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

class QSaveFile;

// Property lists as QVariants, read and written through libplist's C API.
//
// Value mapping: dictionary <-> QVariantMap, array <-> QVariantList, string <-> QString,
// integer <-> qint64, real <-> double, true/false <-> bool, data <-> QByteArray,
// date <-> QDateTime (UTC; XML output keeps whole seconds; only dates within 2^31 seconds of
// 2001-01-01, 1933 to 2069, are read or written: libplist holds 32-bit seconds). Integers and
// booleans never turn into each other.
// Output is always XML; input may be XML or binary.
class PropertyList
{
public:
    // Largest file readFile() accepts, and so the largest any writer of ours may produce:
    // settings files are a few kilobytes, a table of 10,000 templates about 1.5 MiB.
    static constexpr qint64 maximumFileSize = qint64(16) * 1024 * 1024;
    // Deepest nesting read or written (guards against pathological files).
    static constexpr int maximumDepth = 256;

    // The bytes of a regular file of at most `maximumSize` bytes. Anything else (a pipe, a
    // device, a folder, a larger file) is refused without blocking: nothing is read from it.
    static std::optional<QByteArray> readRegularFile(const QString &path, qint64 maximumSize = maximumFileSize);

    // Asks the kernel to map the pages of a buffer about to be written in full at once, rather
    // than one fault per 4 KiB page as it is filled (a 1.5 MiB table costs about 400 faults).
    // Small buffers are left alone; a kernel without the request ignores it.
    static void prefault(QByteArray &buffer);

    // Parses XML or binary plist data. Answers nothing for anything that is not a property list,
    // and for one holding a NUL character in a text or key (no text we store can hold one).
    static std::optional<QVariant> fromData(const QByteArray &data);

    // Serialises a value as an XML property list. Answers an empty array when the value holds
    // something a property list cannot (a null variant, an unknown type) at any depth.
    static QByteArray toXml(const QVariant &value);

    // The same through libplist alone, without the one-pass reader and writer of the XML our
    // programs write (XmlPlist): for the checks that the two agree.
    static std::optional<QVariant> fromDataThroughLibplist(const QByteArray &data);
    static QByteArray toXmlThroughLibplist(const QVariant &value);

    // Reads a whole file. Answers nothing when it is missing, unreadable, too large or not a plist.
    static std::optional<QVariant> readFile(const QString &path);

    // Writes the value as XML through a temporary file in the same folder and an atomic
    // rename: the old file stays whole when anything fails. Refused (nothing written) when the
    // XML would be larger than maximumFileSize: every file written here can be read back.
    static bool writeFile(const QString &path, const QVariant &value);
    // The same for XML already made (by toXml, or XmlPlist::documentOfValue).
    static bool writeXmlFile(const QString &path, const QByteArray &xml);
    // The same for XmlPlist::documentOfValue(valueXml), written as it is made; refused (nothing
    // written) when that document does not hold the value (XmlPlist::DocumentOfValue).
    static bool writeDocumentOfValue(const QString &path, const QByteArray &valueXml);
    // writeDocumentOfValue() in two steps, for a file made beside other work and put in place
    // only once that work has succeeded: write() makes the new file under a temporary name and
    // waits for its data to be on the disk (it may run on another thread, the object used by
    // one thread at a time); commit() then puts it in place atomically, which costs little.
    // Ended without a commit, it leaves the old file as it was.
    class DocumentWriter
    {
    public:
        explicit DocumentWriter(const QString &path);
        ~DocumentWriter();
        DocumentWriter(const DocumentWriter &) = delete;
        DocumentWriter &operator=(const DocumentWriter &) = delete;
        bool write(const QByteArray &valueXml);
        // write() in two steps for a value whose first bytes are those of the value whose
        // document the open file `previous` holds (regularFileHoldsDocumentOfValue() kept it open),
        // the first step taken before the rest is known: copyKept() copies the lines of `keptXml`
        // (those first bytes, whole lines) from `previous` in the kernel and sets them on their
        // way to the disk; writeRest() makes the lines of what follows them in the new value.
        // copyKept() answers false without writing anything when `previous` cannot hold those
        // lines (write() may follow); either answers false when writing failed.
        bool copyKept(int previous, QByteArrayView keptXml);
        bool writeRest(QByteArrayView restXml);
        bool commit();

    private:
        std::unique_ptr<QSaveFile> m_file;
        qint64 m_copied = -1;
        bool m_written = false;
    };

    // Whether the regular file at `path` (of at most maximumFileSize bytes) holds exactly these
    // bytes / XmlPlist::documentOfValue(valueXml), compared as it is read (nothing of its size is
    // kept). False for a missing or unreadable file, and for a document that does not hold the
    // value.
    static bool regularFileHolds(const QString &path, const QByteArray &bytes);
    // When the file holds the document and `file` is given, it is left open (read only) and its
    // descriptor put there, for the caller to close: the very bytes compared.
    static bool regularFileHoldsDocumentOfValue(const QString &path, const QByteArray &valueXml, int *file = nullptr);
};
