#include "StatusNotifierItem.h"

#include "DBusMenuExporter.h"
#include "StatusItemPrivate.h"

#include <QCoreApplication>
#include <QDBusContext>
#include <QFile>
#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QtEndian>

struct StatusNotifierToolTip {
    QString iconName;
    StatusNotifierPixmaps pixmaps;
    QString title;
    QString text;
};

Q_DECLARE_METATYPE(StatusNotifierPixmap)
Q_DECLARE_METATYPE(StatusNotifierToolTip)

QDBusArgument &operator<<(QDBusArgument &argument, const StatusNotifierPixmap &pixmap)
{
    argument.beginStructure();
    argument << pixmap.width << pixmap.height << pixmap.argb;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, StatusNotifierPixmap &pixmap)
{
    argument.beginStructure();
    argument >> pixmap.width >> pixmap.height >> pixmap.argb;
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const StatusNotifierToolTip &toolTip)
{
    argument.beginStructure();
    argument << toolTip.iconName << toolTip.pixmaps << toolTip.title << toolTip.text;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, StatusNotifierToolTip &toolTip)
{
    argument.beginStructure();
    argument >> toolTip.iconName >> toolTip.pixmaps >> toolTip.title >> toolTip.text;
    argument.endStructure();
    return argument;
}

namespace {

const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString watcherInterface = QStringLiteral("org.kde.StatusNotifierWatcher");
constexpr int watcherTimeoutMs = 10000;
constexpr int maxRegisterAttempts = 5;
constexpr int firstRetryMs = 500;

int nextItemNumber()
{
    static int count = 0;
    return ++count;
}

void registerTypes()
{
    static const bool done = [] {
        qDBusRegisterMetaType<StatusNotifierPixmap>();
        qDBusRegisterMetaType<StatusNotifierPixmaps>();
        qDBusRegisterMetaType<StatusNotifierToolTip>();
        return true;
    }();
    Q_UNUSED(done);
}

StatusNotifierPixmaps pixmapsFor(const QString &svgPath)
{
    StatusNotifierPixmaps pixmaps;
    for (int size : TemplateIcon::sizes()) {
        const QImage image = TemplateIcon::render(svgPath, size);
        if (image.isNull())
            return {};
        StatusNotifierPixmap pixmap;
        pixmap.width = image.width();
        pixmap.height = image.height();
        pixmap.argb.resize(qsizetype(image.width()) * image.height() * 4);
        auto *out = reinterpret_cast<quint32 *>(pixmap.argb.data());
        for (int y = 0; y < image.height(); ++y) {
            const auto *in = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x)
                *out++ = qToBigEndian<quint32>(in[x]);
        }
        pixmaps.append(pixmap);
    }
    return pixmaps;
}

// Hosts speak in the display's pixels; Qt's global coordinates divide each screen's extent
// (not its origin) by the screen's device pixel ratio.
QPoint fromHostPixels(int x, int y)
{
    const QPoint point(x, y);
    const auto screens = QGuiApplication::screens();
    for (QScreen *screen : screens) {
        const QRect logical = screen->geometry();
        const qreal ratio = screen->devicePixelRatio();
        const QRect native(logical.topLeft(), (QSizeF(logical.size()) * ratio).toSize());
        if (native.contains(point))
            return logical.topLeft() + (point - logical.topLeft()) / ratio;
    }
    return point;
}

} // namespace

// org.kde.StatusNotifierItem, as hosts read it.
class StatusNotifierItemAdaptor final : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconName READ iconName)
    Q_PROPERTY(QString IconThemePath READ iconThemePath)
    Q_PROPERTY(StatusNotifierPixmaps IconPixmap READ iconPixmap)
    Q_PROPERTY(QString OverlayIconName READ noName)
    Q_PROPERTY(StatusNotifierPixmaps OverlayIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionIconName READ noName)
    Q_PROPERTY(StatusNotifierPixmaps AttentionIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionMovieName READ noName)
    Q_PROPERTY(StatusNotifierToolTip ToolTip READ toolTip)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)

public:
    explicit StatusNotifierItemAdaptor(StatusNotifierItem *item)
        : QDBusAbstractAdaptor(item)
        , m_item(item)
    {
    }

    QString category() const { return QStringLiteral("ApplicationStatus"); }
    QString id() const { return m_item->m_id; }
    QString title() const { return m_item->m_title; }
    QString status() const { return QStringLiteral("Active"); }
    int windowId() const { return 0; }
    QString iconName() const { return m_item->iconName(); }
    QString iconThemePath() const { return QString(); }
    StatusNotifierPixmaps iconPixmap() const { return m_item->iconPixmaps(); }
    QString noName() const { return QString(); }
    StatusNotifierPixmaps noPixmaps() const { return {}; }
    StatusNotifierToolTip toolTip() const
    {
        return StatusNotifierToolTip{QString(), {}, m_item->m_title, m_item->m_toolTipText};
    }
    bool itemIsMenu() const { return false; }
    QDBusObjectPath menu() const
    {
        const bool served = m_item->m_menuExporter && m_item->m_menuExporter->isServed();
        return QDBusObjectPath(served ? QLatin1String(StatusNotifierItem::menuPath) : QLatin1String("/NO_DBUSMENU"));
    }

public Q_SLOTS:
    void Activate(int x, int y) { m_item->emitActivated(x, y, m_item->callerName()); }
    void SecondaryActivate(int x, int y) { m_item->emitActivated(x, y, m_item->callerName()); }
    // Hosts call it only for items without a menu (they open a menu themselves).
    void ContextMenu(int x, int y) { m_item->emitActivated(x, y, m_item->callerName()); }
    // Hosts send wheel turns over the icon; the item has nothing to scroll through.
    void Scroll(int delta, const QString &orientation) {}

Q_SIGNALS:
    void NewTitle();
    void NewIcon();
    void NewAttentionIcon();
    void NewOverlayIcon();
    void NewToolTip();
    // moc's definition names the argument _t1; "status" is the name hosts read in the introspection.
    // NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
    void NewStatus(const QString &status);

private:
    StatusNotifierItem *m_item;
};

StatusNotifierItem::StatusNotifierItem(const QString &id, QObject *parent)
    : StatusItem(parent)
    , m_id(id)
    , m_connection(QString())
{
    registerTypes();
    const int number = nextItemNumber();
    m_connection = QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                 QStringLiteral("papernest-statusitem-%1").arg(number));
    if (!m_connection.isConnected()) {
        qCWarning(lcStatusItem) << "no session bus: no StatusNotifierItem" << m_connection.lastError().message();
        return;
    }
    m_adaptor = new StatusNotifierItemAdaptor(this);
    if (!m_connection.registerObject(QLatin1String(objectPath), this, QDBusConnection::ExportAdaptors)) {
        qCWarning(lcStatusItem) << "cannot serve" << objectPath << m_connection.lastError().message();
        return;
    }
    const QString wanted =
        QStringLiteral("org.kde.StatusNotifierItem-%1-%2").arg(QCoreApplication::applicationPid()).arg(number);
    if (m_connection.registerService(wanted)) {
        m_serviceName = wanted;
    } else {
        // Another process of the same pid (another PID namespace) holds it; hosts accept the
        // connection's own name as well.
        qCWarning(lcStatusItem) << "cannot own" << wanted << m_connection.lastError().message();
        m_serviceName = m_connection.baseService();
    }

    m_serviceWatcher = new QDBusServiceWatcher(QLatin1String(watcherService), m_connection,
                                               QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_serviceWatcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString &, const QString &, const QString &newOwner) { onWatcherOwnerChanged(newOwner); });
    for (const char *signal : {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"}) {
        if (!m_connection.connect(QLatin1String(watcherService), watcherPath, watcherInterface,
                                  QLatin1String(signal), this, SLOT(onHostsChanged())))
            qCWarning(lcStatusItem) << "cannot follow the watcher's" << signal << m_connection.lastError().message();
    }
    const QDBusReply<QString> owner = m_connection.interface()->serviceOwner(QLatin1String(watcherService));
    if (owner.isValid())
        onWatcherOwnerChanged(owner.value());
}

StatusNotifierItem::~StatusNotifierItem()
{
    delete m_serviceWatcher;
    delete m_menuExporter;
    if (m_connection.isConnected()) {
        m_connection.unregisterObject(QLatin1String(objectPath));
        if (!m_serviceName.isEmpty() && m_serviceName != m_connection.baseService())
            m_connection.unregisterService(m_serviceName);
    }
    QDBusConnection::disconnectFromBus(m_connection.name());
}

void StatusNotifierItem::setIcon(const QString &themeName, const QString &svgPath)
{
    // Looking the name up in the icon themes and drawing the pixmaps wait for the host's first
    // question: a program starting up has better things to do.
    m_themeName = themeName;
    m_svgPath = svgPath;
    m_iconResolved = false;
    if (m_adaptor)
        Q_EMIT m_adaptor->NewIcon();
}

void StatusNotifierItem::resolveIcon() const
{
    if (m_iconResolved)
        return;
    m_iconResolved = true;
    m_iconName = !m_themeName.isEmpty() && QIcon::hasThemeIcon(m_themeName) ? m_themeName : QString();
    m_pixmaps = pixmapsFor(m_svgPath);
    if (m_pixmaps.isEmpty() && !m_svgPath.isEmpty())
        qCWarning(lcStatusItem) << "cannot draw the tray icon" << m_svgPath;
}

QString StatusNotifierItem::iconName() const
{
    resolveIcon();
    return m_iconName;
}

StatusNotifierPixmaps StatusNotifierItem::iconPixmaps() const
{
    resolveIcon();
    return m_pixmaps;
}

void StatusNotifierItem::setMenu(QMenu *menu)
{
    delete m_menuExporter;
    m_menuExporter = nullptr;
    if (menu && m_adaptor)
        m_menuExporter = new DBusMenuExporter(m_connection, QLatin1String(menuPath), menu, this);
}

void StatusNotifierItem::setToolTip(const QString &title, const QString &text)
{
    const bool titleChanged = title != m_title;
    if (!titleChanged && text == m_toolTipText)
        return;
    m_title = title;
    m_toolTipText = text;
    if (!m_adaptor)
        return;
    if (titleChanged)
        Q_EMIT m_adaptor->NewTitle();
    Q_EMIT m_adaptor->NewToolTip();
}

bool StatusNotifierItem::isAvailable() const
{
    return m_registered && m_hostPresent;
}

void StatusNotifierItem::onWatcherOwnerChanged(const QString &newOwner)
{
    if (newOwner == m_watcherOwner)
        return;
    const bool hadWatcher = hasWatcher();
    m_watcherOwner = newOwner;
    ++m_generation;
    m_registerAttempts = 0;
    setState(false, false);
    if (hasWatcher())
        registerWithWatcher();
    if (hadWatcher != hasWatcher())
        Q_EMIT watcherChanged(hasWatcher());
}

void StatusNotifierItem::registerWithWatcher()
{
    ++m_registerAttempts;
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(watcherService), watcherPath, watcherInterface,
                                                       QStringLiteral("RegisterStatusNotifierItem"));
    call << m_serviceName;
    auto *pending = new QDBusPendingCallWatcher(m_connection.asyncCall(call, watcherTimeoutMs), this);
    const quint64 generation = m_generation;
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this, generation](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        if (generation != m_generation)
            return;
        if (call->isError()) {
            qCWarning(lcStatusItem) << "the StatusNotifierWatcher did not register the tray icon"
                                    << call->error().name() << call->error().message();
            // Watchers take their name before they serve their object (UnknownObject) or are still
            // starting: ask again a few times, each time waiting longer.
            if (m_registerAttempts < maxRegisterAttempts) {
                const int delay = firstRetryMs << (m_registerAttempts - 1);
                QTimer::singleShot(delay, this, [this, generation] {
                    if (generation == m_generation)
                        registerWithWatcher();
                });
            }
            return;
        }
        m_registered = true;
        queryHost();
    });
}

void StatusNotifierItem::onHostsChanged()
{
    // Before registration has been answered, its own host question is still to come.
    if (m_registered)
        queryHost();
}

void StatusNotifierItem::queryHost()
{
    QDBusMessage get = QDBusMessage::createMethodCall(QLatin1String(watcherService), watcherPath,
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << watcherInterface << QStringLiteral("IsStatusNotifierHostRegistered");
    auto *pending = new QDBusPendingCallWatcher(m_connection.asyncCall(get, watcherTimeoutMs), this);
    const quint64 generation = m_generation;
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [this, generation](QDBusPendingCallWatcher *call) { onHostAnswer(call, generation); });
}

void StatusNotifierItem::onHostAnswer(QDBusPendingCallWatcher *call, quint64 generation)
{
    call->deleteLater();
    if (generation != m_generation)
        return;
    const QDBusPendingReply<QDBusVariant> reply = *call;
    // A watcher that cannot say is taken at its word that it shows items.
    const bool hostPresent = reply.isError() || reply.value().variant().toBool();
    if (!hostPresent)
        qCInfo(lcStatusItem) << "the StatusNotifierWatcher has no host: the tray icon is not shown";
    setState(true, hostPresent);
}

void StatusNotifierItem::setState(bool registered, bool hostPresent)
{
    const bool was = isAvailable();
    m_registered = registered;
    m_hostPresent = hostPresent;
    if (isAvailable() != was)
        Q_EMIT availabilityChanged(isAvailable());
}

bool StatusNotifierItem::givesScreenPositions(const QString &hostProgram)
{
    // waybar sends the click's position inside the icon.
    return hostProgram != QLatin1String("waybar");
}

QString StatusNotifierItem::callerName() const
{
    // QtDBus sets the call's context on the object an adaptor serves, not on the adaptor.
    return calledFromDBus() ? message().service() : QString();
}

QString StatusNotifierItem::programOf(const QString &sender)
{
    const auto cached = m_senderPrograms.constFind(sender);
    if (cached != m_senderPrograms.cend())
        return cached.value();
    QString program;
    const QDBusReply<uint> pid = m_connection.interface()->servicePid(sender);
    if (pid.isValid()) {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid.value()));
        if (comm.open(QIODevice::ReadOnly))
            program = QString::fromUtf8(comm.readAll()).trimmed();
    }
    m_senderPrograms.insert(sender, program);
    return program;
}

void StatusNotifierItem::emitActivated(int x, int y, const QString &sender)
{
    const bool unknown = (x == 0 && y == 0) || !givesScreenPositions(programOf(sender));
    const QPoint position = unknown ? QPoint() : fromHostPixels(x, y);
    // Queued, so that the host has its answer before the application opens anything (a modal
    // dialog would otherwise keep the host's call waiting).
    QMetaObject::invokeMethod(
        this, [this, position] { Q_EMIT activated(position); }, Qt::QueuedConnection);
}

#include "StatusNotifierItem.moc"
