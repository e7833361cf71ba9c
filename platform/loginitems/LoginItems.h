#pragma once

#include <QString>
#include <QStringList>

#include <memory>

// The user's login items: programs the desktop starts when the user logs in, each known by an
// identifier (the helper's bundle identifier, "com.tamberlin.papernesthelper").
//
// Used from the main thread only. Programs use `LoginItems::shared()`; tests install a
// recording double with `LoginItems::setShared(...)` before the first use (or at any time: the
// installed object replaces the previous one).
class LoginItems
{
public:
    virtual ~LoginItems() = default;

    // True when the desktop will start the item at the next login: an item with this
    // identifier exists, is switched on, and the program it names exists.
    virtual bool isEnabled(const QString &identifier) = 0;
    // Switches the item on (starting the program at `helperPath`, an absolute path) or off.
    // Answers whether the change was accepted; on false nothing usable was left behind.
    virtual bool setEnabled(const QString &identifier, bool enabled, const QString &helperPath) = 0;

    // The implementation in use: the XDG autostart backend unless a test installed another.
    static LoginItems &shared();
    static void setShared(std::unique_ptr<LoginItems> loginItems);
};

// Linux backend: XDG autostart, which GNOME, KDE Plasma, Xfce and Cinnamon all honour.
//
// The item is the desktop entry "<identifier>.desktop" in $XDG_CONFIG_HOME/autostart, written
// atomically. An entry of the same name in a system folder ($XDG_CONFIG_DIRS/autostart) counts
// unless a user entry masks it; Hidden=true is the portable off switch a user or a desktop may
// write, and GNOME's X-GNOME-Autostart-enabled=false counts as off too. Switching off removes
// the user entry, or, when a system entry would still start the program, replaces it with a
// masking one (Hidden=true). Switching on always writes an enabled user entry, also over a
// masking one.
class XdgAutostartLoginItems final : public LoginItems
{
public:
    // `displayName` goes into the entry's Name key (shown by the desktops' autostart settings).
    explicit XdgAutostartLoginItems(QString displayName = QStringLiteral("Papernest"));

    bool isEnabled(const QString &identifier) override;
    bool setEnabled(const QString &identifier, bool enabled, const QString &helperPath) override;

    // The entry that decides for the identifier: the user's if there is one, else the first of
    // the system folders that holds one; empty when none exists or the identifier is not a
    // plain file name.
    static QString effectiveEntryPath(const QString &identifier);
    // Where the user entry for the identifier lives (whether or not it exists); empty for an
    // identifier that is not a plain file name ("", ".x", "a/b").
    static QString userEntryPath(const QString &identifier);

private:
    QByteArray entryText(const QString &program, bool enabled) const;
    bool writeUserEntry(const QString &identifier, const QString &program, bool enabled) const;

    QString m_displayName;
};
