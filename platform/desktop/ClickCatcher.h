#pragma once

#include <QWidget>

// An invisible window over the whole screen, for popups under Xwayland on GNOME: there a click on
// the empty desktop lands on the Shell, moves no focus, and reaches no X11 client, so a popup
// cannot tell it was clicked away. Shown under the popup (an X11 popup grabbing the pointer), it
// turns that click into one the popup receives outside itself, which closes it.
class ClickCatcher final : public QWidget
{
    Q_OBJECT
public:
    explicit ClickCatcher(QWidget *parent = nullptr);

    // Covers the screen holding `point` (the primary one for a null point) and shows itself.
    void cover(const QPoint &point);

protected:
    void mousePressEvent(QMouseEvent *event) override;
};
