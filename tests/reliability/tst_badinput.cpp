// Bad input from outside, through the real programs: damaged settings files, malformed table
// rows, odd template names, vanished templates, destinations that cannot be written, a full
// disk, a cloud folder that goes away mid-backup, and no session bus. Each gets a clear refusal
// or its documented fallback, and nothing of the user's is lost.

#include "ReliabilitySupport.h"
#include "TestEnvironment.h"

#include "FileCopy.h"
#include "FileManager.h"
#include "Preferences.h"

#include "CloudFolder.h"
#include "CloudManager.h"

#include "plist/PropertyList.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace Reliability;

namespace {

QString inTemplates(const QString &name)
{
    // The path is only composed; whether the file exists is for the caller to check.
    return FileManager::appDirectory() + QLatin1Char('/') + name;
}

QStringList entries(const QString &folder)
{
    // Hidden and system entries are listed too, so a leftover dot file or dangling link shows up.
    // Sorting by name lets two listings be compared directly as before and after.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Returns the bytes for one kind of damage; a kind that matches none of the three tests below
// falls through to the huge file. The bytes are the same on each call, so a test can later compare
// a file kept aside with what it wrote.
QByteArray damaged(const QString &kind)
{
    const QByteArray whole = PropertyList::toXml(QVariantList{Preferences::makeTemplateEntry(QStringLiteral("Text.txt"))});
    // Half of a real one-row table: the start is genuine, but the closing tags are missing.
    if (kind == QLatin1String("truncated"))
        return whole.left(whole.size() / 2);
    // Well-formed XML that parses, but to a string, so a reader that checks only for parse errors
    // would accept it.
    if (kind == QLatin1String("wrong root"))
        return PropertyList::toXml(QStringLiteral("a string where a collection belongs"));
    if (kind == QLatin1String("binary junk")) {
        // The signature of a binary property list comes first, so a reader that goes by the first
        // bytes takes this for one and meets the junk inside. The factor 7919 is odd, so the low
        // byte runs through all 256 values before repeating, 16 times over in 4096 bytes.
        QByteArray junk("bplist00");
        for (int i = 0; i < 4096; ++i)
            junk.append(char((i * 7919) & 0xff));
        return junk;
    }
    // huge: a well-formed start, 50 MB of text.
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><array><string>")
        + QByteArray(qsizetype(50) * 1024 * 1024, 'x') + QByteArray("</string></array></plist>\n");
}

// A small tmpfs (we are root on the test machines); empty when mounting is not allowed here.
class SmallDisk
{
public:
    explicit SmallDisk(const char *options)
    {
        // Both the temporary folder and the mount must succeed. Otherwise m_mounted stays false
        // and path() is empty, which the caller takes as the sign to skip.
        if (m_dir.isValid()
            && ::mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), "tmpfs", 0, options) == 0)
            m_mounted = true;
    }
    ~SmallDisk()
    {
        // Runs before m_dir is destroyed, so the mount is gone by the time the folder is removed.
        // MNT_DETACH takes the mount out of the tree even if something still has a file open on
        // it.
        if (m_mounted)
            ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
    }
    QString path() const { return m_mounted ? m_dir.path() : QString(); }

private:
    // The mount point; it has to outlive the mount, which the destructor body ends first.
    QTemporaryDir m_dir;
    bool m_mounted = false;
};

// A child that may write at most `bytes` per file, told so by EFBIG instead of a signal.
std::function<void()> fileSizeLimit(rlim_t bytes)
{
    // The limit is captured by value because the function runs later, in the child between fork
    // and exec. Both the ignored signal and the resource limit survive exec, so they hold for the
    // program started.
    return [bytes] {
        // Exceeding the limit raises SIGXFSZ, which would end the child by default. With it
        // ignored, write() fails with EFBIG and the program's own error handling is what gets
        // tested.
        std::signal(SIGXFSZ, SIG_IGN);
        const struct rlimit limit{bytes, bytes};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    };
}

} // namespace

// Each test arranges one bad condition, runs the real programs as child processes, and then checks
// exit codes, messages and the files left behind. Functions ending in _data supply the rows for
// the test of the same name.
class TestBadInput : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void damagedSettingsFiles_data();
    void damagedSettingsFiles();
    void malformedRowsAreSkippedAndKept();
    void oddTemplateNames_data();
    void oddTemplateNames();
    void controlCharactersInNamesAreRefused_data();
    void controlCharactersInNamesAreRefused();
    void failedCreationsLeaveNothing_data();
    void failedCreationsLeaveNothing();
    void fullDiskIntakeAndBackup();
    void cloudFolderVanishesMidBackup();
    void noSessionBus();
};

void TestBadInput::initTestCase()
{
    // Checked once, ahead of everything else, because the tests overwrite settings and templates.
    QVERIFY(TestEnvironment::isSealed());
}

void TestBadInput::init()
{
    // Called before each data row as well as each test, so the damage of one row is not the
    // starting point of the next. The list command at the end shows that the program works before
    // anything is broken.
    TestEnvironment::resetUserState();
    CloudFolder::forgetChosenFolder();
    QVERIFY(cli({QStringLiteral("list")}).code == 0);
}

void TestBadInput::damagedSettingsFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("kind");
    // Three files with four kinds of damage give 12 rows, named like "table, truncated".
    for (const char *file : {"table", "AppSettings", "SharedDefaults"}) {
        for (const char *kind : {"truncated", "wrong root", "binary junk", "huge"})
            QTest::addRow("%s, %s", file, kind) << QString::fromLatin1(file) << QString::fromLatin1(kind);
    }
}

void TestBadInput::damagedSettingsFiles()
{
    QFETCH(QString, file);
    QFETCH(QString, kind);
    QTemporaryDir source;
    // A user template and a switch are stored first, through the real program, so that there is
    // something to lose when the file is damaged afterwards.
    TestEnvironment::writeFile(source.filePath(QStringLiteral("Mine.txt")), "the user's own\n");
    QCOMPARE(cli({QStringLiteral("add"), source.filePath(QStringLiteral("Mine.txt"))}).code, 0);
    QVERIFY(cli({QStringLiteral("set"), QStringLiteral("activeSound"), QStringLiteral("true")}).code == 0);
    // Maps the row's label to the real path; a label other than the first two means the shared
    // defaults.
    const QString path = file == QLatin1String("table") ? Preferences::templatesTablePath()
        : file == QLatin1String("AppSettings")         ? Preferences::appSettingsPath()
                                                       : TestEnvironment::sharedDefaultsFile();
    const QByteArray bad = damaged(kind);
    // Files an earlier row kept aside stay (they are numbered): start this row without them.
    const QFileInfo target(path);
    // The check further down looks for the bad bytes under the plain ".unreadable" suffix. With an
    // older kept file still there, this row's copy would get a numbered name and the check would
    // read the wrong bytes.
    for (const QString &kept : target.dir().entryList({target.fileName() + QStringLiteral(".unreadable*")}, QDir::Files))
        QFile::remove(target.dir().filePath(kept));
    QVERIFY(!TestEnvironment::writeFile(path, bad).isEmpty());

    // Reading programs carry on with the fallback: the default table (user files included),
    // absent switches.
    const Run list = cli({QStringLiteral("list")});
    QCOMPARE(list.code, 0);
    // Whole lines are compared, so a longer name that merely contains "Mine.txt" does not count.
    QVERIFY(list.out.split(QLatin1Char('\n')).contains(QStringLiteral("Mine.txt")));
    QVERIFY(list.out.split(QLatin1Char('\n')).contains(QStringLiteral("Text.txt")));
    const Run get = cli({QStringLiteral("get"), QStringLiteral("activeSound")});
    // The value is not compared, just that reading succeeds: the switch may have been in the
    // damaged file.
    QCOMPARE(get.code, 0);
    // The next write stores again; every file is readable afterwards.
    QCOMPARE(cli({QStringLiteral("set"), QStringLiteral("enableDoubleClick"), QStringLiteral("true")}).code, 0);
    QCOMPARE(cli({QStringLiteral("get"), QStringLiteral("enableDoubleClick")}).out.trimmed(), QStringLiteral("true"));
    // One changed switch has to leave all three files readable, not just the damaged one. An array
    // or a dictionary at the root is accepted, so the "wrong root" string would fail here.
    for (const QString &written : {Preferences::templatesTablePath(), TestEnvironment::sharedDefaultsFile(),
                                   Preferences::appSettingsPath()}) {
        const auto value = PropertyList::readFile(written);
        QVERIFY2(value && (value->typeId() == QMetaType::QVariantList || value->typeId() == QMetaType::QVariantMap),
                 qPrintable(written));
    }
    // Nothing lost: AppSettings only mirrors the settings and is rebuilt; the other two keep the
    // damaged bytes aside.
    if (file != QLatin1String("AppSettings"))
        QVERIFY2(TestEnvironment::readFile(path + QStringLiteral(".unreadable")) == bad, "the damaged file was not kept");
    // Whatever became of the settings, the template file itself must still be in place.
    QVERIFY(QFileInfo::exists(inTemplates(QStringLiteral("Mine.txt"))));
}

void TestBadInput::malformedRowsAreSkippedAndKept()
{
    QVariantList table;
    // Good rows come first and odd ones last, so the odd ones can be cut off the end again after
    // the save.
    for (const QString &name : FileManager::builtInTemplateNames())
        table.append(Preferences::makeTemplateEntry(name));
    // Each row breaks one expectation: no dictionary at all, no name, a number as name, text as a
    // flag, a missing "active", a name that leads out of the folder, and a nested list.
    const QVariantList odd = {
        QStringLiteral("a row that is text"),
        QVariantMap{{QStringLiteral("enableColumn"), qint64(1)}, {QStringLiteral("active"), qint64(1)}},
        QVariantMap{{QStringLiteral("templateColumn"), qint64(42)}, {QStringLiteral("enableColumn"), qint64(1)},
                    {QStringLiteral("active"), qint64(1)}},
        QVariantMap{{QStringLiteral("templateColumn"), QStringLiteral("Yes.txt")},
                    {QStringLiteral("enableColumn"), QStringLiteral("yes")}, {QStringLiteral("active"), qint64(1)}},
        QVariantMap{{QStringLiteral("templateColumn"), QStringLiteral("NoActive.txt")}, {QStringLiteral("enableColumn"), true}},
        QVariantMap{{QStringLiteral("templateColumn"), QStringLiteral("../../escape.txt")},
                    {QStringLiteral("enableColumn"), qint64(1)}, {QStringLiteral("active"), qint64(1)}},
        QVariantList{QStringLiteral("nested")},
    };
    // Appending a list to a list adds its elements, so this makes seven more rows, not one row
    // holding a list.
    table.append(odd);
    QVERIFY(Preferences::writeTemplatesTable(table));

    const Run list = cli({QStringLiteral("list")});
    QCOMPARE(list.code, 0);
    // The listing must be exactly the built-in names in table order, so none of the odd rows
    // appears and no good one is dropped.
    QCOMPARE(list.out.trimmed().split(QLatin1Char('\n')), FileManager::builtInTemplateNames());
    QTemporaryDir folder;
    // These three rows do carry a text name. Asking for them by that name must still be refused,
    // with nothing created in the folder.
    for (const QString &name : {QStringLiteral("../../escape.txt"), QStringLiteral("Yes.txt"), QStringLiteral("NoActive.txt")})
        QCOMPARE(cli({QStringLiteral("new"), name, folder.path()}).code, 1);
    QCOMPARE(entries(folder.path()), QStringList());
    // cleanPath resolves the two ".." steps, giving the place where the file would land if the
    // name were simply joined to the templates folder.
    QVERIFY(!QFileInfo::exists(QDir::cleanPath(FileManager::appDirectory() + QStringLiteral("/../../escape.txt"))));

    // A change to a good row saves the table with the odd rows as they were.
    QCOMPARE(cli({QStringLiteral("disable"), QStringLiteral("Text.txt")}).code, 0);
    const auto saved = PropertyList::readFile(Preferences::templatesTablePath());
    QVERIFY(saved);
    // The table's size already includes the odd rows, so the difference is the index of the first
    // one. The comparison covers order and value types too: the number 42 must not come back as
    // text.
    QCOMPARE(saved->toList().mid(table.size() - odd.size()), odd);
}

void TestBadInput::oddTemplateNames_data()
{
    QTest::addColumn<QByteArray>("name");
    // The accented letter takes two bytes in UTF-8, so 125 of them make 250, and "a.txt" brings
    // the name to 255 bytes, the usual limit for one file name on Linux.
    QTest::newRow("255-byte UTF-8") << (QString(125, QChar(0xe9)).toUtf8() + "a.txt");
    QTest::newRow("leading dash") << QByteArray("-rf.txt");
    QTest::newRow("spaces and quotes") << QByteArray(" \"it's\" $(x).txt");
}

void TestBadInput::controlCharactersInNamesAreRefused_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("newline") << QByteArray("two\nlines.txt");
    QTest::newRow("tab") << QByteArray("tab\there.txt");
    // Printed raw, this sequence would switch a terminal to red text.
    QTest::newRow("escape") << QByteArray("\x1b[31mred.txt");
}

// Every list shows a template on one line: such a name is refused, with the name printed safely.
void TestBadInput::controlCharactersInNamesAreRefused()
{
    QFETCH(QByteArray, name);
    QTemporaryDir source;
    const QString file = source.filePath(QFile::decodeName(name));
    // The file system accepts such names, so the file really exists and the refusal has to come
    // from the program.
    QVERIFY(!TestEnvironment::writeFile(file, "x\n").isEmpty());
    const QStringList before = entries(FileManager::appDirectory());
    const Run added = cli({QStringLiteral("add"), file});
    QCOMPARE(added.code, 1);
    // Exactly one line break means a one-line message. With the "newline" row, printing the raw
    // name would add a second.
    QCOMPARE(added.err.count(QLatin1Char('\n')), 1);
    QVERIFY(!added.err.contains(QFile::decodeName(name)));
    // The refusal has to come before any trace is left: no file in the templates folder and no row
    // in the table.
    QCOMPARE(entries(FileManager::appDirectory()), before);
    QVERIFY(!Preferences::offeredTemplateNames(Preferences::loadTemplatesTable()).contains(QFile::decodeName(name)));
}

// Taken in, offered, created under exactly that name, never run as an option or a command.
void TestBadInput::oddTemplateNames()
{
    QFETCH(QByteArray, name);
    const QString fileName = QFile::decodeName(name);
    QTemporaryDir source;
    const QString file = source.filePath(fileName);
    QVERIFY(!TestEnvironment::writeFile(file, "odd but valid\n").isEmpty());
    // With "./" in front, "-rf.txt" reaches the program as a path and cannot be read as an option.
    const QString relative = QStringLiteral("./") + fileName;
    QCOMPARE(run(QStringLiteral(PN_CLI_PROGRAM), {QStringLiteral("add"), relative}, {}, 30000,
                 [&source] {
                     // The directory change happens in the child alone, so the test's own working
                     // directory stays put. _exit leaves without running the exit handlers copied
                     // from the parent, and the code 127 then fails the comparison with 0.
                     if (::chdir(QFile::encodeName(source.path()).constData()) != 0)
                         ::_exit(127);
                 }).code, 0);
    QCOMPARE(TestEnvironment::readFile(inTemplates(fileName)), QByteArray("odd but valid\n"));
    QVERIFY(Preferences::offeredTemplateNames(Preferences::loadTemplatesTable()).contains(fileName));
    QTemporaryDir target;
    // Here the bare name is passed, without "./", so "-rf.txt" has to be understood as a template
    // name even with its leading dash.
    const Run created = cli({QStringLiteral("new"), fileName, target.path()});
    QCOMPARE(created.code, 0);
    QCOMPARE(entries(target.path()), QStringList{fileName});
    // A second copy needs a longer free name: at the file-name limit that is a clear refusal.
    const Run again = cli({QStringLiteral("new"), fileName, target.path()});
    // A free name is taken to need at least two more bytes. The 255-byte name would reach 257 and
    // must be refused, while "-rf.txt" goes from 7 to 9 and gets its second copy.
    if (name.size() + 2 > 255) {
        QCOMPARE(again.code, 1);
        QVERIFY(!again.err.isEmpty());
        QCOMPARE(entries(target.path()), QStringList{fileName});
    } else {
        QCOMPARE(again.code, 0);
        QCOMPARE(entries(target.path()).size(), 2);
    }
}

void TestBadInput::failedCreationsLeaveNothing_data()
{
    QTest::addColumn<QString>("cause");
    // The last three causes strike at different moments: a read-only destination refuses the new
    // file at once, while the size limit and the full disk let the copy begin and then stop it.
    QTest::newRow("template file vanished") << "vanished";
    QTest::newRow("destination not writable") << "read-only";
    QTest::newRow("file size limit") << "fsize";
    QTest::newRow("disk full") << "full";
}

// `new` into a folder and `new --as` over an existing file: a refusal, the old file kept, no
// temporary left in the destination.
void TestBadInput::failedCreationsLeaveNothing()
{
    QFETCH(QString, cause);
    const QString own = inTemplates(QStringLiteral("Big.bin"));
    // At 4 MB the template is larger than both the 1 MB file limit and the 1 MB disk used below,
    // so copying it cannot complete in either case.
    QFile big(own);
    // Written, not sized: a file of holes takes no room, and its copy none either.
    QVERIFY(big.open(QIODevice::WriteOnly) && big.write(QByteArray(4 * 1024 * 1024, 'x')) == 4 * 1024 * 1024);
    big.close();
    // The file was written straight into the folder, without the add command, so its row has to be
    // saved by hand.
    QVERIFY(Preferences::saveTemplatesTablePreferences(
        Preferences::loadTemplatesTable() << Preferences::makeTemplateEntry(QStringLiteral("Big.bin"))));

    QTemporaryDir scratch;
    QString folder = scratch.path();
    std::function<void()> setup;
    std::unique_ptr<SmallDisk> disk;
    if (cause == QLatin1String("vanished")) {
        // Removed after its row was saved, so the table still offers a template whose file is
        // gone.
        QVERIFY(QFile::remove(own));
    } else if (cause == QLatin1String("fsize")) {
        setup = fileSizeLimit(rlim_t(1024) * 1024);
    } else if (cause == QLatin1String("full") || ::geteuid() == 0) {
        // Permissions do not stop root: a read-only mount does.
        disk = std::make_unique<SmallDisk>("size=1m");
        // Mounting can be forbidden, in a container for example; the row is then skipped, not
        // failed.
        if (disk->path().isEmpty())
            QSKIP("mounting a tmpfs is not allowed here");
        folder = disk->path();
    }
    // Has to be written before the folder is made read-only below, and before the listing that
    // later results are compared with.
    const QString existing = folder + QStringLiteral("/Existing.bin");
    TestEnvironment::writeFile(existing, "the user's file\n");
    // For root the small disk stands in for the folder and is remounted read-only. Other users get
    // a folder without write permission, which still lets them list it and read the existing file.
    if (cause == QLatin1String("read-only") && disk)
        QVERIFY(::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=1m") == 0);
    else if (cause == QLatin1String("read-only"))
        QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    // Gives write permission back on any way out, including a failed check, since otherwise the
    // temporary folder could not delete its contents. Declared last, it runs before the disk is
    // unmounted and the folder removed.
    const auto writableAgain = qScopeGuard([&folder] {
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    });
    const QStringList before = entries(folder);

    const Run into = run(QStringLiteral(PN_CLI_PROGRAM), {QStringLiteral("new"), QStringLiteral("Big.bin"), folder}, {}, 30000, setup);
    QCOMPARE(into.code, 1);
    // The program's own prefix shows that it reported the failure itself.
    QVERIFY(into.err.startsWith(QLatin1String("papernest-cli: ")));
    const Run over = run(QStringLiteral(PN_CLI_PROGRAM), {QStringLiteral("new"), QStringLiteral("Big.bin"), QStringLiteral("--as"), existing},
                         {}, 30000, setup);
    QCOMPARE(over.code, 1);
    // One listing covers both runs: neither may leave a partial file or a temporary behind.
    QCOMPARE(entries(folder), before);
    QCOMPARE(TestEnvironment::readFile(existing), QByteArray("the user's file\n"));
}

void TestBadInput::fullDiskIntakeAndBackup()
{
    QTemporaryDir source;
    const QString file = source.filePath(QStringLiteral("Large.bin"));
    QFile large(file);
    // 3 MB against the 1 MB limit set below, so the copy fails after part of it has been written.
    QVERIFY(large.open(QIODevice::WriteOnly) && large.write(QByteArray(3 * 1024 * 1024, 'x')) == 3 * 1024 * 1024);
    large.close();
    const QByteArray tableBefore = TestEnvironment::readFile(Preferences::templatesTablePath());
    const QStringList folderBefore = entries(FileManager::appDirectory());

    // A per-file limit stands in for the full disk: writing fails partway with an error, and no
    // mount is needed, so this runs without root.
    const Run added = run(QStringLiteral(PN_CLI_PROGRAM), {QStringLiteral("add"), file}, {}, 30000, fileSizeLimit(rlim_t(1024) * 1024));
    QCOMPARE(added.code, 1);
    QVERIFY(added.err.contains(QLatin1String("cannot copy")));
    QCOMPARE(TestEnvironment::readFile(Preferences::templatesTablePath()), tableBefore);
    QCOMPARE(entries(FileManager::appDirectory()), folderBefore);

    // A backup that cannot be written keeps the previous one and leaves no temporary.
    QTemporaryDir cloud;
    TestEnvironment::writeFile(inTemplates(QStringLiteral("Notes.txt")), "notes\n");
    QCOMPARE(cli({QStringLiteral("backup"), QStringLiteral("--cloud-folder"), cloud.path()}).code, 0);
    // The folder was chosen by the child process; seeing it here shows that the choice was stored.
    // The second backup relies on that, as it names no folder.
    QVERIFY(CloudManager::isCloudAvailable());
    const QString archive = CloudManager::cloudArchivePath(CloudManager::cloudContainer());
    const QByteArray previous = TestEnvironment::readFile(archive);
    QVERIFY(!previous.isEmpty());
    QFile grown(inTemplates(QStringLiteral("Grown.bin")));
    QVERIFY(grown.open(QIODevice::WriteOnly));
    QByteArray noise(qsizetype(1024) * 1024, '\0');
    // Random bytes hardly compress, so the next archive has to grow well past its 64 KB limit. The
    // fixed seed gives the same bytes each run, and fillRange counts 32-bit words: 1048576 / 4 =
    // 262144.
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
    grown.write(noise);
    grown.close();
    const QStringList templatesBefore = entries(FileManager::appDirectory());
    const Run backup = run(QStringLiteral(PN_CLI_PROGRAM), {QStringLiteral("backup")}, {}, 30000, fileSizeLimit(rlim_t(64) * 1024));
    QCOMPARE(backup.code, 1);
    // Byte for byte the earlier archive, so the failed backup cannot have written over it in
    // place.
    QCOMPARE(TestEnvironment::readFile(archive), previous);
    QCOMPARE(entries(FileManager::appDirectory()), templatesBefore);
    QCOMPARE(entries(QFileInfo(archive).absolutePath()), QStringList{CloudManager::backupArchiveName});
}

void TestBadInput::cloudFolderVanishesMidBackup()
{
    // Held by pointer so that the folder can be deleted in the middle of the test, not just at its
    // end.
    auto cloud = std::make_unique<QTemporaryDir>();
    const QString cloudPath = cloud->path();
    QVERIFY(CloudFolder::setChosenFolder(cloudPath));
    // 20 files of 100000 bytes give each backup about 2 MB to read and pack.
    for (int i = 0; i < 20; ++i)
        TestEnvironment::writeFile(inTemplates(QStringLiteral("Own %1.txt").arg(i)), QByteArray(100000, char('a' + i)));
    QTemporaryDir scratch;
    QProcess driver;
    driver.start(driverProgram(), {QStringLiteral("backups"), QStringLiteral("1"), QStringLiteral("100000"),
                                   scratch.filePath(QStringLiteral("log"))});
    QVERIFY(driver.waitForStarted());
    QElapsedTimer waited;
    waited.start();
    // Waits until the log shows finished backups, so the folder disappears from a run that was
    // working. "done 3" also matches "done 30", so a late look at the log still ends the loop;
    // after 30 s it goes on regardless.
    while (!TestEnvironment::readFile(scratch.filePath(QStringLiteral("log"))).contains("done 3") && waited.elapsed() < 30000)
        QTest::qWait(5);
    cloud.reset(); // the whole folder goes, with the backups in it
    QVERIFY(driver.waitForFinished(60000));
    // The driver has to stop by itself with an error code; a crash or a hang fails here or in the
    // wait above.
    QCOMPARE(driver.exitStatus(), QProcess::NormalExit);
    QCOMPARE(driver.exitCode(), 1);
    QVERIFY(TestEnvironment::readFile(scratch.filePath(QStringLiteral("log"))).contains("failed"));
    // Nothing of ours stays in TemplatesFolder, nor in a cloud folder recreated by nobody.
    for (const QString &name : entries(FileManager::appDirectory()))
        QVERIFY2(!FileCopy::isTemporaryName(name) && name != CloudManager::backupArchiveName, qPrintable(name));
    // Recreating the path would hide from the user that the cloud folder is gone, so a later
    // backup must be refused as well.
    QVERIFY(!QFileInfo::exists(cloudPath));
    QCOMPARE(cli({QStringLiteral("backup")}).code, 1);
}

void TestBadInput::noSessionBus()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The address names a socket that does not exist, so connecting fails whatever bus the test
    // machine has.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
    // Lets the tray application start on a machine without a display.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const Run list = cli({QStringLiteral("list")}, environment);
    QCOMPARE(list.code, 0);
    QVERIFY(list.out.contains(QLatin1String("Text.txt")));
    QTemporaryDir folder;
    QCOMPARE(cli({QStringLiteral("new"), QStringLiteral("Text.txt"), folder.path()}, environment).code, 0);
    QVERIFY(QFileInfo::exists(folder.filePath(QStringLiteral("Text.txt"))));
    QTemporaryDir source;
    TestEnvironment::writeFile(source.filePath(QStringLiteral("Offline.txt")), "offline\n");
    // With no bus there is no running application to hand the file to, so the command has to add
    // it by itself.
    QCOMPARE(cli({QStringLiteral("add"), source.filePath(QStringLiteral("Offline.txt"))}, environment).code, 0);
    QVERIFY(QFileInfo::exists(inTemplates(QStringLiteral("Offline.txt"))));

    // The tray application runs without its bus services and says so, or refuses clearly.
    QProcess app;
    app.setProcessEnvironment(environment);
    app.start(QCoreApplication::applicationDirPath() + QStringLiteral("/papernest"));
    QVERIFY(app.waitForStarted());
    // Both outcomes are allowed: ended within 3 s, or still running. An early end has to be an
    // orderly exit with a nonzero code, not a crash.
    const bool ended = app.waitForFinished(3000);
    // Read before the application is asked to quit, so the message must have been printed during
    // those first seconds.
    const QString errors = QString::fromUtf8(app.readAllStandardError());
    if (ended) {
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QVERIFY(app.exitCode() != 0);
    } else {
        app.terminate();
        app.waitForFinished();
    }
    // Required in both outcomes; a failure shows just the last 2000 characters of the output.
    QVERIFY2(errors.contains(QLatin1String("no session bus")), qPrintable(errors.right(2000)));
}

// No test here reads scale(), but the scale options are still taken out, because QtTest would
// reject them as unknown.
PN_RELIABILITY_MAIN(TestBadInput)
#include "tst_badinput.moc"
