#pragma once

#include <QIcon>
#include <QString>
#include <QWidget>

// One pane of the Preferences window: its view is the widget itself; the window's toolbar shows
// one item per pane (icon + label) and looks panes up by identifier.
class PreferencePane : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;

    virtual QString identifier() const = 0;
    virtual QIcon toolbarItemImage() const = 0;
    virtual QString toolbarItemLabel() const = 0;

    // Called each time the pane is about to be shown.
    virtual void viewWillAppear() {}
};
