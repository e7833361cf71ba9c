#pragma once

// pn-fakewatcher driven from a test: started as a child on the test's private session bus, its
// output lines collected and taken by prefix, its commands answered by one "reply" line each.
#include "statusitem/StatusNotifierItem.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStringList>
#include <QtTest>

#include <algorithm>
#include <functional>

namespace FakeTray {

// Spins the event loop (the item answers the fake from it) until the condition holds.
inline bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 15000)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(5);
    }
    return true;
}

inline bool watcherOnBus()
{
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    return bus && bus->isServiceRegistered(QLatin1String(StatusNotifierItem::watcherService));
}

// One pn-fakewatcher; its output lines are collected and taken by prefix.
class FakeWatcher
{
public:
    ~FakeWatcher() { stop(); }

    // program: pn-fakewatcher under another name, to play a host that is told by its name.
    bool start(const QStringList &arguments = {}, const QString &program = QString())
    {
        m_lines.clear();
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(
            program.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/pn-fakewatcher") : program,
            arguments);
        return m_process.waitForStarted(10000) && waitForLine(QStringLiteral("ready")) && watcherOnBus();
    }

    void stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
        // The next fake must be able to own the name.
        waitUntil([] { return !watcherOnBus(); });
    }

    // Takes the first line starting with prefix, waiting for it (not past the fake's end).
    bool waitForLine(const QString &prefix, QString *line = nullptr)
    {
        const QDeadlineTimer deadline(15000);
        for (;;) {
            collect();
            for (qsizetype i = 0; i < m_lines.size(); ++i) {
                if (!m_lines.at(i).startsWith(prefix))
                    continue;
                if (line)
                    *line = m_lines.at(i);
                m_lines.removeAt(i);
                return true;
            }
            if (deadline.hasExpired() || (m_process.state() == QProcess::NotRunning && !m_process.canReadLine()))
                return false;
            QTest::qWait(5);
        }
    }

    // Sends a command and answers what follows "reply " in its answer.
    QString request(const QString &command)
    {
        m_process.write(command.toUtf8() + '\n');
        QString line;
        if (!waitForLine(QStringLiteral("reply"), &line))
            return QStringLiteral("<no reply to %1>").arg(command);
        return line.mid(6);
    }

    // The item's signals heard since the last settle, in order. Two calls to the item first: the
    // fake prints the signals that arrived during a call after that call's reply.
    QStringList settleSignals()
    {
        request(QStringLiteral("get Status"));
        request(QStringLiteral("get Status"));
        collect();
        QStringList heard;
        for (qsizetype i = 0; i < m_lines.size();) {
            if (m_lines.at(i).startsWith(QLatin1String("signal ")))
                heard << m_lines.takeAt(i).mid(7);
            else
                ++i;
        }
        return heard;
    }

    bool has(const QString &prefix)
    {
        collect();
        return std::any_of(m_lines.cbegin(), m_lines.cend(), [&](const QString &l) { return l.startsWith(prefix); });
    }

private:
    void collect()
    {
        while (m_process.canReadLine())
            m_lines << QString::fromUtf8(m_process.readLine()).trimmed();
    }

    QProcess m_process;
    QStringList m_lines;
};

} // namespace FakeTray
