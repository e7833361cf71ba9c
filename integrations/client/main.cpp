// papernest-fm-action: what the Dolphin, Nemo and Thunar menu entries run.
//
//   papernest-fm-action create FOLDER             "Papernest..." on FOLDER's background
//   papernest-fm-action add-as-template FILE...   "Add as Template" on a selection
//
// The entries of those file managers are static: they show everywhere. So before forwarding
// the action to the extension service, this asks the service what Finder-like hosts ask it
// (does it serve the folder, does its menu for this selection hold the action) and refuses
// otherwise. Exit status 0 when the service took the action, 1 otherwise (one line on stderr).
#include "ExtensionProtocol.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>
#include <QUrl>

#include <optional>

namespace {

using namespace ExtensionProtocol;

// Long enough for the bus to start the service on demand.
constexpr int callTimeoutMs = 30000;

int fail(const QString &message)
{
    QTextStream(stderr) << "papernest-fm-action: " << message << Qt::endl;
    return 1;
}

int usage()
{
    return fail(QStringLiteral("usage: papernest-fm-action create FOLDER | add-as-template FILE..."));
}

struct Request {
    MenuKind kind = FolderBackground;
    QString action;
    QUrl targeted;
    QList<QUrl> selected;
};

// File managers hand over paths, KIO sometimes file: URLs; both become clean absolute file URLs.
std::optional<QUrl> localUrl(const QString &argument)
{
    QString path;
    if (argument.startsWith(QLatin1String("file:"))) {
        const QUrl url(argument, QUrl::StrictMode);
        if (!url.isValid() || !url.isLocalFile())
            return std::nullopt;
        path = url.toLocalFile();
    } else {
        path = argument;
    }
    if (path.isEmpty())
        return std::nullopt;
    return QUrl::fromLocalFile(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
}

QStringList encoded(const QList<QUrl> &urls)
{
    QStringList out;
    for (const QUrl &url : urls)
        out << url.toString(QUrl::FullyEncoded);
    return out;
}

bool inside(const QString &path, const QStringList &folders)
{
    for (const QString &folder : folders) {
        if (folder == QLatin1String("/") || path == folder || path.startsWith(folder + QLatin1Char('/')))
            return true;
    }
    return false;
}

class Extension
{
public:
    explicit Extension(QDBusConnection bus)
        : m_bus(std::move(bus))
    {
    }

    QString lastError() const { return m_error; }

    std::optional<QStringList> servedFolders()
    {
        const auto reply = call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
            { interface, QStringLiteral("DirectoryURLs") });
        if (!reply)
            return std::nullopt;
        const QStringList uris = reply->arguments().value(0).value<QDBusVariant>().variant().toStringList();
        QStringList folders;
        for (const QString &uri : uris) {
            const QUrl url(uri);
            if (url.isLocalFile())
                folders << QDir::cleanPath(url.toLocalFile());
        }
        return folders;
    }

    std::optional<QList<MenuItem>> menu(const Request &request)
    {
        const auto reply = call(interface, QStringLiteral("MenuForMenuKind"),
            { uint(request.kind), request.targeted.toString(QUrl::FullyEncoded), encoded(request.selected) });
        if (!reply)
            return std::nullopt;
        return qdbus_cast<QList<MenuItem>>(reply->arguments().value(0));
    }

    std::optional<bool> perform(const Request &request)
    {
        const auto reply = call(interface, QStringLiteral("Perform"),
            { request.action, request.targeted.toString(QUrl::FullyEncoded), encoded(request.selected) });
        if (!reply)
            return std::nullopt;
        return reply->arguments().value(0).toBool();
    }

private:
    std::optional<QDBusMessage> call(const QString &iface, const QString &method, const QVariantList &arguments)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(service, path, iface, method);
        message.setArguments(arguments);
        const QDBusMessage reply = m_bus.call(message, QDBus::Block, callTimeoutMs);
        if (reply.type() != QDBusMessage::ReplyMessage) {
            m_error = reply.errorName() + QStringLiteral(": ") + reply.errorMessage();
            return std::nullopt;
        }
        return reply;
    }

    QDBusConnection m_bus;
    QString m_error;
};

std::optional<Request> parse(const QStringList &arguments, QString *problem)
{
    if (arguments.isEmpty())
        return std::nullopt;
    const QString &verb = arguments.constFirst();
    Request request;
    if (verb == QLatin1String("create")) {
        if (arguments.size() != 2)
            return std::nullopt;
        const auto folder = localUrl(arguments.at(1));
        if (!folder || !QFileInfo(folder->toLocalFile()).isDir()) {
            *problem = QStringLiteral("%1 is not a local folder").arg(arguments.at(1));
            return std::nullopt;
        }
        request.kind = FolderBackground;
        request.action = createNewFile;
        request.targeted = *folder;
        return request;
    }
    if (verb == QLatin1String("add-as-template")) {
        if (arguments.size() < 2)
            return std::nullopt;
        for (const QString &argument : arguments.mid(1)) {
            const auto file = localUrl(argument);
            if (!file) {
                *problem = QStringLiteral("%1 is not a local file").arg(argument);
                return std::nullopt;
            }
            request.selected << *file;
        }
        request.kind = SelectedItems;
        request.action = addAsTemplate;
        request.targeted = QUrl::fromLocalFile(QFileInfo(request.selected.constFirst().toLocalFile()).path());
        return request;
    }
    return std::nullopt;
}

int run(const Request &request)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return fail(QStringLiteral("no session bus"));
    registerTypes();
    Extension extension(bus);

    const auto folders = extension.servedFolders();
    if (!folders)
        return fail(QStringLiteral("the Papernest extension does not answer (%1)").arg(extension.lastError()));
    QList<QUrl> touched = request.selected;
    touched.prepend(request.targeted);
    for (const QUrl &url : std::as_const(touched)) {
        if (!inside(url.toLocalFile(), *folders))
            return fail(QStringLiteral("%1 is outside the folders Papernest serves").arg(url.toLocalFile()));
    }

    const auto items = extension.menu(request);
    if (!items)
        return fail(QStringLiteral("the Papernest extension does not answer (%1)").arg(extension.lastError()));
    const bool offered = std::any_of(
        items->cbegin(), items->cend(), [&](const MenuItem &item) { return item.action == request.action; });
    if (!offered)
        return fail(request.kind == SelectedItems
                ? QStringLiteral("Papernest takes only files as templates, no folders")
                : QStringLiteral("Papernest offers nothing for %1").arg(request.targeted.toLocalFile()));

    const auto done = extension.perform(request);
    if (!done)
        return fail(QStringLiteral("the Papernest extension does not answer (%1)").arg(extension.lastError()));
    if (!*done)
        return fail(QStringLiteral("the Papernest extension refused %1").arg(request.action));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("papernest-fm-action"));
    QString problem;
    const auto request = parse(QCoreApplication::arguments().mid(1), &problem);
    if (!request)
        return problem.isEmpty() ? usage() : fail(problem);
    return run(*request);
}
