#include "Popover.h"

#include "desktop/ClickCatcher.h"
#include "desktop/DesktopSession.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

Popover::Popover(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFixedSize(contentWidth, contentHeight);
    setAutoFillBackground(true);
    setDarkAppearance(false);
    setWindowTitle(QStringLiteral("Papernest"));
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &Popover::onApplicationStateChanged);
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
    if (event->type() == QEvent::WindowDeactivate && m_behavior == PNPopUpState::transient) {
        // A window of ours taking the focus (a dialog opened from the popover) is not "elsewhere":
        // let it decide; anything else closes us.
        QTimer::singleShot(0, this, [this] {
            QWidget *active = QApplication::activeWindow();
            if (!active || (active != this && !active->isAncestorOf(this) && !(active->windowFlags() & Qt::Dialog)))
                performClose();
        });
    }
    return QWidget::event(event);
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
