#include "XmlPlist.h"
#include "PropertyList.h"

#include <QStringDecoder>
#include <QVarLengthArray>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <system_error>
#include <thread>
#include <vector>
#include <cstring>
#include <limits>
#include <type_traits>

namespace XmlPlist {
namespace {

// What the reader looks for in a byte: white space between tags, and in a text a control
// character other than tab and line feed, a byte beyond ASCII, an entity's "&".
enum ByteClass : unsigned char { Space = 1, Control = 2, NotAscii = 4, Ampersand = 8 };
constexpr auto byteClass = [] {
    std::array<unsigned char, 256> classes {};
    for (int c = 0; c < 0x20; ++c)
        classes[c] = Control;
    classes['\t'] = Space;
    classes['\n'] = Space;
    classes['\r'] = Space | Control;
    classes[' '] = Space;
    classes['&'] = Ampersand;
    for (int c = 0x80; c < 0x100; ++c)
        classes[c] = NotAscii;
    return classes;
}();

// One pass over the bytes; every check failing answers "not mine" (nothing), never a guess.
// With Build false the same grammar is checked without making any value (texts are still
// checked as text: control characters, entities, UTF-8), so that a scan accepts exactly the
// documents a reading accepts.
template<bool Build>
class Reader
{
public:
    // A value, or (scanning) whether there is one.
    using Result = std::conditional_t<Build, std::optional<QVariant>, bool>;

    Reader(const char *begin, const char *end, int maximumDepth, QHash<QString, QByteArray> *fragments)
        : m_fragments(fragments)
        , m_p(begin)
        , m_end(end)
        , m_maximumDepth(maximumDepth)
    {
    }

    Result document()
    {
        // The prologue exactly as written here (and by libplist): any other goes to libplist.
        skipSpace();
        if (take("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"))
            skipSpace();
        if (take("<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">"))
            skipSpace();
        if (!take("<plist version=\"1.0\">"))
            return Result();
        skipSpace();
        m_rootIsDictionary = m_end - m_p >= 5 && std::memcmp(m_p, "<dict", 5) == 0;
        auto root = value(0);
        if (!root)
            return Result();
        skipSpace();
        if (!take("</plist>"))
            return Result();
        skipSpace();
        if (m_p != m_end)
            return Result();
        return root;
    }

    // One value at `depth` with only white space around it (a fragment).
    Result fragment(int depth)
    {
        skipSpace();
        auto item = value(depth);
        if (!item)
            return Result();
        skipSpace();
        if (m_p != m_end)
            return Result();
        return item;
    }

    // Values at `depth` one after the other, with only white space around them.
    std::optional<QVariantList> sequence(int depth)
    {
        QVariantList list;
        for (;;) {
            skipSpace();
            if (m_p == m_end)
                return list;
            auto item = value(depth);
            if (!item)
                return std::nullopt;
            if constexpr (Build)
                list.append(std::move(*item));
        }
    }

    // The items of an array at `depth` with only white space around it: each item's bytes, from
    // its opening "<" to the end of its closing tag.
    bool rootIsDictionary() const { return m_rootIsDictionary; }

private:
    QHash<QString, QByteArray> *m_fragments;
    bool m_rootIsDictionary = false;
    const char *m_p;
    const char *m_end;
    int m_maximumDepth;

    template<size_t Size>
    bool take(const char (&literal)[Size])
    {
        constexpr size_t n = Size - 1;
        if (size_t(m_end - m_p) < n || std::memcmp(m_p, literal, n) != 0)
            return false;
        m_p += n;
        return true;
    }

    void skipSpace()
    {
        while (m_p < m_end && byteClass[static_cast<unsigned char>(*m_p)] & Space)
            ++m_p;
    }

    // Character data up to `closing` (e.g. "</string>"), entities decoded, valid UTF-8.
    template<bool Decode, size_t Size>
    std::conditional_t<Decode, std::optional<QString>, bool> text(const char (&closing)[Size])
    {
        using Text = std::conditional_t<Decode, std::optional<QString>, bool>;
        const char *start = m_p;
        const char *lt = static_cast<const char *>(std::memchr(m_p, '<', size_t(m_end - m_p)));
        if (!lt)
            return Text();
        m_p = lt;
        if (!take(closing))
            return Text();
        const QByteArrayView raw(start, lt - start);
        // Control characters other than tab and line feed have no place in XML text, and a CR
        // would be normalised by an XML reader: both are left to libplist.
        unsigned char classes = 0;
        for (const char c : raw)
            classes |= byteClass[static_cast<unsigned char>(c)];
        if (classes & Control)
            return Text();
        const bool ascii = !(classes & NotAscii);
        QByteArray decoded;
        if ((classes & Ampersand) && !decodeEntities(raw, &decoded))
            return Text();
        const QByteArrayView view = decoded.isNull() ? raw : QByteArrayView(decoded);
        if constexpr (!Decode) {
            // ASCII is valid UTF-8 as it is; anything else is checked by the decoder a reading uses.
            if (ascii)
                return true;
        }
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString result = utf8.decode(view);
        if (utf8.hasError())
            return Text();
        if constexpr (Decode)
            return result;
        else
            return true;
    }

    static bool decodeEntities(QByteArrayView raw, QByteArray *out)
    {
        out->reserve(raw.size());
        for (qsizetype i = 0; i < raw.size(); ++i) {
            const char c = raw.at(i);
            if (c != '&') {
                out->append(c);
                continue;
            }
            const qsizetype semicolon = raw.indexOf(';', i);
            if (semicolon < 0 || semicolon - i > 10)
                return false;
            const QByteArrayView name = raw.sliced(i + 1, semicolon - i - 1);
            if (name == "amp")
                out->append('&');
            else if (name == "lt")
                out->append('<');
            else if (name == "gt")
                out->append('>');
            else if (name == "quot")
                out->append('"');
            else if (name == "apos")
                out->append('\'');
            else
                return false; // character references and others: libplist's reading holds
            i = semicolon;
        }
        return true;
    }

    // The few keys a table's rows repeat, as their bytes and text: a key seen before is the same
    // text (and was checked), shared instead of decoded again.
    QVarLengthArray<std::pair<QByteArrayView, QString>, 8> m_keys;

    // The key at m_p when its bytes are those of one seen before: taken, with its closing tag.
    bool cachedKey(QString *key)
    {
        const auto *lt = static_cast<const char *>(std::memchr(m_p, '<', size_t(m_end - m_p)));
        if (!lt)
            return false;
        const QByteArrayView raw(m_p, lt - m_p);
        for (const auto &[bytes, text] : m_keys) {
            if (bytes == raw) {
                const char *at = m_p;
                m_p = lt;
                if (!take("</key>")) {
                    m_p = at;
                    return false;
                }
                *key = text;
                return true;
            }
        }
        return false;
    }

    void remember(QByteArrayView raw, const QString &key)
    {
        if (m_keys.size() < 8)
            m_keys.append({raw, key});
    }

    static Result made(QVariant &&v)
    {
        if constexpr (Build)
            return std::optional<QVariant>(std::move(v));
        else
            return true;
    }

    Result value(int depth)
    {
        if (depth > m_maximumDepth)
            return Result();
        if (m_end - m_p < 2 || *m_p != '<')
            return Result();
        switch (m_p[1]) {
        case 's':
            if (take("<string>")) {
                if constexpr (Build) {
                    auto t = text<true>("</string>");
                    return t ? std::optional<QVariant>(QVariant(*t)) : std::nullopt;
                } else {
                    return text<false>("</string>");
                }
            }
            if (take("<string/>")) {
                if constexpr (Build)
                    return QVariant(QString());
                else
                    return true;
            }
            return Result();
        case 'i':
            if (take("<integer>"))
                return integer();
            return Result();
        case 't':
            if (take("<true/>")) {
                if constexpr (Build)
                    return QVariant(true);
                else
                    return true;
            }
            return Result();
        case 'f':
            if (take("<false/>")) {
                if constexpr (Build)
                    return QVariant(false);
                else
                    return true;
            }
            return Result();
        case 'a':
            if (take("<array/>")) {
                if constexpr (Build)
                    return QVariant(QVariantList());
                else
                    return true;
            }
            if (take("<array>"))
                return array(depth);
            return Result();
        case 'd':
            if (take("<dict/>")) {
                if constexpr (Build)
                    return QVariant(QVariantMap());
                else
                    return true;
            }
            if (take("<dict>"))
                return dict(depth);
            return Result(); // <data>, <date>: libplist's
        default:
            return Result();
        }
    }

    Result integer()
    {
        // Only the forms written here: an optional "-", then "0" or digits without leading zeros.
        // Others ("+1", "007", long runs of zeros) are read by libplist, whose reading of them
        // holds (it does not read every such text as its number).
        bool negative = false;
        if (m_p < m_end && *m_p == '-') {
            negative = true;
            ++m_p;
        }
        if (m_end - m_p >= 2 && m_p[0] == '0' && (negative || (m_p[1] >= '0' && m_p[1] <= '9')))
            return Result();
        const char *digits = m_p;
        quint64 magnitude = 0;
        while (m_p < m_end && *m_p >= '0' && *m_p <= '9') {
            const unsigned digit = unsigned(*m_p - '0');
            if (magnitude > (std::numeric_limits<quint64>::max() - digit) / 10)
                return Result();
            magnitude = magnitude * 10 + digit;
            ++m_p;
        }
        if (m_p == digits || !take("</integer>"))
            return Result();
        // Within 64 signed bits only: beyond, libplist's unsigned reading holds.
        if (negative ? magnitude > quint64(std::numeric_limits<qint64>::max()) + 1
                     : magnitude > quint64(std::numeric_limits<qint64>::max()))
            return Result();
        if constexpr (Build) {
            const qint64 number = negative ? qint64(0 - magnitude) : qint64(magnitude);
            return QVariant(number);
        } else {
            return true;
        }
    }

    Result array(int depth)
    {
        [[maybe_unused]] QVariantList list;
        for (;;) {
            skipSpace();
            if (take("</array>")) {
                if constexpr (Build)
                    return QVariant(list);
                else
                    return true;
            }
            auto item = value(depth + 1);
            if (!item)
                return Result();
            if constexpr (Build)
                list.append(std::move(*item));
        }
    }

    Result dict(int depth)
    {
        [[maybe_unused]] QVariantMap map;
        // Keys are made only where they are kept: every key of a reading, the root's of a scan.
        const bool keepKeys = Build || (m_fragments && depth == 0);
        for (;;) {
            skipSpace();
            if (take("</dict>")) {
                if constexpr (Build)
                    return QVariant(map);
                else
                    return true;
            }
            if (!take("<key>"))
                return Result();
            QString key;
            if (keepKeys) {
                if (!cachedKey(&key)) {
                    const char *raw = m_p;
                    auto decoded = text<true>("</key>");
                    if (!decoded)
                        return Result();
                    key = std::move(*decoded);
                    remember(QByteArrayView(raw, m_p - 6 - raw), key);
                }
            } else if (!text<false>("</key>")) {
                return Result();
            }
            skipSpace();
            const char *start = m_p;
            auto item = value(depth + 1);
            if (!item)
                return Result();
            if (m_fragments && depth == 0) {
                QByteArray fragment;
                fragment.reserve(m_p - start + 2);
                PropertyList::prefault(fragment);
                fragment.append('\t').append(start, m_p - start).append('\n');
                m_fragments->insert(key, std::move(fragment));
            }
            if constexpr (Build)
                map.insert(key, std::move(*item));
        }
    }
};

class Writer
{
public:
    explicit Writer(int maximumDepth)
        : m_maximumDepth(maximumDepth)
    {
    }

    bool value(const QVariant &v, int depth)
    {
        if (depth > m_maximumDepth)
            return false;
        switch (v.typeId()) {
        case QMetaType::Bool:
            indent(depth);
            m_out += v.toBool() ? "<true/>\n" : "<false/>\n";
            return true;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar:
            indent(depth);
            m_out += "<integer>";
            m_out += QByteArray::number(v.toLongLong());
            m_out += "</integer>\n";
            return true;
        case QMetaType::ULong:
        case QMetaType::ULongLong:
            if (v.toULongLong() > quint64(std::numeric_limits<qint64>::max()))
                return false;
            indent(depth);
            m_out += "<integer>";
            m_out += QByteArray::number(v.toULongLong());
            m_out += "</integer>\n";
            return true;
        case QMetaType::QString: {
            const QString s = v.toString();
            indent(depth);
            if (s.isEmpty()) {
                m_out += "<string></string>\n";
                return true;
            }
            m_out += "<string>";
            if (!escaped(s))
                return false;
            m_out += "</string>\n";
            return true;
        }
        case QMetaType::QStringList:
        case QMetaType::QVariantList: {
            const QVariantList list = v.toList();
            indent(depth);
            if (list.isEmpty()) {
                m_out += "<array/>\n";
                return true;
            }
            m_out += "<array>\n";
            for (const QVariant &item : list) {
                if (!value(item, depth + 1))
                    return false;
            }
            indent(depth);
            m_out += "</array>\n";
            return true;
        }
        case QMetaType::QVariantMap: {
            const QVariantMap map = v.toMap();
            indent(depth);
            if (map.isEmpty()) {
                m_out += "<dict/>\n";
                return true;
            }
            m_out += "<dict>\n";
            for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
                indent(depth + 1);
                m_out += "<key>";
                if (!escaped(it.key()))
                    return false;
                m_out += "</key>\n";
                if (!value(it.value(), depth + 1))
                    return false;
            }
            indent(depth);
            m_out += "</dict>\n";
            return true;
        }
        default:
            return false; // reals, dates, data: libplist writes them
        }
    }

    QByteArray m_out;

private:
    int m_maximumDepth;

    void indent(int depth) { m_out.append(qsizetype(depth), '\t'); }

    bool escaped(const QString &s)
    {
        // ASCII (most names and every key) as it is; from the first other character on, the
        // text's UTF-8. A run of printable ASCII without "&", "<", ">" is copied in one go.
        qsizetype i = 0;
        while (i < s.size()) {
            const QChar *const from = s.constData() + i;
            qsizetype run = 0;
            for (; i + run < s.size(); ++run) {
                const char16_t c = from[run].unicode();
                if (c < 0x20 || c >= 0x7f || c == '&' || c == '<' || c == '>')
                    break;
            }
            if (run > 0) {
                const qsizetype at = m_out.size();
                m_out.resize(at + run);
                char *to = m_out.data() + at;
                for (qsizetype k = 0; k < run; ++k)
                    to[k] = char(from[k].unicode());
                i += run;
                continue;
            }
            if (s.at(i).unicode() >= 0x80)
                break;
            if (!escapedByte(char(s.at(i).unicode())))
                return false;
            ++i;
        }
        if (i == s.size())
            return true;
        const QByteArray utf8 = QStringView(s).sliced(i).toUtf8();
        for (const char c : utf8) {
            if (!escapedByte(c))
                return false;
        }
        return true;
    }

    bool escapedByte(char c)
    {
        switch (c) {
        case '&':
            m_out += "&amp;";
            break;
        case '<':
            m_out += "&lt;";
            break;
        case '>':
            m_out += "&gt;";
            break;
        default:
            // Control characters (NUL among them) go the libplist way.
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n')
                return false;
            m_out += c;
        }
        return true;
    }
};

} // namespace

std::optional<QVariant> read(const QByteArray &data, int maximumDepth, QHash<QString, QByteArray> *fragments)
{
    auto value = Reader<true>(data.constData(), data.constData() + data.size(), maximumDepth, fragments).document();
    if (fragments && (!value || value->typeId() != QMetaType::QVariantMap))
        fragments->clear();
    return value;
}

bool scanDictionary(const QByteArray &data, int maximumDepth, QHash<QString, QByteArray> *fragments)
{
    fragments->clear();
    Reader<false> reader(data.constData(), data.constData() + data.size(), maximumDepth, fragments);
    if (!reader.document() || !reader.rootIsDictionary()) {
        fragments->clear();
        return false;
    }
    return true;
}

std::optional<QVariant> readFragment(QByteArrayView fragment, int depth, int maximumDepth)
{
    return Reader<true>(fragment.data(), fragment.data() + fragment.size(), maximumDepth, nullptr).fragment(depth);
}

std::optional<QVariantList> readSequence(QByteArrayView bytes, int depth, int maximumDepth)
{
    return Reader<true>(bytes.data(), bytes.data() + bytes.size(), maximumDepth, nullptr).sequence(depth);
}

std::optional<QVariant> readListFragment(QByteArrayView fragment, int maximumDepth, int threads)
{
    const auto items = threads > 1 ? arrayItems(fragment) : std::nullopt;
    if (!items || items->size() < 2 * threads)
        return readFragment(fragment, 1, maximumDepth);
    // Each thread reads a run of items (its own keys shared within it); the runs joined in order.
    // Outside the runs only white space and the list's own tags, as a reading of it takes them.
    const auto space = [](const char *from, const char *to) {
        return std::all_of(from, to, [](char c) { return byteClass[static_cast<unsigned char>(c)] & Space; });
    };
    const auto trimmed = [&](const char *from, const char *to) {
        while (from < to && space(from, from + 1))
            ++from;
        while (to > from && space(to - 1, to))
            --to;
        return QByteArrayView(from, to - from);
    };
    const char *const begin = fragment.data();
    const char *const end = begin + fragment.size();
    if (trimmed(begin, items->constFirst().data()) != "<array>"
        || trimmed(items->constLast().data() + items->constLast().size(), end) != "</array>" || maximumDepth < 2)
        return readFragment(fragment, 1, maximumDepth);
    const qsizetype count = items->size();
    for (int part = 1; part < threads; ++part) {
        const qsizetype first = count * part / threads;
        if (!space(items->at(first - 1).data() + items->at(first - 1).size(), items->at(first).data()))
            return readFragment(fragment, 1, maximumDepth);
    }
    std::vector<std::optional<QVariantList>> runs(static_cast<size_t>(threads));
    const auto read = [&](int part) {
        const qsizetype first = count * part / threads;
        const qsizetype last = count * (part + 1) / threads - 1;
        const char *from = items->at(first).data();
        const char *to = items->at(last).data() + items->at(last).size();
        runs[size_t(part)] = readSequence(QByteArrayView(from, to - from), 2, maximumDepth);
    };
    std::vector<std::thread> helpers;
    for (int part = 1; part < threads; ++part) {
        try {
            helpers.emplace_back(read, part);
        } catch (const std::system_error &) {
            read(part);
        }
    }
    read(0);
    for (std::thread &helper : helpers)
        helper.join();
    QVariantList list;
    list.reserve(count);
    for (auto &run : runs) {
        if (!run)
            return readFragment(fragment, 1, maximumDepth);
        list.append(std::move(*run));
    }
    return QVariant(std::move(list));
}

bool scanFragment(QByteArrayView fragment, int depth, int maximumDepth)
{
    return Reader<false>(fragment.data(), fragment.data() + fragment.size(), maximumDepth, nullptr).fragment(depth);
}

std::optional<QList<QByteArrayView>> arrayItems(QByteArrayView fragment)
{
    // A checked fragment holds "<" only where a tag starts, and its tags are the reader's: each
    // is told from its first letters, without looking for its end. Every opening tag goes one
    // level in, every closing one out, an empty one ("<true/>", "<dict/>"...) neither.
    const char *p = fragment.data();
    const char *const end = p + fragment.size();
    const auto *first = static_cast<const char *>(std::memchr(p, '<', size_t(end - p)));
    if (!first || end - first < 8)
        return std::nullopt;
    QList<QByteArrayView> items;
    if (std::memcmp(first, "<array/>", 8) == 0)
        return items;
    if (std::memcmp(first, "<array>", 7) != 0)
        return std::nullopt;
    p = first + 7;
    int depth = 1;
    const char *itemStart = nullptr;
    for (;;) {
        const auto *lt = static_cast<const char *>(std::memchr(p, '<', size_t(end - p)));
        // Any tag but the closing one is followed by at least that closing "</array>".
        if (!lt || end - lt < 2 || (lt[1] != '/' && end - lt < 16))
            return std::nullopt;
        qsizetype length = 0; // of an empty tag; 0 for an opening one
        switch (lt[1]) {
        case '/': {
            if (--depth == 0)
                return items; // "</array>"
            if (depth == 1) {
                const auto *gt = static_cast<const char *>(std::memchr(lt, '>', size_t(end - lt)));
                if (!gt)
                    return std::nullopt;
                items.append(QByteArrayView(itemStart, gt + 1 - itemStart));
            }
            p = lt + 2;
            continue;
        }
        case 't':
            length = 7; // <true/>
            break;
        case 'f':
            length = 8; // <false/>
            break;
        case 's':
            length = lt[7] == '/' ? 9 : 0; // <string/>, <string>
            break;
        case 'a':
            length = lt[6] == '/' ? 8 : 0; // <array/>, <array>
            break;
        case 'd':
            length = lt[5] == '/' ? 7 : 0; // <dict/>, <dict>
            break;
        default:
            break; // <key>, <integer>
        }
        if (depth == 1)
            itemStart = lt;
        if (length == 0) {
            ++depth;
        } else if (depth == 1) {
            items.append(QByteArrayView(lt, length));
        }
        p = lt + 2;
    }
}

constexpr char prologue[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                           "<plist version=\"1.0\">\n";

std::optional<QByteArray> write(const QVariant &value, int maximumDepth)
{
    Writer writer(maximumDepth);
    writer.m_out.reserve(4096);
    writer.m_out += prologue;
    if (!writer.value(value, 0))
        return std::nullopt;
    writer.m_out += "</plist>\n";
    return writer.m_out;
}

std::optional<QByteArray> writeDictionary(const QVariantMap &map, int maximumDepth,
                                          const QHash<QString, QByteArray> &reuse, QHash<QString, QByteArray> *fragments)
{
    fragments->clear();
    if (map.isEmpty())
        return write(QVariant(map), maximumDepth);
    qsizetype size = 256;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        size += reuse.value(it.key()).size() + it.key().size() + 16;
    QByteArray out;
    out.reserve(size);
    PropertyList::prefault(out);
    out += prologue;
    out += "<dict>\n";
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        Writer key(maximumDepth);
        if (!key.value(QVariant(it.key()), 1))
            return std::nullopt;
        // "\t<string>k</string>\n" as a key: the same escaping, another tag.
        out += "\t<key>";
        out.append(key.m_out.constData() + 9, key.m_out.size() - 9 - 10);
        out += "</key>\n";
        const auto known = reuse.constFind(it.key());
        if (known != reuse.constEnd()) {
            out += *known;
            fragments->insert(it.key(), *known);
            continue;
        }
        Writer value(maximumDepth);
        if (!value.value(it.value(), 1))
            return std::nullopt;
        out += value.m_out;
        fragments->insert(it.key(), std::move(value.m_out));
    }
    out += "</dict>\n</plist>\n";
    return out;
}

namespace {

// The same data, not only equal values: a copy of the stored item.
bool sameData(const QVariant &a, const QVariant &b)
{
    if (a.typeId() != b.typeId())
        return false;
    switch (a.typeId()) {
    case QMetaType::QVariantMap: {
        const QVariantMap x = a.toMap();
        return x.isSharedWith(b.toMap()) || (x.isEmpty() && b.toMap().isEmpty());
    }
    case QMetaType::QVariantList: {
        const QVariantList x = a.toList();
        return x.isSharedWith(b.toList()) || (x.isEmpty() && b.toList().isEmpty());
    }
    default:
        return false;
    }
}

} // namespace

std::optional<QByteArray> appendedListXml(const QVariant &stored, const QByteArray &storedXml, const QVariant &grown,
                                          int maximumDepth)
{
    if (stored.typeId() != QMetaType::QVariantList || grown.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    const QVariantList before = stored.toList();
    const QVariantList after = grown.toList();
    static const QByteArray closing = "\t</array>\n";
    if (before.isEmpty() || after.size() < before.size() || !storedXml.endsWith(closing))
        return std::nullopt;
    for (qsizetype i = 0; i < before.size(); ++i) {
        if (!sameData(before.at(i), after.at(i)))
            return std::nullopt;
    }
    Writer writer(maximumDepth);
    for (qsizetype i = before.size(); i < after.size(); ++i) {
        if (!writer.value(after.at(i), 2))
            return std::nullopt;
    }
    QByteArray out;
    out.reserve(storedXml.size() + writer.m_out.size());
    out.append(storedXml.constData(), storedXml.size() - closing.size());
    out += writer.m_out;
    out += closing;
    return out;
}

namespace {

constexpr qsizetype prologueSize = qsizetype(sizeof prologue) - 1;
constexpr char epilogue[] = "</plist>\n";
constexpr qsizetype epilogueSize = qsizetype(sizeof epilogue) - 1;

// Calls `line(from, size)` for each line of a value's XML with its first tab taken off.
template<typename Line>
bool forEachLineOneTabLess(const QByteArray &valueXml, Line &&line)
{
    const char *p = valueXml.constData();
    const char *const end = p + valueXml.size();
    while (p < end) {
        const auto *newline = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
        const char *next = newline ? newline + 1 : end;
        const char *from = *p == '\t' ? p + 1 : p;
        if (!line(from, next - from))
            return false;
        p = next;
    }
    return true;
}

} // namespace

QByteArrayView documentPrologue()
{
    return QByteArrayView(prologue, prologueSize);
}

QByteArrayView documentEpilogue()
{
    return QByteArrayView(epilogue, epilogueSize);
}

QByteArray documentOfValue(const QByteArray &valueXml)
{
    QByteArray out(valueXml.size() + prologueSize + epilogueSize, Qt::Uninitialized);
    char *to = out.data();
    std::memcpy(to, prologue, prologueSize);
    to += prologueSize;
    forEachLineOneTabLess(valueXml, [&](const char *from, qsizetype size) {
        std::memcpy(to, from, size_t(size));
        to += size;
        return true;
    });
    std::memcpy(to, epilogue, epilogueSize);
    to += epilogueSize;
    out.truncate(to - out.constData());
    return out;
}

bool isDocumentOfValue(const QByteArray &document, const QByteArray &valueXml)
{
    if (document.size() > valueXml.size() + prologueSize + epilogueSize
        || !document.startsWith(QByteArrayView(prologue, prologueSize)) || !document.endsWith(QByteArrayView(epilogue, epilogueSize)))
        return false;
    const char *at = document.constData() + prologueSize;
    const char *const end = document.constData() + document.size() - epilogueSize;
    const bool same = forEachLineOneTabLess(valueXml, [&](const char *from, qsizetype size) {
        if (end - at < size || std::memcmp(at, from, size_t(size)) != 0)
            return false;
        at += size;
        return true;
    });
    return same && at == end;
}

DocumentOfValue::DocumentOfValue(const QByteArray &valueXml)
    : m_value(valueXml)
    , m_p(m_value.constData())
{
}

qsizetype DocumentOfValue::read(char *out, qsizetype capacity)
{
    qsizetype given = 0;
    if (m_prologue < prologueSize) {
        const qsizetype n = qMin(capacity, prologueSize - m_prologue);
        std::memcpy(out, prologue + m_prologue, size_t(n));
        m_prologue += n;
        given += n;
    }
    const char *const end = m_value.constData() + m_value.size();
    while (given < capacity && m_p < end) {
        // A line's first tab is left out.
        if (m_lineStart) {
            m_lineStart = false;
            if (*m_p == '\t') {
                // Between tags a line goes on, after its tabs, with a tag; within a text with
                // anything else, or with the text's closing tag.
                const char *q = m_p;
                while (q < end && *q == '\t')
                    ++q;
                if (q == end || *q != '<')
                    m_holdsTheValue = false;
                else if (end - q > 2 && q[1] == '/' && (q[2] == 's' || q[2] == 'k')) {
                    const auto closes = [&](const char *tag, size_t size) {
                        return size_t(end - q) >= size && std::memcmp(q, tag, size) == 0;
                    };
                    if (closes("</string>", 9) || closes("</key>", 6))
                        m_holdsTheValue = false;
                }
                ++m_p;
                continue;
            }
        }
        // To the end of the line: lines are short, so eight bytes at a time, told apart from a
        // line feed without a call.
        const char *const limit = m_p + qMin(capacity - given, qsizetype(end - m_p));
        const char *q = m_p;
        char *o = out + given;
        bool newline = false;
        while (limit - q >= 8) {
            // Byte k of the text is byte k of the number, whatever the machine's order.
            const quint64 x = qFromLittleEndian<quint64>(q) ^ 0x0a0a0a0a0a0a0a0aULL;
            const quint64 found = (x - 0x0101010101010101ULL) & ~x & 0x8080808080808080ULL;
            std::memcpy(o, q, 8);
            if (found) {
                // The first line feed (the lowest byte flagged: nothing flagged below it is false).
                const int n = (__builtin_ctzll(found) >> 3) + 1;
                q += n;
                o += n;
                newline = true;
                break;
            }
            q += 8;
            o += 8;
        }
        while (!newline && q < limit) {
            const char c = *q++;
            *o++ = c;
            newline = c == '\n';
        }
        given = o - out;
        m_p = q;
        m_lineStart = newline;
    }
    if (m_p == end && given < capacity && m_epilogue < epilogueSize) {
        const qsizetype n = qMin(capacity - given, epilogueSize - m_epilogue);
        std::memcpy(out + given, epilogue + m_epilogue, size_t(n));
        m_epilogue += n;
        given += n;
    }
    return given;
}

std::optional<QByteArray> valueXml(const QVariant &value, int depth, int maximumDepth)
{
    Writer writer(maximumDepth);
    if (!writer.value(value, depth))
        return std::nullopt;
    return writer.m_out;
}

} // namespace XmlPlist
