#include "Appearance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QXmlStreamReader>

#include <optional>

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString portalSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceNamespace = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");
const QString xfconfService = QStringLiteral("org.xfce.Xfconf");
const QString xfconfPath = QStringLiteral("/org/xfce/Xfconf");
const QString xfconfInterface = QStringLiteral("org.xfce.Xfconf");
const QString xsettingsChannel = QStringLiteral("xsettings");
const QString themeNameProperty = QStringLiteral("/Net/ThemeName");

// Read answers v(v(u)) on version 1 of the interface and v(u) from some implementations.
QVariant unwrap(QVariant value)
{
    for (int i = 0; i < 3 && value.canConvert<QDBusVariant>() && value.typeId() == qMetaTypeId<QDBusVariant>(); ++i)
        value = value.value<QDBusVariant>().variant();
    return value;
}

std::optional<bool> fromPortal()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, portalSettings, QStringLiteral("Read"));
    call << appearanceNamespace << colorSchemeKey;
    const QDBusMessage reply = bus.call(call, QDBus::Block, 300);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    const QVariant value = unwrap(reply.arguments().constFirst());
    bool ok = false;
    const uint scheme = value.toUInt(&ok);
    if (!ok)
        return std::nullopt;
    if (scheme == 0) // "no preference": let the desktop's own settings decide
        return std::nullopt;
    return scheme == 1;
}

QString configHome();

// gsettings answers more than its schemas' defaults only where a dconf database exists: the
// user's own, or one an administrator set up. Without one the answer is known (no preference,
// the default light theme) and not worth a child process.
bool dconfHasSettings()
{
    if (QFile::exists(configHome() + QStringLiteral("/dconf/user")))
        return true;
    const QString profile = qEnvironmentVariable("DCONF_PROFILE");
    if (!profile.isEmpty())
        return true;
    return !QDir(QStringLiteral("/etc/dconf/db")).entryList(QDir::Files).isEmpty();
}

std::optional<QString> gsetting(const QString &schema, const QString &key)
{
    if (!dconfHasSettings())
        return std::nullopt;
    const QString gsettings = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
    if (gsettings.isEmpty())
        return std::nullopt;
    QProcess process;
    process.start(gsettings, {QStringLiteral("get"), schema, key});
    if (!process.waitForFinished(500) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        process.kill();
        process.waitForFinished(100);
        return std::nullopt;
    }
    QString text = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    if (text.size() >= 2 && text.startsWith(QLatin1Char('\'')) && text.endsWith(QLatin1Char('\'')))
        text = text.mid(1, text.size() - 2);
    return text;
}

QString configHome()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

std::optional<bool> fromKde()
{
    const QString path = configHome() + QStringLiteral("/kdeglobals");
    if (!QFile::exists(path))
        return std::nullopt;
    QSettings kdeglobals(path, QSettings::IniFormat);
    // QSettings reads an INI file's [General] section as top-level keys.
    const QString scheme = kdeglobals.value(QStringLiteral("ColorScheme")).toString();
    if (scheme.isEmpty())
        return std::nullopt;
    return scheme.contains(QLatin1String("dark"), Qt::CaseInsensitive);
}

// "Adwaita-dark", "Greybird-dark", "Arc-Dark", "Materia-dark-compact", "Yaru dark": the word
// "dark" in the name, not a longer word that holds it ("Darkroom").
bool themeNameIsDark(const QString &theme)
{
    static const QRegularExpression darkWord(QStringLiteral("(^|[^a-z])dark($|[^a-z])"),
                                             QRegularExpression::CaseInsensitiveOption);
    return darkWord.match(theme.trimmed()).hasMatch();
}

// Xfce keeps its theme in xfconf's "xsettings" channel; xfconfd answers on the bus, and its
// channel file is the answer when it does not run (it writes the file on every change).
std::optional<QString> xfconfThemeFromBus()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return std::nullopt;
    QDBusConnectionInterface *daemon = bus.interface();
    // Never start xfconfd where Xfce is not running: ask only a running owner.
    if (!daemon || !daemon->isServiceRegistered(xfconfService).value())
        return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(xfconfService, xfconfPath, xfconfInterface,
                                                       QStringLiteral("GetProperty"));
    call << xsettingsChannel << themeNameProperty;
    const QDBusMessage reply = bus.call(call, QDBus::Block, 300);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    const QVariant value = unwrap(reply.arguments().constFirst());
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}


std::optional<QString> xfconfThemeFromFile()
{
    QFile file(configHome() + QStringLiteral("/xfce4/xfconf/xfce-perchannel-xml/xsettings.xml"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QXmlStreamReader xml(&file);
    QStringList path;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement && xml.name() == QLatin1String("property")) {
            path.append(xml.attributes().value(QLatin1String("name")).toString());
            if (path == QStringList{QStringLiteral("Net"), QStringLiteral("ThemeName")})
                return xml.attributes().value(QLatin1String("value")).toString();
        } else if (token == QXmlStreamReader::EndElement && xml.name() == QLatin1String("property")) {
            if (!path.isEmpty())
                path.removeLast();
        }
    }
    return std::nullopt;
}

std::optional<bool> fromXfconf()
{
    std::optional<QString> theme = xfconfThemeFromBus();
    if (!theme)
        theme = xfconfThemeFromFile();
    if (!theme || theme->trimmed().isEmpty())
        return std::nullopt;
    return themeNameIsDark(*theme);
}

std::optional<bool> fromGtkSettingsFile()
{
    const QString path = configHome() + QStringLiteral("/gtk-3.0/settings.ini");
    if (!QFile::exists(path))
        return std::nullopt;
    QSettings ini(path, QSettings::IniFormat);
    const QVariant prefer = ini.value(QStringLiteral("Settings/gtk-application-prefer-dark-theme"));
    if (prefer.isValid()) {
        const QString text = prefer.toString().trimmed().toLower();
        if (text == QLatin1String("1") || text == QLatin1String("true"))
            return true;
    }
    const QString theme = ini.value(QStringLiteral("Settings/gtk-theme-name")).toString();
    if (theme.isEmpty())
        return std::nullopt;
    return themeNameIsDark(theme);
}

} // namespace

LinuxAppearance::LinuxAppearance(QObject *parent)
    : Appearance(parent)
{
    // QtDBus looks a slot's parameter types up by name, and finds only registered ones: without
    // this the connection below is refused, silently, unless something else registered them.
    qRegisterMetaType<QDBusVariant>();
    qRegisterMetaType<QDBusMessage>();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        // Matched on path and interface only, the sender checked in the slot: QtDBus's own
        // sender filter follows the portal's name through NameOwnerChanged signals, and a late
        // one from an earlier owner makes it drop every signal of the current one.
        m_watching = bus.connect(QString(), portalPath, portalSettings, QStringLiteral("SettingChanged"), this,
                                 SLOT(onSettingChanged(QString, QString, QDBusVariant, QDBusMessage)));
        // Xfce announces a theme change through xfconfd, whoever owns its name at the time.
        bus.connect(QString(), xfconfPath, xfconfInterface, QStringLiteral("PropertyChanged"), this,
                    SLOT(onXfconfPropertyChanged(QString, QString, QDBusVariant)));
    }
}

bool LinuxAppearance::prefersDark()
{
    constexpr qint64 rememberedMs = 2000;
    if (m_remembered && ((m_rememberedFromPortal && m_watching) || m_age.elapsed() < rememberedMs))
        return *m_remembered;
    bool portal = false;
    m_remembered = lookUp(&portal);
    m_rememberedFromPortal = portal;
    m_age.start();
    return *m_remembered;
}

bool LinuxAppearance::lookUp(bool *fromPortalAnswer)
{
    if (auto portal = fromPortal()) {
        *fromPortalAnswer = true;
        return *portal;
    }
    if (auto scheme = gsetting(QStringLiteral("org.gnome.desktop.interface"), colorSchemeKey)) {
        if (*scheme == QLatin1String("prefer-dark"))
            return true;
        if (*scheme == QLatin1String("prefer-light"))
            return false;
    }
    if (auto kde = fromKde())
        return *kde;
    if (auto xfce = fromXfconf())
        return *xfce;
    if (auto theme = gsetting(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("gtk-theme"));
        theme && !theme->isEmpty())
        return themeNameIsDark(*theme);
    if (auto gtk = fromGtkSettingsFile())
        return *gtk;
    return false;
}

void LinuxAppearance::onSettingChanged(const QString &nameSpace, const QString &key, const QDBusVariant &,
                                       const QDBusMessage &message)
{
    if (nameSpace != appearanceNamespace || key != colorSchemeKey)
        return;
    // Only the portal's current owner speaks for the desktop.
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    const QDBusReply<QString> owner = bus ? bus->serviceOwner(portalService) : QDBusReply<QString>();
    if (!owner.isValid() || owner.value() != message.service())
        return;
    m_remembered.reset();
    Q_EMIT changed();
}

void LinuxAppearance::onXfconfPropertyChanged(const QString &channel, const QString &property, const QDBusVariant &)
{
    if (channel != xsettingsChannel || property != themeNameProperty)
        return;
    m_remembered.reset();
    Q_EMIT changed();
}
