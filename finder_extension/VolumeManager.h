#pragma once

#include "UniqueFd.h"

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class QSocketNotifier;

// Announces, inside the process, every time a disk appears or goes away: the local event
// "VolumeManagerVolumesDidChangeNotification", posted synchronously on the process's own centre
// (Platform::localCenter(); observers run inside the post) with this object as sender.
//
// Disk events come from UDisks2 on the system bus (ObjectManager InterfacesAdded /
// InterfacesRemoved of org.freedesktop.UDisks2: a drive, partition or file system appears or
// goes) and from the kernel's mount table (any mount or unmount, such as the desktop mounting a
// stick a moment after UDisks2 reported it). Both arrive on the main event loop.
//
// Local events carry only their name: the event's object, the list of every mounted volume at
// that moment (Volumes::mountedVolumeURLs), is kept here as notificationObject() for the
// observers to read. It is none when the volumes could not be listed.
//
// Without a system bus, or without UDisks2 on it, the UDisks2 events are off (logged once);
// the mount table is still watched.
class VolumeManager : public QObject
{
    Q_OBJECT
public:
    static const QString volumesDidChangeNotification;

    // The process's one instance, created on first use (main thread, event loop application
    // running); it lives as long as that application. Its creation posts one event.
    static VolumeManager &shared();

    // Lists all mounted volumes and posts the event.
    void volumesDidChange();

    // The object of the latest event.
    std::optional<QList<QUrl>> notificationObject() const { return m_notificationObject; }

    // Whether UDisks2 events are being received.
    bool watchesDisks() const { return m_watchesDisks; }

    ~VolumeManager() override;

private Q_SLOTS:
    // The one callback of every disk event; its arguments do not matter.
    void diskArbitrationCallback();

private:
    explicit VolumeManager(QObject *parent);
    void registerDiskCallbacks();
    void watchMountTable();

    // The bus connection UDisks2 is reached through, held for the manager's whole life.
    QDBusConnection session;
    bool m_watchesDisks = false;
    UniqueFd m_mountTableFd;
    QSocketNotifier *m_mountTableNotifier = nullptr;
    std::optional<QList<QUrl>> m_notificationObject;
};
