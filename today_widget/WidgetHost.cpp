#include "WidgetHost.h"

#include "Constants.h"
#include "Environment.h"
#include "PNLog.h"

#include <QCloseEvent>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

namespace {
const QString objectPath = QStringLiteral("/com/tamberlin/papernest/todayextension");
const QString interfaceName = QStringLiteral("com.tamberlin.papernest.TodayExtension");
// What the host would give a widget that did not answer for its margins.
constexpr QMargins proposedMargins(8, 8, 8, 8);
constexpr int screenMargin = 16;
} // namespace

WidgetHost::WidgetHost(TodayViewController *controller, QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint)
    , m_controller(controller)
{
    setObjectName(QStringLiteral("WidgetHost"));
    setWindowTitle(localizedString(QStringLiteral("todayWidgetTitle")));

    auto *outer = new QVBoxLayout(this);
    // One pixel for the window's own border line (paintEvent).
    outer->setContentsMargins(1, 1, 1, 1);
    outer->setSpacing(0);
    outer->setSizeConstraint(QLayout::SetFixedSize);

    m_strip = new QWidget(this);
    m_strip->setObjectName(QStringLiteral("titleStrip"));
    m_strip->setFixedHeight(titleStripHeight);
    m_strip->setCursor(Qt::SizeAllCursor);
    m_strip->installEventFilter(this);
    auto *stripLayout = new QHBoxLayout(m_strip);
    stripLayout->setContentsMargins(8, 0, 2, 0);
    stripLayout->setSpacing(4);
    auto *title = new QLabel(windowTitle(), m_strip);
    title->setObjectName(QStringLiteral("title"));
    QFont titleFont = title->font();
    titleFont.setPixelSize(12);
    titleFont.setBold(true);
    title->setFont(titleFont);
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    stripLayout->addWidget(title, 1);
    m_close = new QToolButton(m_strip);
    m_close->setObjectName(QStringLiteral("closeButton"));
    m_close->setText(QStringLiteral("\u2715"));
    m_close->setToolTip(localizedString(QStringLiteral("todayWidgetClose")));
    m_close->setAutoRaise(true);
    m_close->setCursor(Qt::ArrowCursor);
    m_close->setFixedSize(titleStripHeight - 2, titleStripHeight - 2);
    connect(m_close, &QToolButton::clicked, this, &QWidget::close);
    stripLayout->addWidget(m_close);
    outer->addWidget(m_strip);

    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("contentArea"));
    auto *contentLayout = new QVBoxLayout(m_content);
    contentLayout->setSpacing(0);
    contentLayout->setContentsMargins(m_controller ? m_controller->widgetMarginInsets(proposedMargins)
                                                   : proposedMargins);
    outer->addWidget(m_content);

    if (m_controller && m_controller->view()) {
        QWidget *view = m_controller->view();
        view->setParent(m_content);
        contentLayout->addWidget(view);
        const QSize asked = m_controller->preferredContentSize();
        applyContentSize(asked.isValid() ? asked : QSize(viewWidth, TodayViewController::contentHeight));
        connect(m_controller, &TodayViewController::preferredContentSizeChanged, this, &WidgetHost::applyContentSize);
    }
}

void WidgetHost::applyContentSize(const QSize &size)
{
    if (!m_controller || !m_controller->view() || !size.isValid())
        return;
    m_controller->view()->setFixedSize(size);
}

void WidgetHost::present()
{
    if (!m_placed) {
        m_placed = true;
        if (QScreen *screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            const QSize size = sizeHint();
            move(area.right() - size.width() - screenMargin, area.top() + screenMargin);
        }
    }
    show();
    raise();
    activateWindow();
}

void WidgetHost::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (event->spontaneous() || !m_controller)
        return;
    m_controller->viewWillAppear();
    m_controller->widgetPerformUpdate([this](TodayViewController::UpdateResult result) {
        m_lastUpdate = result;
        if (result == TodayViewController::UpdateResult::NewData)
            m_content->update();
    });
}

void WidgetHost::closeEvent(QCloseEvent *event)
{
    event->accept();
    Q_EMIT closed();
}

void WidgetHost::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

bool WidgetHost::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_strip)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            break;
        // The window manager moves the window where it can (X11, Wayland); otherwise we do.
        if (windowHandle() && windowHandle()->startSystemMove())
            return true;
        m_moving = true;
        m_pressOffset = mouse->globalPosition().toPoint() - frameGeometry().topLeft();
        return true;
    }
    case QEvent::MouseMove:
        if (m_moving) {
            move(static_cast<QMouseEvent *>(event)->globalPosition().toPoint() - m_pressOffset);
            return true;
        }
        break;
    case QEvent::MouseButtonRelease:
        if (m_moving) {
            m_moving = false;
            return true;
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

WidgetHostService::~WidgetHostService()
{
    if (m_registered)
        QDBusConnection::sessionBus().unregisterObject(objectPath);
}

WidgetHostService::Claim WidgetHostService::claim()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        PNLog("no session bus: the widget runs without single-instance check");
        return Claim::NoBus;
    }
    if (!m_registered) {
        if (!bus.registerObject(objectPath, this, QDBusConnection::ExportScriptableSlots)) {
            PNLog("cannot export", objectPath, bus.lastError().message());
            return Claim::Failed;
        }
        m_registered = true;
    }
    const auto reply = bus.interface()->registerService(Papernest::todayBundleIdentifier,
                                                        QDBusConnectionInterface::DontQueueService,
                                                        QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered)
        return Claim::Owned;
    bus.unregisterObject(objectPath);
    m_registered = false;
    if (!reply.isValid()) {
        PNLog("cannot take the bus name", Papernest::todayBundleIdentifier, reply.error().message());
        return Claim::Failed;
    }
    return Claim::Taken;
}

bool WidgetHostService::raiseRunningInstance()
{
    QDBusMessage call = QDBusMessage::createMethodCall(Papernest::todayBundleIdentifier, objectPath, interfaceName,
                                                       QStringLiteral("Raise"));
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage)
        PNLog("the running widget did not answer:", reply.errorMessage());
    return reply.type() == QDBusMessage::ReplyMessage;
}

void WidgetHostService::Raise()
{
    Q_EMIT raiseRequested();
}
