#include "Popover.h"

#include "desktop/ClickCatcher.h"
#include "desktop/DesktopSession.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <xcb/xcb.h>

#include <cstdlib>

Popover::Popover(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFixedSize(contentWidth, contentHeight);
    setAutoFillBackground(true);
    setDarkAppearance(false);
    setWindowTitle(QStringLiteral("Papernest"));
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &Popover::onApplicationStateChanged);
    m_dragWatch = new QTimer(this);
    m_dragWatch->setInterval(100);
    connect(m_dragWatch, &QTimer::timeout, this, &Popover::closeUnlessInUse);
}

bool Popover::pointerButtonHeld()
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return false;
    xcb_connection_t *connection = x11->connection();
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen)
        return false;
    xcb_query_pointer_reply_t *reply = xcb_query_pointer_reply(connection, xcb_query_pointer(connection, screen->root), nullptr);
    if (!reply)
        return false;
    const bool held = reply->mask & (XCB_BUTTON_MASK_1 | XCB_BUTTON_MASK_2 | XCB_BUTTON_MASK_3);
    std::free(reply);
    return held;
}

void Popover::setContentView(QWidget *view)
{
    m_content = view;
    view->setParent(this);
    view->setGeometry(0, 0, contentWidth, contentHeight);
    view->show();
}

QPoint Popover::placement(const QPoint &anchor, const QSize &size, const QRect &available)
{
    constexpr int gap = 4;
    const bool anchorInLowerHalf = anchor.y() > available.center().y();
    int x = anchor.x() - size.width() / 2;
    // Hang below a top panel; stand above a bottom one.
    int y = anchorInLowerHalf ? anchor.y() - size.height() - gap : anchor.y() + gap;
    x = std::clamp(x, available.left(), std::max(available.left(), available.right() + 1 - size.width()));
    y = std::clamp(y, available.top(), std::max(available.top(), available.bottom() + 1 - size.height()));
    return {x, y};
}

QPoint Popover::placementFor(const QPoint &anchor, const QSize &size, const QRect &available, bool pointerKnown)
{
    // Without the icon's position: under the pointer where we know it (X11), else in the top
    // right corner, where panels keep their trays.
    if (!anchor.isNull())
        return placement(anchor, size, available);
    if (pointerKnown)
        return placement(QCursor::pos(), size, available);
    return DesktopSession::topRightPlacement(size, available);
}

void Popover::showRelativeTo(const QPoint &anchor)
{
    // Wayland clients never learn where the pointer is outside their own windows.
    const bool pointerKnown = DesktopSession::pointerPositionKnown();
    const QRect area = DesktopSession::workArea(anchor.isNull() && pointerKnown ? QCursor::pos() : anchor);
    const QPoint topLeft = placementFor(anchor, size(), area, pointerKnown);
    // X11 takes the position before the window is shown, sway once it is mapped.
    if (!DesktopSession::isWayland())
        DesktopSession::placeWindow(this, topLeft);
    // Under Xwayland on GNOME a click on the desktop reaches nobody: a transient popup is an X11
    // popup there (it grabs the pointer and closes on a click outside it) over a click catcher.
    if (DesktopSession::isXwaylandOnGnome()) {
        const bool catchClicks = m_behavior == PNPopUpState::transient;
        setWindowFlags(catchClicks ? Qt::Popup | Qt::FramelessWindowHint
                                   : Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        if (catchClicks) {
            static QPointer<ClickCatcher> catcher;
            if (!catcher) {
                catcher = new ClickCatcher;
                connect(this, &Popover::didClose, catcher, &QWidget::hide);
            }
            catcher->cover(topLeft);
        }
        move(topLeft);
    }
    show();
    if (DesktopSession::isWayland())
        DesktopSession::placeWindow(this, topLeft);
    raise();
    activateWindow();
    Q_EMIT didShow();
}

void Popover::performClose()
{
    if (isVisible())
        close();
}

void Popover::setDarkAppearance(bool dark)
{
    m_dark = dark;
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, dark ? QColor(43, 43, 45) : QColor(236, 236, 236));
    setPalette(palette);
}

bool Popover::event(QEvent *event)
{
    if (event->type() == QEvent::WindowDeactivate && m_behavior == PNPopUpState::transient)
        QTimer::singleShot(0, this, &Popover::closeUnlessInUse);
    return QWidget::event(event);
}

void Popover::closeUnlessInUse()
{
    if (!isVisible() || m_behavior != PNPopUpState::transient) {
        m_dragWatch->stop();
        return;
    }
    // A window of ours taking the focus (a dialog opened from the popover) is not "elsewhere":
    // let it decide.
    QWidget *active = QApplication::activeWindow();
    if (active && (active == this || active->isAncestorOf(this) || active->windowType() == Qt::Dialog)) {
        m_dragWatch->stop();
        return;
    }
    // The press that took the focus away may be the start of a drag of files onto the list.
    if (m_dragInside || (m_pointerButtonHeld && m_pointerButtonHeld())) {
        m_dragWatch->start();
        return;
    }
    m_dragWatch->stop();
    performClose();
}

bool Popover::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragLeave && type != QEvent::Drop)
        return false;
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || (widget != this && !isAncestorOf(widget)))
        return false;
    if (type == QEvent::DragEnter) {
        m_dragInside = true;
    } else {
        m_dragInside = false;
        // The drop is taken by then; the rule decides again once the event is done.
        QTimer::singleShot(0, this, &Popover::closeUnlessInUse);
    }
    return false;
}

void Popover::showEvent(QShowEvent *event)
{
    m_dragInside = false;
    qApp->installEventFilter(this);
    QWidget::showEvent(event);
}

void Popover::hideEvent(QHideEvent *event)
{
    qApp->removeEventFilter(this);
    m_dragWatch->stop();
    m_dragInside = false;
    QWidget::hideEvent(event);
}

void Popover::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    Q_EMIT didClose();
}

void Popover::onApplicationStateChanged(Qt::ApplicationState state)
{
    if (state != Qt::ApplicationActive && m_behavior == PNPopUpState::semiTransient)
        performClose();
}
