#pragma once

#include <QObject>
#include <QPoint>
#include <QString>

#include <memory>

class QMenu;

// The application's icon in the desktop's tray: the stand-in for a menu-bar status item.
//
// The icon is a monochrome template: only the SVG's shape (its alpha) counts. Where the tray
// host draws a picture we hand it, the shape is drawn in the tray's neutral grey (#bebebe, legible
// on light and dark panels); where the host finds the icon by name it may tint it itself (GNOME
// and Xfce recolour names ending in "-symbolic").
//
// Lives on the main thread; needs a QApplication.
class StatusItem : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // themeName: an icon name in the desktop's icon theme (e.g. "papernest-menulet-symbolic"),
    // used when the theme has it. svgPath: the file drawn otherwise. Either may be empty.
    virtual void setIcon(const QString &themeName, const QString &svgPath) = 0;
    // What the host shows on hover: a title (also the item's name in tray settings) and an
    // optional line of text under it.
    virtual void setToolTip(const QString &title, const QString &text = QString()) = 0;
    // True while a tray host shows the icon. False means the user cannot see it: the application
    // must offer another way in (a second launch toggles the popup).
    virtual bool isAvailable() const = 0;
    // The menu hosts open from the icon: GNOME's AppIndicator extension on a left click (and
    // activates only on a double click), Plasma, Xfce and waybar on a right click (a left click
    // activates). Set it before the host first reads the item (right after creating it): hosts
    // read it once. Not owned; null means no menu, and every click activates.
    virtual void setMenu(QMenu *menu) = 0;

    // activated() passes this when the host did not say where the click was.
    static bool isUnknownPosition(const QPoint &globalPos) { return globalPos.isNull(); }

Q_SIGNALS:
    // The user clicked the icon (left or middle; right too where there is no menu).
    // globalPos is in Qt's global screen coordinates: the click point or the icon's corner, as
    // the host reports it; the popup should hang from it and be kept on screen by the caller
    // (flip it above when there is no room below). A null QPoint (0, 0) means "unknown": GNOME's
    // tray sends no position, and Wayland hosts have no global coordinates to give.
    void activated(const QPoint &globalPos);
    // isAvailable() changed: a tray host appeared, restarted with us shown again, or went away.
    void availabilityChanged(bool available);
};

// The tray icon for this desktop, kept working as tray hosts come and go:
//  - our own StatusNotifierItem whenever org.kde.StatusNotifierWatcher is on the session bus
//    (Plasma, GNOME with the AppIndicator extension, Xfce, Cinnamon, most panels) and shows it;
//    it registers again whenever the watcher restarts;
//  - else a QSystemTrayIcon in an XEmbed tray (X11 panels without a watcher), looked for again
//    every few seconds; it is made only while no watcher is there, and it stays, if it was made,
//    until a watcher shows our item;
//  - else nothing, isAvailable() false, until a watcher or an XEmbed tray appears.
// id names the item to the host (e.g. "papernest"); it should not change between runs, since
// hosts remember the user's show/hide choice by it.
std::unique_ptr<StatusItem> createStatusItem(const QString &id, QObject *parent = nullptr);
