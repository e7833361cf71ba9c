#include "ClickCatcher.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>

ClickCatcher::ClickCatcher(QWidget *parent)
    : QWidget(
        parent, Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint | Qt::WindowDoesNotAcceptFocus)
{
    setObjectName(QStringLiteral("clickCatcher"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_NoSystemBackground);
}

void ClickCatcher::cover(const QPoint &point)
{
    QScreen *screen = point.isNull() ? nullptr : QGuiApplication::screenAt(point);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen)
        setGeometry(screen->geometry());
    show();
}

void ClickCatcher::mousePressEvent(QMouseEvent *event)
{
    // The popup grabs the pointer, so this only happens once it has gone.
    event->accept();
    hide();
}
