// Plays a KDE file manager receiving a drop: calls org.kde.ark.DndExtract.extractSelectedFilesTo
// once per folder argument, as Dolphin does, and prints "ok" or the error name per call.
//   pn-dndextract-caller SERVICE OBJECT-PATH FOLDER [FOLDER...]
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 3)
        return 2;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return 3;
    QTextStream out(stdout);
    for (const QString &folder : args.mid(2)) {
        QDBusMessage call = QDBusMessage::createMethodCall(args.at(0), args.at(1), QStringLiteral("org.kde.ark.DndExtract"),
                                                           QStringLiteral("extractSelectedFilesTo"));
        call << folder;
        const QDBusMessage reply = bus.call(call, QDBus::Block, 20000);
        out << (reply.type() == QDBusMessage::ErrorMessage ? reply.errorName() : QStringLiteral("ok")) << '\n';
        out.flush();
    }
    return 0;
}
