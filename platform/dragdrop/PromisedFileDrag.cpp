#include "PromisedFileDrag.h"

#include "DragSession.h"
#include "DragStaging.h"
#include "PromisedMimeData.h"
#include "XdsSource.h"

#include <QDBusConnection>
#include <QDateTime>
#include <QDrag>
#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <functional>

namespace {

// Sees each pointer move of a drag before Qt's drag handles it (application event filters run
// latest installed first, and this one is installed once the drag runs), with the position Qt
// will use: in root coordinates, device pixels.
class DragPointerFilter final : public QObject
{
public:
    DragPointerFilter(std::function<void(const QPoint &)> moved, QObject *parent)
        : QObject(parent)
        , m_moved(std::move(moved))
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Qt's drag takes the window's event (widgets never see it).
        const auto *window = qobject_cast<QWindow *>(watched);
        if (event->type() != QEvent::MouseMove || !window)
            return false;
        const QPointF global = static_cast<QMouseEvent *>(event)->globalPosition() * window->devicePixelRatio();
        m_moved(global.toPoint());
        return false;
    }

private:
    std::function<void(const QPoint &)> m_moved;
};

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

    // The protocol names one file: the first; the drop site's folder gets them all.
    std::shared_ptr<XdsSource> xds
        = XdsSource::create(session->names().constFirst(), static_cast<int>(session->names().size()));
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
    // The pointer is watched while the drag runs only.
    auto pointerFilter = std::make_shared<QPointer<DragPointerFilter>>();
    auto running = std::make_shared<bool>(true);
    if (xds) {
        // Runs inside the drag's own event loop, once Qt owns the XdndSelection (and so has
        // announced its source window and its types).
        QTimer::singleShot(0, session, [xds, session, pointerFilter, running] {
            if (!*running)
                return;
            if (!xds->attach()) {
                qWarning("Drag: could not offer a file name for X Direct Save");
                return;
            }
            *pointerFilter = new DragPointerFilter(
                [xds](const QPoint &position) { xds->offerTypesAt(position); }, session);
        });
    }

    // The drag object belongs to Qt from here on (it may outlive exec() until the target is done).
    const Qt::DropAction action = drag->exec(Qt::CopyAction, Qt::CopyAction);
    *running = false;
    delete pointerFilter->data();
    session->dragEnded(action);
    return action;
}
