#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// Backs the user's templates up to the cloud container (CloudFolder) and restores them.
//
// A backup is one zip archive, "papernest_bk.zip", of the files in TemplatesFolder: the
// templates and the table file "templates_prefs.plist", never the settings file (no name
// containing "application_prefs"), never folders, our own temporary files or the archive itself,
// nor names a restore refuses (see below: a leading "-", a "\").
// Entries are flat (the file's name only), deflated at the default level, carry the file's
// modification time (local time) and its permission bits as UNIX attributes, and set the UTF-8
// name flag so that unzip keeps non-ASCII names. The archive is built under a temporary name in
// TemplatesFolder, renamed to "papernest_bk.zip" once closed, and moved into the container's
// "Documents" folder by writing "papernest_bk.zip.part" there and renaming it over the previous
// backup, so the name "papernest_bk.zip" always holds a complete archive and a failed upload
// keeps the previous backup. (Nextcloud and ownCloud never sync "*.part" files; Dropbox and
// Syncthing may briefly see one, which does no harm.)
//
// A restore checks the cloud archive before anything is written: it must be a complete zip
// (waiting up to archiveWaitLimitMs while a sync client is still writing it), every entry a plain
// file name (no "/" or "\", not "." or "..", not empty, not starting with "-", not a symbolic
// link, not the settings file, not encrypted), all entries' CRCs right, and the total unpacked
// size at most maximumRestoreSize. It is then copied under a temporary name into TemplatesFolder,
// the copy checked again (a sync client may replace the cloud copy meanwhile), and
// "/usr/bin/unzip -o <copy>" unpacks it there: every file of the archive replaces the file of
// that name, files the archive does not hold stay. Anything refused changes no file.
//
// Only class operations; the one piece of state is cloudContainer(), the answer of the latest
// isCloudAvailable(). All operations block their caller and touch the disk: the user interface
// calls them from a worker thread. Log lines go to the debug trace only.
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
    // archive) or when minizip fails. A file that cannot be opened is left out.
    static QString createBackupArchive();
    // Moves the archive at `archivePath` to Documents/papernest_bk.zip in the container (on
    // the same file system a rename, else a copy after which the local archive is removed).
    // False at once for an empty path or container; after any failure the cloud holds what it
    // held before and the local archive has been removed.
    static bool uploadBackup(const QString &archivePath, const QUrl &containerURL);
    // Removes an old local archive at `localArchiveURL`, then restores the backup of
    // cloudContainer() into the folder that contains `localArchiveURL` (TemplatesFolder). True
    // when unzip ran, exited 0 and printed its listing.
    static bool downloadBackup(const QUrl &localArchiveURL);
    // Runs "/usr/bin/unzip -o <archivePath>" in `destination` (no shell; UNZIP and UNZIPOPT
    // cleared so nothing in the environment adds options; UTF-8 file names). True when it
    // exited 0 and printed something on its standard output.
    static bool runUnzip(const QString &archivePath, const QString &destination);

    static bool fileAvailable(const QString &path);
    // Removes a file or folder; false when there was nothing or it could not be removed.
    static bool removeFile(const QString &path);

    // The calling order of the Preferences pane and papernest-cli, after isCloudAvailable():
    // createBackupArchive then uploadBackup with cloudContainer(); downloadBackup with the
    // local archive's URL.
    static bool backup();
    static bool restore();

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
        UnsafeEntry, // an entry that is not a plain file name, a link, encrypted or the settings file
        TooLarge,    // more than maximumRestoreSize unpacked
    };
    // Checks the archive once; with `entryNames`, also answers the entries' names (as UTF-8
    // when flagged so, else as Latin-1) in archive order.
    static ArchiveCheck checkArchive(const QString &path, QStringList *entryNames = nullptr);
    // checkArchive, repeated while the archive is there but not yet complete, for at most
    // archiveWaitLimitMs, and given up once it has not changed for two seconds (a damaged
    // archive that nobody is writing). A missing archive answers at once: sync clients download
    // under another name and rename, so a missing backup does not appear half-way.
    static ArchiveCheck waitForCompleteArchive(const QString &path);
};
