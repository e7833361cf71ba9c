// kill -9 at random moments: table saves and backups leave every file either as it was or as
// the interrupted step would have left it, always readable, and the temporary files the killed
// writers leave go at the next start.

#include "ReliabilitySupport.h"
#include "TestEnvironment.h"

#include "Constants.h"
#include "FileCopy.h"
#include "FileManager.h"
#include "Preferences.h"

#include "CloudFolder.h"
#include "CloudManager.h"

#include "Platform.h"
#include "defaults/Defaults.h"
#include "plist/PropertyList.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QDirIterator>
#include <QMap>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Reliability;

namespace {

// What the killed drivers got through: the last step finished and the last one begun.
struct Progress {
    // Both fields start at -1, before any step. A log ending in "begin 8" leaves done at 7 and
    // begun at 8; when the kill falls between two steps the two are equal.
    qint64 done = -1;
    qint64 begun = -1;
};

// A run killed before it logged anything leaves what the run before it left: its begun step
// may have reached the files.
Progress progressOf(const QByteArray &output, const Progress &before)
{
    // Lines are read in order, so the last of each kind wins. "begin 7", "done 7", "begin 8" gives
    // done 7 and begun 8, while an empty log returns `before` unchanged.
    Progress progress = before;
    for (const QByteArray &line : output.split('\n')) {
        if (line.startsWith("done "))
            progress.done = line.mid(5).toLongLong();
        else if (line.startsWith("begin "))
            progress.begun = line.mid(6).toLongLong();
    }
    return progress;
}

// Runs the driver and kills it at a random moment within `windowMs` (or lets it finish);
// answers the log it wrote.
QByteArray runAndKill(QStringList arguments, int windowMs)
{
    // The log lives in a folder that is deleted when this function returns, so its contents have
    // to be read before that.
    QTemporaryDir scratch;
    const QString log = scratch.filePath(QStringLiteral("log"));
    arguments.append(log);
    QProcess driver;
    driver.start(driverProgram(), arguments);
    // A driver that did not start answers an empty log, which progressOf takes as no progress
    // since the run before.
    if (!driver.waitForStarted())
        return {};
    // The wait is between 0 and windowMs - 1 milliseconds. The second waitForFinished matters as
    // much as the kill: it returns once the process is gone, so nothing is still writing when the
    // caller inspects the files.
    if (!driver.waitForFinished(QRandomGenerator::global()->bounded(windowMs))) {
        driver.kill();
        driver.waitForFinished();
    }
    return TestEnvironment::readFile(log);
}

// Names in `folder` that only an interrupted write leaves.
QStringList leftoversIn(const QString &folder)
{
    QStringList found;
    // Hidden is needed because the temporary names begin with a dot, and System because a link
    // whose target is gone would otherwise be left out of the list.
    for (const QString &name : QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        // The bare ".pn-" prefix makes this test wider than the clean-up. ".pn-notes.txt" is
        // listed here, yet removeAbandonedTemporaries has to leave it alone, as
        // abandonedTemporariesGoLiveOnesStay checks.
        if (FileCopy::isTemporaryName(name) || name == CloudManager::backupArchiveName
            || name == CloudManager::uploadTemporaryName || name.startsWith(QLatin1String(".pn-")))
            found.append(name);
    }
    return found;
}

// Sets the access and modification times of `path` to `seconds` before now, which spares the tests
// a real wait. A link is changed itself and its target is left untouched.
void age(const QString &path, int seconds)
{
    struct timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= seconds;
    times[1] = times[0];
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW);
}

// Every path below `folder` with its contents ("/" for a folder).
QMap<QString, QByteArray> treeOf(const QString &folder)
{
    // Keys are relative to `folder`, so two copies of one tree under different names compare
    // equal. Hidden entries are included, which means a stray temporary inside a copy shows up as
    // a difference.
    QMap<QString, QByteArray> tree;
    const QDir root(folder);
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        tree.insert(root.relativeFilePath(path), it.fileInfo().isDir() ? QByteArray("/") : TestEnvironment::readFile(path));
    }
    return tree;
}

// Ages every leftover in `folder` past FileCopy::abandonedAfterSeconds.
void ageAll(const QString &folder)
{
    // Only the entry itself is backdated; what lies inside a leftover folder keeps its own times.
    for (const QString &name : leftoversIn(folder))
        age(folder + QLatin1Char('/') + name, 60);
}

} // namespace

// The tests run a separate process, kill it at a random moment and then inspect from here what it
// left on disk. The step numbers in the driver's log say which contents are acceptable. Files
// count as leftovers only after being backdated, since the clean-up spares recent ones.
class TestCrash : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void killedTableSavesLeaveOldOrNew();
    void killedBackupsLeaveOldOrNew();
    void abandonedTemporariesGoLiveOnesStay();
    void appStartRemovesLeftovers();
    void killedFolderCreationsLeaveWholeTreesOnly();

private:
    // Held by the object and not by the test, so that it outlives a check that returns early and
    // cleanup() can settle the order in which things go.
    std::unique_ptr<QTemporaryDir> m_cloud;
};

// A failure here keeps every test from running. That matters for the driver: if it could not
// start, each log would be empty and the loops that run until `done` reaches `total` would make no
// headway.
void TestCrash::initTestCase()
{
    QVERIFY(TestEnvironment::isSealed());
    QVERIFY(QFileInfo(driverProgram()).isExecutable());
    QVERIFY(QFileInfo(QStringLiteral("/usr/bin/unzip")).isExecutable());
}

// Runs before each test, so neither the table nor leftovers of one test can be mistaken for the
// work of the next.
void TestCrash::init()
{
    TestEnvironment::resetUserState();
    Preferences::runFirstStart();
}

// Runs after a failed test as well. The choice is forgotten before the folder is deleted, so the
// setting does not point at a folder that is gone.
void TestCrash::cleanup()
{
    CloudFolder::forgetChosenFolder();
    m_cloud.reset();
}

// Restarts the driver after each kill at the step following the last finished one, until all steps
// are done. After every kill both the table file and its mirror in the settings file must be
// readable and hold either the last finished step or the one begun.
void TestCrash::killedTableSavesLeaveOldOrNew()
{
    const qint64 total = qint64(200) * scale();
    Defaults &defaults = Preferences::sharedDefaults();
    // An unrelated setting that the saves have no reason to touch. If rewriting the settings file
    // dropped other keys, the comparison in the loop would catch it.
    defaults.setObject(QStringLiteral("kept"), QStringLiteral("reliability.sentinel"));
    QVERIFY(defaults.synchronize());
    // Step 0 is saved from here, undisturbed, so that a kill before the first driver save still
    // finds a known step. It matches the {0, 0} that `before` starts from.
    QVERIFY(Preferences::saveTemplatesTablePreferences(tableForStep(0)));

    Progress before{0, 0};
    qint64 done = 0;
    int kills = 0;
    int interrupted = 0;
    while (done < total) {
        // The driver gets its first step and the number of steps left. With 200 in total and 37
        // done it is given 38 and 163, which again ends at step 200.
        const QByteArray output = runAndKill({QStringLiteral("tablesaves"), QString::number(done + 1),
                                              QString::number(total - done)}, 40);
        const Progress progress = progressOf(output, before);
        before = progress;
        ++kills;
        // Counts the runs whose last logged line is a "begin", that is, those cut off inside a
        // step. An empty log splits into one empty part and adds nothing.
        interrupted += output.trimmed().split('\n').last().startsWith("begin");
        // The step begun is acceptable too, because its save may have reached the disk before
        // "done" could be logged. Any other step means lost or damaged data.
        const QSet<qint64> candidates{progress.done, progress.begun};

        const auto file = PropertyList::readFile(Preferences::templatesTablePath());
        QVERIFY2(file, "the table file is unreadable after a kill");
        QVERIFY2(candidates.contains(stepOfTable(*file)),
                 qPrintable(QStringLiteral("table file holds step %1, expected %2 or %3")
                                .arg(stepOfTable(*file)).arg(progress.done).arg(progress.begun)));
        const auto store = PropertyList::readFile(TestEnvironment::sharedDefaultsFile());
        QVERIFY2(store && store->typeId() == QMetaType::QVariantMap, "the settings file is unreadable after a kill");
        const QVariantMap stored = store->toMap();
        QCOMPARE(stored.value(QStringLiteral("reliability.sentinel")).toString(), QStringLiteral("kept"));
        // The mirror is compared with the candidates and not with the table file. A kill between
        // the two writes may leave the file at step 38 and the mirror at 37, and both are valid.
        QVERIFY2(candidates.contains(stepOfTable(stored.value(QStringLiteral("templatesTablePreferences")))),
                 qPrintable(QStringLiteral("the table mirror holds step %1, expected %2 or %3")
                                .arg(stepOfTable(stored.value(QStringLiteral("templatesTablePreferences"))))
                                .arg(progress.done).arg(progress.begun)));
        // If the run logged no finished step this stays where it was, and the next round tries the
        // same step again.
        done = progress.done;
    }
    figure(QStringLiteral("kill -9 during table saves"),
           QStringLiteral("%1 saves, %2 kills (%3 with a save under way), every file old or new and readable").arg(total).arg(kills).arg(interrupted));

    const QString folder = FileManager::appDirectory();
    // Counted before the clean-up and only reported: leftovers are allowed after a kill, as long
    // as the clean-up below can remove them.
    figure(QStringLiteral("leftovers after table-save kills"), QString::number(leftoversIn(folder).size()));
    // Every writer is dead: what they left is as abandoned as it will ever be.
    ageAll(folder);
    CloudManager::removeLeftovers();
    QCOMPARE(leftoversIn(folder), QStringList());
    QCOMPARE(leftoversIn(QFileInfo(TestEnvironment::sharedDefaultsFile()).absolutePath()), QStringList());
}

// Works like the table test, with backups as the steps. Each step is recognised by the marker
// template, which is looked up both in the app folder and inside the cloud archive after every
// kill.
void TestCrash::killedBackupsLeaveOldOrNew()
{
    const qint64 total = qint64(20) * scale();
    m_cloud = std::make_unique<QTemporaryDir>();
    QVERIFY(CloudFolder::setChosenFolder(m_cloud->path()) && CloudManager::isCloudAvailable());
    const QString archive = CloudManager::cloudArchivePath(CloudManager::cloudContainer());
    const QString folder = FileManager::appDirectory();
    // Something worth zipping beside the marker: a few templates of the user's.
    for (int i = 0; i < 5; ++i)
        TestEnvironment::writeFile(folder + QStringLiteral("/Own %1.txt").arg(i), QByteArray(20000 + i, char('a' + i)));
    QCOMPARE(QString::fromUtf8(runAndKill({QStringLiteral("backups"), QStringLiteral("0"), QStringLiteral("1")}, 60000)).trimmed(),
             QStringLiteral("begin 0\ndone 0"));

    Progress before{0, 0};
    qint64 done = 0;
    int kills = 0;
    int interrupted = 0;
    QStringList seenLeftovers;
    while (done < total) {
        const QByteArray output = runAndKill({QStringLiteral("backups"), QString::number(done + 1),
                                              QString::number(total - done)}, 60);
        const Progress progress = progressOf(output, before);
        before = progress;
        ++kills;
        interrupted += output.trimmed().split('\n').last().startsWith("begin");
        QCOMPARE(int(CloudManager::checkArchive(archive)), int(CloudManager::ArchiveCheck::Ready));
        // With -p unzip writes the bare contents to its output, so they can be compared with the
        // marker byte for byte. Using an outside program also shows that the archive is readable
        // by more than the code that wrote it.
        const Run unzip = run(QStringLiteral("/usr/bin/unzip"), {QStringLiteral("-p"), archive, markerName});
        QCOMPARE(unzip.code, 0);
        const QByteArray marker = unzip.out.toUtf8();
        // With "done 4" and "begin 5" logged, the archive may hold marker 4 or 5. Marker 3 would
        // mean that a finished backup had been lost.
        QVERIFY2(marker == markerForStep(progress.done) || marker == markerForStep(progress.begun),
                 qPrintable(QStringLiteral("the backup holds \"%1\" after step %2 of %3")
                                .arg(QString::fromUtf8(marker).trimmed()).arg(progress.done).arg(progress.begun)));
        // The marker template itself is one of the two as well.
        const QByteArray local = TestEnvironment::readFile(folder + QLatin1Char('/') + markerName);
        QVERIFY2(local == markerForStep(progress.done) || local == markerForStep(progress.begun),
                 qPrintable(QStringLiteral("the marker template holds \"%1\" after step %2 of %3")
                                .arg(QString::fromUtf8(local).trimmed()).arg(progress.done).arg(progress.begun)));
        // Names are collected once each over all rounds, so a leftover that survives several kills
        // is counted a single time.
        for (const QString &name : leftoversIn(folder))
            if (!seenLeftovers.contains(name))
                seenLeftovers.append(name);
        done = progress.done;
    }
    figure(QStringLiteral("kill -9 during backups"),
           QStringLiteral("%1 backups, %2 kills (%3 with a backup under way), the cloud archive always complete, old or new")
               .arg(total).arg(kills).arg(interrupted));
    figure(QStringLiteral("leftovers seen after backup kills"), QString::number(seenLeftovers.size()));

    // The next upload takes an interrupted upload's part file away.
    QVERIFY(runAndKill({QStringLiteral("backups"), QString::number(done + 1), QStringLiteral("1")}, 60000).contains("done"));
    // The finished archive in the cloud folder bears the very name leftoversIn looks for, so a
    // list with that one name means the folder is tidy; a part file would be a second entry.
    QCOMPARE(leftoversIn(QFileInfo(archive).absolutePath()), QStringList{CloudManager::backupArchiveName});
    // Whatever the kills left locally goes at the next start.
    TestEnvironment::writeFile(folder + QLatin1Char('/') + CloudManager::backupArchiveName, "an archive no upload took");
    // This backdates the archive written just above as well, because leftoversIn lists it by name.
    ageAll(folder);
    CloudManager::removeLeftovers();
    QCOMPARE(leftoversIn(folder), QStringList());
    // An archive left in the app folder must not be offered to the user as a template.
    QVERIFY(!FileManager::userTemplateNames().contains(CloudManager::backupArchiveName));
}

// Sets up one entry for each reason to remove or to keep: name, age, lock and being a link. It
// then repeats the lock case with a real copy running in another process.
void TestCrash::abandonedTemporariesGoLiveOnesStay()
{
    const QString folder = FileManager::appDirectory();
    // Backdating comes last, since writing the file, or creating entries inside the folder, would
    // set the modification time back to now.
    const auto make = [&folder](const QString &name, int ageSeconds, bool isFolder = false) {
        const QString path = folder + QLatin1Char('/') + name;
        if (isFolder) {
            QDir().mkpath(path + QStringLiteral("/Contents"));
            TestEnvironment::writeFile(path + QStringLiteral("/Contents/TXT.rtf"), "half a package");
        } else {
            TestEnvironment::writeFile(path, "half a copy");
        }
        age(path, ageSeconds);
        return path;
    };
    const QString abandoned = make(QStringLiteral(".pn-a1b2c3.plist.partial"), 60);
    const QString abandonedFolder = make(QStringLiteral(".pn-d4e5f6.plist.partial"), 60, true);
    // Has the right name but an age of 0, so only its youth keeps it.
    const QString fresh = make(QStringLiteral(".pn-g7h8i9.plist.partial"), 0);
    // This one has the prefix without the ending, and the next one the ending without the prefix.
    // Both are old enough, so the name alone must save them.
    const QString userFile = make(QStringLiteral(".pn-notes.txt"), 60);
    const QString userPlist = make(QStringLiteral("Budget.plist.partial"), 60);
    // A live writer's: an old file, but locked.
    QString live;
    // The lock lasts as long as this descriptor stays open. Closing it further down stands for the
    // death of the writer.
    const int liveFd = FileCopy::createTemporaryFile(folder, &live);
    QVERIFY(liveFd >= 0);
    QVERIFY(FileCopy::isTemporaryName(QFileInfo(live).fileName()));
    age(live, 60);
    // A link named like ours is not ours.
    const QString target = make(QStringLiteral("Link target.txt"), 60);
    const QString link = folder + QStringLiteral("/.pn-j0k1l2.plist.partial");
    QVERIFY(QFile::link(target, link));

    // The two are the old file and the old folder; a folder counts once, whatever it contains.
    QCOMPARE(FileCopy::removeAbandonedTemporaries(folder), 2);
    QVERIFY(!QFileInfo::exists(abandoned));
    QVERIFY(!QFileInfo::exists(abandonedFolder));
    // exists() follows a link and answers for its target, so isSymLink is asked too.
    for (const QString &kept : {fresh, userFile, userPlist, live, target, link})
        QVERIFY2(QFileInfo(kept).exists() || QFileInfo(kept).isSymLink(), qPrintable(kept));

    // Once the writer is gone its file is abandoned too.
    ::close(liveFd);
    QCOMPARE(FileCopy::removeAbandonedTemporaries(folder), 1);
    QVERIFY(!QFileInfo::exists(live));

    // A copy in progress keeps its temporary: the clean-up running meanwhile takes nothing.
    for (const QString &path : {fresh, userFile, link})
        QFile::remove(path);
    QCOMPARE(leftoversIn(folder), QStringList());
    // The file lies beside the app folder and not in it, so the import has to copy it across.
    const QString big = QFileInfo(folder).absolutePath() + QStringLiteral("/big.bin");
    QFile bigFile(big);
    QVERIFY(bigFile.open(QIODevice::WriteOnly));
    // Written, not sized: a file of holes is copied in no time.
    const QByteArray chunk(1024 * 1024, 'x');
    for (int i = 0; i < 64; ++i)
        QVERIFY(bigFile.write(chunk) == chunk.size());
    bigFile.close();
    QProcess copier;
    copier.start(driverProgram(), {QStringLiteral("import"), big});
    QVERIFY(copier.waitForStarted());
    int cleaned = 0;
    int seen = 0;
    // Every temporary seen is backdated at once, which takes away the protection of its age and
    // leaves only the copier's lock. The one-millisecond wait paces the loop and also lets
    // QProcess notice the exit, without which state() would not change.
    while (copier.state() != QProcess::NotRunning) {
        const QStringList names = leftoversIn(folder);
        seen += !names.isEmpty();
        for (const QString &name : names)
            age(folder + QLatin1Char('/') + name, 60);
        cleaned += FileCopy::removeAbandonedTemporaries(folder);
        copier.waitForFinished(1);
    }
    QCOMPARE(copier.exitCode(), 0);
    QCOMPARE(cleaned, 0);
    QVERIFY2(seen > 0, "the copy's temporary was never seen: the check above proved nothing");
    // 64 chunks of 1 MiB: the copy must be complete despite the clean-ups that ran beside it.
    QCOMPARE(QFileInfo(folder + QStringLiteral("/big.bin")).size(), qint64(64) * 1024 * 1024);
}

void TestCrash::appStartRemovesLeftovers()
{
    const QString folder = FileManager::appDirectory();
    const QString temporary = folder + QStringLiteral("/.pn-m3n4o5.plist.partial");
    const QString archive = CloudManager::localArchivePath();
    TestEnvironment::writeFile(temporary, "what a killed copy left");
    TestEnvironment::writeFile(archive, "what a killed backup left");
    age(temporary, 60);
    age(archive, 60);

    QProcess app;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the application run without a display.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    app.setProcessEnvironment(environment);
    app.start(QCoreApplication::applicationDirPath() + QStringLiteral("/papernest"));
    QVERIFY(app.waitForStarted());
    QDBusConnection bus = QDBusConnection::sessionBus();
    QElapsedTimer waited;
    waited.start();
    // The name is claimed before the start-up work; the popup's contents come after it.
    while (!bus.interface()->isServiceRegistered(Papernest::appBundleIdentifier) && waited.elapsed() < 20000)
        QTest::qWait(20);
    while (!leftoversIn(folder).isEmpty() && waited.elapsed() < 3000)
        QTest::qWait(50);
    // Taken while the application is still running, so that nothing it does on quitting can count
    // as start-up work. The comparison waits until it has ended.
    const QStringList left = leftoversIn(folder);
    app.terminate();
    app.waitForFinished();
    QCOMPARE(left, QStringList());
}


// Creates the same folder template again and again, killing most runs at random, and compares
// every entry under a final name with a tree made by an undisturbed run.
void TestCrash::killedFolderCreationsLeaveWholeTreesOnly()
{
    // A folder template large enough that a kill often falls inside its copy.
    QTemporaryDir source;
    QVERIFY(source.isValid());
    const QString kit = source.filePath(QStringLiteral("Kit $$"));
    for (int folder = 0; folder < 4; ++folder) {
        for (int file = 0; file < 30; ++file) {
            // The kit comes to 4 x 30 files of 256 KiB, about 30 MiB. The fill letter repeats
            // after 26 files, so the number in front is what tells files apart: file 7 of part 2
            // starts with 207 and goes on with "h".
            QByteArray bytes(256 * 1024, char('a' + file % 26));
            bytes.prepend(QByteArray::number(folder * 100 + file));
            TestEnvironment::writeFile(kit + QStringLiteral("/part %1/$MM file %2.txt").arg(folder).arg(file), bytes);
        }
    }
    Run added = cli({QStringLiteral("add"), QStringLiteral("--folder"), kit});
    QVERIFY2(added.code == 0, qPrintable(added.err));
    QTemporaryDir destination;
    QVERIFY(destination.isValid());
    Run first = cli({QStringLiteral("new"), QStringLiteral("Kit $$"), destination.path()});
    QCOMPARE(first.code, 0);
    const QMap<QString, QByteArray> whole = treeOf(first.out.trimmed());
    // 4 part folders and 120 files make 124 entries; the root of the tree is not among them.
    QCOMPARE(whole.size(), 4 + 4 * 30);

    const int total = 15 * scale();
    int made = 1;
    int killed = 0;
    QSet<QString> halfMade; // temporaries killed copies left: the kill fell inside a copy
    for (int i = 0; i < total; ++i) {
        QProcess process;
        process.start(QStringLiteral(PN_CLI_PROGRAM), {QStringLiteral("new"), QStringLiteral("Kit $$"), destination.path()});
        QVERIFY(process.waitForStarted());
        // Waits 1 to 59 milliseconds; a run that finishes sooner is not counted as killed.
        if (!process.waitForFinished(QRandomGenerator::global()->bounded(1, 60))) {
            process.kill();
            process.waitForFinished();
            ++killed;
        }
        // Under every final name: the whole tree or nothing; a killed copy only as a temporary.
        made = 0;
        // The whole destination is examined anew each round, so trees from earlier runs are
        // checked again and `made` ends as the number present after the last run.
        for (const QString &name : QDir(destination.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
            if (FileCopy::isTemporaryName(name)) {
                halfMade.insert(name);
                continue;
            }
            ++made;
            QVERIFY2(treeOf(destination.filePath(name)) == whole, qPrintable(name + QStringLiteral(" is not whole")));
        }
    }
    figure(QStringLiteral("kill -9 during folder template creations"),
           QStringLiteral("%1 runs, %2 killed (%3 inside the copy), %4 whole trees, none half-made under its name")
               .arg(total).arg(killed).arg(halfMade.size()).arg(made));
    // The temporaries are only moments old, and without backdating the clean-up would spare them.
    ageAll(destination.path());
    FileCopy::removeAbandonedTemporaries(destination.path());
    for (const QString &name : QDir(destination.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        QVERIFY2(!FileCopy::isTemporaryName(name), qPrintable(name));
}

PN_RELIABILITY_MAIN(TestCrash)
#include "tst_crash.moc"
