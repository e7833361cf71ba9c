#pragma once

#include "ResizeImage.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QScrollArea>
#include <QStringList>

#include <functional>
#include <vector>
#include <memory>

class QAbstractButton;
class QPropertyAnimation;
class QScreen;
class QToolButton;
class QWidget;

// The template strip: one button per offered template, shown while the application is active.
// Tapping button i hands `createNewFileWithSender(i)` to the event loop; i is the template's
// position in the list given to the last setupTouchBar call.
//
// The strip lives in a small frameless tool window of ours (object name
// customizationIdentifier()), centred at the bottom of the primary screen's available area; on
// X11 it is a dock that reserves its place, so no window is covered by it. It is shown only
// while the user has it on (isEnabled), a strip host is available (isHostAvailable), one of the
// application's windows has the focus (QGuiApplication::applicationStateChanged: active) and
// there is at least one template; it never takes the keyboard focus, so tapping it leaves the
// active window active.
// Wider than the screen, it is capped at the screen's width and scrolls sideways (scroll bar,
// mouse wheel either way).
//
// Every setupTouchBar call deletes the current window and builds a new one; a built strip fades
// in (when "fadeTouchBar" is on: the window's opacity) the first time it is shown. Buttons are
// made for the part of the strip that can be seen, the others when it scrolls to them; icons are
// drawn once per type word. Main thread only.
class TouchBar : public QObject
{
    Q_OBJECT
public:
    static QString customizationIdentifier(); // "com.tamberlin.papernest.touchbar.main.touchbar"
    static QString itemIdentifier();          // "com.tamberlin.papernest.touchbar.items.customView"

    // Strip geometry in points, lower-left origin of the strip.
    static constexpr int buttonWidth = 144;
    static constexpr int buttonHeight = 30;
    static constexpr int buttonSpacing = 16;
    static constexpr int iconSize = 20;
    static constexpr int fadeDurationMs = 2000;

    // `createNewFileWithSender` receives the tag of the tapped button; it runs from the event
    // loop, never inside the click, and never after this object is gone. Needs the QApplication.
    explicit TouchBar(std::function<void(int tag)> createNewFileWithSender, QObject *parent = nullptr);
    ~TouchBar() override;

    // True where our strip window can be kept at the bottom edge of the screen: X11 ("xcb") and
    // the offscreen platform of the tests. False on Wayland, where the compositor places windows
    // and a client cannot pin one to the screen edge, and on any other platform. Nothing is shown
    // when false (the Preferences window also leaves out its strip pane then).
    static bool isHostAvailable();

    // The user's switch for the strip: SharedDefaults key "enableTouchBar", on when absent.
    static QString enabledKey();
    static bool isEnabled();
    static bool setEnabled(bool on);

    // Removes the current strip window and installs a new one for `names` (the offered template
    // names, in table order), shown at once when the application is active.
    void setupTouchBar(const QStringList &names);

    // A new strip window holding the item for each of its default item identifiers (the one item
    // identifier). The caller owns it; setupTouchBar uses this.
    std::unique_ptr<QWidget> makeTouchBar();

    // The item for itemIdentifier() (makeTouchBarItem), nullptr for any other identifier. Writes
    // "touch bar identifier: <id>" to the debug log. The caller owns the item.
    QWidget *makeItemForIdentifier(const QString &identifier);

    // A new item for the names of the last setupTouchBar: a frameless, transparent scroll area
    // (object name itemIdentifier(); no vertical scroll bar, horizontal as needed) whose widget is
    // the strip, count × 144 + (count − 1) × 16 wide (0 without names) and 30 high, holding one
    // QToolButton per name at lower-left x = i × 160, y 0, 144 × 30, tag i: the icon of the name's
    // type word (its second "."-separated piece, "sh" without a ".") at 20 × 20, titled with that
    // word upper-cased when "showTitleButtonsTouchBar" is on, untitled otherwise (buttons out of
    // sight are made when scrolled to). The caller owns the item.
    QScrollArea *makeTouchBarItem();

    // The tag of a strip button; -1 for any other button.
    static int buttonTag(const QAbstractButton *button);

    // State the tests look at: the installed window, its item, strip and the buttons made so
    // far, in order.
    QWidget *stripWindow() const { return m_window.get(); }
    QScrollArea *item() const { return m_item; }
    QWidget *strip() const;
    QList<QToolButton *> buttons() const;
    QStringList names() const { return m_names; }
    bool isStripVisible() const;
    // The installed strip window's opacity (1 when it does not fade) and its fade animation
    // (nullptr when it does not fade; otherwise its windowOpacity 0 → 1, fadeDurationMs, started
    // on first show).
    qreal currentOpacity() const;
    QPropertyAnimation *fadeAnimation() const;
    int fadeDuration() const;

public Q_SLOTS:
    // Active shows the strip (when there is a host and a template), any other state hides it.
    void applicationStateChanged(Qt::ApplicationState state);

private:
    void buttonClicked(QToolButton *button);
    void updateVisibility();
    void placeWindow();
    void followPrimaryScreen(QScreen *screen);

    std::function<void(int)> m_createNewFileWithSender;
    QStringList m_names;
    std::unique_ptr<QWidget> m_window;
    QPointer<QScrollArea> m_item;
    QPointer<QScreen> m_screen;
    QRect m_reserved;
    bool m_active = false;
};
