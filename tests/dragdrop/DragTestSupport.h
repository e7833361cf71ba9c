#pragma once

// What the drag tests share: an application stand-in that writes small files and records what
// the drag asked of it, and a way to run a session to its end.

#include "DragSession.h"
#include "PromisedFileDrag.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

struct Delivery
{
    QStringList paths;
    DropKind kind;
};

class FakeApplication
{
public:
    QStringList writeFolders;
    QList<Delivery> deliveries;
    // Names whose write fails.
    QStringList failing;
    // Where a name is taken, write "stem-1.ext" (then -2...) as the application does; otherwise
    // the write fails.
    bool freeNames = false;

    WriteFiles writer(const QStringList &names)
    {
        return [this, names](const QString &folder) {
            writeFolders << folder;
            QStringList paths;
            for (const QString &name : names) {
                QString path = QDir(folder).filePath(name);
                for (int n = 1; freeNames && QFileInfo::exists(path); ++n) {
                    const QFileInfo info(name);
                    path = QDir(folder).filePath(info.completeBaseName() + "-" + QString::number(n) + "."
                                                 + info.suffix());
                }
                QFile file(path);
                if (failing.contains(name) || !file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
                    paths << QString();
                    continue;
                }
                file.write("template " + name.toUtf8());
                paths << path;
            }
            return paths;
        };
    }

    FilesDelivered recorder()
    {
        return [this](const QStringList &paths, DropKind kind) { deliveries.append({paths, kind}); };
    }
};

// A session with short timings, owned by nobody (it deletes itself at its end).
inline DragSession *newSession(FakeApplication &app, const QStringList &names)
{
    auto *session = new DragSession(names, app.writer(names), app.recorder());
    session->setGraceInterval(400);
    session->setSettleInterval(50);
    return session;
}

// Waits until the session's grace time is over (it ends only after dragEnded()).
inline bool runToEnd(DragSession *session)
{
    QSignalSpy ended(session, &DragSession::ended);
    return ended.wait(10000);
}
