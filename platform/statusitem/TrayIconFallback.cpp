#include "TrayIconFallback.h"

#include "StatusItemPrivate.h"

#include <QCursor>
#include <QGuiApplication>

namespace {

constexpr int pollIntervalMs = 3000;

bool onX11()
{
    return QGuiApplication::platformName().compare(QLatin1String("xcb"), Qt::CaseInsensitive) == 0;
}

} // namespace

TrayIconFallback::TrayIconFallback(QObject *parent)
    : StatusItem(parent)
{
    connect(&m_tray, &QSystemTrayIcon::activated, this, &TrayIconFallback::onActivated);
    m_available = QSystemTrayIcon::isSystemTrayAvailable();
    // Only the X11 tray can appear later: elsewhere Qt's answer is fixed for the process.
    if (onX11()) {
        connect(&m_poll, &QTimer::timeout, this, &TrayIconFallback::poll);
        m_poll.start(pollIntervalMs);
    }
}

void TrayIconFallback::setIcon(const QString &themeName, const QString &svgPath)
{
    m_themeName = themeName;
    m_svgPath = svgPath;
    m_iconSet = false;
    refresh();
}

void TrayIconFallback::setMenu(QMenu *menu)
{
    m_hasMenu = menu != nullptr;
    m_tray.setContextMenu(menu);
}

void TrayIconFallback::setToolTip(const QString &title, const QString &text)
{
    m_tray.setToolTip(text.isEmpty() ? title : title + QLatin1Char('\n') + text);
}

void TrayIconFallback::poll()
{
    const bool available = QSystemTrayIcon::isSystemTrayAvailable();
    if (available == m_available)
        return;
    m_available = available;
    // Qt docks the icon only when it is shown while a tray is there: show it afresh.
    m_tray.hide();
    refresh();
    Q_EMIT availabilityChanged(available);
}

void TrayIconFallback::refresh()
{
    // The icon is drawn only once there is a tray to show it in.
    if (m_available && !m_iconSet) {
        m_iconSet = true;
        QIcon icon = TemplateIcon::icon(m_svgPath);
        if (icon.isNull() && !m_themeName.isEmpty())
            icon = QIcon::fromTheme(m_themeName);
        m_tray.setIcon(icon);
    }
    m_tray.setVisible(m_available && !m_tray.icon().isNull());
}

void TrayIconFallback::onActivated(QSystemTrayIcon::ActivationReason reason)
{
    // A double click arrives after the Trigger of its first press.
    if (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::MiddleClick
        && (reason != QSystemTrayIcon::Context || m_hasMenu))
        return;
    const QRect geometry = m_tray.geometry();
    Q_EMIT activated(geometry.isValid() ? QPoint(geometry.left(), geometry.bottom() + 1) : QCursor::pos());
}
