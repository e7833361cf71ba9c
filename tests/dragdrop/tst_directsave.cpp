// X Direct Save without an X server: reading the target's answer, and the drag's side of the
// exchange through the mime data (the X property is played by a function).

#include "DragSession.h"
#include "DragTestSupport.h"
#include "PromisedMimeData.h"
#include "TestEnvironment.h"
#include "XdsProtocol.h"

#include <QTemporaryDir>
#include <QTest>

using Kind = Xds::Destination::Kind;
Q_DECLARE_METATYPE(Kind)

class TestDirectSave : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void parseDestination_data();
    void parseDestination();
    void reply_data();
    void reply();
    void exchange_data();
    void exchange();
    void askedTwiceAnswersTheSame();
    void askedBeforeThePlaceIsNamed();
    void fileManagersShownDirectSaveAlone_data();
    void fileManagersShownDirectSaveAlone();
};

void TestDirectSave::initTestCase()
{
    QVERIFY2(TestEnvironment::isSealed(), "run through scripts/run-test.sh");
}

void TestDirectSave::parseDestination_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("folder");

    QTest::newRow("empty host") << QByteArray("file:///home/u/Docs/Report.docx") << Kind::Local
                                << "/home/u/Docs/Report.docx" << "/home/u/Docs";
    QTest::newRow("localhost") << QByteArray("file://localhost/tmp/x.txt") << Kind::Local << "/tmp/x.txt" << "/tmp";
    QTest::newRow("our host name, any case") << QByteArray("file://WorkStation/tmp/x.txt") << Kind::Local
                                             << "/tmp/x.txt" << "/tmp";
    QTest::newRow("our full host name") << QByteArray("file://workstation.example.org/tmp/x.txt") << Kind::Local
                                        << "/tmp/x.txt" << "/tmp";
    QTest::newRow("percent-encoded UTF-8") << QByteArray("file:///tmp/a%20b/R%C3%A9sum%C3%A9%20%231.txt") << Kind::Local
                                           << QStringLiteral("/tmp/a b/Résumé #1.txt") << "/tmp/a b";
    QTest::newRow("raw UTF-8, unencoded") << QStringLiteral("file:///tmp/Été 2/x y.txt").toUtf8() << Kind::Local
                                          << QStringLiteral("/tmp/Été 2/x y.txt") << QStringLiteral("/tmp/Été 2");
    QTest::newRow("Latin-1 bytes") << QByteArray("file:///tmp/caf\xe9.txt") << Kind::Local
                                   << QStringLiteral("/tmp/café.txt") << "/tmp";
    QTest::newRow("trailing NUL and newline") << QByteArray("file:///tmp/x.txt\r\n\0", 19) << Kind::Local
                                              << "/tmp/x.txt" << "/tmp";
    QTest::newRow("folder only") << QByteArray("file:///tmp/drop/") << Kind::Local << QString() << "/tmp/drop";
    QTest::newRow("dot segments") << QByteArray("file:///tmp/a/../b/x.txt") << Kind::Local << "/tmp/b/x.txt" << "/tmp/b";
    QTest::newRow("plain path") << QByteArray("/tmp/plain name.txt") << Kind::Local << "/tmp/plain name.txt" << "/tmp";
    QTest::newRow("file in the root") << QByteArray("file:///x.txt") << Kind::Local << "/x.txt" << "/";
    QTest::newRow("another host") << QByteArray("file://fileserver/tmp/x.txt") << Kind::Remote << QString() << QString();
    QTest::newRow("a host that only starts like ours") << QByteArray("file://workstation2/tmp/x.txt") << Kind::Remote
                                                       << QString() << QString();
    QTest::newRow("another scheme") << QByteArray("smb://server/share/x.txt") << Kind::Remote << QString() << QString();
    QTest::newRow("nothing written back") << QByteArray() << Kind::Invalid << QString() << QString();
    QTest::newRow("our own proposal, unchanged") << QByteArray("Report.docx") << Kind::Invalid << QString() << QString();
    QTest::newRow("relative file URL") << QByteArray("file:tmp/x.txt") << Kind::Invalid << QString() << QString();
}

void TestDirectSave::parseDestination()
{
    QFETCH(QByteArray, value);
    QFETCH(Kind, kind);
    QFETCH(QString, file);
    QFETCH(QString, folder);

    const Xds::Destination destination = Xds::parseDestination(value, {QStringLiteral("workstation")});
    QCOMPARE(destination.kind, kind);
    QCOMPARE(destination.file, file);
    QCOMPARE(destination.folder, folder);
}

void TestDirectSave::reply_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<bool>("written");
    QTest::addColumn<QByteArray>("answer");

    QTest::newRow("saved") << Kind::Local << true << QByteArray("S");
    QTest::newRow("could not save") << Kind::Local << false << QByteArray("E");
    QTest::newRow("not ours to write: the target may fetch it") << Kind::Remote << false << QByteArray("F");
    QTest::newRow("no usable answer") << Kind::Invalid << false << QByteArray("E");
}

void TestDirectSave::reply()
{
    QFETCH(Kind, kind);
    QFETCH(bool, written);
    QFETCH(QByteArray, answer);
    QCOMPARE(Xds::replyBytes(Xds::reply(kind, written)), answer);
}

void TestDirectSave::exchange_data()
{
    QTest::addColumn<QString>("uriTemplate"); // %1 is the drop folder
    QTest::addColumn<bool>("failWrite");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("deliveredToFolder");

    QTest::newRow("local folder") << "file://%1/Report.docx" << false << QByteArray("S") << true;
    QTest::newRow("our host name") << "file://" + Xds::localHostNames().constFirst() + "%1/Report.docx" << false
                                   << QByteArray("S") << true;
    QTest::newRow("write fails") << "file://%1/Report.docx" << true << QByteArray("E") << true;
    QTest::newRow("folder gone") << "file://%1/missing/Report.docx" << false << QByteArray("E") << false;
    QTest::newRow("other host") << "file://elsewhere.invalid%1/Report.docx" << false << QByteArray("F") << false;
    QTest::newRow("no answer from the target") << "" << false << QByteArray("E") << false;
}

void TestDirectSave::exchange()
{
    QFETCH(QString, uriTemplate);
    QFETCH(bool, failWrite);
    QFETCH(QByteArray, answer);
    QFETCH(bool, deliveredToFolder);

    QTemporaryDir drop;
    FakeApplication app;
    if (failWrite)
        app.failing = QStringList{"Report.docx"};
    DragSession *session = newSession(app, {"Report.docx"});
    PromisedMimeData::Offers offers;
    const QByteArray written = uriTemplate.isEmpty() ? QByteArray() : uriTemplate.arg(drop.path()).toUtf8();
    offers.directSaveDestination = [written] { return written; };
    PromisedMimeData mime(session, offers);
    session->dragEnded(Qt::CopyAction);

    QCOMPARE(mime.data(Xds::typeName), answer);
    QCOMPARE(app.deliveries.size(), deliveredToFolder ? 1 : 0);
    if (deliveredToFolder) {
        QCOMPARE(app.writeFolders, QStringList{drop.path()});
        QCOMPARE(app.deliveries.at(0).kind, DropKind::Folder);
        QCOMPARE(app.deliveries.at(0).paths,
                 QStringList{failWrite ? QString() : drop.path() + "/Report.docx"});
    } else {
        QVERIFY(app.writeFolders.isEmpty());
    }
    session->dragObjectGone();
    QVERIFY(runToEnd(session));
    QCOMPARE(app.deliveries.size(), deliveredToFolder ? 1 : 0);
}

void TestDirectSave::askedTwiceAnswersTheSame()
{
    QTemporaryDir drop;
    FakeApplication app;
    DragSession *session = newSession(app, {"Report.docx"});
    PromisedMimeData::Offers offers;
    const QByteArray uri = QUrl::fromLocalFile(drop.path() + "/Report.docx").toEncoded();
    offers.directSaveDestination = [uri] { return uri; };
    PromisedMimeData mime(session, offers);
    session->dragEnded(Qt::CopyAction);

    QCOMPARE(mime.data(Xds::typeName), QByteArray("S"));
    QCOMPARE(mime.data(Xds::typeName), QByteArray("S"));
    QCOMPARE(app.writeFolders.size(), 1);
    QCOMPARE(QDir(drop.path()).entryList(QDir::Files), QStringList{"Report.docx"});
    // A staged list asked for afterwards offers nothing: the files are in the folder.
    QVERIFY(mime.urls().isEmpty());
    QVERIFY(runToEnd(session));
    QCOMPARE(app.deliveries.size(), 1);
}

void TestDirectSave::askedBeforeThePlaceIsNamed()
{
    // The Xfce desktop asks while the pointer moves, when our property still holds the plain
    // name; that answer must not stand for the drop.
    QTemporaryDir drop;
    FakeApplication app;
    DragSession *session = newSession(app, {"Report.docx"});
    PromisedMimeData::Offers offers;
    QByteArray property = "Report.docx";
    offers.directSaveDestination = [&property] { return property; };
    PromisedMimeData mime(session, offers);

    QCOMPARE(mime.data(Xds::typeName), QByteArray("E"));
    QVERIFY(app.writeFolders.isEmpty());
    QVERIFY(app.deliveries.isEmpty());

    property = QUrl::fromLocalFile(drop.path() + "/Report.docx").toEncoded();
    session->dragEnded(Qt::CopyAction);
    QCOMPARE(mime.data(Xds::typeName), QByteArray("S"));
    QCOMPARE(app.writeFolders, QStringList{drop.path()});
    QCOMPARE(app.deliveries.size(), 1);
    session->dragObjectGone();
    QVERIFY(runToEnd(session));
}

void TestDirectSave::fileManagersShownDirectSaveAlone_data()
{
    QTest::addColumn<QByteArray>("wmClass");
    QTest::addColumn<bool>("alone");

    QTest::newRow("Thunar") << QByteArray("thunar\0Thunar\0", 14) << true;
    QTest::newRow("Nemo") << QByteArray("nemo\0Nemo\0", 10) << true;
    QTest::newRow("Caja, class only") << QByteArray("x\0Caja\0", 7) << true;
    QTest::newRow("Xfce desktop") << QByteArray("xfdesktop\0Xfdesktop\0", 20) << true;
    QTest::newRow("Thunar's settings") << QByteArray("thunar-settings\0Thunar-settings\0", 32) << false;
    QTest::newRow("Nautilus") << QByteArray("org.gnome.Nautilus\0org.gnome.Nautilus\0", 38) << false;
    QTest::newRow("no class") << QByteArray() << false;
}

void TestDirectSave::fileManagersShownDirectSaveAlone()
{
    QFETCH(QByteArray, wmClass);
    QFETCH(bool, alone);
    QCOMPARE(Xds::takesDirectSaveOnlyAlone(wmClass), alone);
}

QTEST_GUILESS_MAIN(TestDirectSave)
#include "tst_directsave.moc"
