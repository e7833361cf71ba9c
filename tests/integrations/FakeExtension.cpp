// pn-fake-extension: a stand-in for the extension service, for the file-manager client tests.
//
//   --dir URI               a served folder (repeatable)
//   --slow-menu-ms N        sleep N ms before answering MenuForMenuKind
//   --perform-result BOOL   what Perform answers (default true)
//   --log FILE              one JSON array per call: ["Get", property], ["MenuForMenuKind", kind,
//                           targeted, [selected...]], ["Perform", action, targeted, [selected...]]
//
// Menus as the real service gives them: kind 1 offers "Papernest...", kind 0 offers "Add as
// Template" unless a selected item is a folder. Prints "ready" once it owns the name.
// Test controls on com.tamberlin.papernest.TestControl: SetDirectoryURLs(as), which emits
// DirectoryURLsChanged, and Quit().
#include "ExtensionProtocol.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <cstdio>

namespace {

using namespace ExtensionProtocol;

const QString controlInterface = QStringLiteral("com.tamberlin.papernest.TestControl");

class FakeExtension final : public QDBusVirtualObject
{
public:
    QStringList folders;
    int slowMenuMs = 0;
    bool performResult = true;
    QString logPath;

    QString introspect(const QString &) const override
    {
        return QStringLiteral(
            "<interface name=\"com.tamberlin.papernest.Extension\">"
            "<property name=\"DirectoryURLs\" type=\"as\" access=\"read\"/>"
            "<signal name=\"DirectoryURLsChanged\"><arg type=\"as\"/></signal>"
            "<method name=\"MenuForMenuKind\"><arg direction=\"in\" type=\"u\"/><arg direction=\"in\" type=\"s\"/>"
            "<arg direction=\"in\" type=\"as\"/><arg direction=\"out\" type=\"a(sss)\"/></method>"
            "<method name=\"Perform\"><arg direction=\"in\" type=\"s\"/><arg direction=\"in\" type=\"s\"/>"
            "<arg direction=\"in\" type=\"as\"/><arg direction=\"out\" type=\"b\"/></method>"
            "</interface>");
    }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        const QString member = message.member();
        const QVariantList args = message.arguments();
        if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties") && member == QLatin1String("Get")) {
            log({ QStringLiteral("Get"), args.value(1).toString() });
            if (args.value(1).toString() != QLatin1String("DirectoryURLs"))
                return false;
            return connection.send(message.createReply(QVariant::fromValue(QDBusVariant(folders))));
        }
        if (message.interface() == interface && member == QLatin1String("MenuForMenuKind")) {
            log({ member, qint64(args.value(0).toUInt()), args.value(1).toString(),
                QJsonArray::fromStringList(args.value(2).toStringList()) });
            if (slowMenuMs > 0)
                QThread::msleep(ulong(slowMenuMs));
            return connection.send(
                message.createReply(QVariant::fromValue(menu(args.value(0).toUInt(), args.value(2).toStringList()))));
        }
        if (message.interface() == interface && member == QLatin1String("Perform")) {
            log({ member, args.value(0).toString(), args.value(1).toString(),
                QJsonArray::fromStringList(args.value(2).toStringList()) });
            return connection.send(message.createReply(performResult));
        }
        if (message.interface() == controlInterface && member == QLatin1String("SetDirectoryURLs")) {
            folders = args.value(0).toStringList();
            QDBusMessage changed = QDBusMessage::createSignal(path, interface, QStringLiteral("DirectoryURLsChanged"));
            changed << folders;
            return connection.send(changed) && connection.send(message.createReply());
        }
        if (message.interface() == controlInterface && member == QLatin1String("Quit")) {
            connection.send(message.createReply());
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
            return true;
        }
        return false;
    }

private:
    static QList<MenuItem> menu(uint kind, const QStringList &selected)
    {
        if (kind == FolderBackground)
            return { { QStringLiteral("Papernest..."), createNewFile, QStringLiteral("papernest") } };
        if (kind != SelectedItems || selected.isEmpty())
            return {};
        for (const QString &uri : selected) {
            if (QFileInfo(QUrl(uri).toLocalFile()).isDir())
                return {};
        }
        return { { QStringLiteral("Add as Template"), addAsTemplate, QStringLiteral("papernest") } };
    }

    void log(const QJsonArray &entry) const
    {
        if (logPath.isEmpty())
            return;
        QFile file(logPath);
        if (file.open(QIODevice::Append))
            file.write(QJsonDocument(entry).toJson(QJsonDocument::Compact) + '\n');
    }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    registerTypes();
    FakeExtension extension;
    const QStringList args = QCoreApplication::arguments();
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        const QString &option = args.at(i);
        const QString &value = args.at(i + 1);
        if (option == QLatin1String("--dir"))
            extension.folders << value;
        else if (option == QLatin1String("--slow-menu-ms"))
            extension.slowMenuMs = value.toInt();
        else if (option == QLatin1String("--perform-result"))
            extension.performResult = value == QLatin1String("true");
        else if (option == QLatin1String("--log"))
            extension.logPath = value;
    }

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerVirtualObject(path, &extension)) {
        std::fprintf(stderr, "pn-fake-extension: cannot register %s\n", qPrintable(path));
        return 1;
    }
    // The previous fake may still be leaving the bus.
    bool owned = false;
    for (int attempt = 0; attempt < 100 && !owned; ++attempt) {
        owned = bus.registerService(service);
        if (!owned)
            QThread::msleep(50);
    }
    if (!owned) {
        std::fprintf(stderr, "pn-fake-extension: cannot own %s\n", qPrintable(service));
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
