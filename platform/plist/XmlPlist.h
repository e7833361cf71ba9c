#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVariant>

#include <cstring>
#include <optional>

// A fast path for the XML property lists our programs write: dictionaries, arrays, texts,
// integers and booleans (the settings and the templates table hold nothing else), read and
// written in one pass without building libplist's tree. A table of 10,000 templates is read in
// a few milliseconds instead of tens.
//
// Both sides only take what they are sure of and answer nothing otherwise; the caller then goes
// the libplist way, so no document is read or written differently from libplist's reading of it.
namespace XmlPlist {

// The value of an XML property list made only of the kinds above, in strictly well-formed XML
// (an XML declaration and a doctype allowed before the root; no comments, no CDATA, entities
// limited to the five predefined ones and character references). Nothing for anything else,
// including a document libplist would reject.
// With `fragments`, and a dictionary at the root: each key's value as its own bytes, indented as
// a value of the root dictionary ("\t<array>...</array>\n"), for writeDictionary() to reuse.
std::optional<QVariant> read(const QByteArray &data, int maximumDepth, QHash<QString, QByteArray> *fragments = nullptr);

// Checks a document as read() reads it, without making its values: true when read() reads it
// as a dictionary. Each key's value goes to *fragments as read() gives it (and a value read
// from its fragment by readFragment() is the one read() gives). About ten times cheaper than
// read() on a table of 10,000 rows: a store parses only the values it is asked for.
bool scanDictionary(const QByteArray &data, int maximumDepth, QHash<QString, QByteArray> *fragments);

// The value of a fragment: one value at `depth` (1 for a value of the root dictionary, 2 for an
// item of one of its arrays...) with only white space around it, read as read() reads it there.
std::optional<QVariant> readFragment(QByteArrayView fragment, int depth, int maximumDepth);
// True when readFragment() would read it.
bool scanFragment(QByteArrayView fragment, int depth, int maximumDepth);
// The values that follow one another in `bytes` (white space around them), each at `depth`:
// a run of a list's items (arrayItems()), read as that list's reading reads them.
std::optional<QVariantList> readSequence(QByteArrayView bytes, int depth, int maximumDepth);
// A checked list fragment read by up to `threads` threads at once, each a run of its items: the
// value readFragment(fragment, 1, maximumDepth) gives (a table of 10,000 rows takes about 10 ms
// to make on one thread).
std::optional<QVariant> readListFragment(QByteArrayView fragment, int maximumDepth, int threads);
// The items of an array fragment that was checked (scanFragment(), or a store that checks what it
// keeps), each from its opening "<" to the end of its closing tag, found from the tags alone.
// Nothing when the fragment is not an array.
std::optional<QList<QByteArrayView>> arrayItems(QByteArrayView fragment);

// The XML property list of a value made only of maps, lists, texts, integers and booleans, in
// libplist's layout (tab indentation, sorted keys, the usual declaration and doctype). Nothing
// when the value holds anything else (a real, a date, data, an unknown type) or is nested deeper
// than `maximumDepth`.
std::optional<QByteArray> write(const QVariant &value, int maximumDepth);

// The document of a dictionary, taking the bytes of a value from `reuse` where it has that key
// (the caller vouches that they hold the same value) and writing the others; the bytes of every
// value go to *fragments. A settings file whose large value did not change is written without
// serialising that value again.
std::optional<QByteArray> writeDictionary(const QVariantMap &map, int maximumDepth,
                                          const QHash<QString, QByteArray> &reuse, QHash<QString, QByteArray> *fragments);

// The XML of `grown` as a value of a root dictionary, when it is `stored` (whose XML as such is
// `storedXml`) with items appended: the items `stored` had must be the very same data (shared,
// not merely equal), and only the appended ones are written. Nothing otherwise.
std::optional<QByteArray> appendedListXml(const QVariant &stored, const QByteArray &storedXml, const QVariant &grown,
                                          int maximumDepth);

// The document of a value given as the XML of a value of a root dictionary (one tab in, as
// writeDictionary() and read() keep it): the same bytes write() gives for that value.
QByteArray documentOfValue(const QByteArray &valueXml);
// True when `document` is documentOfValue(valueXml), compared without making it.
bool isDocumentOfValue(const QByteArray &document, const QByteArray &valueXml);

// What documentOfValue() puts before and after the value's lines.
QByteArrayView documentPrologue();
QByteArrayView documentEpilogue();

// Calls `line(from, size)` for each line of a value's XML with its first tab taken off (the
// lines of documentOfValue() between its prologue and epilogue) while it answers true. False when
// `line` stopped, or as soon as a tab taken off was part of a text (the line goes on, after its
// tabs, with anything but a tag, or with a text's closing tag): a document without that tab
// would hold another value (DocumentOfValue::holdsTheValue()). For writing or comparing the
// document without making it whole.
template<typename Line>
bool forEachLineOfDocument(QByteArrayView valueXml, Line &&line)
{
    const char *p = valueXml.data();
    const char *const end = p + valueXml.size();
    while (p < end) {
        const auto *newline = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
        const char *next = newline ? newline + 1 : end;
        const char *from = p;
        if (*p == '\t') {
            const char *q = p + 1;
            while (q < next && *q == '\t')
                ++q;
            if (q == next || *q != '<')
                return false;
            if (next - q > 2 && q[1] == '/' && (q[2] == 's' || q[2] == 'k')) {
                const auto closes = [&](const char *tag, size_t size) {
                    return size_t(next - q) >= size && std::memcmp(q, tag, size) == 0;
                };
                if (closes("</string>", 9) || closes("</key>", 6))
                    return false;
            }
            from = p + 1;
        }
        if (!line(from, next - from))
            return false;
        p = next;
    }
    return true;
}

// documentOfValue(valueXml) given piece by piece, for writing or comparing it without making it
// whole (a table of 10,000 rows is 1.5 MiB).
class DocumentOfValue
{
public:
    explicit DocumentOfValue(const QByteArray &valueXml);
    // Copies the next bytes (at most `capacity`) to `out`; answers how many (0 at the end).
    qsizetype read(char *out, qsizetype capacity);
    // False once a tab taken off was part of a text (a text holding a line feed and a tab): the
    // document then holds another value than valueXml, and must not stand for it.
    bool holdsTheValue() const { return m_holdsTheValue; }

private:
    QByteArray m_value;
    qsizetype m_prologue = 0; // bytes of the prologue given
    const char *m_p = nullptr; // in m_value
    bool m_lineStart = true;
    bool m_holdsTheValue = true;
    qsizetype m_epilogue = 0;
};

// The XML of a value at `depth` in write()'s layout (`depth` tabs in, ending in a line feed):
// for a fragment (depth 1) or an item of one (depth 2). Nothing when write() would refuse it.
std::optional<QByteArray> valueXml(const QVariant &value, int depth, int maximumDepth);

} // namespace XmlPlist
