#pragma once

#include "PreferencePane.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QAction;
class QActionGroup;
class QStackedWidget;
class QTimer;
class QToolBar;

// The Preferences window: a toolbar with one checkable item per pane (icon above label, one on
// at a time) and the selected pane's view below it. The window is sized to the selected pane,
// cannot be resized or maximised, and closing it only hides it.
//
// The selected pane's identifier and the window's position and size are kept in the program's
// own defaults (Platform::standardDefaults(), keys "preferencesSelectedPane" and
// "preferencesWindowFrame") and restored when the next controller is made; a remembered pane
// that is no longer in the list gives the first pane, a remembered frame that lies on no screen
// any more is ignored.
//
// Each pane's viewWillAppear() runs whenever it becomes the pane on display: when it is selected,
// and when the window is shown again with it selected.
class PreferencesWindowController : public QObject
{
    Q_OBJECT
public:
    // Takes the panes in toolbar order (the window owns them from now on; null entries are
    // skipped) and the window title.
    PreferencesWindowController(const QList<PreferencePane *> &panes, const QString &title, QObject *parent = nullptr);
    ~PreferencesWindowController() override;

    QWidget *window() const;
    QList<PreferencePane *> panes() const;

    // Makes the pane with that identifier the selected one; answers false (and changes
    // nothing) when no pane has it.
    bool selectPaneWithIdentifier(const QString &identifier);
    QString selectedIdentifier() const;
    PreferencePane *selectedPane() const;

    // Shows the window (centred on the screen the first time, unless a frame was remembered),
    // brings it to the front and gives it the focus.
    void showWindow();

    // The toolbar item of a pane (tests, screenshots).
    QAction *toolbarItem(const QString &identifier) const;

    static const QString selectedPaneKey;
    static const QString windowFrameKey;

    // Where a window at `frame` goes to lie within `available`: moved back just far enough.
    static QPoint clampedPosition(const QRect &frame, const QRect &available);

Q_SIGNALS:
    void paneSelected(const QString &identifier);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void selectPane(int index);
    void fitToSelectedPane();
    void restoreFrame();
    void saveFrame();
    void keepOnScreen();

    QPointer<QWidget> m_window;
    QToolBar *m_toolbar = nullptr;
    QStackedWidget *m_stack = nullptr;
    QActionGroup *m_items = nullptr;
    QList<QPointer<PreferencePane>> m_panes;
    QTimer *m_saveFrameTimer = nullptr;
    bool m_placed = false;
};

// The panes in toolbar order: General, Templates, Cloud, the strip (only when given; null when
// no strip host is available), Help.
QList<PreferencePane *> standardPaneOrder(PreferencePane *general, PreferencePane *templates, PreferencePane *cloud,
                                          PreferencePane *strip, PreferencePane *help);
