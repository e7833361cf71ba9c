#include "XmlPlist.h"

#include <QStringDecoder>

#include <cstring>
#include <limits>

namespace XmlPlist {
namespace {

// One pass over the bytes; every check failing answers "not mine" (nothing), never a guess.
class Reader
{
public:
    Reader(const QByteArray &data, int maximumDepth, QHash<QString, QByteArray> *fragments)
        : m_fragments(fragments)
        , m_p(data.constData())
        , m_end(data.constData() + data.size())
        , m_maximumDepth(maximumDepth)
    {
    }

    std::optional<QVariant> document()
    {
        // The prologue exactly as written here (and by libplist): any other goes to libplist.
        skipSpace();
        if (take("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"))
            skipSpace();
        if (take("<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">"))
            skipSpace();
        if (!take("<plist version=\"1.0\">"))
            return std::nullopt;
        skipSpace();
        auto root = value(0);
        if (!root)
            return std::nullopt;
        skipSpace();
        if (!take("</plist>"))
            return std::nullopt;
        skipSpace();
        if (m_p != m_end)
            return std::nullopt;
        return root;
    }

private:
    QHash<QString, QByteArray> *m_fragments;
    const char *m_p;
    const char *m_end;
    int m_maximumDepth;

    bool take(const char *literal)
    {
        const size_t n = std::strlen(literal);
        if (size_t(m_end - m_p) < n || std::memcmp(m_p, literal, n) != 0)
            return false;
        m_p += n;
        return true;
    }

    void skipSpace()
    {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\t' || *m_p == '\n' || *m_p == '\r'))
            ++m_p;
    }

    // Character data up to `closing` (e.g. "</string>"), entities decoded, valid UTF-8.
    std::optional<QString> text(const char *closing)
    {
        const char *start = m_p;
        const char *lt = static_cast<const char *>(std::memchr(m_p, '<', size_t(m_end - m_p)));
        if (!lt)
            return std::nullopt;
        m_p = lt;
        if (!take(closing))
            return std::nullopt;
        const QByteArrayView raw(start, lt - start);
        // Control characters other than tab and line feed have no place in XML text, and a CR
        // would be normalised by an XML reader: both are left to libplist.
        for (const char c : raw) {
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n')
                return std::nullopt;
        }
        QByteArray decoded;
        if (raw.contains('&') && !decodeEntities(raw, &decoded))
            return std::nullopt;
        const QByteArrayView view = decoded.isNull() ? raw : QByteArrayView(decoded);
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString result = utf8.decode(view);
        if (utf8.hasError())
            return std::nullopt;
        return result;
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

    std::optional<QVariant> value(int depth)
    {
        if (depth > m_maximumDepth)
            return std::nullopt;
        if (m_end - m_p < 2 || *m_p != '<')
            return std::nullopt;
        switch (m_p[1]) {
        case 's':
            if (take("<string>")) {
                auto t = text("</string>");
                return t ? std::optional<QVariant>(QVariant(*t)) : std::nullopt;
            }
            if (take("<string/>"))
                return QVariant(QString());
            return std::nullopt;
        case 'i':
            if (take("<integer>"))
                return integer();
            return std::nullopt;
        case 't':
            if (take("<true/>"))
                return QVariant(true);
            return std::nullopt;
        case 'f':
            if (take("<false/>"))
                return QVariant(false);
            return std::nullopt;
        case 'a':
            if (take("<array/>"))
                return QVariant(QVariantList());
            if (take("<array>"))
                return array(depth);
            return std::nullopt;
        case 'd':
            if (take("<dict/>"))
                return QVariant(QVariantMap());
            if (take("<dict>"))
                return dict(depth);
            return std::nullopt; // <data>, <date>: libplist's
        default:
            return std::nullopt;
        }
    }

    std::optional<QVariant> integer()
    {
        bool negative = false;
        if (m_p < m_end && (*m_p == '-' || *m_p == '+')) {
            negative = *m_p == '-';
            ++m_p;
        }
        const char *digits = m_p;
        quint64 magnitude = 0;
        while (m_p < m_end && *m_p >= '0' && *m_p <= '9') {
            const unsigned digit = unsigned(*m_p - '0');
            if (magnitude > (std::numeric_limits<quint64>::max() - digit) / 10)
                return std::nullopt;
            magnitude = magnitude * 10 + digit;
            ++m_p;
        }
        if (m_p == digits || !take("</integer>"))
            return std::nullopt;
        // Within 64 signed bits only: beyond, libplist's unsigned reading holds.
        if (negative ? magnitude > quint64(std::numeric_limits<qint64>::max()) + 1
                     : magnitude > quint64(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        const qint64 number = negative ? qint64(0 - magnitude) : qint64(magnitude);
        return QVariant(number);
    }

    std::optional<QVariant> array(int depth)
    {
        QVariantList list;
        for (;;) {
            skipSpace();
            if (take("</array>"))
                return QVariant(list);
            auto item = value(depth + 1);
            if (!item)
                return std::nullopt;
            list.append(std::move(*item));
        }
    }

    std::optional<QVariant> dict(int depth)
    {
        QVariantMap map;
        for (;;) {
            skipSpace();
            if (take("</dict>"))
                return QVariant(map);
            if (!take("<key>"))
                return std::nullopt;
            auto key = text("</key>");
            if (!key)
                return std::nullopt;
            skipSpace();
            const char *start = m_p;
            auto item = value(depth + 1);
            if (!item)
                return std::nullopt;
            if (m_fragments && depth == 0) {
                QByteArray fragment;
                fragment.reserve(m_p - start + 2);
                fragment.append('\t').append(start, m_p - start).append('\n');
                m_fragments->insert(*key, std::move(fragment));
            }
            map.insert(*key, std::move(*item));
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
        const QByteArray utf8 = s.toUtf8();
        for (const char c : utf8) {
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
        }
        return true;
    }
};

} // namespace

std::optional<QVariant> read(const QByteArray &data, int maximumDepth, QHash<QString, QByteArray> *fragments)
{
    auto value = Reader(data, maximumDepth, fragments).document();
    if (fragments && (!value || value->typeId() != QMetaType::QVariantMap))
        fragments->clear();
    return value;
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

QByteArray documentOfValue(const QByteArray &valueXml)
{
    QByteArray out;
    out.reserve(valueXml.size() + qsizetype(sizeof prologue) + 16);
    out += prologue;
    const char *p = valueXml.constData();
    const char *const end = p + valueXml.size();
    while (p < end) {
        const auto *newline = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
        const char *next = newline ? newline + 1 : end;
        const char *from = *p == '\t' ? p + 1 : p;
        out.append(from, next - from);
        p = next;
    }
    out += "</plist>\n";
    return out;
}

} // namespace XmlPlist
