#include "ExtensionService.h"

#include "PNLog.h"
#include "TemplateHandOver.h"
#include "Volumes.h"

#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDir>

#include <algorithm>

const QString ExtensionService::serviceName = QStringLiteral("com.tamberlin.papernest.extension");
const QString ExtensionService::objectPath = QStringLiteral("/com/tamberlin/papernest/extension");
const QString ExtensionService::interfaceName = QStringLiteral("com.tamberlin.papernest.Extension");

QDBusArgument &operator<<(QDBusArgument &argument, const FinderMenuItem &item)
{
    argument.beginStructure();
    argument << item.title << item.action << item.iconName;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, FinderMenuItem &item)
{
    argument.beginStructure();
    argument >> item.title >> item.action >> item.iconName;
    argument.endStructure();
    return argument;
}

void registerFinderMenuTypes()
{
    static const bool registered = [] {
        qDBusRegisterMetaType<FinderMenuItem>();
        qDBusRegisterMetaType<FinderMenu>();
        return true;
    }();
    Q_UNUSED(registered);
}

ExtensionService::ExtensionService(FinderSync &finderSync, QObject *parent)
    : QObject(parent)
    , m_finderSync(finderSync)
    , m_bus(QString())
{
    registerFinderMenuTypes();
    m_idleTimer.setSingleShot(true);
    connect(&m_idleTimer, &QTimer::timeout, this, &ExtensionService::idleTimerEnded);
    connect(&m_finderSync, &FinderSync::savePanelDidEnd, this, &ExtensionService::restartIdleTimer);
    connect(m_finderSync.finderController(), &FinderSyncController::directoryURLsChanged, this,
        &ExtensionService::announceDirectoryURLs);
    setIdleTimeout(defaultIdleTimeout);
    // QtDBus tells nobody when its connection drops; it only stops answering isConnected().
    m_busWatch.setInterval(std::chrono::seconds(1));
    connect(&m_busWatch, &QTimer::timeout, this, [this] {
        if (m_bus.isConnected())
            return;
        m_busWatch.stop();
        PNLog("the session bus is gone");
        Q_EMIT busLost();
    });
}

bool ExtensionService::registerOn(const QDBusConnection &bus)
{
    m_bus = bus;
    if (!m_bus.isConnected()) {
        qCWarning(lcPapernest).noquote() << "no session bus:" << m_bus.lastError().message();
        return false;
    }
    if (!m_bus.registerObject(objectPath, this,
            QDBusConnection::ExportScriptableSlots | QDBusConnection::ExportScriptableSignals
                | QDBusConnection::ExportScriptableProperties)) {
        qCWarning(lcPapernest).noquote() << "cannot export" << objectPath << m_bus.lastError().message();
        return false;
    }
    const auto reply = m_bus.interface()->registerService(
        serviceName, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        qCWarning(lcPapernest).noquote() << "cannot own" << serviceName
                                         << (reply.isValid() ? QStringLiteral("(owned by another process)")
                                                             : reply.error().message());
        m_bus.unregisterObject(objectPath);
        return false;
    }
    m_busWatch.start();
    return true;
}

void ExtensionService::setIdleTimeout(std::chrono::milliseconds timeout)
{
    m_idleTimeout = timeout;
    m_sinceActivity.start();
    if (timeout.count() > 0)
        m_idleTimer.start(timeout);
    else
        m_idleTimer.stop();
}

void ExtensionService::restartIdleTimer()
{
    if (m_idleTimeout.count() <= 0)
        return;
    m_sinceActivity.start();
    if (!m_idleTimer.isActive())
        m_idleTimer.start(m_idleTimeout);
}

void ExtensionService::idleTimerEnded()
{
    if (m_idleTimeout.count() <= 0)
        return;
    // Calls came meanwhile: wait for what is left of the timeout since the latest.
    const auto left = m_idleTimeout - std::chrono::milliseconds(m_sinceActivity.elapsed());
    if (left.count() > 0) {
        m_idleTimer.start(left);
        return;
    }
    idleTimeoutReached();
}

void ExtensionService::idleTimeoutReached()
{
    if (m_finderSync.isShowing().value_or(false)) {
        restartIdleTimer();
        return;
    }
    Q_EMIT idle();
}

QStringList ExtensionService::directoryURLs()
{
    restartIdleTimer();
    return sortedDirectoryURLs();
}

QStringList ExtensionService::sortedDirectoryURLs() const
{
    const QSet<QUrl> urls = m_finderSync.finderController()->directoryURLs();
    QStringList list;
    list.reserve(urls.size());
    for (const QUrl &url : urls)
        list.append(url.toString(QUrl::FullyEncoded));
    std::sort(list.begin(), list.end());
    return list;
}

void ExtensionService::announceDirectoryURLs()
{
    const QStringList urls = sortedDirectoryURLs();
    Q_EMIT DirectoryURLsChanged(urls);
    // Property caches (GDBusProxy in the Nautilus module) follow the standard signal.
    if (!m_bus.isConnected())
        return;
    QDBusMessage changed = QDBusMessage::createSignal(
        objectPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"));
    changed << interfaceName << QVariantMap { { QStringLiteral("DirectoryURLs"), urls } } << QStringList();
    m_bus.send(changed);
}

const std::optional<ExtensionService::ParsedURI> &ExtensionService::parsedURI(const QString &uri)
{
    thread_local QHash<QString, std::optional<ParsedURI>> known;
    if (const auto it = known.constFind(uri); it != known.cend())
        return *it;
    if (known.size() >= 1024)
        known.clear();
    std::optional<ParsedURI> parsed;
    if (const auto url = parseLocalFileURI(uri))
        parsed = ParsedURI{*url, QDir::cleanPath(url->toLocalFile())};
    return *known.insert(uri, parsed);
}

std::optional<QUrl> ExtensionService::parseLocalFileURI(const QString &uri)
{
    const QUrl url(uri, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("file") || url.hasQuery() || url.hasFragment()
        || !url.userInfo().isEmpty() || url.port() != -1)
        return std::nullopt;
    if (!url.host().isEmpty() && url.host() != QLatin1String("localhost"))
        return std::nullopt;
    const QString path = url.path(QUrl::FullyDecoded);
    if (!path.startsWith(QLatin1Char('/')) || path.contains(QChar(0)))
        return std::nullopt;
    return QUrl::fromLocalFile(QDir::cleanPath(path));
}

std::optional<ExtensionService::Request> ExtensionService::parseRequest(
    const QString &targetedURL, const QStringList &selectedURLs, QString *error)
{
    auto fail = [error](const QString &message) {
        if (error)
            *error = message;
        return std::nullopt;
    };
    if (selectedURLs.size() > maximumSelection)
        return fail(
            QStringLiteral("too many selected items: %1 (at most %2)").arg(selectedURLs.size()).arg(maximumSelection));
    Request request;
    if (!targetedURL.isEmpty()) {
        const auto &targeted = parsedURI(targetedURL);
        if (!targeted)
            return fail(QStringLiteral("not a local file URI: %1").arg(targetedURL.left(200)));
        request.targetedURL = targeted->url;
        request.targetedPath = targeted->path;
    }
    request.selectedItemURLs.reserve(selectedURLs.size());
    request.selectedItemPaths.reserve(selectedURLs.size());
    for (const QString &uri : selectedURLs) {
        const auto &selected = parsedURI(uri);
        if (!selected)
            return fail(QStringLiteral("not a local file URI: %1").arg(uri.left(200)));
        request.selectedItemURLs.append(selected->url);
        request.selectedItemPaths.append(selected->path);
    }
    return request;
}

bool ExtensionService::refuse(const QString &errorName, const QString &message)
{
    PNLog("refused:", message);
    if (calledFromDBus())
        sendErrorReply(errorName, message);
    return false;
}

bool ExtensionService::callerAllowed()
{
    if (!calledFromDBus())
        return true;
    if (connection().name() != m_bus.name())
        return refuse(
            QDBusError::errorString(QDBusError::AccessDenied), QStringLiteral("only the session bus is served"));
    if (!TemplateHandOver::isFromSameUser(connection(), message()))
        return refuse(QDBusError::errorString(QDBusError::AccessDenied), QStringLiteral("caller of another user"));
    return true;
}

bool ExtensionService::isWatched(const Request &request, bool needsTarget) const
{
    if (needsTarget && request.targetedURL.isEmpty())
        return false;
    // Looked at only for a path outside the home folder.
    std::optional<std::optional<QList<Volumes::Mount>>> table;
    const auto mountTable = [&table]() -> const std::optional<QList<Volumes::Mount>> & {
        if (!table)
            table.emplace(Volumes::currentMountTable());
        return *table;
    };
    if (!request.targetedURL.isEmpty() && !m_finderSync.isServedPath(request.targetedPath, mountTable))
        return false;
    return std::all_of(request.selectedItemPaths.cbegin(), request.selectedItemPaths.cend(),
        [this, &mountTable](const QString &path) { return m_finderSync.isServedPath(path, mountTable); });
}

FinderMenu ExtensionService::MenuForMenuKind(uint kind, const QString &targetedURL, const QStringList &selectedURLs)
{
    restartIdleTimer();
    if (!callerAllowed())
        return {};
    if (kind > FinderSync::toolbarItemMenu) {
        refuse(QDBusError::errorString(QDBusError::InvalidArgs), QStringLiteral("unknown menu kind %1").arg(kind));
        return {};
    }
    QString error;
    const auto request = parseRequest(targetedURL, selectedURLs, &error);
    if (!request) {
        refuse(QDBusError::errorString(QDBusError::InvalidArgs), error);
        return {};
    }
    if (!isWatched(*request, kind == FinderSync::contextualMenuForContainer))
        return {};
    m_finderSync.finderController()->setRequest(request->targetedURL, request->selectedItemURLs);
    return m_finderSync.menuForMenuKind(kind);
}

bool ExtensionService::Perform(const QString &action, const QString &targetedURL, const QStringList &selectedURLs)
{
    restartIdleTimer();
    if (!callerAllowed())
        return false;
    const bool create = action == FinderSync::createNewFileAction;
    if (!create && action != FinderSync::addAsTemplateAction)
        return refuse(QDBusError::errorString(QDBusError::InvalidArgs),
            QStringLiteral("unknown action %1").arg(action.left(100)));
    QString error;
    const auto request = parseRequest(targetedURL, selectedURLs, &error);
    if (!request)
        return refuse(QDBusError::errorString(QDBusError::InvalidArgs), error);
    if (!isWatched(*request, create))
        return false;
    m_finderSync.finderController()->setRequest(request->targetedURL, request->selectedItemURLs);
    if (create)
        return m_finderSync.createNewFile();
    // The same test as the menu: some file managers show the item for any selection.
    if (!FinderSync::isPlainFileSelection(request->selectedItemURLs))
        return false;
    return m_finderSync.addAsTemplate();
}
