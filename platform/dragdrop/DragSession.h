#pragma once

#include "PromisedFileDrag.h"

#include <QDBusConnection>
#include <QObject>
#include <QTimer>

// One drag's promise, from the start of the drag until a grace time after it: which way the
// files went and that they are reported once.
//
// A folder named by a target (XDS, KDE's call) always wins over the staged copy: KDE targets
// read the file list on the drop and only then call with their folder, so the staged copy is
// written when first asked for but counts only once the drop has settled without a folder:
// after the drop, once Qt has let go of the drag object (on X11 when the target finished), a
// short settle time has passed and no KDE target is waiting to call. A superseded staging copy
// is removed. After the grace time the session unpublishes its D-Bus object and deletes itself.
class DragSession : public QObject
{
    Q_OBJECT

public:
    DragSession(QStringList names, WriteFiles write, FilesDelivered delivered, QObject *parent = nullptr);
    ~DragSession() override;

    const QStringList &names() const { return m_names; }

    // Publishes the dndextract object on `bus` for the session's life. False when there is no
    // bus or it refused the object: then the drag must not offer the KDE types, since their
    // targets use nothing else.
    bool exportDndExtract(const QDBusConnection &bus);
    QString busService() const { return m_busService; }
    QString busPath() const { return m_busPath; }

    struct FolderDelivery
    {
        enum Outcome { Written, NotAFolder, AlreadyDelivered, WriteFailed };
        Outcome outcome = NotAFolder;
        QStringList paths;
    };
    // A target named `folder` (a local path): unless the drag already delivered, writes the files
    // there and reports them (also when every write failed: the drop happened).
    FolderDelivery deliverToFolder(const QString &folder);

    // A target asked for the file list: writes the staging copy on the first call and answers
    // its paths, the same on later calls; nothing once the files went to a folder.
    QStringList stagedPaths();

    // A target read the KDE types: it is about to name its folder over D-Bus.
    void noteKdeTarget();

    // exec() returned this action.
    void dragEnded(Qt::DropAction action);
    // Qt let go of the drag object.
    void dragObjectGone();

    bool hasDelivered() const { return m_delivered; }
    QString stagingFolder() const { return m_stagingFolder; }

    // How long the session outlives the drag, and how long a staged drop waits for a folder.
    void setGraceInterval(int ms) { m_grace.setInterval(ms); }
    void setSettleInterval(int ms) { m_settle.setInterval(ms); }

Q_SIGNALS:
    // The grace time is over; the session deletes itself next.
    void ended();

private:
    bool stagedMaySettle() const;
    void maybeSettleStaged();
    void settleStaged();
    void report(const QStringList &paths, DropKind kind);
    void removeStagingFolder();
    void finish();
    void unpublish();

    QStringList m_names;
    WriteFiles m_write;
    FilesDelivered m_report;

    QDBusConnection m_bus;
    QString m_busService;
    QString m_busPath;

    QString m_stagingFolder;
    QStringList m_stagedPaths;
    bool m_stagingTried = false;

    bool m_execReturned = false;
    bool m_dropped = false;
    bool m_dragGone = false;
    bool m_kdeTarget = false;
    bool m_delivered = false;
    DropKind m_deliveredKind = DropKind::Folder;

    QTimer m_grace;
    QTimer m_settle;
};
