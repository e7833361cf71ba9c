#pragma once

#include <QList>
#include <QString>

class Defaults;

// Where the cloud container is on this machine.
//
// The container lives in a folder that a sync client keeps in the cloud (Nextcloud, ownCloud,
// Dropbox, Syncthing, an rclone mount...), chosen by the user once (CloudFolderChooser, or
// papernest-cli's --cloud-folder) and kept in the application's own defaults under "cloudFolder".
// The container is "<chosen folder>/iCloud.com.tamberlin.papernest", with the backups in its
// "Documents" folder; both are created on first use, mode 0700.
//
// Every program reads and writes the tray application's defaults domain, so a folder chosen
// from the command line is the one the Preferences window uses. Safe to call from any thread.
class CloudFolder
{
public:
    static const QString folderKey;     // "cloudFolder"
    static const QString containerName; // "iCloud.com.tamberlin.papernest"
    static const QString documentsName; // "Documents"

    // The chosen folder as stored; empty when none was chosen.
    static QString chosenFolder();
    // Stores an absolute, cleaned form of `path` (which must be an existing folder) and
    // synchronizes. Answers false, storing nothing, for anything else.
    static bool setChosenFolder(const QString &path);
    static void forgetChosenFolder();

    // The container's root, created with its "Documents" folder when missing. Empty when no
    // folder was chosen, when the chosen folder is gone or is not a writable folder, or when
    // the container cannot be made. Touches the disk: never call it on the UI thread.
    static QString containerPath();

    // A folder that a sync client on this machine keeps in the cloud.
    struct Suggestion {
        QString path;   // absolute, cleaned, an existing folder
        QString client; // "Nextcloud", "ownCloud", "Syncthing", "Dropbox"
        bool operator==(const Suggestion &other) const = default;
    };
    // What the installed sync clients are configured to keep, each folder once, in the order
    // Nextcloud, ownCloud, Syncthing, Dropbox (then each client's own order). Read from:
    //  - Nextcloud: <config>/Nextcloud/nextcloud.cfg, every key ending in "localPath";
    //  - ownCloud: <config>/ownCloud/owncloud.cfg, likewise;
    //  - Syncthing: <state>/syncthing/config.xml or <config>/syncthing/config.xml, the "path" of
    //    every <folder> ("~/" is the home folder);
    //  - Dropbox: the "path" entries of ~/.dropbox/info.json, and ~/Dropbox.
    // <config> is $XDG_CONFIG_HOME and ~/.config, <state> $XDG_STATE_HOME and ~/.local/state.
    // Folders that do not exist are left out.
    static QList<Suggestion> suggestedFolders();

private:
    static Defaults &store();
};
