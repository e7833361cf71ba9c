#pragma once

#include "Environment.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

// The window that hangs below the tray icon. Its closing rule follows the behaviour:
//  - transient: closes as soon as it loses focus (the user clicked elsewhere), unless that
//    click may be the start of a drag towards it: while a pointer button is held, or a drag is
//    over it, it stays, and closes once the button is up with no drag inside (after a drop: when
//    the drop has been taken);
//  - semi-transient: closes when the user turns to another application, not while they use
//    one of ours (a dialog of ours over it keeps it open);
//  - application-defined: stays until the application closes it (the tray icon again).
// On Wayland the compositor places windows; where it can be asked (sway) the popup goes under the
// icon or, when the tray did not say where that is, to the top right under the panel; elsewhere
// (GNOME, KWin) it is a small window where the compositor puts it.
class Popover : public QWidget
{
    Q_OBJECT
public:
    static constexpr int contentWidth = 364;
    static constexpr int contentHeight = 425;

    explicit Popover(QWidget *parent = nullptr);

    void setContentView(QWidget *view);
    QWidget *contentView() const { return m_content; }

    void setBehavior(PNPopUpState behavior) { m_behavior = behavior; }
    PNPopUpState behavior() const { return m_behavior; }

    bool isShown() const { return isVisible(); }
    // True while the popup holds the pointer and the keyboard (an X11 popup: a transient one on
    // GNOME under Xwayland): no other program's window, a save dialog among them, gets input.
    bool grabsInput() const { return isVisible() && (windowFlags() & Qt::WindowType_Mask) == Qt::Popup; }
    // Shows the popover next to `anchor` (global coordinates of the tray icon or the click;
    // a null point means unknown: near the cursor). Emits didShow().
    void showRelativeTo(const QPoint &anchor);
    // Closes it; `performClose` in the behaviour's terms.
    void performClose();

    // Where showRelativeTo puts a window of `size` for an anchor on a screen area (pure; tested).
    static QPoint placement(const QPoint &anchor, const QSize &size, const QRect &available);
    // The same, where the anchor may be unknown (null): then under the pointer when the platform
    // tells where it is (pointerKnown), else at the top right of `available`.
    static QPoint placementFor(const QPoint &anchor, const QSize &size, const QRect &available, bool pointerKnown);

    // Whether a pointer button is held anywhere on the screen (X11: asked of the server; false
    // where it cannot be known). Tests put their own answer in.
    static bool pointerButtonHeld();
    void setPointerButtonProbe(std::function<bool()> probe) { m_pointerButtonHeld = std::move(probe); }
    bool isDragInside() const { return m_dragInside; }

    // Dark or light material behind the content.
    void setDarkAppearance(bool dark);
    bool hasDarkAppearance() const { return m_dark; }

Q_SIGNALS:
    void didShow();
    void didClose();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void onApplicationStateChanged(Qt::ApplicationState state);
    // The transient rule, checked when focus has gone and again while a drag may be under way.
    void closeUnlessInUse();

    QPointer<QWidget> m_content;
    PNPopUpState m_behavior = PNPopUpState::transient;
    bool m_dark = false;
    bool m_dragInside = false;
    std::function<bool()> m_pointerButtonHeld = &Popover::pointerButtonHeld;
    QTimer *m_dragWatch = nullptr;
};
