// Plays the desktop's services on the session bus for the backend tests.
//
//   pn-fakedesktop [--portal-color-scheme N|none] [--portal-wrap 1|2] [--portal-slow MS]
//                  [--file-manager RECORDFILE] [--file-manager-fail] [--xfconf-theme NAME]
//
// --portal-color-scheme serves org.freedesktop.portal.Desktop: Settings.Read answers the
// appearance color-scheme with N (a uint32) wrapped in one variant, or in two with
// --portal-wrap 2 (as version 1 of the portal does); "none" answers NotFound for every key.
// --portal-slow sleeps before answering Read. --file-manager serves org.freedesktop.FileManager1:
// ShowItems appends each URI as a line to RECORDFILE, or fails with --file-manager-fail.
// --xfconf-theme serves org.xfce.Xfconf: GetProperty("xsettings", "/Net/ThemeName") answers NAME.
//
// Prints "ready" once every name is owned, then reads commands from standard input:
//   change N             sets the color-scheme and emits SettingChanged for it
//   emit NAMESPACE KEY N emits SettingChanged(NAMESPACE, KEY, uint32 N)
//   theme NAME           sets xfconf's theme name and emits PropertyChanged for it
// Exits when standard input closes.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QFile>
#include <QSocketNotifier>
#include <QThread>

#include <cstdio>
#include <optional>
#include <unistd.h>

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString fileManagerService = QStringLiteral("org.freedesktop.FileManager1");
const QString fileManagerPath = QStringLiteral("/org/freedesktop/FileManager1");
const QString xfconfService = QStringLiteral("org.xfce.Xfconf");
const QString xfconfPath = QStringLiteral("/org/xfce/Xfconf");

QVariant wrapped(uint value, int depth)
{
    QVariant result = QVariant::fromValue(value);
    for (int i = 0; i < depth; ++i)
        result = QVariant::fromValue(QDBusVariant(result));
    return result;
}

class Portal final : public QDBusVirtualObject
{
public:
    std::optional<uint> colorScheme; // empty: the key is unknown
    int wrapDepth = 1;
    int slowMs = 0;

    QString introspect(const QString &) const override
    {
        return QStringLiteral("<interface name=\"org.freedesktop.portal.Settings\">"
                              "<method name=\"Read\"><arg type=\"s\" name=\"namespace\" direction=\"in\"/>"
                              "<arg type=\"s\" name=\"key\" direction=\"in\"/>"
                              "<arg type=\"v\" name=\"value\" direction=\"out\"/></method>"
                              "<signal name=\"SettingChanged\"><arg type=\"s\" name=\"namespace\"/>"
                              "<arg type=\"s\" name=\"key\"/><arg type=\"v\" name=\"value\"/></signal>"
                              "<property name=\"version\" type=\"u\" access=\"read\"/>"
                              "</interface>");
    }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.interface() != settingsInterface || message.member() != QLatin1String("Read"))
            return false;
        if (message.signature() != QLatin1String("ss")) {
            connection.send(message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("Read takes (ss)")));
            return true;
        }
        if (slowMs > 0)
            QThread::msleep(slowMs);
        const QString nameSpace = message.arguments().at(0).toString();
        const QString key = message.arguments().at(1).toString();
        if (colorScheme && nameSpace == QLatin1String("org.freedesktop.appearance")
            && key == QLatin1String("color-scheme")) {
            connection.send(message.createReply(wrapped(*colorScheme, wrapDepth)));
        } else {
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                QStringLiteral("Requested setting not found")));
        }
        return true;
    }

    void emitChange(const QString &nameSpace, const QString &key, uint value)
    {
        QDBusMessage signal
            = QDBusMessage::createSignal(portalPath, settingsInterface, QStringLiteral("SettingChanged"));
        signal << nameSpace << key << wrapped(value, 1);
        QDBusConnection::sessionBus().send(signal);
    }
};

class FileManager final : public QDBusVirtualObject
{
public:
    QString recordFile;
    bool fail = false;

    QString introspect(const QString &) const override
    {
        return QStringLiteral("<interface name=\"org.freedesktop.FileManager1\">"
                              "<method name=\"ShowItems\"><arg type=\"as\" name=\"URIs\" direction=\"in\"/>"
                              "<arg type=\"s\" name=\"StartupId\" direction=\"in\"/></method>"
                              "</interface>");
    }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.interface() != fileManagerService || message.member() != QLatin1String("ShowItems"))
            return false;
        if (message.signature() != QLatin1String("ass")) {
            connection.send(message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("ShowItems takes (ass)")));
            return true;
        }
        if (fail) {
            connection.send(message.createErrorReply(QDBusError::Failed, QStringLiteral("cannot show the items")));
            return true;
        }
        QFile file(recordFile);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
            connection.send(message.createErrorReply(QDBusError::Failed, QStringLiteral("cannot record")));
            return true;
        }
        for (const QString &uri : message.arguments().at(0).toStringList())
            file.write(uri.toUtf8() + '\n');
        file.close();
        connection.send(message.createReply());
        return true;
    }
};

class Xfconf final : public QDBusVirtualObject
{
public:
    QString themeName;

    QString introspect(const QString &) const override
    {
        return QStringLiteral("<interface name=\"org.xfce.Xfconf\">"
                              "<method name=\"GetProperty\"><arg type=\"s\" name=\"channel\" direction=\"in\"/>"
                              "<arg type=\"s\" name=\"property\" direction=\"in\"/>"
                              "<arg type=\"v\" name=\"value\" direction=\"out\"/></method>"
                              "<signal name=\"PropertyChanged\"><arg type=\"s\" name=\"channel\"/>"
                              "<arg type=\"s\" name=\"property\"/><arg type=\"v\" name=\"value\"/></signal>"
                              "</interface>");
    }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.interface() != xfconfService || message.member() != QLatin1String("GetProperty"))
            return false;
        const QList<QVariant> arguments = message.arguments();
        if (arguments.size() == 2 && arguments.at(0).toString() == QLatin1String("xsettings")
            && arguments.at(1).toString() == QLatin1String("/Net/ThemeName")) {
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(themeName))));
        } else {
            connection.send(message.createErrorReply(QStringLiteral("org.xfce.Xfconf.Error.PropertyNotFound"),
                                                     QStringLiteral("Property does not exist")));
        }
        return true;
    }

    void setTheme(const QString &name)
    {
        themeName = name;
        QDBusMessage signal = QDBusMessage::createSignal(xfconfPath, xfconfService, QStringLiteral("PropertyChanged"));
        signal << QStringLiteral("xsettings") << QStringLiteral("/Net/ThemeName")
               << QVariant::fromValue(QDBusVariant(name));
        QDBusConnection::sessionBus().send(signal);
    }
};

int fail(const char *what)
{
    std::fprintf(stderr, "pn-fakedesktop: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption schemeOption(
        QStringLiteral("portal-color-scheme"), QStringLiteral("Serve the portal."), QStringLiteral("N|none"));
    const QCommandLineOption wrapOption(
        QStringLiteral("portal-wrap"), QStringLiteral("Variant depth."), QStringLiteral("1|2"), QStringLiteral("1"));
    const QCommandLineOption slowOption(
        QStringLiteral("portal-slow"), QStringLiteral("Delay Read."), QStringLiteral("MS"), QStringLiteral("0"));
    const QCommandLineOption fileManagerOption(
        QStringLiteral("file-manager"), QStringLiteral("Serve FileManager1."), QStringLiteral("RECORDFILE"));
    const QCommandLineOption fileManagerFailOption(
        QStringLiteral("file-manager-fail"), QStringLiteral("ShowItems fails."));
    const QCommandLineOption xfconfOption(
        QStringLiteral("xfconf-theme"), QStringLiteral("Serve xfconf's theme name."), QStringLiteral("NAME"));
    parser.addOptions({ schemeOption, wrapOption, slowOption, fileManagerOption, fileManagerFailOption, xfconfOption });
    if (!parser.parse(app.arguments()))
        return fail(qPrintable(parser.errorText()));

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return fail("no session bus");

    Portal portal;
    if (parser.isSet(schemeOption)) {
        const QString value = parser.value(schemeOption);
        if (value != QLatin1String("none")) {
            bool ok = false;
            portal.colorScheme = value.toUInt(&ok);
            if (!ok)
                return fail("--portal-color-scheme takes a number or none");
        }
        portal.wrapDepth = parser.value(wrapOption).toInt();
        portal.slowMs = parser.value(slowOption).toInt();
        if (portal.wrapDepth < 1 || portal.wrapDepth > 2)
            return fail("--portal-wrap takes 1 or 2");
        if (!bus.registerVirtualObject(portalPath, &portal))
            return fail("cannot register the portal object");
        if (!bus.registerService(portalService))
            return fail("cannot own org.freedesktop.portal.Desktop");
    }

    FileManager fileManager;
    if (parser.isSet(fileManagerOption)) {
        fileManager.recordFile = parser.value(fileManagerOption);
        fileManager.fail = parser.isSet(fileManagerFailOption);
        if (!bus.registerVirtualObject(fileManagerPath, &fileManager))
            return fail("cannot register the file manager object");
        if (!bus.registerService(fileManagerService))
            return fail("cannot own org.freedesktop.FileManager1");
    }

    Xfconf xfconf;
    if (parser.isSet(xfconfOption)) {
        xfconf.themeName = parser.value(xfconfOption);
        if (!bus.registerVirtualObject(xfconfPath, &xfconf))
            return fail("cannot register the xfconf object");
        if (!bus.registerService(xfconfService))
            return fail("cannot own org.xfce.Xfconf");
    }

    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[512];
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        pending.append(buffer, count);
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QList<QByteArray> words = pending.left(end).simplified().split(' ');
            pending.remove(0, end + 1);
            if (words.size() == 2 && words.at(0) == "change") {
                portal.colorScheme = words.at(1).toUInt();
                portal.emitChange(
                    QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), *portal.colorScheme);
            } else if (words.size() == 4 && words.at(0) == "emit") {
                portal.emitChange(QString::fromUtf8(words.at(1)), QString::fromUtf8(words.at(2)), words.at(3).toUInt());
            } else if (words.size() == 2 && words.at(0) == "theme") {
                xfconf.setTheme(QString::fromUtf8(words.at(1)));
            } else {
                std::fprintf(stderr, "pn-fakedesktop: unknown command\n");
            }
        }
    });

    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
