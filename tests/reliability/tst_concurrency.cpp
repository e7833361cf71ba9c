// Several processes at once against one HOME: settings writers on different keys with table
// saves and a reader, then every program of the product together with a command-line loop.

#include "ReliabilitySupport.h"
#include "TestEnvironment.h"

#include "Constants.h"
#include "FileManager.h"
#include "Preferences.h"
#include "defaults/Defaults.h"

#include "Platform.h"
#include "plist/PropertyList.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Reliability;

namespace {

std::optional<QVariant> readPlist(const QString &path)
{
    return PropertyList::readFile(path);
}

// A table every reader can use: dictionaries with a plain name and the two flags, each shown
// name once (a removed row stays behind as a hidden one, so hidden names may repeat), at least
// the minimum enabled.
QString tableProblem(const QVariant &value)
{
    // Returns the first problem found as text for the failure message, or an empty string for a
    // usable table, so callers compare the result with QString().
    if (value.typeId() != QMetaType::QVariantList)
        return QStringLiteral("not an array");
    QSet<QString> names;
    int enabled = 0;
    for (const QVariant &row : value.toList()) {
        const QVariantMap entry = row.toMap();
        // The name is checked before hidden rows are passed over, so a hidden row has to be well
        // formed too.
        const QString name = Preferences::templateName(row);
        if (row.typeId() != QMetaType::QVariantMap || !FileManager::isPlainFileName(name)
            || !entry.contains(QStringLiteral("enableColumn")) || !entry.contains(QStringLiteral("active")))
            return QStringLiteral("malformed row");
        // Hidden rows take no part in the duplicate check or the count of enabled ones.
        if (!variantAsBool(entry.value(QStringLiteral("active"))))
            continue;
        // Compared in lower case, so "Note.txt" and "note.txt" count as the same name.
        if (names.contains(name.toLower()))
            return QStringLiteral("duplicate row ") + name;
        names.insert(name.toLower());
        if (Preferences::isOffered(row))
            ++enabled;
    }
    // Ten is the minimum: with 9 offered rows the result is "only 9 enabled".
    if (enabled < 10)
        return QStringLiteral("only %1 enabled").arg(enabled);
    return {};
}

} // namespace

// The tests start real processes that share one HOME, let them overlap, and judge the result from
// the files left once the writers have ended.
class TestConcurrency : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void writersOnDifferentKeysLoseNothing();
    void concurrentAddsLoseNoRow();
    void everyProgramAtOnce();
};

void TestConcurrency::initTestCase()
{
    QVERIFY(TestEnvironment::isSealed());
    // Without the driver there would be no writers or reader, so a missing build is reported here
    // and not as a puzzling failure later.
    QVERIFY(QFileInfo(driverProgram()).isExecutable());
}

void TestConcurrency::init()
{
    TestEnvironment::resetUserState();
}

void TestConcurrency::writersOnDifferentKeysLoseNothing()
{
    const int writers = 4;
    const int calls = 100 * scale();
    // Done before any process starts, so the writers and the reader all begin from the same
    // finished first start.
    Preferences::runFirstStart();
    QTemporaryDir scratch;
    // This file does not exist yet; the reader is given its path and is told to end by its
    // creation.
    const QString stop = scratch.filePath(QStringLiteral("stop"));

    QProcess reader;
    // Started before the writers, so that it is reading while they save.
    reader.start(driverProgram(), {QStringLiteral("read"), stop});
    QVERIFY(reader.waitForStarted());
    // Held by pointer because a QProcess can be neither copied nor moved when the vector grows.
    std::vector<std::unique_ptr<QProcess>> processes;
    QElapsedTimer clock;
    clock.start();
    // All writers are started before the first is waited for; waiting inside this loop would run
    // them one after another and test nothing.
    for (int id = 0; id < writers; ++id) {
        processes.push_back(std::make_unique<QProcess>());
        processes.back()->start(driverProgram(), {QStringLiteral("keys"), QString::number(id), QString::number(calls)});
    }
    for (auto &process : processes) {
        QVERIFY(process->waitForFinished(300000));
        QCOMPARE(process->exitStatus(), QProcess::NormalExit);
        QCOMPARE(QString::fromUtf8(process->readAllStandardOutput()).trimmed(), QStringLiteral("ok"));
    }
    // Taken before the reader is stopped, so the figure covers the writers alone, their start-up
    // included.
    const qint64 elapsed = clock.elapsed();
    TestEnvironment::writeFile(stop, "stop");
    QVERIFY(reader.waitForFinished(60000));
    const QString readerLine = QString::fromUtf8(reader.readAllStandardOutput()).trimmed();

    const auto store = readPlist(TestEnvironment::sharedDefaultsFile());
    QVERIFY(store && store->typeId() == QMetaType::QVariantMap);
    const QVariantMap stored = store->toMap();
    int lost = 0;
    for (int id = 0; id < writers; ++id) {
        for (int n = 0; n < calls; ++n) {
            // Process 2's call 17 must have left "2:17" under "reliability.2.17". At scale 1 that
            // makes 4 x 100 = 400 keys, and a missing key counts as lost just like a wrong value.
            if (stored.value(QStringLiteral("reliability.%1.%2").arg(id).arg(n)) != QStringLiteral("%1:%2").arg(id).arg(n))
                ++lost;
        }
    }
    // Printed before the comparisons, so the numbers are reported even when the test then fails.
    figure(QStringLiteral("concurrent settings writes"), QStringLiteral("%1 processes x %2 calls in %3 ms, %4 keys lost")
                                                              .arg(writers).arg(calls).arg(elapsed).arg(lost));
    figure(QStringLiteral("concurrent reader"), readerLine);
    QCOMPARE(lost, 0);
    QVERIFY2(readerLine.contains(QLatin1String(" failures 0")), qPrintable(readerLine));
    // A reader that never managed to read would also report no failures, so zero reads must not
    // pass.
    QVERIFY(!readerLine.startsWith(QLatin1String("reads 0 ")));

    // Each process's last switch call stored true.
    QVERIFY(Preferences::activeSound());
    QVERIFY(Preferences::enableDoubleClick());
    QVERIFY(Preferences::enableHidePopup());
    QVERIFY(Preferences::revealInFinder());

    // The table is the last one some process saved, in the file and in the mirror.
    QSet<qint64> lastSaves;
    // Integer division finds the last multiple of 25 below the number of calls: for 100 calls, 99
    // / 25 = 3, so 75. The four candidates are then 75, 100075, 200075 and 300075; the factor
    // 100000 keeps the steps of different processes apart.
    for (int id = 0; id < writers; ++id)
        lastSaves.insert(id * 100000 + ((calls - 1) / 25) * 25);
    const auto file = readPlist(Preferences::templatesTablePath());
    QVERIFY(file);
    // stepOfTable gives -1 for a table mixed from two saves, and -1 is not in the set, so a blend
    // of two writers fails as well as an old save.
    QVERIFY2(lastSaves.contains(stepOfTable(*file)), "the table file is no process's last save");
    QVERIFY2(lastSaves.contains(stepOfTable(stored.value(QStringLiteral("templatesTablePreferences")))),
             "the table mirror is no process's last save");

    // AppSettings mirrors the four switches as they are stored.
    const auto appSettings = readPlist(Preferences::appSettingsPath());
    QVERIFY(appSettings && appSettings->typeId() == QMetaType::QVariantMap);
    const QVariantMap mirrored = appSettings->toMap();
    for (const char *key : {"soundEnabled", "enableDoubleClick", "enableHidePopup", "revealOnCreation"}) {
        // A missing key reads as 0, so this fails for an absent switch as well as for one stored
        // as off.
        QCOMPARE(mirrored.value(QLatin1String(key)).toLongLong(), 1);
    }
}

// Several `papernest-cli add` at once, no application running: each load-append-save of the
// table holds its lock, so every file added has its row and each row is there once.
void TestConcurrency::concurrentAddsLoseNoRow()
{
    const int adders = 4;
    const int filesEach = 5 * scale();
    Preferences::runFirstStart();
    QTemporaryDir sources;
    std::vector<std::unique_ptr<QProcess>> processes;
    QStringList expected;
    for (int id = 0; id < adders; ++id) {
        QStringList arguments{QStringLiteral("add")};
        for (int i = 0; i < filesEach; ++i) {
            // Process number and index are both in the name, as in "Adder2-3.txt", so no two
            // processes add the same file and each expected row has one source.
            const QString name = QStringLiteral("Adder%1-%2.txt").arg(id).arg(i);
            // writeFile returns the path it wrote, which becomes the next argument; each command
            // adds all its files in one call.
            arguments.append(TestEnvironment::writeFile(sources.filePath(name), name.toUtf8()));
            expected.append(name);
        }
        processes.push_back(std::make_unique<QProcess>());
        processes.back()->start(QStringLiteral(PN_CLI_PROGRAM), arguments);
    }
    for (auto &process : processes) {
        QVERIFY(process->waitForFinished(120000));
        QCOMPARE(process->exitCode(), 0);
    }
    const QVariantList table = Preferences::loadTemplatesTable();
    QCOMPARE(tableProblem(table), QString());
    const QStringList offered = Preferences::offeredTemplateNames(table);
    for (const QString &name : std::as_const(expected)) {
        // Exactly one: 0 means that another process saved over the row, 2 that it was added twice.
        QVERIFY2(offered.count(name) == 1, qPrintable(name + QStringLiteral(" is listed %1 times").arg(offered.count(name))));
        QVERIFY(QFileInfo::exists(FileManager::appDirectory() + QLatin1Char('/') + name));
    }
    // The mirror says the same as the file.
    QCOMPARE(Preferences::sharedDefaults().objectForKey(QStringLiteral("templatesTablePreferences")).toList(), table);
}

void TestConcurrency::everyProgramAtOnce()
{
    Preferences::runFirstStart();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const QString bin = QCoreApplication::applicationDirPath();
    struct Program {
        QString name;
        QStringList arguments;
    };
    const QList<Program> programs = {
        {QStringLiteral("papernest"), {}},
        {QStringLiteral("papernest-extension"), {QStringLiteral("--idle-timeout"), QStringLiteral("0")}},
        {QStringLiteral("papernest-today"), {}},
    };
    std::vector<std::unique_ptr<QProcess>> running;
    for (const Program &program : programs) {
        running.push_back(std::make_unique<QProcess>());
        running.back()->setProcessEnvironment(environment);
        // What the programs print as errors goes straight to the test's own error output, where it
        // can be read beside a failure.
        running.back()->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        running.back()->start(bin + QLatin1Char('/') + program.name, program.arguments);
        QVERIFY2(running.back()->waitForStarted(), qPrintable(program.name));
    }

    QDBusConnection bus = QDBusConnection::sessionBus();
    QElapsedTimer starting;
    starting.start();
    // A started process is not yet a registered service, so the name is polled for up to 20 s. The
    // menu calls below would fail without it.
    while (!bus.interface()->isServiceRegistered(QStringLiteral("com.tamberlin.papernest.extension")) && starting.elapsed() < 20000)
        QTest::qWait(20);
    QVERIFY(bus.interface()->isServiceRegistered(QStringLiteral("com.tamberlin.papernest.extension")));

    QTemporaryDir scratch;
    const QString added = scratch.filePath(QStringLiteral("Added note.txt"));
    TestEnvironment::writeFile(added, "a template of the user's\n");
    const int rounds = 10 * scale();
    int failures = 0;
    QStringList failed;
    // Hides Reliability::cli for the rest of this test and notes the command and its error text
    // when one fails. The count is kept by the callers, which add the result of "!= 0" as 0 or 1.
    const auto cli = [&failed](const QStringList &arguments) {
        const Run result = Reliability::cli(arguments);
        if (result.code != 0)
            failed.append(arguments.join(QLatin1Char(' ')) + QStringLiteral(": ") + result.err.trimmed());
        return result;
    };
    for (int round = 0; round < rounds; ++round) {
        failures += cli({QStringLiteral("add"), added}).code != 0;
        // With the tray application running, add hands the file over and the application adds it
        // (the file first, then the row).
        QElapsedTimer handedOver;
        handedOver.start();
        // Calls the plain function, so a listing that fails while polling is not recorded as a
        // failed call. After 10 s the round goes on even if the name has not appeared.
        while (!Reliability::cli({QStringLiteral("list")}).out.split(QLatin1Char('\n')).contains(QStringLiteral("Added note.txt"))
               && handedOver.elapsed() < 10000)
            QTest::qWait(20);
        failures += cli({QStringLiteral("disable"), QStringLiteral("Added note.txt")}).code != 0;
        failures += cli({QStringLiteral("enable"), QStringLiteral("Added note.txt")}).code != 0;
        // The source file is in this same folder under the same name, so each round has to find
        // another free name, with more copies there every time.
        failures += cli({QStringLiteral("new"), QStringLiteral("Added note.txt"), scratch.path()}).code != 0;
        // Taking the template out again lets the next round add the same name afresh.
        failures += cli({QStringLiteral("remove"), QStringLiteral("Added note.txt")}).code != 0;
        // The extension answers menus while the table changes under it.
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("com.tamberlin.papernest.extension"),
                                                           QStringLiteral("/com/tamberlin/papernest/extension"),
                                                           QStringLiteral("com.tamberlin.papernest.Extension"),
                                                           QStringLiteral("MenuForMenuKind"));
        // The types matter on the bus: an unsigned number, a string and a list of strings have to
        // match the signature of the method called.
        call << 1u << QUrl::fromLocalFile(scratch.path()).toString() << QStringList();
        const QDBusMessage reply = bus.call(call, QDBus::Block, 10000);
        // An error reply and a timeout after 10 s both arrive as something other than a reply
        // message, and count as one failure.
        if (reply.type() != QDBusMessage::ReplyMessage) {
            ++failures;
            failed.append(QStringLiteral("MenuForMenuKind: ") + reply.errorMessage());
        }
    }
    figure(QStringLiteral("all programs at once"), QStringLiteral("%1 rounds of add/disable/enable/new/remove + a menu, %2 failed calls")
                                                        .arg(rounds).arg(failures));

    // Checked before the programs are told to stop, so one that crashed or quit during the rounds
    // is named here.
    for (std::size_t i = 0; i < running.size(); ++i)
        QVERIFY2(running[i]->state() == QProcess::Running, qPrintable(programs.at(int(i)).name + QStringLiteral(" ended")));
    for (auto &process : running) {
        // Asks for an orderly end first and kills after 5 s, so a program that hangs cannot hold
        // up the test.
        process->terminate();
        if (!process->waitForFinished(5000)) {
            process->kill();
            process->waitForFinished();
        }
    }
    QVERIFY2(failures == 0, qPrintable(failed.join(QLatin1Char('\n'))));
    // Read after all three programs have ended, so no save can be under way and file and mirror
    // can be compared exactly.
    const auto table = readPlist(Preferences::templatesTablePath());
    QVERIFY(table);
    QCOMPARE(tableProblem(*table), QString());
    const auto store = readPlist(TestEnvironment::sharedDefaultsFile());
    QVERIFY(store && store->typeId() == QMetaType::QVariantMap);
    QCOMPARE(store->toMap().value(QStringLiteral("templatesTablePreferences")), *table);
    const auto appSettings = readPlist(Preferences::appSettingsPath());
    QVERIFY(appSettings && appSettings->typeId() == QMetaType::QVariantMap);
    // The removed template left nothing behind.
    QVERIFY(!QFileInfo::exists(FileManager::appDirectory() + QStringLiteral("/Added note.txt")));
}

// Takes the scale options out before QtTest sees them; the counts of calls, files and rounds above
// depend on it.
PN_RELIABILITY_MAIN(TestConcurrency)
#include "tst_concurrency.moc"
