#include "VolumeManager.h"

#include "Volumes.h"

#include "PNLog.h"

#include "Platform.h"
#include "notifications/NotificationCenter.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QPointer>
#include <QSocketNotifier>

#include <fcntl.h>

const QString VolumeManager::volumesDidChangeNotification = QStringLiteral("VolumeManagerVolumesDidChangeNotification");

VolumeManager &VolumeManager::shared()
{
    static QPointer<VolumeManager> instance;
    if (!instance)
        instance = new VolumeManager(QCoreApplication::instance());
    return *instance;
}

VolumeManager::VolumeManager(QObject *parent)
    : QObject(parent)
    , session(QDBusConnection::systemBus())
{
    volumesDidChange();
    registerDiskCallbacks();
    watchMountTable();
}

VolumeManager::~VolumeManager()
{
    if (m_watchesDisks) {
        session.disconnect(UDisks2::service, UDisks2::objectPath, UDisks2::objectManagerInterface,
            QStringLiteral("InterfacesAdded"), this, SLOT(diskArbitrationCallback()));
        session.disconnect(UDisks2::service, UDisks2::objectPath, UDisks2::objectManagerInterface,
            QStringLiteral("InterfacesRemoved"), this, SLOT(diskArbitrationCallback()));
    }
    // The notifier goes before its descriptor is closed.
    delete m_mountTableNotifier;
}

void VolumeManager::registerDiskCallbacks()
{
    if (!session.isConnected()) {
        qCWarning(lcPapernest).noquote() << "no system bus: running without disk events"
                                         << session.lastError().message();
        return;
    }
    const bool added = session.connect(UDisks2::service, UDisks2::objectPath, UDisks2::objectManagerInterface,
        QStringLiteral("InterfacesAdded"), this, SLOT(diskArbitrationCallback()));
    const bool removed = session.connect(UDisks2::service, UDisks2::objectPath, UDisks2::objectManagerInterface,
        QStringLiteral("InterfacesRemoved"), this, SLOT(diskArbitrationCallback()));
    m_watchesDisks = added && removed;
    if (!m_watchesDisks) {
        qCWarning(lcPapernest).noquote() << "cannot watch UDisks2: running without disk events"
                                         << session.lastError().message();
        return;
    }
    // The first listing has already started UDisks2 if the system can start it.
    const auto registered = session.interface()->isServiceRegistered(UDisks2::service);
    if (!registered.isValid() || !registered.value())
        qCWarning(lcPapernest).noquote() << "no UDisks2 on the system bus: no disk events until it starts";
}

void VolumeManager::watchMountTable()
{
    // The kernel flags the mount table as exceptional (POLLPRI) after every mount and unmount.
    m_mountTableFd.reset(::open(QFile::encodeName(Volumes::mountTablePath()).constData(), O_RDONLY | O_CLOEXEC));
    if (!m_mountTableFd.valid()) {
        PNLog("cannot watch the mount table", Volumes::mountTablePath());
        return;
    }
    m_mountTableNotifier = new QSocketNotifier(m_mountTableFd.get(), QSocketNotifier::Exception, this);
    connect(m_mountTableNotifier, &QSocketNotifier::activated, this, &VolumeManager::diskArbitrationCallback);
}

void VolumeManager::diskArbitrationCallback()
{
    volumesDidChange();
}

void VolumeManager::volumesDidChange()
{
    m_notificationObject = Volumes::mountedVolumeURLs();
    Platform::localCenter().post(volumesDidChangeNotification, this);
}
