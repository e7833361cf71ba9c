#include "PromisedFileDrag.h"

#include "DragSession.h"
#include "DragStaging.h"
#include "PromisedMimeData.h"
#include "XdsSource.h"

#include <QDBusConnection>
#include <QDateTime>
#include <QDrag>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>

namespace {

std::unique_ptr<PromisedFileDrag> &installedDrag()
{
    static std::unique_ptr<PromisedFileDrag> drag;
    return drag;
}

} // namespace

PromisedFileDrag &PromisedFileDrag::instance()
{
    auto &drag = installedDrag();
    if (!drag)
        drag = std::make_unique<LinuxPromisedFileDrag>();
    return *drag;
}

void PromisedFileDrag::setInstance(std::unique_ptr<PromisedFileDrag> drag)
{
    installedDrag() = std::move(drag);
}

Qt::DropAction LinuxPromisedFileDrag::exec(QWidget *source, const QStringList &proposedNames, const QPixmap &pixmap,
                                           WriteFiles write, FilesDelivered delivered)
{
    if (!source || proposedNames.isEmpty() || !write)
        return Qt::IgnoreAction;

    DragStaging::removeStale(QDateTime::currentDateTime().addDays(-1));

    auto *session = new DragSession(proposedNames, std::move(write), std::move(delivered));
    PromisedMimeData::Offers offers;
    offers.dndExtract = session->exportDndExtract(QDBusConnection::sessionBus());

    // One name only: the protocol carries one file.
    std::shared_ptr<XdsSource> xds;
    if (session->names().size() == 1)
        xds = XdsSource::create(session->names().constFirst());
    if (xds) {
        offers.directSaveDestination = [xds] { return xds->destination(); };
        QObject::connect(session, &DragSession::ended, session, [xds] { xds->clear(); });
    }
    // On X11 the drag object goes when the target has finished the drop, so a staged copy can
    // count soon after; elsewhere it goes as exec() returns, before the target has read anything.
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        session->setSettleInterval(150);

    auto *drag = new QDrag(source);
    drag->setMimeData(new PromisedMimeData(session, std::move(offers)));
    if (!pixmap.isNull()) {
        drag->setPixmap(pixmap);
        drag->setHotSpot(QPoint(pixmap.width() / 2, pixmap.height() / 2));
    }
    QObject::connect(drag, &QObject::destroyed, session, &DragSession::dragObjectGone);
    if (xds) {
        // Runs inside the drag's own event loop, once Qt owns the XdndSelection and so has
        // announced its source window.
        QTimer::singleShot(0, session, [xds] {
            if (!xds->attach())
                qWarning("Drag: could not offer a file name for X Direct Save");
        });
    }

    // The drag object belongs to Qt from here on (it may outlive exec() until the target is done).
    const Qt::DropAction action = drag->exec(Qt::CopyAction, Qt::CopyAction);
    session->dragEnded(action);
    return action;
}
