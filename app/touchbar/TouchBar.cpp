#include "TouchBar.h"

#include "Geometry.h"
#include "StripDock.h"

#include "PNLog.h"
#include "Preferences.h"
#include "defaults/Defaults.h"
#include "TemplateNaming.h"

#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QMimeDatabase>
#include <QPropertyAnimation>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <QHash>

#include <algorithm>

namespace {

const char *const tagProperty = "touchBarTag";

QString typeWordForName(const QString &name)
{
    return TemplateNaming::hasExtension(name) ? TemplateNaming::extension(name) : QStringLiteral("sh");
}

QIcon iconForType(const QString &type)
{
    static QMimeDatabase database;
    const QMimeType mime = database.mimeTypeForFile(QStringLiteral("x.") + type.toLower(), QMimeDatabase::MatchExtension);
    QIcon icon = QIcon::fromTheme(mime.iconName(), QIcon::fromTheme(mime.genericIconName()));
    if (icon.isNull())
        icon = QIcon::fromTheme(QStringLiteral("text-x-generic"));
    if (icon.isNull())
        icon = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    return icon;
}

// The theme icon at its best size, redrawn at the strip's icon size for this display; once per
// type word and display density, however many buttons show it.
QIcon stripIconForType(const QString &type)
{
    static QHash<QString, QIcon> cache;
    const qreal ratio = qGuiApp->devicePixelRatio();
    const QString key = type.toLower() + QLatin1Char('@') + QString::number(ratio);
    if (const auto it = cache.constFind(key); it != cache.constEnd())
        return *it;
    const int pixels = qRound(TouchBar::iconSize * ratio);
    const QImage source = iconForType(type).pixmap(QSize(128, 128)).toImage();
    QImage image = resizeImage(source, pixels, pixels);
    image.setDevicePixelRatio(ratio);
    return *cache.insert(key, QIcon(QPixmap::fromImage(image)));
}

void makeTransparent(QWidget *widget)
{
    widget->setAutoFillBackground(false);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, Qt::transparent);
    palette.setColor(QPalette::Base, Qt::transparent);
    widget->setPalette(palette);
}

// The strip scrolls sideways only, so a plain mouse wheel scrolls it sideways too.
class StripScrollArea final : public QScrollArea
{
public:
    using QScrollArea::QScrollArea;

protected:
    void wheelEvent(QWheelEvent *event) override
    {
        const QPoint delta = event->angleDelta();
        if (delta.y() == 0 || qAbs(delta.x()) >= qAbs(delta.y())) {
            QScrollArea::wheelEvent(event);
            return;
        }
        QScrollBar *bar = horizontalScrollBar();
        const int lines = QApplication::wheelScrollLines();
        bar->setValue(bar->value() - delta.y() * lines * bar->singleStep() / QWheelEvent::DefaultDeltasPerStep);
        event->accept();
    }
};

// Starts the strip's fade the first time its window is shown, then gets out of the way.
class FadeOnFirstShow final : public QObject
{
public:
    FadeOnFirstShow(QWidget *window, QPropertyAnimation *animation)
        : QObject(window)
        , m_animation(animation)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            watched->removeEventFilter(this);
            m_animation->start();
        }
        return false;
    }

private:
    QPropertyAnimation *m_animation;
};

// The strip's buttons, made when they come into sight.
class StripButtons final : public QObject
{
public:
    StripButtons(QWidget *strip, QStringList names, bool titled, QObject *context,
                 std::function<void(QToolButton *)> clicked)
        : QObject(strip)
        , m_strip(strip)
        , m_names(std::move(names))
        , m_titled(titled)
        , m_context(context)
        , m_clicked(std::move(clicked))
        , m_made(size_t(m_names.size()), false)
    {
    }

    // Makes the buttons that lie (partly) between fromX and toX of the strip.
    void makeFor(int fromX, int toX)
    {
        constexpr int pitch = TouchBar::buttonWidth + TouchBar::buttonSpacing;
        const int first = std::max(0, fromX / pitch);
        const int last = std::min(int(m_names.size()) - 1, toX / pitch);
        for (int position = first; position <= last; ++position) {
            if (m_made[size_t(position)])
                continue;
            m_made[size_t(position)] = true;
            const QString &name = m_names.at(position);
            const QString type = typeWordForName(name);
            auto *button = new QToolButton(m_strip);
            button->setToolButtonStyle(m_titled ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
            button->setIcon(stripIconForType(type));
            button->setIconSize(QSize(TouchBar::iconSize, TouchBar::iconSize));
            button->setText(m_titled ? type.toUpper() : QString());
            button->setToolTip(name);
            button->setAccessibleName(name);
            button->setFocusPolicy(Qt::NoFocus);
            button->setProperty(tagProperty, position);
            button->setGeometry(Geometry::fromBottomLeft(position * pitch, 0, TouchBar::buttonWidth,
                                                         TouchBar::buttonHeight, TouchBar::buttonHeight));
            QObject::connect(button, &QToolButton::clicked, m_context, [this, button] { m_clicked(button); });
            if (m_strip->isVisible())
                button->show();
        }
    }

private:
    QWidget *m_strip;
    QStringList m_names;
    bool m_titled;
    QObject *m_context;
    std::function<void(QToolButton *)> m_clicked;
    std::vector<bool> m_made;
};

} // namespace

QString TouchBar::customizationIdentifier()
{
    return QStringLiteral("com.tamberlin.papernest.touchbar.main.touchbar");
}

QString TouchBar::itemIdentifier()
{
    return QStringLiteral("com.tamberlin.papernest.touchbar.items.customView");
}

TouchBar::TouchBar(std::function<void(int tag)> createNewFileWithSender, QObject *parent)
    : QObject(parent)
    , m_createNewFileWithSender(std::move(createNewFileWithSender))
    , m_active(QGuiApplication::applicationState() == Qt::ApplicationActive)
{
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &TouchBar::applicationStateChanged);
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, &TouchBar::followPrimaryScreen);
    followPrimaryScreen(QGuiApplication::primaryScreen());
}

TouchBar::~TouchBar() = default;

QString TouchBar::enabledKey()
{
    return QStringLiteral("enableTouchBar");
}

bool TouchBar::isEnabled()
{
    return Preferences::enableTouchBar();
}

bool TouchBar::setEnabled(bool on)
{
    return Preferences::setEnableTouchBar(on);
}

bool TouchBar::isHostAvailable()
{
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("xcb") || platform == QLatin1String("offscreen");
}

void TouchBar::setupTouchBar(const QStringList &names)
{
    m_window.reset();
    m_names = names;
    m_window = makeTouchBar();
    m_item = m_window->findChild<QScrollArea *>(itemIdentifier());
    updateVisibility();
}

std::unique_ptr<QWidget> TouchBar::makeTouchBar()
{
    auto window = std::make_unique<QWidget>(
        nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    window->setObjectName(customizationIdentifier());
    window->setWindowTitle(QGuiApplication::applicationDisplayName());
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->setAttribute(Qt::WA_AlwaysShowToolTips);
    window->setFocusPolicy(Qt::NoFocus);
    auto *layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const QStringList defaultItemIdentifiers{itemIdentifier()};
    for (const QString &identifier : defaultItemIdentifiers) {
        QWidget *item = makeItemForIdentifier(identifier);
        if (!item)
            continue;
        layout->addWidget(item);
    }
    // The fade works on the window as the compositor draws it: nothing is rendered offscreen.
    if (Preferences::fadeTouchBar()) {
        window->setWindowOpacity(0.0);
        auto *animation = new QPropertyAnimation(window.get(), "windowOpacity", window.get());
        animation->setStartValue(0.0);
        animation->setEndValue(1.0);
        animation->setDuration(fadeDurationMs);
        new FadeOnFirstShow(window.get(), animation);
    }
    return window;
}

QWidget *TouchBar::makeItemForIdentifier(const QString &identifier)
{
    PNLog("touch bar identifier: ", identifier);
    if (identifier == itemIdentifier())
        return makeTouchBarItem();
    return nullptr;
}

QScrollArea *TouchBar::makeTouchBarItem()
{
    auto *strip = new QWidget;

    auto *scrollView = new StripScrollArea;
    scrollView->setObjectName(itemIdentifier());
    scrollView->setFrameShape(QFrame::NoFrame);
    scrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scrollView->setWidgetResizable(false);
    scrollView->setFocusPolicy(Qt::NoFocus);
    makeTransparent(scrollView);
    makeTransparent(scrollView->viewport());

    // Buttons are made for what can be seen: the first screenful now, the rest as the strip
    // scrolls (a long list costs what it shows, not what it holds).
    auto *buttons = new StripButtons(strip, m_names, Preferences::showTitleButtonsTouchBar(), this,
                                     [this](QToolButton *button) { buttonClicked(button); });
    connect(scrollView->horizontalScrollBar(), &QScrollBar::valueChanged, buttons, [buttons, scrollView](int value) {
        buttons->makeFor(value, value + scrollView->viewport()->width());
    });
    const QScreen *screen = m_screen ? m_screen.data() : QGuiApplication::primaryScreen();
    buttons->makeFor(0, screen ? screen->availableGeometry().width() : 1920);

    const int count = int(m_names.size());
    const int width = count == 0 ? 0 : count * buttonWidth + (count - 1) * buttonSpacing;
    strip->resize(width, buttonHeight);
    scrollView->setWidget(strip);
    // setWidget turns the widget's background filling on.
    makeTransparent(strip);
    scrollView->resize(width, buttonHeight);
    return scrollView;
}

int TouchBar::buttonTag(const QAbstractButton *button)
{
    if (!button)
        return -1;
    const QVariant tag = button->property(tagProperty);
    return tag.isValid() ? tag.toInt() : -1;
}

QWidget *TouchBar::strip() const
{
    return m_item ? m_item->widget() : nullptr;
}

QList<QToolButton *> TouchBar::buttons() const
{
    QList<QToolButton *> result;
    if (QWidget *container = strip()) {
        result = container->findChildren<QToolButton *>(Qt::FindDirectChildrenOnly);
        std::sort(result.begin(), result.end(),
                  [](const QToolButton *a, const QToolButton *b) { return buttonTag(a) < buttonTag(b); });
    }
    return result;
}

bool TouchBar::isStripVisible() const
{
    return m_window && m_window->isVisible();
}

qreal TouchBar::currentOpacity() const
{
    return m_window ? m_window->windowOpacity() : 1.0;
}

QPropertyAnimation *TouchBar::fadeAnimation() const
{
    return m_window ? m_window->findChild<QPropertyAnimation *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

int TouchBar::fadeDuration() const
{
    QPropertyAnimation *animation = fadeAnimation();
    return animation ? animation->duration() : 0;
}

void TouchBar::applicationStateChanged(Qt::ApplicationState state)
{
    m_active = state == Qt::ApplicationActive;
    updateVisibility();
}

void TouchBar::buttonClicked(QToolButton *button)
{
    const int tag = buttonTag(button);
    PNLog(button->text(), tag);
    QTimer::singleShot(0, this, [this, tag] {
        if (m_createNewFileWithSender)
            m_createNewFileWithSender(tag);
    });
}

void TouchBar::updateVisibility()
{
    if (!m_window)
        return;
    const bool wanted = m_active && isEnabled() && isHostAvailable() && !m_names.isEmpty() && m_item && m_screen;
    if (!wanted) {
        m_window->hide();
        return;
    }
    placeWindow();
    if (!m_window->isVisible())
        m_window->show();
}

void TouchBar::placeWindow()
{
    if (!m_window || !m_item || !m_screen)
        return;
    QRect available = m_screen->availableGeometry();
    // The area the desktop leaves ends above our own reserved place while we hold it (or have
    // just let it go): the strip stays where it was, not one strip higher.
    if (m_reserved.isValid() && available.bottom() + 1 == m_reserved.top())
        available.setBottom(m_reserved.bottom());
    const int stripWidth = m_item->widget()->width();
    const int width = qMin(stripWidth, available.width());
    const int height =
        buttonHeight + (stripWidth > available.width() ? m_item->horizontalScrollBar()->sizeHint().height() : 0);
    m_window->setFixedSize(width, height);
    m_window->move(available.x() + (available.width() - width) / 2, available.y() + available.height() - height);
    m_reserved = QRect(m_window->pos(), m_window->size());
    StripDock::reserve(m_window.get());
}

void TouchBar::followPrimaryScreen(QScreen *screen)
{
    if (m_screen)
        disconnect(m_screen, nullptr, this, nullptr);
    m_screen = screen;
    if (m_screen) {
        connect(m_screen, &QScreen::availableGeometryChanged, this, [this] {
            if (isStripVisible())
                placeWindow();
        });
    }
    if (isStripVisible())
        placeWindow();
}
