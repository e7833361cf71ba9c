#include "PNAttachedWindow.h"

#include <QEvent>
#include <QFont>
#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>

#include <algorithm>
#include <cmath>

namespace {

constexpr int fadeDurationMs = 200;
constexpr int helpTextFlags = Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop;

QFont helpFont()
{
    QFont font(QStringLiteral("Helvetica"));
    font.setPixelSize(20);
    return font;
}

// Draws its text with the very rule helpTextRect measures with; a QLabel lays text out on its
// own and may break the lines elsewhere, losing the last one.
class HelpTextLabel final : public QLabel
{
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(QRectF(0, 0, 200, 99999), helpTextFlags, text());
    }
};

} // namespace

PNAttachedWindow::Layout PNAttachedWindow::layoutFor(const QPoint &anchor, const QSize &viewSize, const Style &style)
{
    // The stroke is centred on the outline: keep a border's width around it inside the window.
    const int pad = std::max(1, style.borderWidth);
    const int bodyWidth = viewSize.width() + 2 * style.viewMargin;
    const int bodyHeight =
        std::max(viewSize.height() + 2 * style.viewMargin, style.arrowBaseWidth + 2 * style.cornerRadius);

    Layout layout;
    layout.body = QRect(pad + style.arrowHeight, pad, bodyWidth, bodyHeight);
    layout.arrowTip = QPoint(pad, pad + bodyHeight / 2);
    layout.view = QRect(layout.body.x() + style.viewMargin, layout.body.y() + (bodyHeight - viewSize.height()) / 2,
                        viewSize.width(), viewSize.height());
    const QPoint tipAt(anchor.x() + style.distance, anchor.y());
    layout.frame = QRect(tipAt - layout.arrowTip, QSize(2 * pad + style.arrowHeight + bodyWidth, 2 * pad + bodyHeight));
    return layout;
}

QPainterPath PNAttachedWindow::outlineFor(const Layout &layout, const Style &style)
{
    // Half-pixel insets keep a one-pixel border crisp.
    const QRectF body = QRectF(layout.body).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath rounded;
    rounded.addRoundedRect(body, style.cornerRadius, style.cornerRadius);
    const qreal tipY = layout.arrowTip.y() + 0.5;
    const qreal halfBase = style.arrowBaseWidth / 2.0;
    QPainterPath arrow;
    arrow.moveTo(body.left() + 1, tipY - halfBase);
    arrow.lineTo(layout.arrowTip.x() + 0.5, tipY);
    arrow.lineTo(body.left() + 1, tipY + halfBase);
    arrow.closeSubpath();
    return rounded.united(arrow).simplified();
}

QRectF PNAttachedWindow::helpTextRect(const QString &text)
{
    const QFontMetricsF metrics(helpFont());
    return metrics.boundingRect(QRectF(0, 0, 200, 99999), helpTextFlags, text);
}

QWidget *PNAttachedWindow::helpTextView(const QString &text)
{
    auto *label = new HelpTextLabel;
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    label->setFont(helpFont());
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->setAutoFillBackground(false);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::Window, Qt::transparent);
    label->setPalette(palette);
    const QRectF measured = helpTextRect(text);
    label->setFixedSize(int(std::ceil(measured.width())), int(std::ceil(measured.height())));
    return label;
}

PNAttachedWindow::PNAttachedWindow(QWidget *view, const QPoint &anchor, QWidget *window)
    : PNAttachedWindow(view, anchor, window, Style())
{
}

PNAttachedWindow::PNAttachedWindow(QWidget *view, const QPoint &anchor, QWidget *window, const Style &style)
    : QWidget(window, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus)
    , m_view(view)
    , m_window(window)
    , m_anchor(anchor)
    , m_style(style)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    setWindowOpacity(0.0);
    if (m_view)
        m_view->setParent(this);
    if (m_window)
        m_window->installEventFilter(this);
    place();
}

void PNAttachedWindow::place()
{
    const QSize viewSize = m_view ? m_view->size() : QSize();
    const QPoint globalAnchor = m_window ? m_window->mapToGlobal(m_anchor) : m_anchor;
    m_layout = layoutFor(globalAnchor, viewSize, m_style);
    setFixedSize(m_layout.frame.size());
    move(m_layout.frame.topLeft());
    if (m_view)
        m_view->setGeometry(m_layout.view);
    update();
}

void PNAttachedWindow::fadeIn()
{
    if (m_closing)
        return;
    place();
    show();
    raise();
    delete m_fade;
    m_fade = new QPropertyAnimation(this, "windowOpacity", this);
    m_fade->setDuration(fadeDurationMs);
    m_fade->setStartValue(0.0);
    m_fade->setEndValue(1.0);
    m_fade->start();
}

void PNAttachedWindow::fadeOut()
{
    if (m_closing)
        return;
    m_closing = true;
    if (m_window)
        m_window->removeEventFilter(this);
    Q_EMIT closing();
    delete m_fade;
    setWindowOpacity(1.0);
    m_fade = new QPropertyAnimation(this, "windowOpacity", this);
    m_fade->setDuration(fadeDurationMs);
    m_fade->setStartValue(1.0);
    m_fade->setEndValue(0.0);
    connect(m_fade, &QPropertyAnimation::finished, this, [this] {
        hide();
        deleteLater();
    });
    m_fade->start();
}

void PNAttachedWindow::closeNow()
{
    if (m_closing)
        return;
    m_closing = true;
    if (m_window)
        m_window->removeEventFilter(this);
    Q_EMIT closing();
    delete m_fade;
    m_fade = nullptr;
    hide();
    deleteLater();
}

bool PNAttachedWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
            place();
            break;
        case QEvent::Hide:
        case QEvent::WindowDeactivate:
            closeNow();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PNAttachedWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    QPen pen(m_style.borderColor);
    pen.setWidth(m_style.borderWidth);
    painter.setPen(m_style.borderWidth > 0 ? pen : QPen(Qt::NoPen));
    painter.setBrush(m_style.backgroundColor);
    painter.drawPath(outlineFor(m_layout, m_style));
}
