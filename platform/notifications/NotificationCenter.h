#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaMethod>
#include <QObject>
#include <QPointer>
#include <QString>

// One observation: a handler method of a live object, for one event name. A handler takes
// either nothing or the event name (const QString &).
struct Observation {
    QPointer<QObject> observer;
    QMetaMethod handler;
    QString name;
    QPointer<QObject> sender; // null: any sender
    bool filtersSender = false;

    void deliver(const QString &eventName) const;
};

// Finds the handler method named `handler` on the observer (an invokable or slot taking no
// argument or one QString). Answers an invalid QMetaMethod when the observer has none.
QMetaMethod findHandler(const QObject *observer, const char *handler);

// The in-process centre. post() delivers synchronously, on the calling thread, to every
// matching observation in registration order; a registration made twice delivers twice.
// Observers that have been destroyed are skipped and forgotten.
class LocalNotificationCenter
{
public:
    static LocalNotificationCenter &defaultCenter();

    void addObserver(QObject *observer, const QMetaMethod &handler, const QString &name,
                     QObject *sender = nullptr);
    void removeObserver(QObject *observer, const QString &name);
    void post(const QString &name, QObject *sender = nullptr);

private:
    QList<Observation> m_observations;
};

// The centre that reaches every process of the user, the poster included. Events carry
// only their name; each receiver gets them on its main thread, in posting order per sender.
class DistributedNotificationCenter : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Broadcasts the name; returns at once.
    virtual void post(const QString &name) = 0;
    // Adds one observation for the name (any sender).
    virtual void addObserver(QObject *observer, const QMetaMethod &handler, const QString &name) = 0;
    // Removes the observer's observations for the name; none is fine.
    virtual void removeObserver(QObject *observer, const QString &name) = 0;
    // Blocks until every event posted so far has left this process (call before exiting
    // right after a post). Answers false when there is nowhere to send them.
    virtual bool flush() = 0;
};
