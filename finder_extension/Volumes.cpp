#include "Volumes.h"

#include "PNLog.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QMutex>
#include <QSet>
#include <QVariantMap>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using InterfaceProperties = QMap<QString, QVariantMap>;
using ManagedObjects = QMap<QDBusObjectPath, InterfaceProperties>;

const QString blockInterface = QStringLiteral("org.freedesktop.UDisks2.Block");
const QString driveInterface = QStringLiteral("org.freedesktop.UDisks2.Drive");
const QString filesystemInterface = QStringLiteral("org.freedesktop.UDisks2.Filesystem");
const QString noObject = QStringLiteral("/");
constexpr int udisksTimeoutMs = 5000;

QMutex pathMutex;
QString mountTableOverride;

// Three octal digits from `at`, the first at most 3 (one byte).
bool isOctal(const QByteArray &field, qsizetype at)
{
    for (qsizetype i = at; i < at + 3; ++i) {
        if (field.at(i) < '0' || field.at(i) > '7')
            return false;
    }
    return field.at(at) <= '3';
}

QByteArray unescapeMountField(const QByteArray &field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field.at(i);
        if (c == '\\' && i + 3 < field.size() && isOctal(field, i + 1)) {
            out.append(char(((field.at(i + 1) - '0') << 6) | ((field.at(i + 2) - '0') << 3) | (field.at(i + 3) - '0')));
            i += 3;
            continue;
        }
        out.append(c);
    }
    return out;
}

QList<QByteArray> byteArrays(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<QByteArrayList>())
        return value.value<QByteArrayList>();
    QList<QByteArray> out;
    if (value.metaType() != QMetaType::fromType<QDBusArgument>())
        return out;
    const QDBusArgument argument = value.value<QDBusArgument>();
    if (argument.currentSignature() != QLatin1String("aay"))
        return out;
    argument.beginArray();
    while (!argument.atEnd()) {
        QByteArray bytes;
        argument >> bytes;
        out.append(bytes);
    }
    argument.endArray();
    return out;
}

QString objectPathProperty(const QVariantMap &properties, const QString &name)
{
    const QVariant value = properties.value(name);
    if (value.metaType() == QMetaType::fromType<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    return noObject;
}

std::optional<ManagedObjects> managedObjects(const QDBusConnection &bus)
{
    if (!bus.isConnected())
        return std::nullopt;
    static const bool registered = [] {
        qDBusRegisterMetaType<InterfaceProperties>();
        qDBusRegisterMetaType<ManagedObjects>();
        return true;
    }();
    Q_UNUSED(registered);
    QDBusMessage call = QDBusMessage::createMethodCall(
        UDisks2::service, UDisks2::objectPath, UDisks2::objectManagerInterface, QStringLiteral("GetManagedObjects"));
    const QDBusReply<ManagedObjects> reply = bus.call(call, QDBus::Block, udisksTimeoutMs);
    if (!reply.isValid()) {
        PNLog("UDisks2 does not answer:", reply.error().message());
        return std::nullopt;
    }
    return reply.value();
}

QUrl folderUrl(const QString &path)
{
    return QUrl::fromLocalFile(path);
}

QList<QUrl> localVolumeFolders(const QList<Volumes::Mount> &table)
{
    QList<QUrl> urls;
    QSet<QString> seen;
    for (const Volumes::Mount &mount : table) {
        // The type test comes first: a folder on a network file system is never stat'ed.
        if (!Volumes::isRealLocalFileSystem(mount.fileSystemType) || seen.contains(mount.mountPoint))
            continue;
        // Single files bind-mounted into place (containers do this) are not volumes.
        if (!QFileInfo(mount.mountPoint).isDir())
            continue;
        seen.insert(mount.mountPoint);
        urls.append(folderUrl(mount.mountPoint));
    }
    return urls;
}

} // namespace

QList<Volumes::Mount> Volumes::parseMountInfo(const QByteArray &contents)
{
    QList<Mount> mounts;
    for (const QByteArray &line : contents.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        // id parent major:minor root mount-point options [optional...] - type source super-options
        const qsizetype separator = fields.indexOf(QByteArray("-"), 6);
        if (fields.size() < 7 || separator < 0 || separator + 2 >= fields.size())
            continue;
        Mount mount;
        mount.mountPoint = QFile::decodeName(unescapeMountField(fields.at(4)));
        mount.fileSystemType = QString::fromUtf8(unescapeMountField(fields.at(separator + 1)));
        mount.source = QFile::decodeName(unescapeMountField(fields.at(separator + 2)));
        if (!mount.mountPoint.startsWith(QLatin1Char('/')) || mount.fileSystemType.isEmpty())
            continue;
        mounts.append(mount);
    }
    return mounts;
}

std::optional<QList<Volumes::Mount>> Volumes::readMountTable(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        PNLog("cannot read the mount table", path, file.errorString());
        return std::nullopt;
    }
    // Files under /proc report no size: read until the end.
    return parseMountInfo(file.readAll());
}

std::optional<QList<Volumes::Mount>> Volumes::currentMountTable()
{
    static QMutex mutex;
    static QString cachedPath;
    static int watched = -1;
    static struct stat cachedStamp {};
    static std::optional<QList<Mount>> cached;
    const QString path = mountTablePath();
    QMutexLocker lock(&mutex);
    bool stale = !cached || path != cachedPath;
    const bool kernelFile = path.startsWith(QLatin1String("/proc/"));
    if (!stale && kernelFile) {
        pollfd event{watched, POLLPRI, 0};
        stale = watched < 0 || ::poll(&event, 1, 0) != 0;
    } else if (!stale) {
        struct stat now {};
        stale = ::stat(QFile::encodeName(path).constData(), &now) != 0 || now.st_ino != cachedStamp.st_ino
            || now.st_size != cachedStamp.st_size || now.st_mtim.tv_sec != cachedStamp.st_mtim.tv_sec
            || now.st_mtim.tv_nsec != cachedStamp.st_mtim.tv_nsec;
    }
    if (!stale)
        return cached;
    if (path != cachedPath && watched >= 0) {
        ::close(watched);
        watched = -1;
    }
    cachedPath = path;
    if (kernelFile && watched < 0)
        watched = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (!kernelFile)
        ::stat(QFile::encodeName(path).constData(), &cachedStamp);
    cached = readMountTable(path);
    return cached;
}

const QStringList &Volumes::skippedFileSystemTypes()
{
    static const QStringList types = {
        // The kernel's own views.
        QStringLiteral("proc"),
        QStringLiteral("sysfs"),
        QStringLiteral("devtmpfs"),
        QStringLiteral("devpts"),
        QStringLiteral("securityfs"),
        QStringLiteral("cgroup"),
        QStringLiteral("cgroup2"),
        QStringLiteral("pstore"),
        QStringLiteral("efivarfs"),
        QStringLiteral("bpf"),
        QStringLiteral("debugfs"),
        QStringLiteral("tracefs"),
        QStringLiteral("configfs"),
        QStringLiteral("fusectl"),
        QStringLiteral("mqueue"),
        QStringLiteral("hugetlbfs"),
        QStringLiteral("binfmt_misc"),
        QStringLiteral("autofs"),
        QStringLiteral("rpc_pipefs"),
        QStringLiteral("nfsd"),
        QStringLiteral("nsfs"),
        QStringLiteral("selinuxfs"),
        // Memory.
        QStringLiteral("tmpfs"),
        QStringLiteral("ramfs"),
        QStringLiteral("rootfs"),
        // Container layers and read-only package images (snaps, live systems).
        QStringLiteral("overlay"),
        QStringLiteral("aufs"),
        QStringLiteral("squashfs"),
        QStringLiteral("erofs"),
        QStringLiteral("lxcfs"),
        QStringLiteral("snapfuse"),
        // Desktop helpers: the document portal and GVfs's bridge.
        QStringLiteral("portal"),
        QStringLiteral("gvfsd-fuse"),
        // Network file systems: not local volumes.
        QStringLiteral("nfs"),
        QStringLiteral("nfs4"),
        QStringLiteral("cifs"),
        QStringLiteral("smb3"),
        QStringLiteral("smbfs"),
        QStringLiteral("ncpfs"),
        QStringLiteral("afs"),
        QStringLiteral("ceph"),
        QStringLiteral("9p"),
        QStringLiteral("glusterfs"),
        QStringLiteral("lustre"),
        QStringLiteral("sshfs"),
        QStringLiteral("rclone"),
        QStringLiteral("s3fs"),
        QStringLiteral("curlftpfs"),
        QStringLiteral("davfs"),
    };
    return types;
}

bool Volumes::isRealLocalFileSystem(const QString &fileSystemType)
{
    const QStringList &skipped = skippedFileSystemTypes();
    if (skipped.contains(fileSystemType))
        return false;
    static const QLatin1String fusePrefix("fuse.");
    return !(fileSystemType.startsWith(fusePrefix) && skipped.contains(fileSystemType.mid(fusePrefix.size())));
}

QString Volumes::mountTablePath()
{
    QMutexLocker lock(&pathMutex);
    return mountTableOverride.isEmpty() ? QStringLiteral("/proc/self/mountinfo") : mountTableOverride;
}

void Volumes::setMountTablePath(const QString &path)
{
    QMutexLocker lock(&pathMutex);
    mountTableOverride = path;
}

std::optional<QList<Volumes::DiskVolume>> Volumes::diskVolumes(const QDBusConnection &bus)
{
    const std::optional<ManagedObjects> objects = managedObjects(bus);
    if (!objects)
        return std::nullopt;
    auto driveOf = [&objects](const InterfaceProperties &interfaces) {
        const QVariantMap block = interfaces.value(blockInterface);
        QString drive = objectPathProperty(block, QStringLiteral("Drive"));
        if (drive == noObject) {
            // An unlocked encrypted volume sits on the disk that stores its backing device.
            const QString backing = objectPathProperty(block, QStringLiteral("CryptoBackingDevice"));
            if (backing != noObject)
                drive = objectPathProperty(
                    objects->value(QDBusObjectPath(backing)).value(blockInterface), QStringLiteral("Drive"));
        }
        return drive;
    };
    QList<DiskVolume> volumes;
    for (auto it = objects->cbegin(); it != objects->cend(); ++it) {
        const InterfaceProperties &interfaces = it.value();
        if (!interfaces.contains(filesystemInterface) || !interfaces.contains(blockInterface))
            continue;
        const QVariantMap block = interfaces.value(blockInterface);
        const QString drive = driveOf(interfaces);
        const auto driveObject = objects->constFind(QDBusObjectPath(drive));
        const bool usb = drive != noObject && driveObject != objects->cend()
            && driveObject->value(driveInterface).value(QStringLiteral("ConnectionBus")).toString()
                == QLatin1String("usb");
        const bool hidden
            = block.value(QStringLiteral("HintIgnore")).toBool() || block.value(QStringLiteral("HintSystem")).toBool();
        for (QByteArray point :
            byteArrays(interfaces.value(filesystemInterface).value(QStringLiteral("MountPoints")))) {
            // UDisks2 sends each mount point with its terminating NUL.
            while (point.endsWith('\0'))
                point.chop(1);
            if (!point.startsWith('/'))
                continue;
            volumes.append(DiskVolume { QFile::decodeName(point), usb, hidden });
        }
    }
    return volumes;
}

QList<QUrl> Volumes::mountedVolumes()
{
    QList<QUrl> urls;
    const auto volumes = diskVolumes(QDBusConnection::systemBus());
    if (!volumes)
        return urls;
    for (const DiskVolume &volume : *volumes) {
        if (volume.usb && !volume.hidden && !urls.contains(folderUrl(volume.mountPoint)))
            urls.append(folderUrl(volume.mountPoint));
    }
    return urls;
}

QString Volumes::fileSystemTypeAt(const QString &path, const QList<Mount> &table)
{
    const QString cleaned = QDir::cleanPath(path);
    QString type;
    qsizetype longest = -1;
    for (const Mount &mount : table) {
        const QString &point = mount.mountPoint;
        const bool holds
            = point == QLatin1String("/") || cleaned == point || cleaned.startsWith(point + QLatin1Char('/'));
        // Later lines win at the same mount point: they are mounted over the earlier ones.
        if (holds && point.size() >= longest) {
            longest = point.size();
            type = mount.fileSystemType;
        }
    }
    return type;
}

QList<QUrl> Volumes::mountedAllVolumes()
{
    const auto table = readMountTable(mountTablePath());
    return table ? localVolumeFolders(*table) : QList<QUrl>();
}

std::optional<QList<QUrl>> Volumes::mountedVolumeURLs()
{
    const auto table = readMountTable(mountTablePath());
    if (!table)
        return std::nullopt;
    QList<QUrl> urls = localVolumeFolders(*table);
    if (const auto volumes = diskVolumes(QDBusConnection::systemBus())) {
        for (const DiskVolume &volume : *volumes) {
            const QUrl url = folderUrl(volume.mountPoint);
            if (!urls.contains(url))
                urls.append(url);
        }
    }
    return urls;
}
