#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

// Variables in template names (and, where a template's row asks for it, in a text template's
// content), filled in when a file is created:
//
//   $YYYY $YY $MM $DD     year, two-digit year, month, day (zero-padded)
//   $hh $mm $ss           hour (24 h), minute, second
//   $MMMM                 the month's name ("December", "diciembre" for a Spanish user)
//   $DDD                  the weekday, abbreviated ("Mon", "lun")
//   $PARENT_FOLDER_NAME   the name of the folder the new file goes into
//   $USER                 the user's login name
//   $$                    a literal "$"
//
// Any other "$" is kept as it is ("$FOO" stays "$FOO"), and a text without "$" is never changed.
namespace TemplateVariables {

// The values at one moment, for one destination folder.
struct Context {
    QDateTime now;
    bool spanish = false;
    QString parentFolderName;
    QString user;
};

// The clock the values are read from; tests set a fixed one, an empty function restores the
// real clock.
void setClock(std::function<QDateTime()> clock);
QDateTime now();

// The values for a file created in `destinationFolder`, now, for this user and language.
Context contextFor(const QString &destinationFolder);

bool hasVariables(const QString &text);
QString expand(const QString &text, const Context &context);

// The expanded form of a file name. Nothing, with *error set, when the expansion is not a
// plain name of one file: empty, ".", "..", a "/", a NUL or another control character.
std::optional<QString> expandFileName(const QString &name, const Context &context, QString *error = nullptr);

// True for bytes that are text: UTF-8 without a NUL byte. Only such content is expanded.
bool isText(const QByteArray &bytes);

// The expanded content, or nothing when the bytes are not text or hold no variable.
std::optional<QByteArray> expandContent(const QByteArray &bytes, const Context &context);

} // namespace TemplateVariables
