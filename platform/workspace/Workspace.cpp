#include "Workspace.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

namespace {

bool startOpener(const QString &argument)
{
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty())
        return false;
    // Arguments go to the program directly, never through a shell.
    return QProcess::startDetached(opener, {argument});
}

} // namespace

bool LinuxWorkspace::openFile(const QString &path)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return false;
    return startOpener(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded));
}

void LinuxWorkspace::revealFile(const QString &path)
{
    if (path.isEmpty())
        return;
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const QString folder = QFileInfo(absolute).absolutePath();
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString service = QStringLiteral("org.freedesktop.FileManager1");
    const bool available = bus.isConnected() && bus.interface()
        && (bus.interface()->isServiceRegistered(service).value()
            || bus.interface()->activatableServiceNames().value().contains(service));
    if (!available) {
        startOpener(QUrl::fromLocalFile(folder).toString(QUrl::FullyEncoded));
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/FileManager1"), service,
                                                       QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(absolute).toString(QUrl::FullyEncoded)} << QString();
    // Without a running event loop (a command-line program about to exit) an asynchronous call
    // would never be answered, nor its fallback run: wait for it instead.
    const bool loopRunning = QCoreApplication::instance() && QThread::currentThread()->loopLevel() > 0;
    if (!loopRunning) {
        const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
        if (reply.type() != QDBusMessage::ReplyMessage)
            startOpener(QUrl::fromLocalFile(folder).toString(QUrl::FullyEncoded));
        return;
    }
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [folder](QDBusPendingCallWatcher *w) {
        if (w->isError())
            startOpener(QUrl::fromLocalFile(folder).toString(QUrl::FullyEncoded));
        w->deleteLater();
    });
}

bool LinuxWorkspace::openUrl(const QUrl &url)
{
    if (!url.isValid())
        return false;
    return startOpener(url.toString(QUrl::FullyEncoded));
}

bool LinuxWorkspace::isApplicationRunning(const QString &bundleIdentifier)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface() || bundleIdentifier.isEmpty())
        return false;
    const QDBusReply<bool> registered = bus.interface()->isServiceRegistered(bundleIdentifier);
    return registered.isValid() && registered.value();
}

QStringList LinuxWorkspace::iconNamesForFile(const QString &path)
{
    static QMimeDatabase database;
    const QMimeType type = database.mimeTypeForFile(path);
    QStringList names{type.iconName(), type.genericIconName(), QStringLiteral("text-x-generic")};
    names.removeDuplicates();
    names.removeAll(QString());
    return names;
}
