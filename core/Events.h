#pragma once

#include <QObject>
#include <QString>

// Events between and inside the programs. An event is a bare name: it carries no data and
// tells its receivers to re-read the shared settings and templates.
//
// A handler is named by its method name ("eventUpdateTableFromPreferences") and must be a slot
// or Q_INVOKABLE of the observer taking either nothing or the event name (const QString &).
// An observer without such a method is not registered (a debug-log line says so).

// Posts a local event: the observers of this process run on the next turn of the main event
// loop, never inside this call, even when called on the main thread.
void postEvent(const QString &name);

// Broadcasts the name to every process of the user that observes it, this one included.
void postDistributedEvent(const QString &name);

// Observes a local name. `sender`, when given, restricts the observation to posts made with
// that sender. Registering twice delivers twice.
void observeEvent(QObject *observer, const char *handler, const QString &name, QObject *sender = nullptr);

// Observes a distributed name from any sender, replacing the observer's earlier observation of
// the same name: repeating the call leaves one.
void observeDistributedEvent(QObject *observer, const char *handler, const QString &name);

// Waits until the distributed events posted so far have left this process; for programs that
// post and then exit. Answers false without a session bus.
bool flushDistributedEvents();
