/*
 * Starts the three programs and checks that none of them holds an Internet socket or accepts
 * connections on a Unix socket. The sockets a process holds are found as inode numbers through
 * /proc/<pid>/fd and matched with the tables the kernel keeps in /proc/net. A second test checks
 * that the folders holding the user's data grant no permissions to group or others; the first
 * start, made once before the tests, precedes both. All of it relies on Linux's /proc and on a
 * session bus where the programs register their names.
 */
#include "Preferences.h"
#include "FileManager.h"

#include "ReliabilitySupport.h"
#include "TestEnvironment.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>

// What the running programs expose to other users and to the network.
class TestExposure : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void programsListenOnNothing();
    void userDataIsTheUsersAlone();
};

namespace {

// The socket inodes a process holds open.
QSet<QString> socketInodes(qint64 pid)
{
    QSet<QString> inodes;
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    // A descriptor of a socket is a link reading "socket:[12345]", from which 12345 is captured.
    // Links to files, pipes and the like do not match.
    static const QRegularExpression socket(QStringLiteral("^socket:\\[(\\d+)\\]$"));
    // The System filter brings in the entries that lead to sockets and not to ordinary files or
    // folders.
    for (const QString &fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
        char target[256] = {};
        // readlink adds no terminating zero, so the length it returns is used. A descriptor closed
        // since the listing gives -1, hence an empty text and no match.
        const ssize_t n = ::readlink(QFile::encodeName(fds.filePath(fd)).constData(), target, sizeof target - 1);
        const QRegularExpressionMatch found = socket.match(QString::fromLatin1(target, n > 0 ? int(n) : 0));
        if (found.hasMatch())
            inodes.insert(found.captured(1));
    }
    return inodes;
}

// Inodes of the Internet sockets in /proc/net/<table> (any state), or of the listening Unix
// sockets in /proc/net/unix.
QSet<QString> tableInodes(const QString &table)
{
    QSet<QString> inodes;
    QFile file(QStringLiteral("/proc/net/") + table);
    // A table that cannot be opened, such as tcp6 on a kernel without IPv6, counts as having no
    // sockets.
    if (!file.open(QIODevice::ReadOnly))
        return inodes;
    const QList<QByteArray> lines = file.readAll().split('\n');
    // Starts at 1 to skip the column headings. The empty piece after the last newline has too few
    // fields and drops out below.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines.at(i).simplified().split(' ');
        if (table == QLatin1String("unix")) {
            // Num RefCount Protocol Flags Type St Inode [Path]; flag 0x10000 = accepting connections.
            if (fields.size() >= 7 && (fields.at(3).toUInt(nullptr, 16) & 0x10000))
                inodes.insert(QString::fromLatin1(fields.at(6)));
        } else if (fields.size() >= 10) {
            // The tenth column is the inode. The state column is not looked at, so an outgoing
            // connection is reported as well as a listening one.
            inodes.insert(QString::fromLatin1(fields.at(9)));
        }
    }
    return inodes;
}

} // namespace

void TestExposure::initTestCase()
{
    QVERIFY(TestEnvironment::isSealed());
    Preferences::runFirstStart();
}

void TestExposure::programsListenOnNothing()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const QString bin = QCoreApplication::applicationDirPath();
    // The first entry of each list is the program and the rest are its arguments.
    const QList<QStringList> programs = {
        {QStringLiteral("papernest")},
        {QStringLiteral("papernest-extension"), QStringLiteral("--idle-timeout"), QStringLiteral("0")},
        {QStringLiteral("papernest-today")},
    };
    std::vector<std::unique_ptr<QProcess>> running;
    for (const QStringList &program : programs) {
        // QProcess can be neither copied nor moved, so the vector holds pointers.
        running.push_back(std::make_unique<QProcess>());
        running.back()->setProcessEnvironment(environment);
        running.back()->start(bin + QLatin1Char('/') + program.constFirst(), program.mid(1));
        QVERIFY2(running.back()->waitForStarted(), qPrintable(program.constFirst()));
    }
    // Each is up once it owns its name on the bus.
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    for (const char *name : {"com.tamberlin.papernest", "com.tamberlin.papernest.extension",
                             "com.tamberlin.papernest.todayextension"}) {
        // Each name gets 20 seconds of its own, counted from when its turn comes.
        QElapsedTimer waited;
        waited.start();
        while (!bus->isServiceRegistered(QLatin1String(name)) && waited.elapsed() < 20000)
            QTest::qWait(20);
        QVERIFY2(bus->isServiceRegistered(QLatin1String(name)), name);
    }

    const QStringList tables{QStringLiteral("tcp"), QStringLiteral("tcp6"), QStringLiteral("udp"),
                             QStringLiteral("udp6"), QStringLiteral("raw"), QStringLiteral("raw6"),
                             QStringLiteral("unix")};
    for (std::size_t i = 0; i < running.size(); ++i) {
        const QSet<QString> held = socketInodes(running[i]->processId());
        // Guards against an empty success: the connection to the session bus is itself a socket,
        // so finding none would mean that the descriptors were not read properly.
        QVERIFY2(!held.isEmpty(), "no socket at all: not even the session bus connection?");
        for (const QString &table : tables) {
            // The inodes in both sets are the offending sockets. The bus connection passes because
            // a connected Unix socket lacks the flag for accepting connections.
            const QSet<QString> exposed = held & tableInodes(table);
            QVERIFY2(exposed.isEmpty(),
                     qPrintable(programs.at(int(i)).constFirst() + QStringLiteral(" holds a ") + table
                                + QStringLiteral(" socket: ") + QStringList(exposed.begin(), exposed.end()).join(' ')));
        }
    }
    for (auto &process : running) {
        process->terminate();
        if (!process->waitForFinished(5000))
            process->kill();
    }
}

void TestExposure::userDataIsTheUsersAlone()
{
    // The folder of the user's templates and the table, and every folder above it that we
    // made, admit nobody else.
    QString folder = FileManager::appDirectory();
    QVERIFY(!folder.isEmpty());
    const QString dataHome = QDir(qEnvironmentVariable("XDG_DATA_HOME")).absolutePath();
    // Climbs from the app folder up to, but not including, the data home: with /d as data home,
    // /d/a/b and /d/a are checked. The added slash keeps a neighbour such as /d2 from matching.
    for (; folder.startsWith(dataHome + QLatin1Char('/')); folder = QFileInfo(folder).absolutePath()) {
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(folder).constData(), &info), 0);
        // 077 masks the bits for group and others: mode 0700 passes, while 0750 leaves 050 and
        // fails.
        QVERIFY2((info.st_mode & 077) == 0, qPrintable(folder));
    }
}

QTEST_GUILESS_MAIN(TestExposure)
#include "tst_exposure.moc"
