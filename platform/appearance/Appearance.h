#pragma once

#include <QDBusMessage>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QObject>

#include <optional>

// The desktop's light/dark preference.
class Appearance : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    // True when the desktop asks applications for a dark style.
    virtual bool prefersDark() = 0;
Q_SIGNALS:
    // The preference changed (only where the desktop announces it).
    void changed();
};

// Linux backend. Order of sources:
//  1. the desktop portal, org.freedesktop.portal.Settings Read("org.freedesktop.appearance",
//     "color-scheme") — 1 means dark (GNOME 42+, Plasma 5.24+, any desktop with a portal);
//  2. GNOME's gsettings org.gnome.desktop.interface color-scheme "prefer-dark" (gsettings is
//     run only where a dconf database exists: without one it answers its schema defaults);
//  3. KDE's kdeglobals [General] ColorScheme naming a dark scheme;
//  4. Xfce's theme (xfconf channel "xsettings", /Net/ThemeName: xfconfd when it runs, else its
//     channel file) with the word "dark" in its name;
//  5. a GTK theme name with the word "dark" (gsettings gtk-theme, then gtk-3.0 settings.ini;
//     Cinnamon and MATE themes follow that convention).
// Every lookup is bounded by a short timeout: a slow portal never freezes the caller.
// changed() follows the portal's SettingChanged for color-scheme and xfconfd's PropertyChanged
// for the theme name.
// An answer is remembered: the portal's until it announces a change, any other for two
// seconds (those sources announce nothing, and a program asks several times while it starts;
// the later sources cost a child process each).
class LinuxAppearance final : public Appearance
{
    Q_OBJECT
public:
    explicit LinuxAppearance(QObject *parent = nullptr);
    bool prefersDark() override;

private Q_SLOTS:
    void onSettingChanged(const QString &nameSpace, const QString &key, const QDBusVariant &value,
                          const QDBusMessage &message);
    void onXfconfPropertyChanged(const QString &channel, const QString &property, const QDBusVariant &value);

private:
    bool lookUp(bool *fromPortal);

    bool m_watching = false;
    std::optional<bool> m_remembered;
    bool m_rememberedFromPortal = false;
    QElapsedTimer m_age;
};
