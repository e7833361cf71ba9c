#pragma once

// One pn-fakedesktop (next to the test program), stopped, and its bus names gone, when this
// goes away. See FakeDesktop.cpp for its options and commands.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStringList>
#include <QThread>

class FakeDesktop
{
public:
    ~FakeDesktop() { stop(); }

    bool start(const QStringList &arguments)
    {
        m_names.clear();
        if (arguments.contains(QStringLiteral("--portal-color-scheme")))
            m_names << QStringLiteral("org.freedesktop.portal.Desktop");
        if (arguments.contains(QStringLiteral("--file-manager")))
            m_names << QStringLiteral("org.freedesktop.FileManager1");
        if (arguments.contains(QStringLiteral("--xfconf-theme")))
            m_names << QStringLiteral("org.xfce.Xfconf");
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/pn-fakedesktop"), arguments);
        if (!m_process.waitForStarted(10000))
            return false;
        const QDeadlineTimer deadline(10000);
        while (!m_process.canReadLine()) {
            if (m_process.state() != QProcess::Running || deadline.hasExpired())
                return false;
            m_process.waitForReadyRead(100);
        }
        return m_process.readLine().trimmed() == "ready";
    }

    void send(const QByteArray &command)
    {
        m_process.write(command + '\n');
        m_process.waitForBytesWritten(1000);
    }

    void stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
        // The next fake must be able to own the same names.
        QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
        const QDeadlineTimer deadline(10000);
        for (const QString &name : std::as_const(m_names)) {
            while (bus && bus->isServiceRegistered(name).value() && !deadline.hasExpired()) {
                QCoreApplication::processEvents();
                QThread::msleep(10);
            }
        }
        m_names.clear();
    }

private:
    QProcess m_process;
    QStringList m_names;
};
