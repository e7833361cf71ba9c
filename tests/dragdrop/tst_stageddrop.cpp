// The fallback for targets that only copy a file list: a staged copy under
// $XDG_CACHE_HOME/papernest/drag/, written when a target first asks for text/uri-list.

#include "DndExtract.h"
#include "DragSession.h"
#include "DragStaging.h"
#include "DragTestSupport.h"
#include "PromisedMimeData.h"
#include "TestEnvironment.h"
#include "XdsProtocol.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <sys/time.h>

class TestStagedDrop : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void uriListOfStagedFiles_data();
    void uriListOfStagedFiles();
    void askedTwiceWritesOnce();
    void failedWriteIsLeftOutOfTheList();
    void whenTheStagedCopyCounts_data();
    void whenTheStagedCopyCounts();
    void formats_data();
    void formats();
    void staleFoldersAreRemoved();
};

void TestStagedDrop::initTestCase()
{
    QVERIFY2(TestEnvironment::isSealed(), "run through scripts/run-test.sh");
}

void TestStagedDrop::uriListOfStagedFiles_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QByteArrayList>("encodedNames");

    QTest::newRow("plain") << QStringList{"Report.docx"} << QByteArrayList{"Report.docx"};
    QTest::newRow("spaces") << QStringList{"New Report 2.docx"} << QByteArrayList{"New%20Report%202.docx"};
    QTest::newRow("non-ASCII") << QStringList{QStringLiteral("Résumé ü.txt")}
                               << QByteArrayList{"R%C3%A9sum%C3%A9%20%C3%BC.txt"};
    QTest::newRow("URL characters") << QStringList{"50% #1?.md"} << QByteArrayList{"50%25%20%231%3F.md"};
    QTest::newRow("several rows, in order") << QStringList{"b.txt", "a b.sh", QStringLiteral("Ω.key")}
                                            << QByteArrayList{"b.txt", "a%20b.sh", "%CE%A9.key"};
}

void TestStagedDrop::uriListOfStagedFiles()
{
    QFETCH(QStringList, names);
    QFETCH(QByteArrayList, encodedNames);

    FakeApplication app;
    DragSession *session = newSession(app, names);
    PromisedMimeData mime(session, {});

    const QByteArray list = mime.data(QStringLiteral("text/uri-list"));
    QCOMPARE(app.writeFolders.size(), 1);
    const QString folder = app.writeFolders.at(0);
    const QString root = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/papernest/drag";
    QCOMPARE(QFileInfo(folder).path(), root);
    QVERIFY(QFileInfo(folder).isDir());
    QCOMPARE(QFile::permissions(folder) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());

    const QByteArray folderUri = QUrl::fromLocalFile(folder).toEncoded();
    QByteArray expected;
    for (const QByteArray &name : encodedNames)
        expected += folderUri + '/' + name + "\r\n";
    QCOMPARE(list, expected);

    // What a target makes of it: the files we wrote.
    const QList<QUrl> urls = mime.urls();
    QCOMPARE(urls.size(), names.size());
    for (int i = 0; i < names.size(); ++i) {
        QCOMPARE(urls.at(i).toLocalFile(), folder + "/" + names.at(i));
        QCOMPARE(TestEnvironment::readFile(urls.at(i).toLocalFile()), "template " + names.at(i).toUtf8());
    }
    session->dragEnded(Qt::CopyAction);
    session->dragObjectGone();
    QVERIFY(runToEnd(session));
}

void TestStagedDrop::askedTwiceWritesOnce()
{
    FakeApplication app;
    DragSession *session = newSession(app, {"Report.docx"});
    PromisedMimeData mime(session, {});

    // A target may read the list while hovering and again on the drop.
    const QByteArray first = mime.data("text/uri-list");
    session->dragEnded(Qt::CopyAction);
    const QByteArray second = mime.data("text/uri-list");
    QCOMPARE(second, first);
    QCOMPARE(app.writeFolders.size(), 1);

    session->dragObjectGone();
    QTRY_COMPARE(app.deliveries.size(), 1);
    QCOMPARE(app.deliveries.at(0).kind, DropKind::Staged);
    QCOMPARE(app.deliveries.at(0).paths, QStringList{app.writeFolders.at(0) + "/Report.docx"});
    QCOMPARE(mime.data("text/uri-list"), first);
    QVERIFY(runToEnd(session));
    QCOMPARE(app.deliveries.size(), 1);
    QVERIFY2(QFileInfo::exists(app.deliveries.at(0).paths.at(0)), "the target may still be copying");
}

void TestStagedDrop::failedWriteIsLeftOutOfTheList()
{
    FakeApplication app;
    app.failing = QStringList{"b.txt"};
    DragSession *session = newSession(app, {"a.txt", "b.txt", "c.txt"});
    PromisedMimeData mime(session, {});

    const QList<QUrl> urls = mime.urls();
    QCOMPARE(urls.size(), 2);
    QCOMPARE(urls.at(0).fileName(), QStringLiteral("a.txt"));
    QCOMPARE(urls.at(1).fileName(), QStringLiteral("c.txt"));
    session->dragEnded(Qt::CopyAction);
    session->dragObjectGone();
    QVERIFY(runToEnd(session));
    QCOMPARE(app.deliveries.size(), 1);
    QCOMPARE(app.deliveries.at(0).paths.at(1), QString());
}

void TestStagedDrop::whenTheStagedCopyCounts_data()
{
    QTest::addColumn<bool>("readDuringDrag");  // the list was read while hovering (GTK 3 targets)
    QTest::addColumn<bool>("readAfterDrop");
    QTest::addColumn<int>("action");           // what exec() returned
    QTest::addColumn<bool>("dragObjectGone");
    QTest::addColumn<bool>("kdeTypesRead");
    QTest::addColumn<bool>("counts");

    QTest::newRow("read on the drop") << false << true << int(Qt::CopyAction) << true << false << true;
    QTest::newRow("read while hovering, then dropped") << true << false << int(Qt::CopyAction) << true << false << true;
    QTest::newRow("target never finished") << false << true << int(Qt::CopyAction) << false << false << true;
    QTest::newRow("cancelled after a hover read") << true << false << int(Qt::IgnoreAction) << true << false << false;
    QTest::newRow("read after exec() gave no action") << false << true << int(Qt::IgnoreAction) << true << false << true;
    QTest::newRow("dropped but never read") << false << false << int(Qt::CopyAction) << true << false << false;
    QTest::newRow("KDE target that never called") << false << true << int(Qt::CopyAction) << true << true << false;
}

void TestStagedDrop::whenTheStagedCopyCounts()
{
    QFETCH(bool, readDuringDrag);
    QFETCH(bool, readAfterDrop);
    QFETCH(int, action);
    QFETCH(bool, dragObjectGone);
    QFETCH(bool, kdeTypesRead);
    QFETCH(bool, counts);

    FakeApplication app;
    DragSession *session = newSession(app, {"Report.docx"});
    PromisedMimeData::Offers offers;
    offers.dndExtract = true;
    PromisedMimeData mime(session, offers);

    if (readDuringDrag)
        QVERIFY(!mime.urls().isEmpty());
    session->dragEnded(Qt::DropAction(action));
    if (readAfterDrop)
        QVERIFY(!mime.urls().isEmpty());
    if (kdeTypesRead)
        mime.data(DndExtract::pathType);
    if (dragObjectGone)
        session->dragObjectGone();
    QVERIFY(runToEnd(session));

    QCOMPARE(app.deliveries.size(), counts ? 1 : 0);
    if (counts)
        QCOMPARE(app.deliveries.at(0).kind, DropKind::Staged);
    if (!app.writeFolders.isEmpty() && !counts)
        QVERIFY2(!QFileInfo::exists(app.writeFolders.at(0)), "an unused staging copy is removed");
}

void TestStagedDrop::formats_data()
{
    QTest::addColumn<bool>("directSave");
    QTest::addColumn<bool>("dndExtract");
    QTest::addColumn<QStringList>("formats");

    const QString uriList = QStringLiteral("text/uri-list");
    QTest::newRow("all three") << true << true
                               << QStringList{Xds::typeName, DndExtract::serviceType, DndExtract::pathType, uriList};
    QTest::newRow("several rows: no direct save") << false << true
                                                  << QStringList{DndExtract::serviceType, DndExtract::pathType, uriList};
    QTest::newRow("no session bus") << true << false << QStringList{Xds::typeName, uriList};
}

void TestStagedDrop::formats()
{
    QFETCH(bool, directSave);
    QFETCH(bool, dndExtract);
    QFETCH(QStringList, formats);

    FakeApplication app;
    DragSession *session = newSession(app, {"Report.docx"});
    PromisedMimeData::Offers offers;
    offers.dndExtract = dndExtract;
    if (directSave)
        offers.directSaveDestination = [] { return QByteArray(); };
    PromisedMimeData mime(session, offers);

    QCOMPARE(mime.formats(), formats);
    QVERIFY(mime.hasUrls());
    QVERIFY2(app.writeFolders.isEmpty(), "listing the types writes nothing");
    session->dragEnded(Qt::IgnoreAction);
    QVERIFY(runToEnd(session));
}

void TestStagedDrop::staleFoldersAreRemoved()
{
    const QString root = DragStaging::rootFolder();
    QVERIFY(QDir().mkpath(root));
    const QString old = DragStaging::createFolder();
    const QString fresh = DragStaging::createFolder();
    QVERIFY(!old.isEmpty() && !fresh.isEmpty() && old != fresh);
    TestEnvironment::writeFile(old + "/Report.docx", "x");

    // A link in the staging root to a folder elsewhere: neither followed nor emptied.
    QTemporaryDir outside;
    TestEnvironment::writeFile(outside.path() + "/keep.txt", "keep");
    QVERIFY(QFile::link(outside.path(), root + "/link"));

    const QDateTime twoDaysAgo = QDateTime::currentDateTime().addDays(-2);
    const struct timeval times[2] = {{twoDaysAgo.toSecsSinceEpoch(), 0}, {twoDaysAgo.toSecsSinceEpoch(), 0}};
    QCOMPARE(utimes(QFile::encodeName(old).constData(), times), 0);

    QCOMPARE(DragStaging::removeStale(QDateTime::currentDateTime().addDays(-1)), 1);
    QVERIFY(!QFileInfo::exists(old));
    QVERIFY(QFileInfo(fresh).isDir());
    QVERIFY(QFileInfo::exists(outside.path() + "/keep.txt"));
}

QTEST_GUILESS_MAIN(TestStagedDrop)
#include "tst_stageddrop.moc"
