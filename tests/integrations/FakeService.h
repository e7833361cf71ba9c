#pragma once

#include <QJsonArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Runs pn-fake-extension (the extension service's stand-in) as a child process on the test's
// private session bus, and reads back the calls it received.
class FakeService
{
public:
    FakeService();
    ~FakeService();

    // Starts the fake with its options (see FakeExtension.cpp) and waits until it owns the name.
    bool start(const QStringList &options = {});
    // Kills it; the name is free once the bus has noticed.
    void stop();
    // Asks it to exit after answering everything it received before.
    bool quit();

    // The calls logged so far, optionally only those of one method ("MenuForMenuKind", "Perform").
    QList<QJsonArray> calls(const QString &method = QString()) const;
    // Changes its served folders and has it emit DirectoryURLsChanged.
    bool setDirectoryURLs(const QStringList &uris);

private:
    QProcess m_process;
    QTemporaryDir m_dir;
    QString m_log;
};
