/*
 * Builds a throwaway folder tree for a fuzzing process and points the environment at it. setUp
 * makes the folder, records its path in rootStorage, registers its removal, then creates the
 * subfolders and sets the variables. root, home and removeRoot read that stored path, so root and
 * home give useful answers only after setUp. fail ends the run with abort, which skips the exit
 * handlers and so leaves the folder in place.
 */
#include "FuzzEnvironment.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

namespace FuzzEnvironment {
namespace {

QString &rootStorage()
{
    static QString path;
    return path;
}

void removeRoot()
{
    if (!rootStorage().isEmpty())
        QDir(rootStorage()).removeRecursively();
}

void quietHandler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // An unset or non-numeric PN_FUZZ_VERBOSE reads as 0, which lets only fatal messages through.
    if (type == QtFatalMsg || qEnvironmentVariableIntValue("PN_FUZZ_VERBOSE") != 0)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

QByteArray baseFolder()
{
    const QByteArray chosen = qgetenv("PN_FUZZ_TMPDIR");
    if (!chosen.isEmpty())
        return chosen;
    // Creating an entry in a folder takes both write and search permission on it, hence the two
    // flags.
    if (::access("/dev/shm", W_OK | X_OK) == 0)
        return "/dev/shm";
    const QByteArray tmp = qgetenv("TMPDIR");
    return tmp.isEmpty() ? QByteArray("/tmp") : tmp;
}

} // namespace

void setUp()
{
    QByteArray pattern = baseFolder() + "/papernest-fuzz.XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so from here on pattern holds the real path.
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::abort();
    }
    rootStorage() = QFile::decodeName(pattern);
    // Registered after rootStorage() has built its static string: exit work runs in reverse order,
    // so removeRoot still finds the string alive.
    std::atexit(removeRoot);

    const QByteArray root = pattern;
    for (const char *sub : {"home", "config", "data", "cache", "state", "runtime"}) {
        if (::mkdir((root + '/' + sub).constData(), 0700) != 0) {
            std::perror("mkdir");
            std::abort();
        }
    }
    ::setenv("HOME", (root + "/home").constData(), 1);
    ::setenv("XDG_CONFIG_HOME", (root + "/config").constData(), 1);
    ::setenv("XDG_DATA_HOME", (root + "/data").constData(), 1);
    ::setenv("XDG_CACHE_HOME", (root + "/cache").constData(), 1);
    ::setenv("XDG_STATE_HOME", (root + "/state").constData(), 1);
    ::setenv("XDG_RUNTIME_DIR", (root + "/runtime").constData(), 1);
    ::setenv("XDG_DATA_DIRS", "/usr/local/share:/usr/share", 1);
    ::setenv("LANG", "C.UTF-8", 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("CANBERRA_DRIVER", "null", 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + root + "/no-session-bus").constData(), 1);
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + root + "/no-system-bus").constData(), 1);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    qInstallMessageHandler(quietHandler);
}

QString root()
{
    return rootStorage();
}

QString home()
{
    return rootStorage() + QStringLiteral("/home");
}

bool writeFile(const QString &path, const void *data, std::size_t size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // A short count, or the -1 of an error, differs from size and so gives false.
    return file.write(static_cast<const char *>(data), qint64(size)) == qint64(size);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void fail(const char *what, const QString &detail)
{
    std::fprintf(stderr, "\n==fuzz oracle== %s%s%s\n", what, detail.isEmpty() ? "" : ": ", qPrintable(detail));
    std::abort();
}

} // namespace FuzzEnvironment
