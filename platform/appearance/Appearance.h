#pragma once

#include <QDBusVariant>
#include <QObject>

// The desktop's light/dark preference.
class Appearance : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    // True when the desktop asks applications for a dark style. Asked afresh at every call.
    virtual bool prefersDark() = 0;
Q_SIGNALS:
    // The preference changed (only where the desktop announces it).
    void changed();
};

// Linux backend. Order of sources:
//  1. the desktop portal, org.freedesktop.portal.Settings Read("org.freedesktop.appearance",
//     "color-scheme") — 1 means dark (GNOME 42+, Plasma 5.24+, any desktop with a portal);
//  2. GNOME's gsettings org.gnome.desktop.interface color-scheme "prefer-dark";
//  3. KDE's kdeglobals [General] ColorScheme naming a dark scheme;
//  4. a GTK theme name ending in "dark" (gsettings gtk-theme, then gtk-3.0 settings.ini; Xfce,
//     Cinnamon and MATE themes follow that convention).
// Every lookup is bounded by a short timeout: a slow portal never freezes the caller.
class LinuxAppearance final : public Appearance
{
    Q_OBJECT
public:
    explicit LinuxAppearance(QObject *parent = nullptr);
    bool prefersDark() override;

private Q_SLOTS:
    void onSettingChanged(const QString &nameSpace, const QString &key, const QDBusVariant &value);

private:
    bool m_watching = false;
};
