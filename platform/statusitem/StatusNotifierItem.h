#pragma once

#include "StatusItem.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QHash>
#include <QList>

class DBusMenuExporter;
class QDBusPendingCallWatcher;
class QDBusServiceWatcher;
class StatusNotifierItemAdaptor;

// One icon pixel map as the StatusNotifierItem protocol carries it: width, height, and ARGB32
// pixels in network byte order (D-Bus a(iiay)).
struct StatusNotifierPixmap {
    int width = 0;
    int height = 0;
    QByteArray argb;
};
using StatusNotifierPixmaps = QList<StatusNotifierPixmap>;

// The StatusNotifierItem tray icon over QtDBus, for hosts reached through
// org.kde.StatusNotifierWatcher.
//
// Each item has a connection of its own to the session bus, owns the name
// "org.kde.StatusNotifierItem-<pid>-<n>" there (n counts the items of this process from 1) and
// serves org.kde.StatusNotifierItem at /StatusNotifierItem, and its menu (setMenu) over
// com.canonical.dbusmenu at /MenuBar; without a menu, Menu is "/NO_DBUSMENU" and a right click
// activates it like a left click. It registers with the watcher whenever one is
// on the bus (trying again a few times over some seconds when the watcher fails the call), again
// after every watcher restart, and is available once registered while the watcher reports a
// host. Destroying the item closes its connection: hosts drop the icon at once.
//
// Hosts give positions in the display's pixels; activated() maps them to Qt's coordinates
// (they differ under high-DPI scaling). (0, 0) is "unknown", and so is whatever a host known to
// send positions inside the icon (waybar) sends.
class StatusNotifierItem final : public StatusItem, protected QDBusContext
{
    Q_OBJECT
public:
    static constexpr const char *watcherService = "org.kde.StatusNotifierWatcher";
    static constexpr const char *objectPath = "/StatusNotifierItem";
    static constexpr const char *menuPath = "/MenuBar";

    explicit StatusNotifierItem(const QString &id, QObject *parent = nullptr);
    ~StatusNotifierItem() override;

    void setIcon(const QString &themeName, const QString &svgPath) override;
    void setToolTip(const QString &title, const QString &text = QString()) override;
    bool isAvailable() const override;
    void setMenu(QMenu *menu) override;

    // The name the item registers with the watcher; empty without a session bus.
    QString serviceName() const { return m_serviceName; }
    // Whether the host program of that name (as /proc/PID/comm gives it) sends positions on the
    // screen to Activate; positions of the others are passed on as unknown.
    static bool givesScreenPositions(const QString &hostProgram);
    // Whether a watcher is on the bus, whether or not it has shown us yet.
    bool hasWatcher() const { return m_watcherOwner.size() > 0; }

Q_SIGNALS:
    // hasWatcher() changed.
    void watcherChanged(bool present);

private Q_SLOTS:
    void onHostsChanged();

private:
    friend class StatusNotifierItemAdaptor;

    void onWatcherOwnerChanged(const QString &newOwner);
    void registerWithWatcher();
    void queryHost();
    void onHostAnswer(QDBusPendingCallWatcher *call, quint64 generation);
    void setState(bool registered, bool hostPresent);
    // sender: the host's name on the bus; its program tells whether its position means anything.
    void emitActivated(int x, int y, const QString &sender);
    QString programOf(const QString &sender);
    // The sender of the D-Bus call being answered, or empty.
    QString callerName() const;

    QString m_id;
    QString m_title;
    QString m_toolTipText;
    // What the host reads as IconName and IconPixmap, worked out on its first read.
    QString iconName() const;
    StatusNotifierPixmaps iconPixmaps() const;
    void resolveIcon() const;

    QString m_themeName;
    QString m_svgPath;
    mutable bool m_iconResolved = false;
    mutable QString m_iconName;
    mutable StatusNotifierPixmaps m_pixmaps;

    QDBusConnection m_connection;
    QString m_serviceName;
    QString m_watcherOwner;
    QDBusServiceWatcher *m_serviceWatcher = nullptr;
    StatusNotifierItemAdaptor *m_adaptor = nullptr;
    DBusMenuExporter *m_menuExporter = nullptr;
    // Answers that belong to an earlier watcher (or an earlier question) are dropped.
    quint64 m_generation = 0;
    int m_registerAttempts = 0;
    bool m_registered = false;
    bool m_hostPresent = false;
    // Each caller's program, looked up once.
    QHash<QString, QString> m_senderPrograms;
};
