#include "PreferencesWindowController.h"

#include "PNLog.h"

#include "Platform.h"
#include "defaults/Defaults.h"

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <QStackedWidget>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <optional>

namespace {

constexpr int toolbarIconSize = 32;
constexpr int frameSaveDelayMs = 400;

// A stack as large as the page on display, not as the largest page: the window fits each pane.
class FittingStack final : public QStackedWidget
{
public:
    using QStackedWidget::QStackedWidget;

    QSize sizeHint() const override
    {
        const QWidget *page = currentWidget();
        return page ? page->sizeHint().expandedTo(page->minimumSizeHint()).expandedTo(page->minimumSize())
                    : QSize(0, 0);
    }
    QSize minimumSizeHint() const override { return sizeHint(); }
    // QStackedLayout answers the tallest page's height for a width; the page on display decides.
    bool hasHeightForWidth() const override { return false; }
};

QString frameText(const QRect &frame)
{
    return QStringLiteral("%1 %2 %3 %4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height());
}

std::optional<QRect> frameFromText(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() != 4)
        return std::nullopt;
    int values[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = parts.at(i).toInt(&ok);
        if (!ok)
            return std::nullopt;
    }
    if (values[2] <= 0 || values[3] <= 0)
        return std::nullopt;
    return QRect(values[0], values[1], values[2], values[3]);
}

bool isOnSomeScreen(const QRect &frame)
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (const QScreen *screen : screens) {
        if (screen->availableGeometry().intersects(frame))
            return true;
    }
    return false;
}

} // namespace

const QString PreferencesWindowController::selectedPaneKey = QStringLiteral("preferencesSelectedPane");
const QString PreferencesWindowController::windowFrameKey = QStringLiteral("preferencesWindowFrame");

PreferencesWindowController::PreferencesWindowController(const QList<PreferencePane *> &panes, const QString &title,
                                                         QObject *parent)
    : QObject(parent)
{
    m_window = new QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                                        | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    m_window->setObjectName(QStringLiteral("preferencesWindow"));
    m_window->setWindowTitle(title);
    // The application lives in the tray: this window closing is never a reason to quit.
    m_window->setAttribute(Qt::WA_QuitOnClose, false);
    m_window->setAttribute(Qt::WA_DeleteOnClose, false);

    m_toolbar = new QToolBar(m_window);
    m_toolbar->setObjectName(QStringLiteral("preferencesToolbar"));
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_toolbar->setIconSize(QSize(toolbarIconSize, toolbarIconSize));
    m_toolbar->setContextMenuPolicy(Qt::PreventContextMenu);

    m_stack = new FittingStack(m_window);
    m_stack->setObjectName(QStringLiteral("preferencesPanes"));

    auto *layout = new QVBoxLayout(m_window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_toolbar);
    layout->addWidget(m_stack);
    // The window is exactly as large as the toolbar and the selected pane need: no resizing,
    // and so no maximise button either.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    m_items = new QActionGroup(this);
    m_items->setExclusive(true);
    for (PreferencePane *pane : panes) {
        if (!pane)
            continue;
        const int index = int(m_panes.size());
        m_panes.append(pane);
        m_stack->addWidget(pane);
        QAction *item = m_toolbar->addAction(pane->toolbarItemImage(), pane->toolbarItemLabel());
        item->setCheckable(true);
        item->setData(pane->identifier());
        item->setObjectName(pane->identifier());
        m_items->addAction(item);
        connect(item, &QAction::triggered, this, [this, index] { selectPane(index); });
    }

    m_saveFrameTimer = new QTimer(this);
    m_saveFrameTimer->setSingleShot(true);
    m_saveFrameTimer->setInterval(frameSaveDelayMs);
    connect(m_saveFrameTimer, &QTimer::timeout, this, &PreferencesWindowController::saveFrame);
    connect(qApp, &QCoreApplication::aboutToQuit, this, &PreferencesWindowController::saveFrame);

    int initial = 0;
    const QString remembered = Platform::standardDefaults().stringForKey(selectedPaneKey);
    for (int i = 0; i < m_panes.size(); ++i) {
        if (m_panes.at(i)->identifier() == remembered) {
            initial = i;
            break;
        }
    }
    if (!m_panes.isEmpty()) {
        m_stack->setCurrentIndex(initial);
        m_items->actions().at(initial)->setChecked(true);
    }
    fitToSelectedPane();
    restoreFrame();
    m_window->installEventFilter(this);
}

PreferencesWindowController::~PreferencesWindowController()
{
    saveFrame();
    delete m_window;
}

QWidget *PreferencesWindowController::window() const
{
    return m_window;
}

QList<PreferencePane *> PreferencesWindowController::panes() const
{
    QList<PreferencePane *> list;
    for (const QPointer<PreferencePane> &pane : m_panes) {
        if (pane)
            list.append(pane);
    }
    return list;
}

bool PreferencesWindowController::selectPaneWithIdentifier(const QString &identifier)
{
    for (int i = 0; i < m_panes.size(); ++i) {
        if (m_panes.at(i) && m_panes.at(i)->identifier() == identifier) {
            selectPane(i);
            return true;
        }
    }
    PNLog("no preferences pane", identifier);
    return false;
}

QString PreferencesWindowController::selectedIdentifier() const
{
    const PreferencePane *pane = selectedPane();
    return pane ? pane->identifier() : QString();
}

PreferencePane *PreferencesWindowController::selectedPane() const
{
    return m_stack ? qobject_cast<PreferencePane *>(m_stack->currentWidget()) : nullptr;
}

QAction *PreferencesWindowController::toolbarItem(const QString &identifier) const
{
    const QList<QAction *> actions = m_items->actions();
    for (QAction *item : actions) {
        if (item->data().toString() == identifier)
            return item;
    }
    return nullptr;
}

void PreferencesWindowController::showWindow()
{
    if (!m_window)
        return;
    const bool appearing = !m_window->isVisible();
    if (appearing) {
        if (PreferencePane *pane = selectedPane())
            pane->viewWillAppear();
        fitToSelectedPane();
    }
    if (!m_placed) {
        if (const QScreen *screen = QGuiApplication::primaryScreen()) {
            QRect frame(QPoint(0, 0), m_window->size());
            frame.moveCenter(screen->availableGeometry().center());
            m_window->move(frame.topLeft());
        }
        m_placed = true;
    }
    if (appearing)
        keepOnScreen();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void PreferencesWindowController::selectPane(int index)
{
    if (index < 0 || index >= m_panes.size() || !m_panes.at(index))
        return;
    QAction *item = m_items->actions().value(index);
    if (item && !item->isChecked())
        item->setChecked(true);
    PreferencePane *pane = m_panes.at(index);
    if (m_stack->currentWidget() == pane)
        return;
    pane->viewWillAppear();
    m_stack->setCurrentWidget(pane);
    fitToSelectedPane();

    Defaults &defaults = Platform::standardDefaults();
    defaults.setObject(pane->identifier(), selectedPaneKey);
    defaults.synchronize();
    Q_EMIT paneSelected(pane->identifier());
}

void PreferencesWindowController::fitToSelectedPane()
{
    m_stack->updateGeometry();
    if (QLayout *layout = m_window->layout()) {
        layout->invalidate();
        layout->activate();
    }
}

QPoint PreferencesWindowController::clampedPosition(const QRect &frame, const QRect &available)
{
    // Slid back just far enough; a window larger than the area keeps its top-left corner inside.
    const int x = std::max(available.left(), std::min(frame.left(), available.right() + 1 - frame.width()));
    const int y = std::max(available.top(), std::min(frame.top(), available.bottom() + 1 - frame.height()));
    return {x, y};
}

void PreferencesWindowController::keepOnScreen()
{
    // A frame remembered on another screen layout or at another scale may hang off the screen:
    // the screen it mostly lies on takes it back.
    const QRect frame(m_window->pos(), m_window->size());
    const QScreen *best = nullptr;
    qint64 bestArea = -1;
    for (const QScreen *screen : QGuiApplication::screens()) {
        const QRect overlap = screen->availableGeometry().intersected(frame);
        const qint64 area = overlap.isEmpty() ? 0 : qint64(overlap.width()) * overlap.height();
        if (area > bestArea) {
            bestArea = area;
            best = screen;
        }
    }
    if (!best)
        return;
    // The decorations the window manager adds, as far as they are known by now.
    const QMargins decorations(m_window->geometry().left() - m_window->frameGeometry().left(),
                               m_window->geometry().top() - m_window->frameGeometry().top(),
                               m_window->frameGeometry().right() - m_window->geometry().right(),
                               m_window->frameGeometry().bottom() - m_window->geometry().bottom());
    const QRect available = best->availableGeometry().marginsRemoved(decorations);
    const QPoint position = clampedPosition(frame, available);
    if (position != frame.topLeft())
        m_window->move(position);
}

void PreferencesWindowController::restoreFrame()
{
    const std::optional<QRect> frame = frameFromText(Platform::standardDefaults().stringForKey(windowFrameKey));
    if (!frame || !isOnSomeScreen(*frame))
        return;
    m_window->move(frame->topLeft());
    m_placed = true;
}

void PreferencesWindowController::saveFrame()
{
    m_saveFrameTimer->stop();
    if (!m_window || !m_placed)
        return;
    Defaults &defaults = Platform::standardDefaults();
    const QString text = frameText(QRect(m_window->pos(), m_window->size()));
    if (defaults.stringForKey(windowFrameKey) == text)
        return;
    defaults.setObject(text, windowFrameKey);
    defaults.synchronize();
}

bool PreferencesWindowController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
            if (m_window->isVisible())
                m_saveFrameTimer->start();
            break;
        case QEvent::Hide:
            saveFrame();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

QList<PreferencePane *> standardPaneOrder(PreferencePane *general, PreferencePane *templates, PreferencePane *cloud,
                                          PreferencePane *strip, PreferencePane *help)
{
    QList<PreferencePane *> panes{general, templates, cloud};
    if (strip)
        panes.append(strip);
    panes.append(help);
    return panes;
}
