#pragma once

#include <QByteArray>
#include <QDBusConnection>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// Where UDisks2 answers on the system bus.
namespace UDisks2 {
inline const QString service = QStringLiteral("org.freedesktop.UDisks2");
inline const QString objectPath = QStringLiteral("/org/freedesktop/UDisks2");
inline const QString objectManagerInterface = QStringLiteral("org.freedesktop.DBus.ObjectManager");
} // namespace UDisks2

// The mounted volumes, listed the ways the extension's watched-folder set needs them. Two
// sources: the kernel's mount table (/proc/self/mountinfo) for every local mount, and UDisks2
// (org.freedesktop.UDisks2 on the system bus) for what kind of disk a mount lives on. Nothing is
// cached: every call reads both afresh. Any thread; calls on the system bus block for at most a
// few seconds when UDisks2 does not answer.
class Volumes
{
public:
    // The visible mounted volumes on USB disks: every mount point of a UDisks2 file system whose
    // drive is connected through USB (Drive.ConnectionBus "usb"; an unlocked encrypted volume
    // counts through the disk it is stored on) and that is neither ignored nor a system device
    // (Block.HintIgnore and Block.HintSystem both false). A file system whose drive cannot be
    // found is left out. Empty without UDisks2.
    static QList<QUrl> mountedVolumes();

    // Every mounted local volume: the mount points of the mount table, in its order, without
    // duplicates, keeping only real file systems (isRealLocalFileSystem) mounted on a folder.
    // Empty when the table cannot be read.
    static QList<QUrl> mountedAllVolumes();

    // Every mounted volume, hidden ones included: mountedAllVolumes followed by every UDisks2
    // mount point not already listed (ignored and system devices included). None when the mount
    // table cannot be read.
    static std::optional<QList<QUrl>> mountedVolumeURLs();

    // One line of the mount table.
    struct Mount {
        QString mountPoint;
        QString fileSystemType;
        QString source;
    };
    // The lines of a mountinfo file (octal escapes such as "\040" decoded); malformed lines are
    // skipped.
    static QList<Mount> parseMountInfo(const QByteArray &contents);
    // The table in the file, or none when it cannot be read.
    static std::optional<QList<Mount>> readMountTable(const QString &path);
    // The mount table at mountTablePath(), read again only when it changed: the kernel tells
    // (poll on /proc/self/mountinfo); a file given instead is looked at by its stamp. A menu
    // request costs no reading and parsing of the whole table.
    static std::optional<QList<Mount>> currentMountTable();
    // The file system type of the mount `path` lies on: that of the longest mount point of
    // `table` that holds it (the path cleaned, its links not followed); empty when none does.
    static QString fileSystemTypeAt(const QString &path, const QList<Mount> &table);

    // False for the kernel's virtual file systems, memory-backed ones, container layers,
    // read-only package images, desktop helper mounts and network file systems
    // (skippedFileSystemTypes; "fuse.<name>" counts by its name too); true for everything else.
    static bool isRealLocalFileSystem(const QString &fileSystemType);
    static const QStringList &skippedFileSystemTypes();

    // One mounted UDisks2 file system.
    struct DiskVolume {
        QString mountPoint;
        bool usb = false;
        bool hidden = false;
    };
    // What UDisks2 on `bus` reports, one entry per mount point; none when it does not answer.
    static std::optional<QList<DiskVolume>> diskVolumes(const QDBusConnection &bus);

    // The mount table read by this process; /proc/self/mountinfo unless tests point it at a
    // file of their own (an empty path restores the default).
    static QString mountTablePath();
    static void setMountTablePath(const QString &path);
};
