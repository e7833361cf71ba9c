// A stand-in for udisksd on a private system bus (DBUS_SYSTEM_BUS_ADDRESS): it owns
// org.freedesktop.UDisks2 and serves the ObjectManager at /org/freedesktop/UDisks2 with drives,
// block devices and mounted file systems that the test adds and removes through
// com.tamberlin.papernest.FakeUDisks2 at /com/tamberlin/papernest/FakeUDisks2:
//   AddVolume(s name, s mountPoint, s connectionBus, b hintIgnore, b hintSystem, b encrypted)
//     connectionBus "" makes a file system without a drive; encrypted puts the file system on
//     an unlocked cleartext device whose backing device is on the drive.
//   RemoveVolume(s name)
// Each change is announced with InterfacesAdded / InterfacesRemoved, one signal per object, as
// udisksd does. Prints "ready" once the name is owned.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QMap>
#include <QTextStream>

#include <cstdio>

namespace {

using InterfaceProperties = QMap<QString, QVariantMap>;
using ManagedObjects = QMap<QDBusObjectPath, InterfaceProperties>;

const QString managerPath = QStringLiteral("/org/freedesktop/UDisks2");
const QString managerInterface = QStringLiteral("org.freedesktop.DBus.ObjectManager");

QDBusObjectPath drivePath(const QString &name)
{
    return QDBusObjectPath(managerPath + QStringLiteral("/drives/") + name);
}

QDBusObjectPath blockPath(const QString &name)
{
    return QDBusObjectPath(managerPath + QStringLiteral("/block_devices/") + name);
}

} // namespace

class ObjectManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.DBus.ObjectManager")
public:
    ManagedObjects objects;
    QMap<QString, QList<QDBusObjectPath>> volumes;

    void add(const QDBusObjectPath &path, const InterfaceProperties &interfaces, QList<QDBusObjectPath> &owned)
    {
        objects.insert(path, interfaces);
        owned.append(path);
        QDBusMessage signal
            = QDBusMessage::createSignal(managerPath, managerInterface, QStringLiteral("InterfacesAdded"));
        signal << QVariant::fromValue(path) << QVariant::fromValue(interfaces);
        QDBusConnection::systemBus().send(signal);
    }

    void remove(const QDBusObjectPath &path)
    {
        const QStringList names = objects.value(path).keys();
        objects.remove(path);
        QDBusMessage signal
            = QDBusMessage::createSignal(managerPath, managerInterface, QStringLiteral("InterfacesRemoved"));
        signal << QVariant::fromValue(path) << names;
        QDBusConnection::systemBus().send(signal);
    }

public Q_SLOTS:
    ManagedObjects GetManagedObjects() { return objects; }
};

class Control : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.tamberlin.papernest.FakeUDisks2")
public:
    explicit Control(ObjectManager &manager)
        : m_manager(manager)
    {
    }

public Q_SLOTS:
    void AddVolume(const QString &name, const QString &mountPoint, const QString &connectionBus, bool hintIgnore,
        bool hintSystem, bool encrypted)
    {
        QList<QDBusObjectPath> &owned = m_manager.volumes[name];
        QDBusObjectPath drive(QStringLiteral("/"));
        if (!connectionBus.isEmpty()) {
            drive = drivePath(name);
            m_manager.add(drive,
                { { QStringLiteral("org.freedesktop.UDisks2.Drive"),
                    { { QStringLiteral("ConnectionBus"), connectionBus },
                        { QStringLiteral("Ejectable"), connectionBus == QLatin1String("usb") } } } },
                owned);
        }
        QVariantMap block { { QStringLiteral("Drive"), QVariant::fromValue(drive) },
            { QStringLiteral("HintIgnore"), hintIgnore }, { QStringLiteral("HintSystem"), hintSystem },
            { QStringLiteral("CryptoBackingDevice"), QVariant::fromValue(QDBusObjectPath(QStringLiteral("/"))) } };
        if (encrypted) {
            const QDBusObjectPath backing = blockPath(name + QStringLiteral("_backing"));
            m_manager.add(backing, { { QStringLiteral("org.freedesktop.UDisks2.Block"), block } }, owned);
            block.insert(QStringLiteral("Drive"), QVariant::fromValue(QDBusObjectPath(QStringLiteral("/"))));
            block.insert(QStringLiteral("CryptoBackingDevice"), QVariant::fromValue(backing));
        }
        // udisksd sends every mount point with its terminating NUL.
        const QByteArrayList mountPoints { mountPoint.toUtf8() + '\0' };
        m_manager.add(blockPath(name),
            { { QStringLiteral("org.freedesktop.UDisks2.Block"), block },
                { QStringLiteral("org.freedesktop.UDisks2.Filesystem"),
                    { { QStringLiteral("MountPoints"), QVariant::fromValue(mountPoints) } } } },
            owned);
    }

    void RemoveVolume(const QString &name)
    {
        const QList<QDBusObjectPath> owned = m_manager.volumes.take(name);
        for (auto it = owned.crbegin(); it != owned.crend(); ++it)
            m_manager.remove(*it);
    }

private:
    ObjectManager &m_manager;
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qDBusRegisterMetaType<QByteArrayList>();
    qDBusRegisterMetaType<InterfaceProperties>();
    qDBusRegisterMetaType<ManagedObjects>();
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "fake UDisks2: no system bus: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    ObjectManager manager;
    Control control(manager);
    if (!bus.registerObject(managerPath, &manager, QDBusConnection::ExportAllSlots)
        || !bus.registerObject(
            QStringLiteral("/com/tamberlin/papernest/FakeUDisks2"), &control, QDBusConnection::ExportAllSlots)
        || !bus.registerService(QStringLiteral("org.freedesktop.UDisks2"))) {
        std::fprintf(stderr, "fake UDisks2: cannot register: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

#include "FakeUDisks2.moc"
