#include "DesktopEntry.h"

#include <algorithm>

namespace DesktopEntry {

namespace {

const QString desktopEntryGroup = QStringLiteral("Desktop Entry");

bool isReserved(QChar c)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    return reserved.contains(c);
}

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n');
}

} // namespace

std::optional<QHash<QString, QString>> parse(const QByteArray &text)
{
    // Bytes that are not UTF-8 spoil only the value they stand in, as with GLib.
    const QString decoded = QString::fromUtf8(text);
    QHash<QString, QString> keys;
    QString group;
    bool sawDesktopEntry = false;
    const QStringList lines = decoded.split(QLatin1Char('\n'));
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        qsizetype start = 0;
        while (start < line.size() && line.at(start).isSpace())
            ++start;
        const QStringView content = QStringView(line).mid(start);
        if (content.isEmpty() || content.startsWith(QLatin1Char('#')))
            continue;
        if (content.startsWith(QLatin1Char('['))) {
            const qsizetype close = content.indexOf(QLatin1Char(']'));
            if (close < 0 || !content.mid(close + 1).trimmed().isEmpty())
                return std::nullopt;
            group = content.mid(1, close - 1).toString();
            sawDesktopEntry = sawDesktopEntry || group == desktopEntryGroup;
            continue;
        }
        const qsizetype equals = content.indexOf(QLatin1Char('='));
        if (equals < 0 || group.isEmpty())
            return std::nullopt;
        const QString key = content.left(equals).trimmed().toString();
        if (key.isEmpty())
            return std::nullopt;
        QStringView value = content.mid(equals + 1);
        while (!value.isEmpty() && value.front().isSpace())
            value = value.mid(1);
        if (group == desktopEntryGroup)
            keys.insert(key, unescapeValue(value.toString()));
    }
    if (!sawDesktopEntry)
        return std::nullopt;
    return keys;
}

QString escapeValue(const QString &value)
{
    QString out;
    out.reserve(value.size() + 8);
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == QLatin1Char('\\'))
            out += QLatin1String("\\\\");
        else if (c == QLatin1Char('\n'))
            out += QLatin1String("\\n");
        else if (c == QLatin1Char('\t'))
            out += QLatin1String("\\t");
        else if (c == QLatin1Char('\r'))
            out += QLatin1String("\\r");
        else if (c == QLatin1Char(' ') && (i == 0 || i == value.size() - 1))
            out += QLatin1String("\\s");
        else
            out += c;
    }
    return out;
}

QString unescapeValue(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const QChar next = value.at(++i);
        switch (next.unicode()) {
        case 's':
            out += QLatin1Char(' ');
            break;
        case 'n':
            out += QLatin1Char('\n');
            break;
        case 't':
            out += QLatin1Char('\t');
            break;
        case 'r':
            out += QLatin1Char('\r');
            break;
        case '\\':
            out += QLatin1Char('\\');
            break;
        default:
            // Not an escape of the format (a list's "\;", say): the readers keep it as written.
            out += c;
            out += next;
        }
    }
    return out;
}

QString quoteExecArgument(const QString &argument)
{
    QString doubled = argument;
    doubled.replace(QLatin1String("%"), QLatin1String("%%"));
    if (!doubled.isEmpty() && std::none_of(doubled.cbegin(), doubled.cend(), isReserved))
        return doubled;
    QString quoted = QStringLiteral("\"");
    for (const QChar c : std::as_const(doubled)) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted += QLatin1Char('"');
    return quoted;
}

std::optional<QStringList> splitExec(const QString &exec)
{
    QStringList arguments;
    QString current;
    bool inArgument = false;
    enum class Quote { None, Double, Single } quote = Quote::None;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (quote == Quote::Double) {
            static const QString escapable = QStringLiteral("\"`$\\");
            if (c == QLatin1Char('\\') && i + 1 < exec.size() && escapable.contains(exec.at(i + 1)))
                current += exec.at(++i);
            else if (c == QLatin1Char('"'))
                quote = Quote::None;
            else
                current += c;
            continue;
        }
        if (quote == Quote::Single) {
            // Not in the desktop-entry rules, but GLib and KDE read shell single quotes.
            if (c == QLatin1Char('\''))
                quote = Quote::None;
            else
                current += c;
            continue;
        }
        if (isBlank(c)) {
            if (inArgument)
                arguments << current;
            current.clear();
            inArgument = false;
            continue;
        }
        inArgument = true;
        if (c == QLatin1Char('"'))
            quote = Quote::Double;
        else if (c == QLatin1Char('\''))
            quote = Quote::Single;
        else if (c == QLatin1Char('\\') && i + 1 < exec.size())
            current += exec.at(++i);
        else
            current += c;
    }
    if (quote != Quote::None)
        return std::nullopt;
    if (inArgument)
        arguments << current;
    for (QString &argument : arguments)
        argument.replace(QLatin1String("%%"), QLatin1String("%"));
    return arguments;
}

std::optional<bool> parseBoolean(const QString &value)
{
    const QString trimmed = value.trimmed();
    if (trimmed == QLatin1String("true") || trimmed == QLatin1String("1"))
        return true;
    if (trimmed == QLatin1String("false") || trimmed == QLatin1String("0"))
        return false;
    return std::nullopt;
}

} // namespace DesktopEntry
