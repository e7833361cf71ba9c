// The login helper: its two rules, and the real program run on this test's private bus from a
// temporary bin folder whose "papernest" is a stand-in script that leaves a marker file.
//
// This test makes itself the subreaper of its descendants, so whatever a helper launched is
// a child of the test (running or a zombie) by the time the helper has exited: "launched
// nothing" is checked exactly, without waiting.
#include "AppDelegate.h"

#include "Constants.h"
#include "TestEnvironment.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef PN_HELPER_PROGRAM
#error "PN_HELPER_PROGRAM names the built papernest-helper"
#endif

namespace {

const QString appId = Papernest::appBundleIdentifier;
const QString helperId = Papernest::helperBundleIdentifier;

// This process's children other than `except`, from /proc.
QList<pid_t> childProcesses(const QList<qint64> &except)
{
    QList<pid_t> children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool isPid = false;
        const pid_t pid = entry.toInt(&isPid);
        if (!isPid || except.contains(pid))
            continue;
        QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (comm) state ppid ...": comm may hold spaces and parentheses.
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields.at(1).toInt() == getpid())
            children << pid;
    }
    return children;
}

// One pn-busnamepeer owning some names; killed, and its names gone, when this goes away.
class NameOwner
{
public:
    ~NameOwner() { stop(); }

    bool start(const QStringList &names)
    {
        m_names = names;
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(PN_PEER_PROGRAM), names);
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

    qint64 pid() const { return m_process.processId(); }

    void stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
        QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
        const QDeadlineTimer deadline(10000);
        for (const QString &name : std::as_const(m_names)) {
            while (bus && bus->isServiceRegistered(name).value() && !deadline.hasExpired())
                QTest::qWait(10);
        }
        m_names.clear();
    }

private:
    QProcess m_process;
    QStringList m_names;
};

} // namespace

class TestLoginHelper : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(TestEnvironment::isSealed());
        QVERIFY(QDBusConnection::sessionBus().isConnected());
        QCOMPARE(prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0), 0);
    }

    void applicationPath_data()
    {
        QTest::addColumn<QString>("helper");
        QTest::addColumn<QString>("application");
        const QString built = QStringLiteral(PN_HELPER_PROGRAM);
        QTest::newRow("build tree") << built << QFileInfo(built).absolutePath() + QStringLiteral("/papernest");
        QTest::newRow("/usr/bin") << "/usr/bin/papernest-helper"
                                  << "/usr/bin/papernest";
        QTest::newRow("/usr/local/bin") << "/usr/local/bin/papernest-helper"
                                        << "/usr/local/bin/papernest";
        QTest::newRow("spaces") << "/opt/Paper Nest/bin/papernest-helper"
                                << "/opt/Paper Nest/bin/papernest";
        QTest::newRow("doubled slashes") << "/opt//Paper Nest/bin//papernest-helper"
                                         << "/opt/Paper Nest/bin/papernest";
        QTest::newRow("at the root") << "/papernest-helper"
                                     << "/papernest";
        QTest::newRow("empty") << ""
                               << "";
    }

    void applicationPath()
    {
        QFETCH(QString, helper);
        QFETCH(QString, application);
        QCOMPARE(AppDelegate::applicationPath(helper), application);
    }

    void rulesLandOnTheRealApplication()
    {
#ifndef PN_APP_PROGRAM
        QSKIP("the application target is not part of this build");
#else
        QCOMPARE(AppDelegate::applicationPath(QStringLiteral(PN_HELPER_PROGRAM)), QStringLiteral(PN_APP_PROGRAM));

        // A staged install as a package build makes it: DESTDIR also catches absolute
        // destinations, so nothing lands outside the temporary folder.
        QTemporaryDir stage;
        QVERIFY(stage.isValid());
        QProcess install;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DESTDIR"), stage.path());
        install.setProcessEnvironment(environment);
        install.setProcessChannelMode(QProcess::MergedChannels);
        install.start(QStringLiteral(PN_CMAKE_COMMAND),
            { QStringLiteral("--install"), QStringLiteral(PN_BUILD_DIR), QStringLiteral("--prefix"),
                QStringLiteral("/usr") });
        QVERIFY(install.waitForFinished(120000));
        QVERIFY2(install.exitCode() == 0, install.readAll().constData());
        const QString installedHelper = stage.path() + QStringLiteral("/usr/" PN_INSTALL_BINDIR "/papernest-helper");
        QVERIFY(QFileInfo(installedHelper).isExecutable());
        QVERIFY2(QFileInfo(AppDelegate::applicationPath(installedHelper)).isExecutable(),
            "papernest is not installed beside papernest-helper (install(TARGETS papernest ...) into "
            "CMAKE_INSTALL_BINDIR)");
#endif
    }

    void isApplicationRunning_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("running");
        QTest::newRow("no names") << QStringList() << false;
        QTest::newRow("only the bus itself") << QStringList { "org.freedesktop.DBus", ":1.0", ":1.7" } << false;
        QTest::newRow("look-alikes") << QStringList { helperId, "com.tamberlin.papernest.extension",
            "com.tamberlin.papernest.todayextension", "com.tamberlin.papernes", "xcom.tamberlin.papernest",
            "COM.TAMBERLIN.PAPERNEST" }
                                     << false;
        QTest::newRow("first") << QStringList { appId, helperId, ":1.3" } << true;
        QTest::newRow("last") << QStringList { ":1.3", helperId, "com.tamberlin.papernest.extension", appId } << true;
        QTest::newRow("alone") << QStringList { appId } << true;
    }

    void isApplicationRunning()
    {
        QFETCH(QStringList, names);
        QFETCH(bool, running);
        QCOMPARE(AppDelegate::isApplicationRunning(names), running);
    }

    void helperRun_data()
    {
        QTest::addColumn<QStringList>("owned");
        QTest::addColumn<bool>("sessionBus");
        QTest::addColumn<bool>("launches");
        QTest::newRow("application runs") << QStringList { appId } << true << false;
        QTest::newRow("application among look-alikes")
            << QStringList { "com.tamberlin.papernest.extension", appId, "com.tamberlin.papernest.todayextension" }
            << true << false;
        // The helper owns "com.tamberlin.papernesthelper" itself while it looks.
        QTest::newRow("only look-alikes")
            << QStringList { "com.tamberlin.papernest.extension", "com.tamberlin.papernest.todayextension" } << true
            << true;
        QTest::newRow("nobody") << QStringList() << true << true;
        QTest::newRow("another helper at work") << QStringList { helperId } << true << false;
        QTest::newRow("no session bus") << QStringList() << false << true;
    }

    void helperRun()
    {
        QFETCH(QStringList, owned);
        QFETCH(bool, sessionBus);
        QFETCH(bool, launches);

        // The helper beside a stand-in application, in a folder whose name needs quoting in a
        // shell: the launch must not go through one.
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString bin = root.path() + QStringLiteral("/Paper Nest's $HOME/bin");
        QVERIFY(QDir().mkpath(bin));
        const QString helper = bin + QStringLiteral("/papernest-helper");
        const QString application = bin + QStringLiteral("/papernest");
        const QString marker = application + QStringLiteral(".out");
        QVERIFY(QFile::copy(QStringLiteral(PN_HELPER_PROGRAM), helper));
        QVERIFY(!TestEnvironment::writeFile(application,
            "#!/bin/sh\n"
            "printf '%s\\n' \"$#\" \"$PWD\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0.out\"\n")
                     .isEmpty());
        QVERIFY(QFile::setPermissions(application, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        NameOwner owner;
        if (!owned.isEmpty())
            QVERIFY(owner.start(owned));

        QProcess run;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("papernest.debug=true"));
        environment.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{message}"));
        if (!sessionBus)
            environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                QStringLiteral("unix:path=") + root.path() + QStringLiteral("/no-bus"));
        run.setProcessEnvironment(environment);
        run.setWorkingDirectory(root.path());
        run.start(helper, {});
        QVERIFY(run.waitForFinished(30000));
        QCOMPARE(run.exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.exitCode(), 0);
        const QByteArray log = run.readAllStandardError();

        const QList<pid_t> launched = childProcesses({ owner.pid() });
        for (const pid_t pid : launched)
            waitpid(pid, nullptr, 0);
        if (launches) {
            QCOMPARE(launched.size(), 1);
            // The stand-in ran, without arguments, in the home folder.
            QCOMPARE(TestEnvironment::readFile(marker), "0\n" + QFile::encodeName(QDir::homePath()) + "\n");
        } else {
            QCOMPARE(launched, QList<pid_t>());
            QVERIFY(!QFileInfo::exists(marker));
        }

#ifndef NDEBUG
        // The debug trace names what the helper saw on the bus and where it looked.
        for (const QString &name : std::as_const(owned)) {
            if (name != helperId)
                QVERIFY2(log.contains("identifier: " + name.toUtf8()), log.constData());
        }
        if (sessionBus && !owned.contains(helperId))
            QVERIFY2(log.contains("identifier: " + helperId.toUtf8()), log.constData());
        QCOMPARE(log.contains("path: " + QFile::encodeName(application)), launches);
#else
        Q_UNUSED(log);
#endif
    }
};

QTEST_GUILESS_MAIN(TestLoginHelper)
#include "tst_login_helper.moc"
