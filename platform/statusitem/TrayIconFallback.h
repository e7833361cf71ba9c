#pragma once

#include "StatusItem.h"

#include <QSystemTrayIcon>
#include <QTimer>

// The tray icon as an XEmbed client through QSystemTrayIcon, for X11 panels that have a system
// tray but no StatusNotifierWatcher.
//
// Create it only while no watcher is on the bus: Qt decides once per process whether its
// QSystemTrayIcon talks D-Bus, and deciding while no watcher is there keeps it on XEmbed (a
// D-Bus QSystemTrayIcon would give no click position and would double our own item). On X11 the
// tray is looked for again every few seconds, so a panel started or restarted later shows the
// icon and availabilityChanged() follows; elsewhere (Wayland, offscreen) it stays unavailable.
//
// activated() carries the point just below the icon's bottom-left corner when the tray reports
// the icon's geometry, else the cursor position.
class TrayIconFallback final : public StatusItem
{
    Q_OBJECT
public:
    explicit TrayIconFallback(QObject *parent = nullptr);

    void setIcon(const QString &themeName, const QString &svgPath) override;
    void setToolTip(const QString &title, const QString &text = QString()) override;
    bool isAvailable() const override { return m_available; }
    // Qt's tray shows it on a right click.
    void setMenu(QMenu *menu) override;

private:
    void poll();
    void refresh();
    void onActivated(QSystemTrayIcon::ActivationReason reason);

    QSystemTrayIcon m_tray;
    QString m_themeName;
    QString m_svgPath;
    bool m_iconSet = false;
    bool m_hasMenu = false;
    QTimer m_poll;
    bool m_available = false;
};
