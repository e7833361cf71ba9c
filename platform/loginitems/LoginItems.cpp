#include "LoginItems.h"

#include "DesktopEntry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>

Q_LOGGING_CATEGORY(lcLoginItems, "papernest.loginitems")

namespace {

std::unique_ptr<LoginItems> &sharedStorage()
{
    static std::unique_ptr<LoginItems> loginItems;
    return loginItems;
}

bool isPlainFileName(const QString &identifier)
{
    if (identifier.isEmpty() || identifier.startsWith(QLatin1Char('.')))
        return false;
    return std::all_of(identifier.cbegin(), identifier.cend(), [](QChar c) {
        return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.') || c == QLatin1Char('-')
            || c == QLatin1Char('_');
    });
}

QString entryFileName(const QString &identifier)
{
    return identifier + QStringLiteral(".desktop");
}

QStringList systemConfigDirs()
{
    QStringList dirs;
    const QStringList listed = qEnvironmentVariable("XDG_CONFIG_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString &dir : listed) {
        if (QDir::isAbsolutePath(dir))
            dirs << dir;
    }
    if (dirs.isEmpty())
        dirs << QStringLiteral("/etc/xdg");
    return dirs;
}

bool programExists(const QString &program)
{
    if (program.isEmpty())
        return false;
    if (program.contains(QLatin1Char('/'))) {
        const QFileInfo info(program);
        return info.isAbsolute() && info.isFile() && info.isExecutable();
    }
    return !QStandardPaths::findExecutable(program).isEmpty();
}

bool entryStartsProgram(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const auto keys = DesktopEntry::parse(file.readAll());
    if (!keys || keys->value(QStringLiteral("Type")) != QLatin1String("Application"))
        return false;
    if (DesktopEntry::parseBoolean(keys->value(QStringLiteral("Hidden"))) == true)
        return false;
    if (DesktopEntry::parseBoolean(keys->value(QStringLiteral("X-GNOME-Autostart-enabled"))) == false)
        return false;
    const QString tryExec = keys->value(QStringLiteral("TryExec"));
    if (!tryExec.isEmpty() && !programExists(tryExec))
        return false;
    const auto arguments = DesktopEntry::splitExec(keys->value(QStringLiteral("Exec")));
    return arguments && !arguments->isEmpty() && programExists(arguments->first());
}

bool pathIsTaken(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

} // namespace

LoginItems &LoginItems::shared()
{
    std::unique_ptr<LoginItems> &loginItems = sharedStorage();
    if (!loginItems)
        loginItems = std::make_unique<XdgAutostartLoginItems>();
    return *loginItems;
}

void LoginItems::setShared(std::unique_ptr<LoginItems> loginItems)
{
    sharedStorage() = std::move(loginItems);
}

XdgAutostartLoginItems::XdgAutostartLoginItems(QString displayName)
    : m_displayName(std::move(displayName))
{
}

QString XdgAutostartLoginItems::userEntryPath(const QString &identifier)
{
    if (!isPlainFileName(identifier))
        return {};
    const QString configHome = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (configHome.isEmpty())
        return {};
    return configHome + QStringLiteral("/autostart/") + entryFileName(identifier);
}

QString XdgAutostartLoginItems::effectiveEntryPath(const QString &identifier)
{
    const QString user = userEntryPath(identifier);
    if (user.isEmpty())
        return {};
    if (pathIsTaken(user))
        return user;
    const QStringList dirs = systemConfigDirs();
    for (const QString &dir : dirs) {
        const QString path = dir + QStringLiteral("/autostart/") + entryFileName(identifier);
        if (pathIsTaken(path))
            return path;
    }
    return {};
}

bool XdgAutostartLoginItems::isEnabled(const QString &identifier)
{
    const QString path = effectiveEntryPath(identifier);
    return !path.isEmpty() && entryStartsProgram(path);
}

bool XdgAutostartLoginItems::setEnabled(const QString &identifier, bool enabled, const QString &helperPath)
{
    const QString user = userEntryPath(identifier);
    if (user.isEmpty()) {
        qCWarning(lcLoginItems) << "not a login item identifier:" << identifier;
        return false;
    }
    if (enabled) {
        // An entry naming a program that is not there would be skipped by the desktop.
        if (!QDir::isAbsolutePath(helperPath) || !programExists(helperPath)) {
            qCWarning(lcLoginItems) << "no program to start at login at" << helperPath;
            return false;
        }
        return writeUserEntry(identifier, helperPath, true);
    }
    if (pathIsTaken(user) && !QFile::remove(user)) {
        qCWarning(lcLoginItems) << "cannot remove" << user;
        return false;
    }
    if (!isEnabled(identifier))
        return true;
    // A system entry of the same name would still start the program.
    return writeUserEntry(identifier, helperPath, false) && !isEnabled(identifier);
}

QByteArray XdgAutostartLoginItems::entryText(const QString &program, bool enabled) const
{
    const QString on = enabled ? QStringLiteral("true") : QStringLiteral("false");
    const QString off = enabled ? QStringLiteral("false") : QStringLiteral("true");
    QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=") + DesktopEntry::escapeValue(m_displayName)
        + QLatin1Char('\n');
    if (!program.isEmpty())
        text += QStringLiteral("Exec=") + DesktopEntry::escapeValue(DesktopEntry::quoteExecArgument(program))
            + QLatin1Char('\n');
    text += QStringLiteral("NoDisplay=true\nX-GNOME-Autostart-enabled=") + on + QStringLiteral("\nHidden=") + off
        + QStringLiteral("\nX-KDE-autostart-phase=2\n");
    return text.toUtf8();
}

bool XdgAutostartLoginItems::writeUserEntry(const QString &identifier, const QString &program, bool enabled) const
{
    const QString path = userEntryPath(identifier);
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        qCWarning(lcLoginItems) << "cannot create" << QFileInfo(path).absolutePath();
        return false;
    }
    // QSaveFile would write through a link into whatever it points at (a system entry).
    if (QFileInfo(path).isSymLink() && !QFile::remove(path)) {
        qCWarning(lcLoginItems) << "cannot replace the link" << path;
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qCWarning(lcLoginItems) << "cannot write" << path << file.errorString();
        return false;
    }
    const QByteArray text = entryText(program, enabled);
    if (file.write(text) != text.size() || !file.commit()) {
        qCWarning(lcLoginItems) << "cannot write" << path << file.errorString();
        return false;
    }
    return true;
}
