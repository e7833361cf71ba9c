#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

class QAction;
class QMenu;
class DBusMenuAdaptor;

// Serves a QMenu over com.canonical.dbusmenu, the menu protocol of StatusNotifierItem hosts
// (GNOME's AppIndicator extension, Plasma, Xfce, waybar).
//
// The host reads the whole tree with GetLayout and sends "clicked" events back; the click
// triggers the QAction (queued, after the host has its answer). Items are the menu's actions in
// order: separators, labels (Qt's "&" mnemonics become the protocol's "_"), disabled and hidden
// items, check marks and radio items, icons by theme name, and submenus. Adding, removing or
// changing an action announces a new layout revision (LayoutUpdated), coalesced per event-loop
// turn. A host's AboutToShow emits the menu's aboutToShow(), so the owner can refresh it just
// before it opens.
//
// The menu is not owned; when it is destroyed the tree is empty.
class DBusMenuExporter final : public QObject
{
    Q_OBJECT
public:
    DBusMenuExporter(const QDBusConnection &connection, const QString &path, QMenu *menu, QObject *parent = nullptr);
    ~DBusMenuExporter() override;

    // Whether the object is served at path().
    bool isServed() const { return m_served; }
    QString path() const { return m_path; }
    uint revision() const { return m_revision; }

private:
    friend class DBusMenuAdaptor;

    QMenu *menuForId(int id) const;
    QAction *actionForId(int id) const;
    int idForAction(QAction *action);
    void watch(QMenu *menu);
    void scheduleLayoutUpdate();
    bool eventFilter(QObject *watched, QEvent *event) override;

    QDBusConnection m_connection;
    QString m_path;
    QPointer<QMenu> m_menu;
    DBusMenuAdaptor *m_adaptor = nullptr;
    QHash<QAction *, int> m_ids;
    QHash<int, QPointer<QAction>> m_actions;
    int m_nextId = 1;
    uint m_revision = 1;
    bool m_updatePending = false;
    bool m_served = false;
};
