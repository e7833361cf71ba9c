#pragma once

#include "TodayViewController.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QWidget>

class QToolButton;

// The window that hosts the widget: a small frameless tool window the user keeps open beside
// other windows. A title strip at the top moves it (drag anywhere on the strip) and holds the
// close button; below it sits the widget's view, sized to the content size the widget asks for,
// with the margins the widget answers (zero). Every time the window is shown it calls the
// widget's viewWillAppear() and then its update hook. The host does not own the controller.
class WidgetHost : public QWidget
{
    Q_OBJECT
public:
    // The width the host gives the widget's view before its first appearance.
    static constexpr int viewWidth = 360;
    static constexpr int titleStripHeight = 24;

    explicit WidgetHost(TodayViewController *controller, QWidget *parent = nullptr);

    // Shows the window (placing it at the top right of the screen the first time), raises and
    // activates it. Safe to call while it is shown (a second launch does).
    void present();

    TodayViewController *controller() const { return m_controller; }
    QWidget *titleStrip() const { return m_strip; }
    QToolButton *closeButton() const { return m_close; }
    // The area holding the widget's view, laid out with the widget's margins.
    QWidget *contentArea() const { return m_content; }
    // What the widget answered the last update hook; NoData before the first showing.
    TodayViewController::UpdateResult lastUpdateResult() const { return m_lastUpdate; }

Q_SIGNALS:
    // The user closed the window (the program ends then).
    void closed();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyContentSize(const QSize &size);

    QPointer<TodayViewController> m_controller;
    QWidget *m_strip = nullptr;
    QToolButton *m_close = nullptr;
    QWidget *m_content = nullptr;
    TodayViewController::UpdateResult m_lastUpdate = TodayViewController::UpdateResult::NoData;
    bool m_placed = false;
    bool m_moving = false;
    QPoint m_pressOffset;
};

// One widget per session: the process owns the bus name "com.tamberlin.papernest.todayextension"
// and serves Raise() on /com/tamberlin/papernest/todayextension, interface
// com.tamberlin.papernest.TodayExtension. A second launch calls Raise on the first and exits.
class WidgetHostService : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.tamberlin.papernest.TodayExtension")
public:
    enum class Claim {
        Owned,  // this process is the widget of the session
        NoBus,  // no session bus: run alone, there is nobody to ask
        Taken,  // another process is the widget: raise it and exit
        Failed, // the bus refused the object or the name
    };

    using QObject::QObject;
    ~WidgetHostService() override;

    Claim claim();
    // Asks the process that owns the name to raise its window; true when it answered.
    static bool raiseRunningInstance();

public Q_SLOTS:
    Q_SCRIPTABLE void Raise();

Q_SIGNALS:
    void raiseRequested();

private:
    bool m_registered = false;
};
