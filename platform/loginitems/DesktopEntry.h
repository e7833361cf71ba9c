#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

// Reading and writing freedesktop.org desktop entries, as far as autostart entries need them.
// The reader is as lenient as the desktops' own (GLib's key files, KConfig): what those accept,
// it accepts; a line that is no group, key or comment makes the whole entry unreadable, while
// bytes that are not UTF-8 spoil only the value that holds them.
namespace DesktopEntry {

// The keys of the "Desktop Entry" group with their values unescaped; localised keys keep their
// full name ("Name[de]"). Empty when the text does not parse or has no such group.
std::optional<QHash<QString, QString>> parse(const QByteArray &text);

// A string value as the file holds it: backslash, newline, tab and carriage return escaped,
// and spaces at either end written as \s so that readers do not trim them.
QString escapeValue(const QString &value);
QString unescapeValue(const QString &value);

// One argument of an Exec value, before escapeValue: quoted when it holds a space or a
// character the rules reserve, with ", `, $ and \ escaped inside the quotes and % doubled (so
// it is never read as a field code).
QString quoteExecArgument(const QString &argument);
// The arguments of an (unescaped) Exec value, quotes and escapes resolved and "%%" read as
// "%"; other field codes stay as written. Empty when a quote is left open.
std::optional<QStringList> splitExec(const QString &exec);

// A boolean value: "true"/"1" or "false"/"0"; anything else is no boolean.
std::optional<bool> parseBoolean(const QString &value);

} // namespace DesktopEntry
