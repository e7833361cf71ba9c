/*
 * Runs backups and restores of the templates folder against a temporary folder that plays the
 * cloud. Typical tests write templates, call CloudManager::backup(), and then either read the
 * resulting zip through Python or change the local files and call restore(). Other tests put a
 * hand-made or altered archive in the cloud and expect a refusal; they compare snapshots taken
 * before and after to show that no file changed. init() and cleanup() run around each test and
 * each data row, so every case starts from reset user state and a new cloud folder.
 */
#include "CloudFolder.h"
#include "CloudManager.h"

#include "FileCopy.h"
#include "FileManager.h"
#include "Preferences.h"
#include "TemplatesTable.h"

#include "plist/PropertyList.h"

#include "CloudTestSupport.h"
#include "TestEnvironment.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <csignal>
#include <memory>

using namespace CloudTestSupport;

namespace {

QString templates()
{
    return FileManager::appDirectory();
}

QString inTemplates(const QString &name)
{
    return templates() + QLatin1Char('/') + name;
}

// Takes the mode in octal. chmod() is not subject to the umask, so the file ends up with exactly
// these bits.
void setMode(const QString &path, mode_t mode)
{
    ::chmod(QFile::encodeName(path).constData(), mode);
}

void setModified(const QString &path, const QDateTime &when)
{
    // The first element is the access time, the second the modification time. Both are set to
    // whole seconds, with zero microseconds.
    const timeval times[2] = {{time_t(when.toSecsSinceEpoch()), 0}, {time_t(when.toSecsSinceEpoch()), 0}};
    ::utimes(QFile::encodeName(path).constData(), times);
}

// Sorted by character code, so expected lists put a leading dot first, then capitals, then small
// letters. A name that occurs twice stays in the list twice.
QStringList namesIn(const QJsonArray &entries)
{
    QStringList names;
    for (const QJsonValue entry : entries)
        names.append(entry.toObject().value(QLatin1String("name")).toString());
    names.sort();
    return names;
}

// Hidden and System are needed to see dot files, such as temporary ones, and sockets, which QDir
// leaves out by default. Capitals sort before small letters here too.
QStringList folderListing(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

class TestCloudManager : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void archiveHoldsTemplatesAndTableOnly();
    void availability_data();
    void availability();
    void backupTwiceLeavesOneArchive();
    void backupAcrossFileSystems();
    void failedUploadKeepsThePreviousBackup_data();
    void failedUploadKeepsThePreviousBackup();
    void nonAsciiNamesSurviveUnzip();
    void restoreReplacesSharedAndKeepsLocalOnly();
    void refusedRestoreChangesNothing_data();
    void refusedRestoreChangesNothing();
    void restoreWithoutBackupRemovesOnlyTheOldLocalArchive();
    void unzipCountsOnlyASuccessfulRun_data();
    void unzipCountsOnlyASuccessfulRun();
    void backupLeavesOutAndNames_data();
    void backupLeavesOutAndNames();
    void backupTooLargeSaysWhy();
    void packagesRoundTrip();
    void folderTemplatesRoundTrip();
    void restoreListsEveryTemplate();
    void restoreWithoutTableListsWhatItRestored();
    void clashingRestoreChangesNothing_data();
    void clashingRestoreChangesNothing();
    void restoreReadsEveryZipLayout_data();
    void restoreReadsEveryZipLayout();
    void restoreThatCannotWriteChangesNothing();

private:
    // Makes `cloud` the chosen folder and looks the container up.
    bool useCloud(const QString &cloud);
    QString cloudArchive() const;
    QString documents() const;

    // Made anew by init() and deleted with its contents by cleanup(). A test that needs another
    // cloud folder calls useCloud() again and leaves this one alone.
    std::unique_ptr<QTemporaryDir> m_cloud;
};

void TestCloudManager::initTestCase()
{
    // User state is reset before each test, so the run must not go on outside the test
    // environment. The two programs are required as well: python3 builds and reads archives, unzip
    // is run by the code under test.
    QVERIFY(TestEnvironment::isSealed());
    QVERIFY(QFileInfo(QStringLiteral("/usr/bin/unzip")).isExecutable());
    QVERIFY(QFileInfo(QStringLiteral("/usr/bin/python3")).isExecutable());
}

void TestCloudManager::init()
{
    TestEnvironment::resetUserState();
    // With an empty folder path, inTemplates() would turn a name such as Notes.txt into
    // /Notes.txt, at the root of the file system.
    QVERIFY(!templates().isEmpty());
    m_cloud = std::make_unique<QTemporaryDir>();
    QVERIFY(m_cloud->isValid());
    QVERIFY(useCloud(m_cloud->path()));
}

void TestCloudManager::cleanup()
{
    // The choice is dropped before the folder is deleted, so no stored path points to a folder
    // that is gone.
    CloudFolder::forgetChosenFolder();
    m_cloud.reset();
}

bool TestCloudManager::useCloud(const QString &cloud)
{
    // The lookup is skipped when the folder cannot be stored. availability() checks that after a
    // lookup the container and its Documents folder exist, which tests that write there directly
    // build on.
    return CloudFolder::setChosenFolder(cloud) && CloudManager::isCloudAvailable();
}

QString TestCloudManager::documents() const
{
    // Derived from the archive's own path by dropping the file name, so the tests follow
    // CloudManager if it puts the archive elsewhere.
    return QFileInfo(CloudManager::cloudArchivePath(CloudManager::cloudContainer())).absolutePath();
}

QString TestCloudManager::cloudArchive() const
{
    return CloudManager::cloudArchivePath(CloudManager::cloudContainer());
}

// Fills the folder with files that belong in a backup and with others that do not, then checks
// three things: the entries and their zip fields, the list of what was left out, and the folder
// itself afterwards.
void TestCloudManager::archiveHoldsTemplatesAndTableOnly()
{
    TestEnvironment::writeFile(inTemplates(QStringLiteral("application_prefs.plist")), "<settings/>");
    // Neither settings file may appear in the archive or in the left-out list. This copy shows
    // that the rule reaches beyond the exact file name.
    TestEnvironment::writeFile(inTemplates(QStringLiteral("old application_prefs copy.plist")), "<settings/>");
    TestEnvironment::writeFile(inTemplates(QStringLiteral("templates_prefs.plist")), "<table/>");
    TestEnvironment::writeFile(inTemplates(QStringLiteral("Letter.odt")), "letter");
    TestEnvironment::writeFile(inTemplates(QStringLiteral("Run.sh")), "#!/bin/sh\necho hi\n");
    TestEnvironment::writeFile(inTemplates(QStringLiteral(".hidden")), "dot");
    // Never archived: a folder that is not a package, a half-written copy, an older archive, a
    // socket, names a restore would refuse.
    TestEnvironment::writeFile(inTemplates(QStringLiteral("-d")), "option-like");
    TestEnvironment::writeFile(inTemplates(QStringLiteral("back\\slash.txt")), "backslash");
    TestEnvironment::writeFile(inTemplates(QStringLiteral("Plain folder/TXT.rtf")), "rtf");
    TestEnvironment::writeFile(inTemplates(QStringLiteral(".pn-abc123.plist.partial")), "partial");
    // Confirms that the planted name counts as temporary, without which leaving it out would prove
    // nothing about temporary files.
    QVERIFY(FileCopy::isTemporaryName(QStringLiteral(".pn-abc123.plist.partial")));
    // The new archive is created under this very name, so the old one has to be replaced and must
    // not become an entry of its successor.
    TestEnvironment::writeFile(inTemplates(CloudManager::backupArchiveName), "old archive");
    QVERIFY(TestEnvironment::makeSocket(inTemplates(QStringLiteral("socket"))));
    // Two modes a newly written file would hardly have, so the attribute check below can only pass
    // if the real bits were stored.
    setMode(inTemplates(QStringLiteral("Run.sh")), 0750);
    setMode(inTemplates(QStringLiteral("Letter.odt")), 0604);
    // Zip entries carry a wall-clock time without a zone, so the moment is built in local time to
    // match what is read back.
    const QDateTime when(QDate(2023, 3, 14), QTime(15, 9, 26), Qt::LocalTime);
    setModified(inTemplates(QStringLiteral("Letter.odt")), when);

    QStringList leftOut;
    const QString archive = CloudManager::createBackupArchive(nullptr, &leftOut);
    QCOMPARE(archive, inTemplates(CloudManager::backupArchiveName));
    // Our own files go unmentioned; what a user may take for a template is named.
    QStringList leftOutNames;
    // Each line starts with the name in curly quotes. Cutting at the closing quote leaves the
    // opening quote and the name, and mid(1) drops that quote, so the line about the plain folder
    // yields Plain folder.
    for (const QString &line : std::as_const(leftOut))
        leftOutNames.append(line.section(QStringLiteral("\u201d"), 0, 0).mid(1));
    leftOutNames.sort();
    QCOMPARE(leftOutNames, (QStringList{QStringLiteral("-d"), QStringLiteral("Plain folder"), QStringLiteral("back\\slash.txt"),
                                        QStringLiteral("socket")}));

    const QJsonArray entries = readZip(archive);
    QCOMPARE(namesIn(entries),
             (QStringList{QStringLiteral(".hidden"), QStringLiteral("Letter.odt"), QStringLiteral("Run.sh"),
                          QStringLiteral("templates_prefs.plist")}));
    for (const QJsonValue value : entries) {
        const QJsonObject entry = value.toObject();
        const QString name = entry.value(QLatin1String("name")).toString();
        // Bit 0x800 of the flags marks the name as UTF-8, which readers need for names outside
        // ASCII. It is expected on plain ASCII names too.
        QVERIFY2(entry.value(QLatin1String("flag_bits")).toInt() & 0x800, qPrintable(name));
        // Method 8 is deflate and system 3 is Unix. The second tells a reader that the upper half
        // of the external attributes holds a Unix mode.
        QCOMPARE(entry.value(QLatin1String("compress_type")).toInt(), 8);
        QCOMPARE(entry.value(QLatin1String("create_system")).toInt(), 3);
        struct stat status;
        QCOMPARE(::stat(QFile::encodeName(inTemplates(name)).constData(), &status), 0);
        // The upper 16 bits are the file type and permissions, with 0x8000 for a regular file.
        // Letter.odt has mode 0604, which is 0x184, so 0x8184 is expected.
        QCOMPARE(qint64(entry.value(QLatin1String("external_attr")).toInteger()) >> 16, qint64(0x8000 | (status.st_mode & 0777)));
        QCOMPARE(entry.value(QLatin1String("data")).toString().toLatin1(), TestEnvironment::readFile(inTemplates(name)));
        if (name == QLatin1String("Letter.odt")) {
            // DOS times have two-second steps.
            QCOMPARE(entry.value(QLatin1String("date_time")).toArray(), (QJsonArray{2023, 3, 14, 15, 9, 26}));
        }
    }
    // The settings file and everything left out are untouched; no temporary file stays.
    QCOMPARE(TestEnvironment::readFile(inTemplates(QStringLiteral("application_prefs.plist"))), QByteArray("<settings/>"));
    // The partial file planted above has to remain, and it must be the only one: a second name
    // would be a leftover of the archiving itself.
    QStringList temporaries;
    for (const QString &name : folderListing(templates())) {
        if (FileCopy::isTemporaryName(name))
            temporaries.append(name);
    }
    QCOMPARE(temporaries, QStringList{QStringLiteral(".pn-abc123.plist.partial")});
    // What was archived is restorable as a whole.
    QCOMPARE(int(CloudManager::checkArchive(archive)), int(CloudManager::ArchiveCheck::Ready));
}

void TestCloudManager::availability_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("available");
    QTest::newRow("no folder chosen") << "none" << false;
    QTest::newRow("chosen folder removed") << "removed" << false;
    QTest::newRow("chosen folder replaced by a file") << "file" << false;
    QTest::newRow("chosen folder there") << "folder" << true;
}

// Changes what init() set up and checks that isCloudAvailable() and cloudContainer() agree.
// Without a usable folder, backup and restore must both fail and leave no archive among the
// templates.
void TestCloudManager::availability()
{
    QFETCH(QString, setup);
    QFETCH(bool, available);
    const QString cloud = m_cloud->path();
    if (setup == QLatin1String("none")) {
        CloudFolder::forgetChosenFolder();
    } else if (setup == QLatin1String("removed")) {
        QVERIFY(QDir(cloud).removeRecursively());
    } else if (setup == QLatin1String("file")) {
        QVERIFY(QDir(cloud).removeRecursively());
        // The stored path now leads to a regular file, so a check for mere existence would not be
        // enough.
        TestEnvironment::writeFile(cloud, "not a folder");
    }
    QCOMPARE(CloudManager::isCloudAvailable(), available);
    QCOMPARE(!CloudManager::cloudContainer().isEmpty(), available);
    if (!available) {
        QVERIFY(!CloudManager::backup());
        QVERIFY(!CloudManager::restore());
        QVERIFY(!QFileInfo::exists(inTemplates(CloudManager::backupArchiveName)));
        return;
    }
    const QString container = cloud + QStringLiteral("/iCloud.com.tamberlin.papernest");
    QCOMPARE(CloudManager::cloudContainer(), QUrl::fromLocalFile(container));
    QVERIFY(QFileInfo(container + QStringLiteral("/Documents")).isDir());
    // The mask covers the owner, user, group and other digits. Expected is 0x7700, full access for
    // the owner (who is also the current user) and none for group or others, which is mode 0700.
    QCOMPARE(int(QFileInfo(container).permissions() & 0x7777), int(QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                                   | QFileDevice::ExeOwner | QFileDevice::ReadUser
                                                                   | QFileDevice::WriteUser | QFileDevice::ExeUser));
}

void TestCloudManager::backupTwiceLeavesOneArchive()
{
    TestEnvironment::writeFile(inTemplates(QStringLiteral("templates_prefs.plist")), "<table/>");
    TestEnvironment::writeFile(inTemplates(QStringLiteral("Notes.txt")), "first");
    QVERIFY(CloudManager::backup());
    TestEnvironment::writeFile(inTemplates(QStringLiteral("Notes.txt")), "second");
    QVERIFY(CloudManager::backup());

    // The listing includes hidden files, so this also shows that no temporary upload file is left
    // beside the archive.
    QCOMPARE(folderListing(documents()), QStringList{CloudManager::backupArchiveName});
    const QStringList left = folderListing(templates());
    QVERIFY2(!left.contains(CloudManager::backupArchiveName), qPrintable(left.join(',')));
    for (const QString &name : left)
        QVERIFY2(!FileCopy::isTemporaryName(name), qPrintable(name));
    // The comparison in the loop runs only when the entry is met. Without this flag, an archive
    // that lacks Notes.txt would pass.
    bool found = false;
    for (const QJsonValue entry : readZip(cloudArchive())) {
        if (entry.toObject().value(QLatin1String("name")).toString() == QLatin1String("Notes.txt")) {
            QCOMPARE(entry.toObject().value(QLatin1String("data")).toString(), QStringLiteral("second"));
            found = true;
        }
    }
    QVERIFY(found);
}

void TestCloudManager::backupAcrossFileSystems()
{
    // /dev/shm is a tmpfs on most machines: the archive cannot be renamed there, only copied.
    struct stat shm, local;
    // Skips when /dev/shm is missing, is not writable or has the same device number as the
    // templates folder. On one device, a plain rename would work and the copying path would not be
    // reached.
    if (::stat("/dev/shm", &shm) != 0 || ::stat(QFile::encodeName(templates()).constData(), &local) != 0
        || shm.st_dev == local.st_dev || ::access("/dev/shm", W_OK) != 0)
        QSKIP("no writable second file system at /dev/shm");
    QTemporaryDir elsewhere(QStringLiteral("/dev/shm/pn-cloud-XXXXXX"));
    QVERIFY(elsewhere.isValid());
    // Replaces the folder chosen by init(). The temporary folder goes away at the end of this
    // function, and cleanup() then forgets the choice.
    QVERIFY(useCloud(elsewhere.path()));
    TestEnvironment::writeFile(inTemplates(QStringLiteral("templates_prefs.plist")), "<table/>");
    TestEnvironment::writeFile(inTemplates(QStringLiteral("Notes.txt")), "across");

    QVERIFY(CloudManager::backup());
    QCOMPARE(folderListing(documents()), QStringList{CloudManager::backupArchiveName});
    QCOMPARE(namesIn(readZip(cloudArchive())), (QStringList{QStringLiteral("Notes.txt"), QStringLiteral("templates_prefs.plist")}));
    QVERIFY(!QFileInfo::exists(inTemplates(CloudManager::backupArchiveName)));

    // A local edit after the backup, so the restore has something to undo and cannot pass by doing
    // nothing.
    TestEnvironment::writeFile(inTemplates(QStringLiteral("Notes.txt")), "changed");
    QVERIFY(CloudManager::restore());
    QCOMPARE(TestEnvironment::readFile(inTemplates(QStringLiteral("Notes.txt"))), QByteArray("across"));
}

void TestCloudManager::failedUploadKeepsThePreviousBackup_data()
{
    QTest::addColumn<QString>("blocked");
    // The final rename cannot replace a folder that holds something.
    QTest::newRow("backup name taken by a folder") << CloudManager::backupArchiveName;
    // The archive cannot even be written next to the previous backup.
    QTest::newRow("temporary name taken by a folder") << CloudManager::uploadTemporaryName;
}

// Blocks one of the two names used during an upload with a folder that holds a file, then expects
// the backup to fail with the cloud folder exactly as before and no archive left among the
// templates.
void TestCloudManager::failedUploadKeepsThePreviousBackup()
{
    QFETCH(QString, blocked);
    TestEnvironment::writeFile(inTemplates(QStringLiteral("templates_prefs.plist")), "<table/>");
    TestEnvironment::writeFile(inTemplates(QStringLiteral("Notes.txt")), "previous");
    // Only this row can have a real earlier backup. In the other one the archive name itself is
    // needed for the folder, and a backup would already have taken it as a file.
    if (blocked == CloudManager::uploadTemporaryName)
        QVERIFY(CloudManager::backup());
    TestEnvironment::writeFile(documents() + QLatin1Char('/') + blocked + QStringLiteral("/inside"), "keep me");
    // Taken after the blocking folder is in place, so its content is part of what has to survive.
    const auto before = snapshot(documents());

    TestEnvironment::writeFile(inTemplates(QStringLiteral("Notes.txt")), "newer");
    QVERIFY(!CloudManager::backup());

    QCOMPARE(snapshot(documents()), before);
    QVERIFY(!QFileInfo::exists(inTemplates(CloudManager::backupArchiveName)));
}

void TestCloudManager::nonAsciiNamesSurviveUnzip()
{
    const QStringList names{QStringLiteral("Résumé ñandú.txt"), QStringLiteral("日本語のメモ.md"),
                            QStringLiteral("Ελληνικά.csv")};
    TestEnvironment::writeFile(inTemplates(QStringLiteral("templates_prefs.plist")), "<table/>");
    // Each file holds its own name as text, so two files swapped on the way would be noticed.
    for (const QString &name : names)
        TestEnvironment::writeFile(inTemplates(name), name.toUtf8());
    QVERIFY(CloudManager::backup());
    QStringList archived = names;
    archived << QStringLiteral("templates_prefs.plist");
    archived.sort();
    // Read back by Python, which decodes names as UTF-8 only when the entry says so.
    QCOMPARE(namesIn(readZip(cloudArchive())), archived);

    // With the local files gone, the names found after the restore can only come from the archive.
    for (const QString &name : names)
        QVERIFY(QFile::remove(inTemplates(name)));
    QVERIFY(CloudManager::restore());
    for (const QString &name : names)
        QCOMPARE(TestEnvironment::readFile(inTemplates(name)), name.toUtf8());
}

// Shows the merge rule of a restore: files in both places take the backup's content, files found
// only here stay, and the settings file keeps its present state because no backup holds it.
void TestCloudManager::restoreReplacesSharedAndKeepsLocalOnly()
{
    TestEnvironment::writeFile(inTemplates(QStringLiteral("application_prefs.plist")), "<settings at backup/>");
    TestEnvironment::writeFile(inTemplates(QStringLiteral("templates_prefs.plist")), "<table at backup/>");
    TestEnvironment::writeFile(inTemplates(QStringLiteral("Shared.txt")), "from the backup");
    QVERIFY(CloudManager::backup());

    TestEnvironment::writeFile(inTemplates(QStringLiteral("application_prefs.plist")), "<settings now/>");
    TestEnvironment::writeFile(inTemplates(QStringLiteral("templates_prefs.plist")), "<table now/>");
    TestEnvironment::writeFile(inTemplates(QStringLiteral("Shared.txt")), "edited locally");
    TestEnvironment::writeFile(inTemplates(QStringLiteral("LocalOnly.txt")), "only here");
    TestEnvironment::writeFile(inTemplates(CloudManager::backupArchiveName), "an old local archive");

    QVERIFY(CloudManager::restore());
    QCOMPARE(TestEnvironment::readFile(inTemplates(QStringLiteral("Shared.txt"))), QByteArray("from the backup"));
    // This table text is no property list, and the backup's version is expected back byte for
    // byte. Merging of real table rows is covered by restoreListsEveryTemplate().
    QCOMPARE(TestEnvironment::readFile(inTemplates(QStringLiteral("templates_prefs.plist"))), QByteArray("<table at backup/>"));
    QCOMPARE(TestEnvironment::readFile(inTemplates(QStringLiteral("LocalOnly.txt"))), QByteArray("only here"));
    QCOMPARE(TestEnvironment::readFile(inTemplates(QStringLiteral("application_prefs.plist"))), QByteArray("<settings now/>"));
    // The full listing also shows that the old local archive is gone and that nothing was left
    // behind by unpacking.
    QCOMPARE(folderListing(templates()),
             (QStringList{QStringLiteral("LocalOnly.txt"), QStringLiteral("Shared.txt"), QStringLiteral("application_prefs.plist"),
                          QStringLiteral("templates_prefs.plist")}));
    // The backup stays in the cloud for the next restore.
    QVERIFY(QFileInfo(cloudArchive()).isFile());
}

// The kind says how the cloud archive is made. Only rows of kind "zip" use the entries column; the
// others build or alter their archive in the test and leave it empty.
void TestCloudManager::refusedRestoreChangesNothing_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QJsonArray>("entries");
    QTest::addColumn<int>("check");
    // The default attribute is a regular file with mode 0644, shifted into the upper 16 bits where
    // zip keeps the Unix mode.
    const auto entry = [](const char *name, const char *data, qint64 attr = qint64(0100644) << 16) {
        return QJsonObject{{QStringLiteral("name"), QString::fromUtf8(name)}, {QStringLiteral("data"), QString::fromUtf8(data)},
                           {QStringLiteral("attr"), attr}};
    };
    // An acceptable entry that goes along with the offending one in most rows, so the refusal is
    // down to the other entry and not to a missing table.
    const QJsonObject table = entry("templates_prefs.plist", "<table from the archive/>");
    const int unsafe = int(CloudManager::ArchiveCheck::UnsafeEntry);
    QTest::newRow("no backup") << "none" << QJsonArray() << int(CloudManager::ArchiveCheck::Missing);
    QTest::newRow("truncated archive") << "truncated" << QJsonArray() << int(CloudManager::ArchiveCheck::Unreadable);
    QTest::newRow("damaged entry data") << "damaged" << QJsonArray() << int(CloudManager::ArchiveCheck::Unreadable);
    QTest::newRow("not a zip") << "garbage" << QJsonArray() << int(CloudManager::ArchiveCheck::Unreadable);
    // A well-formed zip without entries is treated like one that cannot be read, so a restore from
    // it does not count as a success.
    QTest::newRow("empty archive") << "zip" << QJsonArray() << int(CloudManager::ArchiveCheck::Unreadable);
    QTest::newRow("parent folder entry") << "zip" << QJsonArray{table, entry("../x", "escaped")} << unsafe;
    QTest::newRow("entry in a folder") << "zip" << QJsonArray{table, entry("sub/x", "nested")} << unsafe;
    QTest::newRow("absolute entry") << "zip" << QJsonArray{table, entry("/tmp/pn-absolute-x", "absolute")} << unsafe;
    QTest::newRow("backslash entry") << "zip" << QJsonArray{table, entry("..\\x", "escaped")} << unsafe;
    QTest::newRow("dot entry") << "zip" << QJsonArray{table, entry(".", "dot")} << unsafe;
    QTest::newRow("option-like entry") << "zip" << QJsonArray{table, entry("-d", "option")} << unsafe;
    // Mode 0120777 marks a symbolic link, and the data of such an entry is the link's target. A
    // local Link.txt exists in the test and has to stay a plain file.
    QTest::newRow("symbolic link entry")
        << "zip" << QJsonArray{table, entry("Link.txt", "/etc/passwd", qint64(0120777) << 16)} << unsafe;
    QTest::newRow("settings file entry") << "zip" << QJsonArray{table, entry("application_prefs.plist", "<evil/>")} << unsafe;
    QTest::newRow("larger than 2 GiB unpacked") << "huge" << QJsonArray() << int(CloudManager::ArchiveCheck::TooLarge);
    // The name rule of intake: one line in every list, nothing hidden, none of our own names.
    QTest::newRow("tab in a name") << "zip" << QJsonArray{entry("Tab\tName.txt", "x"), table} << unsafe;
    QTest::newRow("newline in a name") << "zip" << QJsonArray{entry("Two\nLines.txt", "x"), table} << unsafe;
    QTest::newRow("zero-width space") << "zip" << QJsonArray{entry("Zero\u200bWidth.txt", "x"), table} << unsafe;
    QTest::newRow("bidi override") << "zip" << QJsonArray{entry("Invoice\u202etxt.exe", "x"), table} << unsafe;
    QTest::newRow("archive name") << "zip" << QJsonArray{entry("papernest_bk.zip", "x"), table} << unsafe;
    QTest::newRow("upload temporary name") << "zip" << QJsonArray{entry("papernest_bk.zip.part", "x"), table} << unsafe;
    QTest::newRow("temporary name") << "zip" << QJsonArray{entry(".pn-abc123.plist.partial", "x"), table} << unsafe;
    QTest::newRow("plist name") << "zip" << QJsonArray{entry("Other.plist", "<plist/>"), table} << unsafe;
    QTest::newRow("table as a folder") << "zip" << QJsonArray{entry("templates_prefs.plist/x", "x")} << unsafe;
    QTest::newRow("folder that is not a package") << "zip" << QJsonArray{table, entry("Stuff/", "")} << unsafe;
    QTest::newRow("folder the table does not list")
        << "zip"
        << QJsonArray{entry("templates_prefs.plist",
                            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<array>\n\t<dict>\n"
                            "\t\t<key>templateColumn</key>\n\t\t<string>Listed</string>\n\t</dict>\n</array>\n</plist>\n"),
                      entry("Listed/a.txt", "a"), entry("Unlisted/b.txt", "b")}
        << unsafe;
    QTest::newRow("control character inside a package")
        << "zip" << QJsonArray{table, entry("Letter.rtfd/Bad\u0001.tiff", "x")} << unsafe;
    QTest::newRow("link inside a package")
        << "zip" << QJsonArray{table, entry("Letter.rtfd/TXT.rtf", "/etc/passwd", qint64(0120777) << 16)} << unsafe;
    // Two entries of one name would leave the result to the order of unpacking, so the archive is
    // refused instead of one of them being picked.
    QTest::newRow("entry twice") << "zip" << QJsonArray{entry("Notes.txt", "one"), entry("Notes.txt", "two"), table} << unsafe;
    QTest::newRow("file and package of one name")
        << "zip" << QJsonArray{entry("Letter.rtfd", "file"), entry("Letter.rtfd/TXT.rtf", "x"), table} << unsafe;
}

// Puts one bad archive, or none, in the cloud, then checks the verdict of checkArchive(), the
// failure of restore(), its message, and that the local files are the same as before.
void TestCloudManager::refusedRestoreChangesNothing()
{
    QFETCH(QString, kind);
    QFETCH(QJsonArray, entries);
    QFETCH(int, check);
    TestEnvironment::writeFile(inTemplates(QStringLiteral("templates_prefs.plist")), "<table now/>");
    TestEnvironment::writeFile(inTemplates(QStringLiteral("Link.txt")), "a local template");
    TestEnvironment::writeFile(inTemplates(QStringLiteral("Notes.txt")), "local notes");
    const QString archive = cloudArchive();

    if (kind == QLatin1String("zip")) {
        QVERIFY(writeZip(archive, entries));
    } else if (kind == QLatin1String("garbage")) {
        // Starts with the signature of a local file header, so looking at the first four bytes
        // alone would take it for a zip.
        TestEnvironment::writeFile(archive, QByteArray("PK\x03\x04 this is not really a zip archive"));
    } else if (kind != QLatin1String("none")) {
        // The remaining kinds start from a good archive and alter its bytes. The repeated text is
        // 17 times 200, or 3400 characters, so cutting the archive in half or changing one byte
        // hits something real.
        const QJsonArray good{QJsonObject{{QStringLiteral("name"), QStringLiteral("Notes.txt")},
                                          {QStringLiteral("data"), QString(QStringLiteral("from the archive ")).repeated(200)}},
                              QJsonObject{{QStringLiteral("name"), QStringLiteral("templates_prefs.plist")},
                                          {QStringLiteral("data"), QStringLiteral("<table from the archive/>")}}};
        QVERIFY(writeZip(archive, good));
        QByteArray bytes = TestEnvironment::readFile(archive);
        if (kind == QLatin1String("truncated")) {
            bytes.truncate(bytes.size() / 2);
        } else if (kind == QLatin1String("damaged")) {
            // One byte of the first entry's deflated data (just after its 30-byte header and name).
            const int at = 30 + int(qstrlen("Notes.txt")) + 4;
            bytes[at] = char(bytes.at(at) ^ 0x55);
        } else if (kind == QLatin1String("huge")) {
            // The central directory claims 3 GiB unpacked for the first entry.
            const qsizetype central = bytes.indexOf(QByteArray("PK\x01\x02", 4));
            QVERIFY(central > 0);
            // The unpacked size is a 32-bit little-endian number 24 bytes into that header. 3 GiB
            // is 0xC0000000, so the bytes written are 00 00 00 C0. The real data stays small: the
            // claim alone has to be enough for a refusal.
            const quint32 size = 3u * 1024 * 1024 * 1024;
            for (int i = 0; i < 4; ++i)
                bytes[central + 24 + i] = char((size >> (8 * i)) & 0xff);
        }
        TestEnvironment::writeFile(archive, bytes);
    }

    // The parent of the templates folder, so a file that landed one level up, as the entry ../x
    // would, shows in the comparison as well. The absolute path lies outside and is checked on its
    // own.
    const QString container = QFileInfo(templates()).absolutePath();
    const auto before = snapshot(container);
    QCOMPARE(int(CloudManager::checkArchive(archive)), check);
    QString problem;
    QVERIFY(!CloudManager::restore(&problem));
    QCOMPARE(snapshot(container), before);
    QVERIFY(!QFileInfo::exists(QStringLiteral("/tmp/pn-absolute-x")));
    // Said on one line, with the reason.
    QVERIFY(!problem.isEmpty() && !problem.contains(QLatin1Char('\n')));
    // Without a backup the message opens with that fact; for an archive that was refused it closes
    // by saying that nothing was changed.
    QVERIFY2(kind == QLatin1String("none") ? problem.startsWith(QLatin1String("no backup"))
                                           : problem.endsWith(QLatin1String("nothing was changed")),
             qPrintable(problem));
}

// The old archive in the templates folder is cleared away even when the restore then fails for
// lack of a backup. It must neither be used as a substitute nor take other files with it.
void TestCloudManager::restoreWithoutBackupRemovesOnlyTheOldLocalArchive()
{
    TestEnvironment::writeFile(inTemplates(QStringLiteral("templates_prefs.plist")), "<table/>");
    TestEnvironment::writeFile(inTemplates(CloudManager::backupArchiveName), "an old local archive");
    QVERIFY(!CloudManager::restore());
    QCOMPARE(folderListing(templates()), QStringList{QStringLiteral("templates_prefs.plist")});
    QCOMPARE(TestEnvironment::readFile(inTemplates(QStringLiteral("templates_prefs.plist"))), QByteArray("<table/>"));
}

void TestCloudManager::unzipCountsOnlyASuccessfulRun_data()
{
    QTest::addColumn<QString>("archive");
    QTest::addColumn<bool>("succeeds");
    QTest::newRow("an archive") << "good" << true;
    // unzip prints its "Archive:" line and a complaint on its standard output, then exits 9.
    QTest::newRow("not a zip") << "garbage" << false;
    QTest::newRow("no file") << "missing" << false;
}

// Calls the unzip step directly, without the archive checks that refuse such input earlier. The
// return value has to match whether a file really came out.
void TestCloudManager::unzipCountsOnlyASuccessfulRun()
{
    QFETCH(QString, archive);
    QFETCH(bool, succeeds);
    QTemporaryDir work;
    const QString path = work.filePath(QStringLiteral("in.zip"));
    if (archive == QLatin1String("good"))
        QVERIFY(writeZip(path, {QJsonObject{{QStringLiteral("name"), QStringLiteral("a.txt")}, {QStringLiteral("data"), QStringLiteral("a")}}}));
    else if (archive == QLatin1String("garbage"))
        TestEnvironment::writeFile(path, "definitely not a zip file, but long enough to be looked at");
    // The target folder exists in each row, so a missing folder cannot be the cause of a failure.
    QDir().mkpath(work.filePath(QStringLiteral("out")));
    QCOMPARE(CloudManager::runUnzip(path, work.filePath(QStringLiteral("out"))), succeeds);
    QCOMPARE(QFileInfo::exists(work.filePath(QStringLiteral("out/a.txt"))), succeeds);
}

// Each row plants one item a backup must skip, and gives a piece of the reason expected in the
// report.
void TestCloudManager::backupLeavesOutAndNames_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("why");
    QTest::newRow("link to a file elsewhere") << "link" << "Secret.txt" << "symbolic link";
    QTest::newRow("link to a folder") << "folderlink" << "Elsewhere.rtfd" << "symbolic link";
    QTest::newRow("link inside a package") << "innerlink" << "Letter.rtfd/TXT.rtf" << "symbolic link";
    QTest::newRow("folder that is not a package") << "folder" << "Stuff" << "not a template package";
    QTest::newRow("control character") << "file" << "Bell\u0007.txt" << "control character";
    QTest::newRow("zero-width space") << "file" << "Zero\u200bWidth.txt" << "invisible formatting";
    QTest::newRow("bidi override") << "file" << "Invoice\u202etxt.exe" << "invisible formatting";
}

// One item that does not belong must not stop the backup. It is left out and reported with the
// reason, while the ordinary template beside it is archived.
void TestCloudManager::backupLeavesOutAndNames()
{
    QFETCH(QString, kind);
    QFETCH(QString, name);
    QFETCH(QString, why);
    TestEnvironment::writeFile(inTemplates(QStringLiteral("templates_prefs.plist")), "<table/>");
    TestEnvironment::writeFile(inTemplates(QStringLiteral("Notes.txt")), "notes");
    QTemporaryDir outside;
    const QString secret = outside.filePath(QStringLiteral("secret.txt"));
    // The text is distinctive, so the loop below can search the data of every entry for it and
    // notice a link that was followed.
    TestEnvironment::writeFile(secret, "not a template of ours");
    const QByteArray path = QFile::encodeName(inTemplates(name));
    if (kind == QLatin1String("link")) {
        QCOMPARE(::symlink(QFile::encodeName(secret).constData(), path.constData()), 0);
    } else if (kind == QLatin1String("folderlink")) {
        // The link's name ends in .rtfd like a package, so the refusal has to come from what it is
        // and not from its name.
        QCOMPARE(::symlink(QFile::encodeName(outside.path()).constData(), path.constData()), 0);
    } else if (kind == QLatin1String("innerlink")) {
        // A regular file first makes Letter.rtfd a package with real content; the link then goes
        // inside it as TXT.rtf.
        TestEnvironment::writeFile(inTemplates(QStringLiteral("Letter.rtfd/image.tiff")), "tiff");
        QCOMPARE(::symlink(QFile::encodeName(secret).constData(), path.constData()), 0);
    } else if (kind == QLatin1String("folder")) {
        TestEnvironment::writeFile(inTemplates(name + QStringLiteral("/inside.txt")), "inside");
    } else {
        TestEnvironment::writeFile(inTemplates(name), "odd name");
    }

    QString problem;
    QStringList leftOut;
    QVERIFY2(CloudManager::backup(&problem, &leftOut), qPrintable(problem));
    QCOMPARE(leftOut.size(), 1);
    QVERIFY2(leftOut.constFirst().contains(why), qPrintable(leftOut.constFirst()));
    // The report is meant to be read on one line, so the zero-width space and the control
    // character may not appear in it as they are.
    QVERIFY2(!leftOut.constFirst().contains(QChar(u'\u200b')) && !leftOut.constFirst().contains(QChar(u'\u0007')),
             qPrintable(leftOut.constFirst()));
    const QJsonArray entries = readZip(cloudArchive());
    for (const QJsonValue entry : entries) {
        const QString entryName = entry.toObject().value(QLatin1String("name")).toString();
        // For the link inside a package, the name is Letter.rtfd/TXT.rtf, so other entries of that
        // package are allowed.
        QVERIFY2(!entryName.startsWith(name), qPrintable(entryName));
        QVERIFY2(!entry.toObject().value(QLatin1String("data")).toString().contains(QLatin1String("not a template of ours")),
                 qPrintable(entryName));
    }
    QVERIFY(namesIn(entries).contains(QStringLiteral("Notes.txt")));
}

void TestCloudManager::backupTooLargeSaysWhy()
{
    TestEnvironment::writeFile(inTemplates(QStringLiteral("templates_prefs.plist")), "<table/>");
    // Sparse: 3 GiB that take no room.
    QFile big(inTemplates(QStringLiteral("Big.iso")));
    QVERIFY(big.open(QIODevice::WriteOnly));
    // Growing an empty file this way sets its size without writing data, so the limit can be
    // tested without filling the disk.
    QVERIFY(big.resize(qint64(3) * 1024 * 1024 * 1024));
    big.close();
    QString problem;
    // An empty path means failure. The message has to name the file with its size, 3221225472
    // bytes shown as 3.0 GiB, and give the limit it exceeds.
    QVERIFY(CloudManager::createBackupArchive(&problem).isEmpty());
    QVERIFY2(problem.contains(QStringLiteral("\u201cBig.iso\u201d (3.0 GiB)")) && problem.contains(QLatin1String("2.0 GiB")),
             qPrintable(problem));
    QVERIFY(!QFileInfo::exists(inTemplates(CloudManager::backupArchiveName)));
    for (const QString &name : folderListing(templates()))
        QVERIFY2(!FileCopy::isTemporaryName(name), qPrintable(name));
}

// Follows a package, a folder handled as one template, through backup and restore twice: first
// over a changed local copy, then with no local copy at all.
void TestCloudManager::packagesRoundTrip()
{
    TestEnvironment::writeFile(inTemplates(QStringLiteral("templates_prefs.plist")), "<table/>");
    const QString package = inTemplates(QStringLiteral("Letter.rtfd"));
    TestEnvironment::writeFile(package + QStringLiteral("/TXT.rtf"), "{\\rtf1 letter}");
    TestEnvironment::writeFile(package + QStringLiteral("/images/logo.tiff"), QByteArray(70000, 'L'));
    // An empty folder has no file whose path would imply it, so it survives only if folders get
    // entries of their own, seen below as names that end in a slash.
    QVERIFY(QDir().mkpath(package + QStringLiteral("/empty")));
    setMode(package + QStringLiteral("/TXT.rtf"), 0640);
    setMode(package + QStringLiteral("/images"), 0750);
    const auto atBackup = snapshot(package);
    QStringList leftOut;
    QVERIFY(CloudManager::backup(nullptr, &leftOut));
    QCOMPARE(leftOut, QStringList());
    QCOMPARE(namesIn(readZip(cloudArchive())),
             (QStringList{QStringLiteral("Letter.rtfd/"), QStringLiteral("Letter.rtfd/TXT.rtf"), QStringLiteral("Letter.rtfd/empty/"),
                          QStringLiteral("Letter.rtfd/images/"), QStringLiteral("Letter.rtfd/images/logo.tiff"),
                          QStringLiteral("templates_prefs.plist")}));

    // The backup's package replaces the one here as a whole.
    TestEnvironment::writeFile(package + QStringLiteral("/TXT.rtf"), "{\\rtf1 edited}");
    // This file is not in the backup. Were the package merged file by file, it would stay and the
    // snapshot comparison would fail.
    TestEnvironment::writeFile(package + QStringLiteral("/added.tiff"), "added later");
    QStringList restored;
    QString problem;
    QVERIFY2(CloudManager::restore(&problem, &restored), qPrintable(problem));
    // The report names the package once, by its top-level name, and not the files inside it.
    QCOMPARE(restored, (QStringList{QStringLiteral("Letter.rtfd"), QStringLiteral("templates_prefs.plist")}));
    QCOMPARE(snapshot(package), atBackup);

    // And comes back when it is gone.
    QVERIFY(QDir(package).removeRecursively());
    QVERIFY(CloudManager::restore());
    QCOMPARE(snapshot(package), atBackup);
    for (const QString &name : folderListing(templates()))
        QVERIFY2(!FileCopy::isTemporaryName(name), qPrintable(name));
}

void TestCloudManager::folderTemplatesRoundTrip()
{
    // A folder the table lists is a template; one it does not list stays out.
    const QString table = inTemplates(QStringLiteral("templates_prefs.plist"));
    // The row is what makes the folder a template. Its name has no package suffix, so without the
    // table it would be left out like Stray.
    QVERIFY(PropertyList::writeFile(table, QVariantList{QVariantMap{{QStringLiteral("templateColumn"), QStringLiteral("Project $YYYY")},
                                                                    {QStringLiteral("enableColumn"), qint64(1)},
                                                                    {QStringLiteral("active"), qint64(1)}}}));
    // The dollar names are ordinary text here: they have to come back from the archive as written,
    // without being filled in.
    const QString project = inTemplates(QStringLiteral("Project $YYYY"));
    TestEnvironment::writeFile(project + QStringLiteral("/docs/README $PARENT_FOLDER_NAME.md"), "readme");
    TestEnvironment::writeFile(project + QStringLiteral("/src/main.c"), "int main;");
    TestEnvironment::writeFile(inTemplates(QStringLiteral("Stray/x.txt")), "x");
    const auto atBackup = snapshot(project);
    QStringList leftOut;
    QVERIFY(CloudManager::backup(nullptr, &leftOut));
    QCOMPARE(leftOut.size(), 1);
    QVERIFY2(leftOut.constFirst().contains(QLatin1String("Stray")), qPrintable(leftOut.constFirst()));
    QCOMPARE(namesIn(readZip(cloudArchive())),
             (QStringList{QStringLiteral("Project $YYYY/"), QStringLiteral("Project $YYYY/docs/"),
                          QStringLiteral("Project $YYYY/docs/README $PARENT_FOLDER_NAME.md"), QStringLiteral("Project $YYYY/src/"),
                          QStringLiteral("Project $YYYY/src/main.c"), QStringLiteral("templates_prefs.plist")}));

    // Replaced as a whole, and back when it is gone.
    TestEnvironment::writeFile(project + QStringLiteral("/src/main.c"), "edited");
    TestEnvironment::writeFile(project + QStringLiteral("/added.txt"), "added later");
    QString problem;
    QStringList restored;
    QVERIFY2(CloudManager::restore(&problem, &restored), qPrintable(problem));
    QCOMPARE(restored, (QStringList{QStringLiteral("Project $YYYY"), QStringLiteral("templates_prefs.plist")}));
    QCOMPARE(snapshot(project), atBackup);
    QVERIFY(QDir(project).removeRecursively());
    QVERIFY(CloudManager::restore());
    QCOMPARE(snapshot(project), atBackup);
    // Neither restore may touch a folder that is only here, even though it is no template.
    QVERIFY(QFileInfo(inTemplates(QStringLiteral("Stray/x.txt"))).isFile());
}

// Checks how the table is put together after a restore. The backup lists A alone, while the local
// table lists B, A and D and the file C has no row. The result has to be A, B, D, C.
void TestCloudManager::restoreListsEveryTemplate()
{
    // Builds a table row in the shape used for comparison, with the flags as whole numbers.
    const auto row = [](const char *name, bool enabled) {
        return QVariantMap{{QStringLiteral("templateColumn"), QString::fromUtf8(name)},
                           {QStringLiteral("enableColumn"), qint64(enabled)},
                           {QStringLiteral("active"), qint64(1)}};
    };
    const QString table = inTemplates(QStringLiteral("templates_prefs.plist"));
    TestEnvironment::writeFile(inTemplates(QStringLiteral("A.txt")), "a");
    QVERIFY(PropertyList::writeFile(table, QVariantList{row("A.txt", true)}));
    QVERIFY(CloudManager::backup());

    // Added since: B (disabled by the user), C without a row, D in a package; A edited.
    TestEnvironment::writeFile(inTemplates(QStringLiteral("A.txt")), "a edited");
    TestEnvironment::writeFile(inTemplates(QStringLiteral("B.txt")), "b");
    TestEnvironment::writeFile(inTemplates(QStringLiteral("C.txt")), "c");
    TestEnvironment::writeFile(inTemplates(QStringLiteral("D.rtfd/TXT.rtf")), "d");
    TestEnvironment::writeFile(inTemplates(QStringLiteral("Not a template/x.txt")), "x");
    // A is listed here as disabled while the backup has it enabled, so the first row of the result
    // shows which side wins. B stands before A, yet has to come after the backup's rows.
    QVERIFY(PropertyList::writeFile(table, QVariantList{row("B.txt", false), row("A.txt", false), row("D.rtfd", true)}));

    QString problem;
    QVERIFY2(CloudManager::restore(&problem), qPrintable(problem));
    QCOMPARE(TestEnvironment::readFile(inTemplates(QStringLiteral("A.txt"))), QByteArray("a"));
    // The table is read back from disk, so the test sees what was written and not a state held in
    // memory.
    const auto restored = PropertyList::readFile(table);
    QVERIFY(restored);
    QStringList names;
    for (const QVariant &entry : restored->toList())
        names.append(entry.toMap().value(QStringLiteral("templateColumn")).toString());
    // The backup's rows, then what is only here: the local table's rows in its order, then files
    // no table lists. A folder that is not a package is no template.
    QCOMPARE(names, (QStringList{QStringLiteral("A.txt"), QStringLiteral("B.txt"), QStringLiteral("D.rtfd"),
                                 QStringLiteral("C.txt")}));
    const QVariantList rows = restored->toList();
    // The backup's row wins for A; B and D keep their local rows; C is listed and enabled.
    QVERIFY(TemplatesTable::entriesEqual(rows.at(0), row("A.txt", true)));
    QVERIFY(TemplatesTable::entriesEqual(rows.at(1), row("B.txt", false)));
    QVERIFY(TemplatesTable::entriesEqual(rows.at(2), row("D.rtfd", true)));
    QVERIFY(TemplatesTable::entriesEqual(rows.at(3), row("C.txt", true)));
}

void TestCloudManager::restoreWithoutTableListsWhatItRestored()
{
    // An archive another tool made: templates, no table.
    const QString table = inTemplates(QStringLiteral("templates_prefs.plist"));
    const QVariantMap local{{QStringLiteral("templateColumn"), QStringLiteral("Local.txt")},
                            {QStringLiteral("enableColumn"), false},
                            {QStringLiteral("active"), true}};
    TestEnvironment::writeFile(inTemplates(QStringLiteral("Local.txt")), "local");
    QVERIFY(PropertyList::writeFile(table, QVariantList{local}));
    QVERIFY(writeZip(cloudArchive(), {QJsonObject{{QStringLiteral("name"), QStringLiteral("New.txt")}, {QStringLiteral("data"), QStringLiteral("new")}},
                                      QJsonObject{{QStringLiteral("name"), QStringLiteral("Local.txt")}, {QStringLiteral("data"), QStringLiteral("from the archive")}}}));
    QStringList restored;
    QString problem;
    QVERIFY2(CloudManager::restore(&problem, &restored), qPrintable(problem));
    // The names come in the order of the archive's entries, which is not alphabetical here.
    QCOMPARE(restored, (QStringList{QStringLiteral("New.txt"), QStringLiteral("Local.txt")}));
    QCOMPARE(TestEnvironment::readFile(inTemplates(QStringLiteral("Local.txt"))), QByteArray("from the archive"));
    const auto after = PropertyList::readFile(table);
    QVERIFY(after);
    const QVariantList rows = after->toList();
    QCOMPARE(rows.size(), 2);
    // The file's content came from the archive, but its row was already here and stays as it was,
    // still disabled. Only New.txt gets a row, the default one, after it.
    QVERIFY(TemplatesTable::entriesEqual(rows.at(0), local));
    QVERIFY(TemplatesTable::entriesEqual(rows.at(1), Preferences::makeTemplateEntry(QStringLiteral("New.txt"))));
}

void TestCloudManager::clashingRestoreChangesNothing_data()
{
    QTest::addColumn<QString>("clash");
    QTest::addColumn<QString>("name");
    QTest::newRow("a file of the backup where a folder is") << "folder" << "Notes.txt";
    QTest::newRow("a package of the backup where a file is") << "file" << "Letter.rtfd";
}

// The backup and the local folder disagree on whether a name is a file or a folder. Neither may
// replace the other, so the whole restore is refused, including the entries that would fit.
void TestCloudManager::clashingRestoreChangesNothing()
{
    QFETCH(QString, clash);
    QFETCH(QString, name);
    TestEnvironment::writeFile(inTemplates(QStringLiteral("templates_prefs.plist")), "<table now/>");
    TestEnvironment::writeFile(inTemplates(QStringLiteral("A.txt")), "a now");
    const auto entry = [](const QString &entryName, const char *data) {
        return QJsonObject{{QStringLiteral("name"), entryName}, {QStringLiteral("data"), QString::fromUtf8(data)}};
    };
    // Entries that come before the clash and after it.
    QJsonArray entries{entry(QStringLiteral("A.txt"), "a from the backup")};
    if (clash == QLatin1String("folder")) {
        // Local Notes.txt becomes a folder with a file in it, while the backup has a file of that
        // name. The other branch is the reverse: a local file where the backup has a package.
        TestEnvironment::writeFile(inTemplates(name + QStringLiteral("/kept.txt")), "kept");
        entries.append(entry(name, "notes from the backup"));
    } else {
        TestEnvironment::writeFile(inTemplates(name), "a file");
        entries.append(entry(name + QStringLiteral("/TXT.rtf"), "rtf from the backup"));
    }
    entries.append(entry(QStringLiteral("templates_prefs.plist"), "<table from the backup/>"));
    QVERIFY(writeZip(cloudArchive(), entries));

    const QString container = QFileInfo(templates()).absolutePath();
    // Local A.txt differs from the entry that precedes the clash, so a restore that stopped
    // half-way would show in the second snapshot.
    const auto before = snapshot(container);
    QString problem;
    QVERIFY(!CloudManager::restore(&problem));
    QCOMPARE(snapshot(container), before);
    // The message has to name the template that clashes, in curly quotes.
    QVERIFY2(problem.contains(QStringLiteral("\u201c%1\u201d").arg(name)) && problem.endsWith(QLatin1String("nothing was changed")),
             qPrintable(problem));
}

// The tests create no widget, so a QCoreApplication is enough and no display is needed. The
// definitions that follow still belong to the class above, whose moc file is included at the very
// end.
QTEST_GUILESS_MAIN(TestCloudManager)
// Archives as other zip writers lay them out: the restore reads them all and gets every byte,
// and refuses a damaged one without a change, also where an entry is too large to check
// before its bytes are written.
void TestCloudManager::restoreReadsEveryZipLayout_data()
{
    // The layout names are compared as text inside the Python script, so a name changed here has
    // to be changed there as well. The damaged rows reuse two of the layouts with one byte
    // altered.
    QTest::addColumn<QString>("layout");
    QTest::addColumn<bool>("damaged");
    for (const char *layout :
         {"stored", "zip64", "data descriptors", "bytes before the archive", "large entries", "directory out of order"})
        QTest::newRow(layout) << QString::fromLatin1(layout) << false;
    QTest::newRow("damaged large entry") << QStringLiteral("large entries") << true;
    QTest::newRow("damaged stored entry") << QStringLiteral("stored") << true;
}

void TestCloudManager::restoreReadsEveryZipLayout()
{
    // The script writes the archive and prints what it packed. An intact archive must restore each
    // entry byte for byte; a damaged one must be recognised as unreadable, with the local files
    // left as they were.
    QFETCH(QString, layout);
    QFETCH(bool, damaged);
    // The generator has a fixed seed, so each run gets the same data. Lowered limits force zip64
    // records onto small files, and an unseekable sink makes zipfile put sizes after the data. The
    // stub in front is 22 times 40, or 880 bytes, so the offsets stored in the directory are 880
    // too small. In the stored layout, the altered byte lies about 1000 bytes into the 3900 of
    // Notes.txt.
    static const QString script = QStringLiteral(R"(
import io, random, sys, zipfile
path, layout, damaged = sys.argv[1], sys.argv[2], sys.argv[3] == "1"
rng = random.Random(5)
words = [bytes(rng.choice(b"abcdefghij") for _ in range(rng.randrange(2, 9))) for _ in range(500)]
entries = [("Notes.txt", b"local notes, " * 300), ("Empty.txt", b""),
           ("templates_prefs.plist", b"<table from the archive/>")]
if layout in ("large entries", "directory out of order"):
    entries.append(("Big.txt", b" ".join(rng.choice(words) for _ in range(1200000))))
    entries.append(("Noise.bin", bytes(rng.getrandbits(8) for _ in range(1500000))))
if layout == "zip64":
    zipfile.ZIP64_LIMIT = 16
    zipfile.ZIP_FILECOUNT_LIMIT = 1
method = zipfile.ZIP_STORED if layout == "stored" else zipfile.ZIP_DEFLATED
class Unseekable(io.RawIOBase):
    def __init__(self): self.out = io.BytesIO()
    def writable(self): return True
    def write(self, b): return self.out.write(b)
    def seekable(self): return False
    def seek(self, *a): raise OSError("unseekable")
sink = Unseekable() if layout == "data descriptors" else io.BytesIO()
with zipfile.ZipFile(sink, "w", method) as z:
    for name, data in entries:
        info = zipfile.ZipInfo(name, (2024, 5, 6, 7, 8, 10))
        info.compress_type = method
        info.create_system = 3
        info.external_attr = 0o100644 << 16
        with z.open(info, "w", force_zip64=layout == "zip64") as f:
            f.write(data)
archive = bytearray((sink.out if layout == "data descriptors" else sink).getvalue())
if damaged:
    # In the data of Notes.txt (stored) or of Noise.bin, well past its name.
    at = archive.find(b"Notes.txt" if layout == "stored" else b"Noise.bin") + 1000
    archive[at] ^= 0x55
if layout == "directory out of order":
    # The same entries, listed last to first: the data is read in jumps.
    end = archive.rfind(b"PK\x05\x06")
    size, offset = (int.from_bytes(archive[end + o:end + o + 4], "little") for o in (12, 16))
    directory, records, at = archive[offset:offset + size], [], 0
    while at < len(directory):
        n, m, k = (int.from_bytes(directory[at + o:at + o + 2], "little") for o in (28, 30, 32))
        records.append(directory[at:at + 46 + n + m + k])
        at += 46 + n + m + k
    archive[offset:offset + size] = b"".join(reversed(records))
if layout == "bytes before the archive":
    archive = bytearray(b"#!/bin/sh\necho a stub\n" * 40) + archive
open(path, "wb").write(archive)
for name, data in entries:
    sys.stdout.buffer.write(name.encode() + b"\0" + str(len(data)).encode() + b"\0" + data)
)");
    TestEnvironment::writeFile(inTemplates(QStringLiteral("templates_prefs.plist")), "<table now/>");
    TestEnvironment::writeFile(inTemplates(QStringLiteral("Notes.txt")), "notes now");
    const QString archive = cloudArchive();
    // Python opens the file for writing but does not create missing folders.
    QVERIFY(QDir().mkpath(QFileInfo(archive).absolutePath()));
    int code = -1;
    const QByteArray out = runPython(script, {archive, layout, damaged ? QStringLiteral("1") : QStringLiteral("0")}, &code);
    QCOMPARE(code, 0);
    QMap<QString, QByteArray> expected;
    // Each record is the name, a zero byte, the size in decimal, a zero byte and then the data.
    // The size is needed because the random data may contain zero bytes itself. Empty.txt has size
    // 0, so the next record starts right after its second zero byte.
    for (qsizetype at = 0; at < out.size();) {
        const qsizetype nameEnd = out.indexOf('\0', at);
        const qsizetype sizeEnd = out.indexOf('\0', nameEnd + 1);
        // indexOf() gives -1 when no zero byte is left, so malformed output fails here instead of
        // sending the loop astray.
        QVERIFY(nameEnd > 0 && sizeEnd > nameEnd);
        const qsizetype size = out.mid(nameEnd + 1, sizeEnd - nameEnd - 1).toLongLong();
        expected.insert(QString::fromUtf8(out.mid(at, nameEnd - at)), out.mid(sizeEnd + 1, size));
        at = sizeEnd + 1 + size;
    }
    // The script packs at least the notes, the empty file and the table. With fewer, the
    // comparison at the end would pass while checking too little.
    QVERIFY(expected.size() >= 3);

    const QString container = QFileInfo(templates()).absolutePath();
    const auto before = snapshot(container);
    QString problem;
    if (damaged) {
        // The damage is inside the data, with headers and directory intact, so it can be found
        // only by reading the entry through.
        QCOMPARE(int(CloudManager::checkArchive(archive)), int(CloudManager::ArchiveCheck::Unreadable));
        QVERIFY(!CloudManager::restore(&problem));
        QVERIFY2(problem.endsWith(QLatin1String("nothing was changed")), qPrintable(problem));
        QCOMPARE(snapshot(container), before);
        return;
    }
    QCOMPARE(int(CloudManager::checkArchive(archive)), int(CloudManager::ArchiveCheck::Ready));
    QVERIFY2(CloudManager::restore(&problem), qPrintable(problem));
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QVERIFY2(TestEnvironment::readFile(inTemplates(it.key())) == it.value(), qPrintable(it.key()));
    // The restored file takes the time stored in the archive, read as local time. The seconds are
    // even because zip's time field counts in steps of two.
    QCOMPARE(QFileInfo(inTemplates(QStringLiteral("Notes.txt"))).lastModified(), QDateTime(QDate(2024, 5, 6), QTime(7, 8, 10)));
}

// A file that cannot be written half-way (here: past the process's file size limit) stops the
// restore with the reason, while the archive is still being read, and changes nothing.
void TestCloudManager::restoreThatCannotWriteChangesNothing()
{
    // More to unpack after the file that fails than the reading runs ahead by.
    static const QString script = QStringLiteral(R"(
import random, sys, zipfile
rng = random.Random(3)
text = lambda n: bytes(rng.choice(b"abcdefghij ") for _ in range(n))
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("templates_prefs.plist", b"<table from the archive/>")
    for i in range(100):
        z.writestr("Small-%d.txt" % i, text(100))
    z.writestr("Big.txt", text(3 * 1024 * 1024))
    for i in range(300):
        z.writestr("After-%d.txt" % i, text(10000))
)");
    // The archive holds the table, a hundred small files, Big.txt with 3 MiB and three hundred
    // more files of 10000 bytes. Of these, only Big.txt exceeds the limit set below.
    QVERIFY(QDir().mkpath(QFileInfo(cloudArchive()).absolutePath()));
    int code = -1;
    runPython(script, {cloudArchive()}, &code);
    QCOMPARE(code, 0);
    TestEnvironment::writeFile(inTemplates(QStringLiteral("templates_prefs.plist")), "<table now/>");
    TestEnvironment::writeFile(inTemplates(QStringLiteral("Big.txt")), "the big one now");

    const QString container = QFileInfo(templates()).absolutePath();
    // Taken after the local files are written and before the limit is lowered, so it holds the
    // state the failed restore has to leave.
    const auto before = snapshot(container);
    rlimit saved{};
    QVERIFY(::getrlimit(RLIMIT_FSIZE, &saved) == 0);
    // By default, going past the file size limit ends the process with SIGXFSZ. With the signal
    // ignored, the write fails with an error instead, which is what the restore has to handle.
    // This must be in place before the limit is lowered.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    // 1 MiB, a third of Big.txt, so writing it fails part of the way through. Only the soft limit
    // changes: the hard one stays, so the process may raise the soft limit again afterwards.
    limited.rlim_cur = 1024 * 1024;
    QVERIFY(::setrlimit(RLIMIT_FSIZE, &limited) == 0);
    QString problem;
    // The result is kept and checked later. A QVERIFY that failed here would return at once and
    // leave the limit and the ignored signal in force for whatever runs next.
    const bool restored = CloudManager::restore(&problem);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // The handler comes back after the limit, so there is no moment with the low limit and the
    // default action together.
    std::signal(SIGXFSZ, oldHandler);
    QVERIFY(!restored);
    QVERIFY2(problem.contains(QLatin1String("cannot write")) && problem.contains(QLatin1String("Big.txt"))
                 && problem.endsWith(QLatin1String("nothing was changed")),
             qPrintable(problem));
    QCOMPARE(snapshot(container), before);
}

#include "tst_cloudmanager.moc"
