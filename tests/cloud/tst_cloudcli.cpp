#include "CloudFolder.h"
#include "CloudManager.h"

#include "FileManager.h"

#include "CloudTestSupport.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

struct Run {
    int code = -1;
    QString out;
    QString err;
};

Run cli(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral(PN_CLOUD_CLI), arguments);
    Run run;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

bool isOneMessageLine(const QString &text)
{
    return text.startsWith(QLatin1String("papernest-cli: ")) && text.endsWith(QLatin1Char('\n')) && text.count(QLatin1Char('\n')) == 1;
}

QString inTemplates(const QString &name)
{
    return FileManager::appDirectory() + QLatin1Char('/') + name;
}

} // namespace

class TestCloudCli : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void usageErrors_data();
    void usageErrors();
    void failures_data();
    void failures();
    void backupThenRestoreWithTheRememberedFolder();
    void damagedBackupIsRefused();
    void restoreWithoutBackupRemovesTheOldLocalArchive();
    void backupNamesWhatItLeftOut();

private:
    std::unique_ptr<QTemporaryDir> m_cloud;
};

void TestCloudCli::initTestCase()
{
    QVERIFY(TestEnvironment::isSealed());
}

void TestCloudCli::init()
{
    TestEnvironment::resetUserState();
    CloudFolder::forgetChosenFolder();
    m_cloud = std::make_unique<QTemporaryDir>();
    QVERIFY(m_cloud->isValid());
    TestEnvironment::writeFile(inTemplates(QStringLiteral("templates_prefs.plist")), "<table/>");
    TestEnvironment::writeFile(inTemplates(QStringLiteral("Notes.txt")), "at backup");
}

void TestCloudCli::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("unknown option") << QStringList{QStringLiteral("backup"), QStringLiteral("--bogus")};
    QTest::newRow("folder missing") << QStringList{QStringLiteral("backup"), QStringLiteral("--cloud-folder")};
    QTest::newRow("two folders") << QStringList{QStringLiteral("restore"), QStringLiteral("--cloud-folder"), QStringLiteral("a"),
                                                QStringLiteral("b")};
    QTest::newRow("stray word") << QStringList{QStringLiteral("restore"), QStringLiteral("now")};
}

void TestCloudCli::usageErrors()
{
    QFETCH(QStringList, arguments);
    const Run run = cli(arguments);
    QCOMPARE(run.code, 2);
    QVERIFY2(isOneMessageLine(run.err), qPrintable(run.err));
    QCOMPARE(run.out, QString());
    QCOMPARE(CloudFolder::chosenFolder(), QString());
}

void TestCloudCli::failures_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::newRow("backup, no folder chosen") << QStringList{QStringLiteral("backup")}
                                             << "papernest-cli: no cloud folder chosen: use --cloud-folder DIR\n";
    QTest::newRow("restore, no folder chosen") << QStringList{QStringLiteral("restore")}
                                              << "papernest-cli: no cloud folder chosen: use --cloud-folder DIR\n";
    QTest::newRow("folder that does not exist")
        << QStringList{QStringLiteral("backup"), QStringLiteral("--cloud-folder"), QStringLiteral("/no/such/folder")}
        << "papernest-cli: /no/such/folder is not a folder\n";
}

void TestCloudCli::failures()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    const auto before = CloudTestSupport::snapshot(FileManager::appDirectory());
    const Run run = cli(arguments);
    QCOMPARE(run.code, 1);
    QCOMPARE(run.err, message);
    QCOMPARE(run.out, QString());
    QCOMPARE(CloudTestSupport::snapshot(FileManager::appDirectory()), before);
}

void TestCloudCli::backupThenRestoreWithTheRememberedFolder()
{
    const QString cloud = m_cloud->path();
    Run run = cli({QStringLiteral("backup"), QStringLiteral("--cloud-folder"), cloud});
    QCOMPARE(run.code, 0);
    QCOMPARE(run.err, QString());
    const QString archive = cloud + QStringLiteral("/iCloud.com.tamberlin.papernest/Documents/papernest_bk.zip");
    QCOMPARE(run.out, archive + QLatin1Char('\n'));
    QVERIFY(QFileInfo(archive).isFile());
    // Stored where the tray application reads it.
    QCOMPARE(CloudFolder::chosenFolder(), QDir::cleanPath(cloud));

    TestEnvironment::writeFile(inTemplates(QStringLiteral("Notes.txt")), "edited");
    run = cli({QStringLiteral("restore")});
    QCOMPARE(run.code, 0);
    QCOMPARE(run.err, QString());
    QStringList listed = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    listed.sort();
    QCOMPARE(listed, (QStringList{QStringLiteral("Notes.txt"), QStringLiteral("templates_prefs.plist")}));
    QCOMPARE(TestEnvironment::readFile(inTemplates(QStringLiteral("Notes.txt"))), QByteArray("at backup"));
}

void TestCloudCli::damagedBackupIsRefused()
{
    const QString cloud = m_cloud->path();
    QVERIFY(CloudFolder::setChosenFolder(cloud));
    QVERIFY(CloudManager::isCloudAvailable());
    const QString archive = CloudManager::cloudArchivePath(CloudManager::cloudContainer());
    QVERIFY(CloudTestSupport::writeZip(archive, {QJsonObject{{QStringLiteral("name"), QStringLiteral("../Notes.txt")},
                                                             {QStringLiteral("data"), QStringLiteral("escaped")}}}));
    const auto before = CloudTestSupport::snapshot(QFileInfo(FileManager::appDirectory()).absolutePath());
    const Run run = cli({QStringLiteral("restore")});
    QCOMPARE(run.code, 1);
    QVERIFY2(isOneMessageLine(run.err), qPrintable(run.err));
    QVERIFY(run.err.contains(QLatin1String("nothing was changed")));
    QCOMPARE(CloudTestSupport::snapshot(QFileInfo(FileManager::appDirectory()).absolutePath()), before);
}

void TestCloudCli::restoreWithoutBackupRemovesTheOldLocalArchive()
{
    QVERIFY(CloudFolder::setChosenFolder(m_cloud->path()));
    const QString local = inTemplates(CloudManager::backupArchiveName);
    TestEnvironment::writeFile(local, "an archive an interrupted backup left");
    const Run run = cli({QStringLiteral("restore")});
    QCOMPARE(run.code, 1);
    QVERIFY2(isOneMessageLine(run.err) && run.err.contains(QLatin1String("no backup in")), qPrintable(run.err));
    // Never listed, never backed up as a template.
    QVERIFY(!QFileInfo::exists(local));
    QCOMPARE(TestEnvironment::readFile(inTemplates(QStringLiteral("Notes.txt"))), QByteArray("at backup"));
}

void TestCloudCli::backupNamesWhatItLeftOut()
{
    QTemporaryDir outside;
    TestEnvironment::writeFile(outside.filePath(QStringLiteral("secret.txt")), "secret");
    QVERIFY(QFile::link(outside.filePath(QStringLiteral("secret.txt")), inTemplates(QStringLiteral("Link.txt"))));
    const Run run = cli({QStringLiteral("backup"), QStringLiteral("--cloud-folder"), m_cloud->path()});
    QCOMPARE(run.code, 0);
    QCOMPARE(run.err, QStringLiteral("papernest-cli: left out of the backup: \u201cLink.txt\u201d: a symbolic link, not followed\n"));
    QVERIFY(run.out.endsWith(QLatin1String("papernest_bk.zip\n")));
}

QTEST_GUILESS_MAIN(TestCloudCli)
#include "tst_cloudcli.moc"
