#pragma once

// A dbus-daemon of the test's own, for playing the system bus (UDisks2) or a session bus with
// extra service folders (D-Bus activation). Stopped when the object goes.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class PrivateBus
{
public:
    // Starts a session-type daemon listening on a socket of its own; `serviceDirs` are searched
    // for activatable services. Activated programs get `environment` with this bus as their
    // session bus.
    explicit PrivateBus(const QStringList &serviceDirs = {},
        const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());
    ~PrivateBus();
    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;

    // The bus address; empty when the daemon did not start.
    QString address() const { return m_address; }
    QString errorString() const { return m_error; }

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
    QString m_error;
};

// Runs a program to its "ready" line and stops it when the object goes.
class HelperProcess
{
public:
    HelperProcess(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment);
    ~HelperProcess();
    HelperProcess(const HelperProcess &) = delete;
    HelperProcess &operator=(const HelperProcess &) = delete;

    bool isReady() const { return m_ready; }
    QString errorOutput();

private:
    QProcess m_process;
    bool m_ready = false;
};
