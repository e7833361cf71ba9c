#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// Backs the user's templates up to the cloud container (CloudFolder) and restores them.
//
// A backup is one zip archive, "papernest_bk.zip", of the templates in TemplatesFolder and the
// table file "templates_prefs.plist", never the settings file (no name containing
// "application_prefs"), our own temporary files or the archive itself. A template is a file, or
// a rich-text package (a folder named "*.rtfd"), whose tree goes in as "Name.rtfd/..." entries
// with a folder entry for each of its folders. Entries carry the file's modification time
// (local time) and its permission bits as UNIX attributes, are deflated at the default level and
// set the UTF-8 name flag. What a backup cannot take is left out and named in `leftOut`:
// symbolic links (never followed), other folders, files it cannot open, names the name rule
// refuses (a control or invisible formatting character, a leading "-", a "\").
// The archive is built under a temporary name in TemplatesFolder, renamed to
// "papernest_bk.zip" once closed, and moved into the container's "Documents" folder by writing
// "papernest_bk.zip.part" there and renaming it over the previous backup, so the name
// "papernest_bk.zip" always holds a complete archive and a failed upload keeps the previous
// backup. (Nextcloud and ownCloud never sync "*.part" files; Dropbox and Syncthing may briefly
// see one, which does no harm.)
//
// A restore opens the cloud archive once (waiting up to archiveWaitLimitMs while a sync client
// is still writing it) and reads only that file from then on. Before anything in TemplatesFolder
// changes it checks every entry's name against the same name rule, its kind (no links, nothing
// encrypted) and the total unpacked size (at most maximumRestoreSize), and that no entry clashes
// with what is there (a file of the backup where a folder is, a package where a file is); it then
// unpacks every entry, in one pass that also checks every CRC, into a private folder inside
// TemplatesFolder, completes the backup's templates table with a row for every template that
// exists only here (the row the local table gives it, else an enabled one), and only then moves
// each template and finally the table into place: a file of the backup replaces the file of that
// name, a package the whole package (each exchanged atomically), templates the backup
// does not hold stay. Anything refused changes no file, and the problem text says why.
//
// Only class operations; the one piece of state is cloudContainer(), the answer of the latest
// isCloudAvailable(). All operations block their caller and touch the disk: the user interface
// calls them from a worker thread. Log lines go to the debug trace only; the texts answered in
// `problem` and `leftOut` are for the user.
class CloudManager
{
public:
    static const QString backupArchiveName;   // "papernest_bk.zip"
    static const QString uploadTemporaryName; // "papernest_bk.zip.part"
    // A restore refuses archives that would unpack to more than this (2 GiB).
    static constexpr qint64 maximumRestoreSize = qint64(2) * 1024 * 1024 * 1024;
    // How long a restore waits for an archive that is there but not yet complete.
    static constexpr int archiveWaitLimitMs = 10000;

    // Looks the container up on another thread and waits for the answer, which becomes
    // cloudContainer(). True when there is one. Never call it on the UI thread (a debug build
    // asserts it there when a GUI application runs).
    static bool isCloudAvailable();
    // The container's root (CloudFolder::containerPath() as a file URL); empty when there is none.
    static QUrl cloudContainerURL();
    // The answer of the latest isCloudAvailable(); empty before the first and when absent.
    static QUrl cloudContainer();

    // Builds "papernest_bk.zip" in TemplatesFolder (replacing an older one). Answers its path,
    // or the empty text when TemplatesFolder cannot be listed, when a file cannot be read to
    // its end, when the files add up to more than maximumRestoreSize (no restore would take the
    // archive; the problem names the file that went past it) or when minizip fails; *problem
    // then says why. What is left out (see above) is named in *leftOut, one line per item.
    static QString createBackupArchive(QString *problem = nullptr, QStringList *leftOut = nullptr);
    // Moves the archive at `archivePath` to Documents/papernest_bk.zip in the container (on
    // the same file system a rename, else a copy after which the local archive is removed).
    // False at once for an empty path or container; after any failure the cloud holds what it
    // held before and the local archive has been removed.
    static bool uploadBackup(const QString &archivePath, const QUrl &containerURL, QString *problem = nullptr);
    // Removes an old local archive at `localArchiveURL` (also when there is no backup), then
    // restores the backup of cloudContainer() into the folder that contains `localArchiveURL`
    // (TemplatesFolder), as described above. True when every entry was restored; the restored
    // templates' names (and the table's) go to *restored in archive order. Otherwise *problem
    // says why, and nothing was changed unless it says so.
    static bool downloadBackup(const QUrl &localArchiveURL, QString *problem = nullptr, QStringList *restored = nullptr);
    // Runs "/usr/bin/unzip -o <archivePath>" in `destination` (no shell; UNZIP and UNZIPOPT
    // cleared so nothing in the environment adds options; UTF-8 file names). True when it
    // exited 0 and printed something on its standard output. A restore does not use it: it
    // unpacks what it checked itself.
    static bool runUnzip(const QString &archivePath, const QString &destination);

    static bool fileAvailable(const QString &path);
    // Removes a file or folder; false when there was nothing or it could not be removed.
    static bool removeFile(const QString &path);

    // The calling order of the Preferences pane and papernest-cli, after isCloudAvailable():
    // createBackupArchive then uploadBackup with cloudContainer(); downloadBackup with the
    // local archive's URL.
    static bool backup(QString *problem = nullptr, QStringList *leftOut = nullptr);
    static bool restore(QString *problem = nullptr, QStringList *restored = nullptr);

    // Removes what backups and restores that were killed half-way left in TemplatesFolder: the
    // temporary files no live process holds (FileCopy::removeAbandonedTemporaries) and a local
    // "papernest_bk.zip" that no upload took away (unchanged for
    // FileCopy::abandonedAfterSeconds; a live backup moves it within milliseconds), which the
    // template listings would otherwise offer as a template. An upload's leftover
    // "papernest_bk.zip.part" in the cloud goes with the next upload. Run at start-up.
    // Answers how many were removed.
    static int removeLeftovers();

    // TemplatesFolder/papernest_bk.zip (empty without TemplatesFolder).
    static QString localArchivePath();
    // <container>/Documents/papernest_bk.zip (empty for an empty container).
    static QString cloudArchivePath(const QUrl &containerURL);

    // What a restore thinks of an archive, before unzip runs.
    enum class ArchiveCheck {
        Ready,       // complete, every entry acceptable
        Missing,     // no file there
        Unreadable,  // not a complete zip, or an entry's data is damaged
        UnsafeEntry, // an entry the name rule refuses, outside a template package, a link,
                     // encrypted, the settings file, or there twice
        TooLarge,    // more than maximumRestoreSize unpacked
    };
    // Checks the archive once, every entry's data included; with `entryNames`, also answers the
    // entries' names (as UTF-8 when flagged so, else as Latin-1) in archive order.
    static ArchiveCheck checkArchive(const QString &path, QStringList *entryNames = nullptr);
};
