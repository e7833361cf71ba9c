#include "TouchBar.h"

#include "../Geometry.h"

#include "PNLog.h"
#include "Preferences.h"
#include "TemplateNaming.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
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

// The theme icon at its best size, redrawn at the strip's icon size for this display.
QIcon stripIconForType(const QString &type)
{
    const qreal ratio = qGuiApp->devicePixelRatio();
    const int pixels = qRound(TouchBar::iconSize * ratio);
    const QImage source = iconForType(type).pixmap(QSize(128, 128)).toImage();
    QImage image = resizeImage(source, pixels, pixels);
    image.setDevicePixelRatio(ratio);
    return QIcon(QPixmap::fromImage(image));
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

// Starts the strip's fade the first time the strip is shown, then gets out of the way.
class FadeOnFirstShow final : public QObject
{
public:
    FadeOnFirstShow(QWidget *strip, QPropertyAnimation *animation)
        : QObject(strip)
        , m_animation(animation)
    {
        strip->installEventFilter(this);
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

    const bool titled = Preferences::showTitleButtonsTouchBar();
    for (int position = 0; position < m_names.size(); ++position) {
        const QString &name = m_names.at(position);
        const QString type = typeWordForName(name);
        auto *button = new QToolButton(strip);
        button->setToolButtonStyle(titled ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
        button->setIcon(stripIconForType(type));
        button->setIconSize(QSize(iconSize, iconSize));
        button->setText(titled ? type.toUpper() : QString());
        button->setToolTip(name);
        button->setAccessibleName(name);
        button->setFocusPolicy(Qt::NoFocus);
        button->setProperty(tagProperty, position);
        button->setGeometry(Geometry::fromBottomLeft(position * (buttonWidth + buttonSpacing), 0, buttonWidth,
                                                     buttonHeight, buttonHeight));
        connect(button, &QToolButton::clicked, this, [this, button] { buttonClicked(button); });
    }

    if (Preferences::fadeTouchBar()) {
        auto *effect = new QGraphicsOpacityEffect(strip);
        effect->setOpacity(0.0);
        strip->setGraphicsEffect(effect);
        auto *animation = new QPropertyAnimation(effect, "opacity", effect);
        animation->setStartValue(0.0);
        animation->setEndValue(1.0);
        animation->setDuration(fadeDurationMs);
        new FadeOnFirstShow(strip, animation);
    }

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
    QWidget *container = strip();
    auto *effect = container ? qobject_cast<QGraphicsOpacityEffect *>(container->graphicsEffect()) : nullptr;
    return effect ? effect->opacity() : 1.0;
}

QPropertyAnimation *TouchBar::fadeAnimation() const
{
    QWidget *container = strip();
    QGraphicsEffect *effect = container ? container->graphicsEffect() : nullptr;
    return effect ? effect->findChild<QPropertyAnimation *>() : nullptr;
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
    const bool wanted = m_active && isHostAvailable() && !m_names.isEmpty() && m_item && m_screen;
    if (!wanted) {
        m_window->hide();
        return;
    }
    placeWindow();
    m_window->show();
}

void TouchBar::placeWindow()
{
    if (!m_window || !m_item || !m_screen)
        return;
    const QRect available = m_screen->availableGeometry();
    const int stripWidth = m_item->widget()->width();
    const int width = qMin(stripWidth, available.width());
    const int height =
        buttonHeight + (stripWidth > available.width() ? m_item->horizontalScrollBar()->sizeHint().height() : 0);
    m_window->setFixedSize(width, height);
    m_window->move(available.x() + (available.width() - width) / 2, available.y() + available.height() - height);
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
