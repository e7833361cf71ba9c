#pragma once

#include <QColor>
#include <QPainterPath>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QWidget>

class QPropertyAnimation;

// A help bubble attached to a point of a window: a borderless, translucent top-level window on
// the right of the point, whose rounded body carries an arrow pointing back at the point, and
// which holds one view (usually a short text, see helpTextView).
//
// It stays attached: it follows its window when that window moves or resizes, and closes at
// once when the window is hidden or loses activation (a bubble must not float over another
// program). It is a Qt::ToolTip window so that it is placed exactly where asked on X11 and, on
// Wayland, becomes a popup positioned relative to its window. Without a compositing manager an
// X11 desktop shows its transparent corners as black.
//
// Life cycle: construct (hidden, fully transparent), fadeIn(); fadeOut() emits closing() at
// once, then hides the bubble and deletes it when the fade has ended. Owners keep a QPointer
// and forget it on closing().
class PNAttachedWindow : public QWidget
{
    Q_OBJECT
public:
    // How the bubble looks; the defaults are those of the help bubbles of the Preferences panes.
    struct Style {
        QColor borderColor = Qt::white;
        QColor backgroundColor = Qt::black;
        int viewMargin = 10;     // between the body's edge and the view
        int borderWidth = 1;
        int cornerRadius = 8;
        int arrowBaseWidth = 35; // along the body's left edge
        int arrowHeight = 15;    // from that edge to the tip
        int distance = 25;       // from the anchor point to the arrow's tip, to the right
    };

    // Where everything goes for a view of `viewSize` attached at `anchor`. `frame` is in the
    // coordinates `anchor` is given in; the rest is relative to the frame's top-left corner.
    // The tip lies on the anchor's horizontal line, `distance` to its right; the body starts
    // `arrowHeight` further right, vertically centred on the tip, never lower than the arrow's
    // base and its two rounded corners need; the view is centred in the body, `viewMargin` from
    // its left and right edges.
    struct Layout {
        QRect frame;
        QRect body;
        QPoint arrowTip;
        QRect view;
    };
    static Layout layoutFor(const QPoint &anchor, const QSize &viewSize, const Style &style);

    // The bubble's outline (body and arrow as one shape) for a layout, in window coordinates.
    static QPainterPath outlineFor(const Layout &layout, const Style &style);

    // `view` becomes the bubble's child and keeps its size. `anchor` is a point of `window`
    // (the window's own coordinates, top-left origin), which also parents the bubble.
    PNAttachedWindow(QWidget *view, const QPoint &anchor, QWidget *window);
    PNAttachedWindow(QWidget *view, const QPoint &anchor, QWidget *window, const Style &style);

    // A white text on a transparent background (a QLabel), sized to helpTextRect(text).
    static QWidget *helpTextView(const QString &text);
    // The rectangle a help text takes: Helvetica 20 px laid out with word wrap in 200 px of
    // width. The application's PNObject::measureHelpText follows the same rule; it is repeated
    // here so the panes do not depend on the application library.
    static QRectF helpTextRect(const QString &text);

    QWidget *view() const { return m_view; }
    QPoint anchor() const { return m_anchor; }
    const Style &style() const { return m_style; }
    // The current layout, in global coordinates for the frame.
    Layout layout() const { return m_layout; }
    bool isClosing() const { return m_closing; }

    // Shows the bubble and animates its opacity from 0 to 1.
    void fadeIn();
    // Animates the opacity to 0, then hides the bubble and deletes it. Does nothing once closing.
    void fadeOut();

Q_SIGNALS:
    // Emitted once, when the bubble starts to go away (fadeOut or its window left).
    void closing();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();
    void closeNow();

    QPointer<QWidget> m_view;
    QPointer<QWidget> m_window;
    QPoint m_anchor;
    Style m_style;
    Layout m_layout;
    QPropertyAnimation *m_fade = nullptr;
    bool m_closing = false;
};
