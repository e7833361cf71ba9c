#pragma once

#include <QString>
#include <QStringList>

// How GLib's desktop-entry reader sees an entry. gnome-session, Xfce and Cinnamon decide about
// autostart entries through it, so the tests hold our reading and writing against it instead
// of against our own parser alone.
namespace GLibReader {

struct Reading {
    // GDesktopAppInfo accepts the file: a key file, Type=Application, TryExec and the
    // program of Exec found.
    bool loads = false;
    bool hidden = false;
    // X-GNOME-Autostart-enabled; true when absent.
    bool autostartEnabled = true;
    // Exec split into arguments the way a launch splits it.
    QStringList exec;

    // An entry without a command loads (D-Bus activated applications have none) but starts
    // nothing.
    bool startsAtLogin() const { return loads && !hidden && autostartEnabled && !exec.isEmpty(); }
};

Reading read(const QString &path);

} // namespace GLibReader
