/*
 * Fills in the "$" variables of template names and text contents in one left-to-right scan. A
 * caller takes a Context from contextFor, which fixes time, language, folder and login once, and
 * passes it to expandFileName or expandContent; both leave the scan to expand, which asks valueAt
 * what follows a "$". Since values come from the Context and not from the clock, a name and a
 * content expanded with the same Context agree even across midnight. The replaceable clock behind
 * now() is the only state kept between calls.
 */
#include "TemplateVariables.h"

#include "Environment.h"
#include "FileManager.h"

#include <QFileInfo>
#include <QStringDecoder>

#include <pwd.h>
#include <unistd.h>

namespace TemplateVariables {
namespace {

// Created on first use, so it does not depend on the order in which other statics are set up;
// returned by reference so that setClock can replace it.
std::function<QDateTime()> &clockFunction()
{
    static std::function<QDateTime()> clock;
    return clock;
}

const char *const monthsEn[] = { "January", "February", "March", "April", "May", "June", "July", "August", "September",
    "October", "November", "December" };
const char *const monthsEs[] = { "enero", "febrero", "marzo", "abril", "mayo", "junio", "julio", "agosto", "septiembre",
    "octubre", "noviembre", "diciembre" };
const char *const daysEn[] = { "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun" };
// UTF-16 literals because "mié" and "sáb" are not ASCII; the month names are, so fromLatin1 reads
// them correctly.
const char16_t *const daysEs[] = { u"lun", u"mar", u"mié", u"jue", u"vie", u"sáb", u"dom" };

QString padded(int value, int width = 2)
{
    return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

QString loginName()
{
    // getpwuid answers with a pointer into storage a later call may overwrite, so the name is
    // copied at once.
    if (const passwd *entry = ::getpwuid(::getuid()); entry && entry->pw_name)
        return QString::fromLocal8Bit(entry->pw_name);
    return qEnvironmentVariable("USER");
}

// The value of the variable that starts `text` at `at` (just after the "$"), and its length.
// Longer names are tried first: $MMMM before $MM, $YYYY before $YY, $DDD before $DD.
std::optional<QString> valueAt(QStringView text, qsizetype at, const Context &context, qsizetype *length)
{
    const QDate date = context.now.date();
    const QTime time = context.now.time();
    const auto month = [&] {
        return context.spanish ? QString::fromLatin1(monthsEs[date.month() - 1])
                               : QString::fromLatin1(monthsEn[date.month() - 1]);
    };
    const auto weekday = [&] {
        const int i = date.dayOfWeek() - 1;
        return context.spanish ? QString::fromUtf16(daysEs[i]) : QString::fromLatin1(daysEn[i]);
    };
    // The first match wins and only its value is computed. No word boundary is needed after a
    // name: "$USERNAME" gives the login name followed by "NAME".
    const struct {
        const char *name;
        std::function<QString()> value;
    } variables[] = {
        { "PARENT_FOLDER_NAME", [&] { return context.parentFolderName; } },
        { "USER", [&] { return context.user; } },
        { "YYYY", [&] { return padded(date.year(), 4); } },
        { "MMMM", month },
        { "DDD", weekday },
        { "YY", [&] { return padded(date.year() % 100); } },
        { "MM", [&] { return padded(date.month()); } },
        { "DD", [&] { return padded(date.day()); } },
        { "hh", [&] { return padded(time.hour()); } },
        { "mm", [&] { return padded(time.minute()); } },
        { "ss", [&] { return padded(time.second()); } },
    };
    // After a "$" that ends the text this is empty, so nothing matches and expand keeps the "$".
    const QStringView rest = text.mid(at);
    for (const auto &variable : variables) {
        const QLatin1StringView name(variable.name);
        if (rest.startsWith(name)) {
            *length = name.size();
            return variable.value();
        }
    }
    return std::nullopt;
}

} // namespace

void setClock(std::function<QDateTime()> clock)
{
    clockFunction() = std::move(clock);
}

QDateTime now()
{
    const auto &clock = clockFunction();
    return clock ? clock() : QDateTime::currentDateTime();
}

Context contextFor(const QString &destinationFolder)
{
    Context context;
    context.now = now();
    context.spanish = isSpanishUser();
    // Made absolute first, because fileName() of a relative path such as "." would give "." and
    // not the folder's name.
    context.parentFolderName = QFileInfo(QFileInfo(destinationFolder).absoluteFilePath()).fileName();
    context.user = loginName();
    return context;
}

bool hasVariables(const QString &text)
{
    // Any "$" counts, even in "Price $5", so true does not promise that expand will change the
    // text.
    return text.contains(QLatin1Char('$'));
}

QString expand(const QString &text, const Context &context)
{
    if (!hasVariables(text))
        return text;
    QString result;
    result.reserve(text.size());
    // Inserted values are not scanned again: a folder called "$USER" comes out of
    // $PARENT_FOLDER_NAME as "$USER".
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('$')) {
            result.append(c);
            continue;
        }
        if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('$')) {
            result.append(QLatin1Char('$'));
            ++i;
            continue;
        }
        qsizetype length = 0;
        if (const auto value = valueAt(text, i + 1, context, &length)) {
            result.append(*value);
            // i stands on the "$", so this reaches the last character of the variable's name and
            // the loop's ++i steps past it: in "$MM.md", 0 + 2 = 2, then 3, the ".".
            i += length;
            continue;
        }
        result.append(c);
    }
    return result;
}

std::optional<QString> expandFileName(const QString &name, const Context &context, QString *error)
{
    const QString expanded = expand(name, context);
    const auto refuse = [&](const QString &why) -> std::optional<QString> {
        if (error)
            *error = QStringLiteral("\"%1\" gives %2").arg(name, why);
        return std::nullopt;
    };
    if (expanded.isEmpty())
        return refuse(QStringLiteral("an empty name"));
    if (expanded.contains(QLatin1Char('/')))
        return refuse(QStringLiteral("a name with \"/\" (\"%1\")").arg(expanded));
    if (!FileManager::isPlainFileName(expanded))
        return refuse(QStringLiteral("\"%1\", which is not a file name").arg(expanded));
    // A control character can arrive through a value, such as a newline in the parent folder's
    // name.
    for (const QChar ch : expanded) {
        if (ch.category() == QChar::Other_Control)
            return refuse(QStringLiteral("a name with a control character"));
    }
    return expanded;
}

bool isText(const QByteArray &bytes)
{
    // A NUL is valid UTF-8, so the decoder would not report it.
    if (bytes.contains('\0'))
        return false;
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString decoded = decoder.decode(bytes); // decodes only when converted
    return !decoder.hasError();
}

std::optional<QByteArray> expandContent(const QByteArray &bytes, const Context &context)
{
    if (!bytes.contains('$') || !isText(bytes))
        return std::nullopt;
    const QString text = QString::fromUtf8(bytes);
    const QString expanded = expand(text, context);
    // Only unknown "$" were found, as in "costs $5"; answering nothing tells the caller the bytes
    // need no change. A "$$" does count as a change.
    if (expanded == text)
        return std::nullopt;
    return expanded.toUtf8();
}

} // namespace TemplateVariables
