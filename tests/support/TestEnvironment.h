#pragma once

// Helpers for tests that run under scripts/run-test.sh (temporary HOME and XDG folders,
// private session bus).

#include <QString>
#include <QStringList>

namespace TestEnvironment {

// Fails the calling test unless HOME is a temporary folder made by the test runner: no test
// ever touches a real home.
bool isSealed();

// TemplatesFolder of this run, and the shared defaults file.
QString templatesFolder();
QString sharedDefaultsFile();

// Removes TemplatesFolder and the shared defaults file: the next call sees a fresh user.
void resetUserState();

// Writes a small file (creating folders) and answers its path.
QString writeFile(const QString &path, const QByteArray &contents);
QByteArray readFile(const QString &path);

// A bound Unix socket at `path`: a directory entry that exists but cannot be opened for reading.
bool makeSocket(const QString &path);

// The peer program built beside the tests (tests/support/pn-testpeer).
QString peerProgram();

// Runs the peer with the arguments and answers its standard output; exit code in *exitCode.
QString runPeer(const QStringList &arguments, int *exitCode = nullptr, int timeoutMs = 30000);

} // namespace TestEnvironment
