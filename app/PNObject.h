#pragma once

#include <QObject>
#include <QRectF>
#include <QString>

// Base of the application's delegate: the answers every delegate shares and two small
// services used across the application (the warning alert, the size of a help text).
class PNObject : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Runs once the event loop has started; the base does nothing.
    virtual void applicationDidFinishLaunching();
    // Closing the last window never ends the application (it lives in the tray).
    virtual bool applicationShouldTerminateAfterLastWindowClosed() const;

    // The application's delegate.
    static PNObject *sharedDelegate();
    static void setSharedDelegate(PNObject *delegate);

    // A modal warning with one "OK" button; returns when the user has pressed it.
    static void showWarningAlert(const QString &message, const QString &informative);
    // The rectangle the text takes laid out in Helvetica 20 within 200 points of width.
    static QRectF measureHelpText(const QString &text);
};
