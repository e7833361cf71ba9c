#include "DragSession.h"

#include "DndExtract.h"
#include "DragStaging.h"

#include <QDBusConnectionInterface>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>

namespace {

bool anyWritten(const QStringList &paths)
{
    return std::any_of(paths.cbegin(), paths.cend(), [](const QString &path) { return !path.isEmpty(); });
}

QString uniqueObjectPath()
{
    const quint64 token = QRandomGenerator::system()->generate64();
    return QStringLiteral("/com/tamberlin/papernest/DragOut/d%1").arg(token, 16, 16, QLatin1Char('0'));
}

} // namespace

DragSession::DragSession(QStringList names, WriteFiles write, FilesDelivered delivered, QObject *parent)
    : QObject(parent)
    , m_names(std::move(names))
    , m_write(std::move(write))
    , m_report(std::move(delivered))
    , m_bus(QString())
{
    m_grace.setSingleShot(true);
    m_grace.setInterval(10000);
    m_settle.setSingleShot(true);
    m_settle.setInterval(750);
    connect(&m_grace, &QTimer::timeout, this, &DragSession::finish);
    connect(&m_settle, &QTimer::timeout, this, &DragSession::settleStaged);
}

DragSession::~DragSession()
{
    unpublish();
}

bool DragSession::exportDndExtract(const QDBusConnection &bus)
{
    if (!bus.isConnected() || bus.baseService().isEmpty())
        return false;
    auto *object = new DndExtractObject(this);
    const QString path = uniqueObjectPath();
    QDBusConnection connection = bus;
    if (!connection.registerObject(path, object, QDBusConnection::ExportAllSlots)) {
        qWarning("Drag: could not publish %s on the session bus", qPrintable(path));
        delete object;
        return false;
    }
    m_bus = connection;
    m_busService = connection.baseService();
    m_busPath = path;
    return true;
}

DragSession::FolderDelivery DragSession::deliverToFolder(const QString &folder)
{
    FolderDelivery result;
    if (m_delivered) {
        result.outcome = FolderDelivery::AlreadyDelivered;
        return result;
    }
    const QFileInfo info(folder);
    if (folder.isEmpty() || !info.isAbsolute() || !info.isDir()) {
        result.outcome = FolderDelivery::NotAFolder;
        return result;
    }
    if (m_execReturned)
        m_dropped = true;
    m_settle.stop();
    result.paths = m_write ? m_write(QDir::cleanPath(info.absoluteFilePath())) : QStringList();
    result.outcome = anyWritten(result.paths) ? FolderDelivery::Written : FolderDelivery::WriteFailed;
    removeStagingFolder();
    report(result.paths, DropKind::Folder);
    return result;
}

QStringList DragSession::stagedPaths()
{
    if (m_delivered && m_deliveredKind == DropKind::Folder)
        return {};
    if (m_execReturned)
        m_dropped = true;
    if (!m_stagingTried) {
        m_stagingTried = true;
        m_stagingFolder = DragStaging::createFolder();
        if (m_stagingFolder.isEmpty())
            qWarning("Drag: could not create a staging folder under %s", qPrintable(DragStaging::rootFolder()));
        else if (m_write)
            m_stagedPaths = m_write(m_stagingFolder);
    }
    maybeSettleStaged();
    return m_stagedPaths;
}

void DragSession::noteKdeTarget()
{
    m_kdeTarget = true;
    m_settle.stop();
}

void DragSession::dragEnded(Qt::DropAction action)
{
    m_execReturned = true;
    if (action != Qt::IgnoreAction)
        m_dropped = true;
    m_grace.start();
    maybeSettleStaged();
}

void DragSession::dragObjectGone()
{
    m_dragGone = true;
    maybeSettleStaged();
}

bool DragSession::stagedMaySettle() const
{
    return !m_delivered && m_stagingTried && m_dropped && !m_kdeTarget;
}

void DragSession::maybeSettleStaged()
{
    if (stagedMaySettle() && m_dragGone && !m_settle.isActive())
        m_settle.start();
}

void DragSession::settleStaged()
{
    if (stagedMaySettle())
        report(m_stagedPaths, DropKind::Staged);
}

void DragSession::report(const QStringList &paths, DropKind kind)
{
    m_delivered = true;
    m_deliveredKind = kind;
    auto delivered = std::move(m_report);
    m_report = nullptr;
    m_write = nullptr;
    if (delivered)
        delivered(paths, kind);
}

void DragSession::removeStagingFolder()
{
    if (m_stagingFolder.isEmpty())
        return;
    QDir(m_stagingFolder).removeRecursively();
    m_stagingFolder.clear();
    m_stagedPaths.clear();
}

void DragSession::finish()
{
    m_settle.stop();
    // The target never finished the drop (or Qt kept the drag object): a dropped staged copy
    // still counts, unless a KDE target was about to name its folder.
    settleStaged();
    if (!m_delivered)
        removeStagingFolder();
    unpublish();
    Q_EMIT ended();
    deleteLater();
}

void DragSession::unpublish()
{
    if (m_busPath.isEmpty())
        return;
    m_bus.unregisterObject(m_busPath);
    m_busPath.clear();
}
