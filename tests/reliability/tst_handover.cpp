// Files handed to the running tray application by several command lines at once, and by one
// whose application dies before answering: nothing is lost, and nothing unconfirmed is
// reported as added.

#include "ReliabilitySupport.h"
#include "TestEnvironment.h"

#include "Constants.h"
#include "FileManager.h"
#include "Preferences.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <csignal>

#include <sys/types.h>

using namespace Reliability;

// Each test starts its own tray application and runs the command line against it as separate
// processes. The outcome is then judged from three sides: what the command line printed, what the
// templates table lists and whether the application survived.
class TestHandOver : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void concurrentAddsLoseNothing();
    void applicationKilledBeforeAnswering();
    void largeHandOverIsOneAnswer();

private:
    // Starts the tray application on the test's bus and waits until it owns its name.
    bool startApplication();
    QStringList writeFiles(const QString &folder, const QString &prefix, int count);

    // Null while no application is running; cleanup() relies on this to know whether there is one
    // to stop.
    std::unique_ptr<QProcess> m_application;
    // Shared by all tests of the run, which therefore write into differently named subfolders.
    QTemporaryDir m_scratch;
};

void TestHandOver::initTestCase()
{
    QVERIFY(TestEnvironment::isSealed());
    QVERIFY(m_scratch.isValid());
}

// The state is reset before a test starts the application, so the application finds the fresh
// state when it comes up.
void TestHandOver::init()
{
    TestEnvironment::resetUserState();
    Preferences::runFirstStart();
}

void TestHandOver::cleanup()
{
    if (!m_application)
        return;
    ::kill(pid_t(m_application->processId()), SIGCONT);
    // The SIGCONT above comes first because a stopped process does not act on a termination
    // request until it is continued. A check failing while the application is stopped would
    // otherwise cost the full ten seconds.
    m_application->terminate();
    if (!m_application->waitForFinished(10000)) {
        m_application->kill();
        m_application->waitForFinished();
    }
    m_application.reset();
}

bool TestHandOver::startApplication()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    m_application = std::make_unique<QProcess>();
    m_application->setProcessEnvironment(environment);
    // The application's error output goes to that of the test, where it can be read beside a
    // failure.
    m_application->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_application->start(QCoreApplication::applicationDirPath() + QStringLiteral("/papernest"), QStringList());
    if (!m_application->waitForStarted())
        return false;
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    QElapsedTimer starting;
    starting.start();
    while (!bus->isServiceRegistered(Papernest::appBundleIdentifier).value() && starting.elapsed() < 30000)
        QTest::qWait(20);
    // Asked once more after the loop, so that running out of the 30 seconds gives false.
    return bus->isServiceRegistered(Papernest::appBundleIdentifier).value();
}

// Each file contains its own name, and prefix and index make up that name: "r0 cli2" with index 7
// gives "r0 cli2 7.txt".
QStringList TestHandOver::writeFiles(const QString &folder, const QString &prefix, int count)
{
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("%1 %2.txt").arg(prefix).arg(i);
        paths.append(TestEnvironment::writeFile(m_scratch.filePath(folder + QLatin1Char('/') + name), name.toUtf8()));
    }
    return paths;
}

// Several command lines add files at the same moment, round after round. Names are unique over
// rounds and command lines, so each expected name must turn up exactly once; at scale 1 that is 3
// x 4 x 10 = 120 files.
void TestHandOver::concurrentAddsLoseNothing()
{
    QVERIFY(startApplication());
    const int clis = 4;
    const int rounds = 3 * scale();
    const int filesEach = 10;
    QStringList expected;
    int failedRuns = 0;
    QStringList failures;
    QElapsedTimer clock;
    clock.start();
    for (int round = 0; round < rounds; ++round) {
        std::vector<std::unique_ptr<QProcess>> running;
        for (int id = 0; id < clis; ++id) {
            const QStringList files = writeFiles(
                QStringLiteral("round%1").arg(round), QStringLiteral("r%1 cli%2").arg(round).arg(id), filesEach);
            for (const QString &file : files)
                expected.append(QFileInfo(file).fileName());
            // All command lines of a round are started before the first is waited for, which is
            // what makes their calls overlap.
            running.push_back(std::make_unique<QProcess>());
            running.back()->setStandardInputFile(QProcess::nullDevice());
            running.back()->start(QStringLiteral(PN_CLI_PROGRAM), QStringList { QStringLiteral("add") } + files);
        }
        for (auto &process : running) {
            QVERIFY(process->waitForFinished(120000));
            if (process->exitStatus() != QProcess::NormalExit || process->exitCode() != 0) {
                // A failed run is noted and the loop goes on, so that the check after the last
                // round can show all error texts together.
                ++failedRuns;
                failures.append(QString::fromUtf8(process->readAllStandardError()).trimmed());
                continue;
            }
            // Every file the command line reports is one the application took in.
            QCOMPARE(
                QString::fromUtf8(process->readAllStandardOutput()).count(QLatin1Char('\n')), qsizetype(filesEach));
        }
    }
    const qint64 elapsed = clock.elapsed();
    QVERIFY2(failedRuns == 0, qPrintable(failures.join(QLatin1Char('\n'))));
    QCOMPARE(m_application->state(), QProcess::Running);

    QSet<QString> listed;
    int repeated = 0;
    for (const QString &name : Preferences::offeredTemplateNames(Preferences::loadTemplatesTable())) {
        // A name listed a second time means that two hand-overs both entered it, or that one was
        // entered twice.
        if (listed.contains(name))
            ++repeated;
        listed.insert(name);
    }
    int lost = 0;
    for (const QString &name : std::as_const(expected)) {
        // A file counts as lost if either half is missing: its entry in the table or its copy in
        // the app folder.
        if (!listed.contains(name) || !QFileInfo::exists(FileManager::appDirectory() + QLatin1Char('/') + name))
            ++lost;
    }
    // Reported before the two comparisons, so the numbers are there even when one of them fails.
    figure(QStringLiteral("concurrent hand-overs"),
        QStringLiteral("%1 rounds of %2 command lines x %3 files in %4 ms, %5 lost, %6 listed twice")
            .arg(rounds)
            .arg(clis)
            .arg(filesEach)
            .arg(elapsed)
            .arg(lost)
            .arg(repeated));
    QCOMPARE(lost, 0);
    QCOMPARE(repeated, 0);
}

// Leaves a command line waiting for an answer that cannot come and checks that it ends by itself,
// with an error and without claiming any file as added.
void TestHandOver::applicationKilledBeforeAnswering()
{
    QVERIFY(startApplication());
    const QStringList files = writeFiles(QStringLiteral("killed"), QStringLiteral("unconfirmed"), 3);
    // Stopped, the application cannot take the call in; killed, it never answers.
    QCOMPARE(::kill(pid_t(m_application->processId()), SIGSTOP), 0);
    QProcess cli;
    cli.setStandardInputFile(QProcess::nullDevice());
    cli.start(QStringLiteral(PN_CLI_PROGRAM), QStringList { QStringLiteral("add") } + files);
    QVERIFY(cli.waitForStarted());
    // Give the call time to reach the bus before the application goes.
    QTest::qWait(500);
    // Still running means that it is waiting for the answer. Had it ended already, the kill below
    // would test nothing.
    QCOMPARE(cli.state(), QProcess::Running);
    m_application->kill();
    QVERIFY(m_application->waitForFinished(10000));
    // With the pointer cleared, cleanup() has no process left to signal.
    m_application.reset();
    QVERIFY(cli.waitForFinished(60000));
    QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
    QCOMPARE(cli.exitCode(), 1);
    // Standard output lists the files that were added, so here it must be empty.
    QCOMPARE(QString::fromUtf8(cli.readAllStandardOutput()), QString());
    const QString error = QString::fromUtf8(cli.readAllStandardError());
    // Our line only: QtDBus may warn while a program that failed fast is exiting.
    QCOMPARE(error.count(QLatin1String("papernest-cli: ")), qsizetype(1));
    QVERIFY2(error.contains(QLatin1String("did not take the files in")), qPrintable(error));
    // The table must agree with the message: none of the files may be listed after the command
    // line said they were not taken in.
    for (const QString &file : files)
        QVERIFY(
            !Preferences::offeredTemplateNames(Preferences::loadTemplatesTable()).contains(QFileInfo(file).fileName()));
}

// Many files in one command: one call, one answer naming every file, the application still up.
// The time goes to scripts/reliability.sh as a figure.
void TestHandOver::largeHandOverIsOneAnswer()
{
    QVERIFY(startApplication());
    const int count = 100 * scale();
    const QStringList files = writeFiles(QStringLiteral("large"), QStringLiteral("many"), count);
    QElapsedTimer clock;
    clock.start();
    const Run result = run(QStringLiteral(PN_CLI_PROGRAM), QStringList{QStringLiteral("add")} + files, {}, 600000);
    const qint64 elapsed = clock.elapsed();
    figure(QStringLiteral("one hand-over"), QStringLiteral("%1 files in %2 ms").arg(count).arg(elapsed));
    QCOMPARE(result.code, 0);
    // One output line for each file, so a short answer shows up as a lower count.
    QCOMPARE(result.out.count(QLatin1Char('\n')), qsizetype(count));
    QCOMPARE(m_application->state(), QProcess::Running);
    const QStringList names = Preferences::offeredTemplateNames(Preferences::loadTemplatesTable());
    // New entries go to the end of the list in the order of the command line. At scale 1 the last
    // 100 names must start with "many 0.txt" and end with "many 99.txt".
    QCOMPARE(names.mid(names.size() - count).constFirst(), QStringLiteral("many 0.txt"));
    QCOMPARE(names.constLast(), QStringLiteral("many %1.txt").arg(count - 1));
}

PN_RELIABILITY_MAIN(TestHandOver)
#include "tst_handover.moc"
