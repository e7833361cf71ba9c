// KDE's drop protocol: a second process, acting as the file manager, calls the object a drag
// published on the (private) session bus.

#include "DndExtract.h"
#include "DragSession.h"
#include "DragTestSupport.h"
#include "PromisedMimeData.h"
#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

class TestDndExtract : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void folderForArgument_data();
    void folderForArgument();
    void callFromFileManager_data();
    void callFromFileManager();
    void secondCallIsRefused();
    void failedWriteStillCountsAsTheDrop();
    void listReadBeforeTheCallDoesNotCount();
    void objectLeavesTheBusAfterTheDrag();
    void mimeDataNamesTheObject();

private:
    // Runs the caller against the session's object with the folder arguments; answers its lines.
    QStringList callFromOtherProcess(DragSession *session, const QStringList &folders);
};

void TestDndExtract::initTestCase()
{
    QVERIFY2(TestEnvironment::isSealed(), "run through scripts/run-test.sh");
    QVERIFY(QDBusConnection::sessionBus().isConnected());
}

QStringList TestDndExtract::callFromOtherProcess(DragSession *session, const QStringList &folders)
{
    QProcess caller;
    caller.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    caller.start(QCoreApplication::applicationDirPath() + QStringLiteral("/pn-dndextract-caller"),
                 QStringList{session->busService(), session->busPath()} + folders);
    // The call is served by this process's event loop, so wait without blocking it.
    QSignalSpy finished(&caller, &QProcess::finished);
    if (!finished.wait(30000) || caller.exitCode() != 0)
        return {QStringLiteral("caller failed: %1").arg(caller.exitCode())};
    return QString::fromUtf8(caller.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void TestDndExtract::folderForArgument_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("folder");

    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    QTest::newRow("local path, as KIO sends it") << "/tmp/a folder/x" << "/tmp/a folder/x";
    QTest::newRow("path is cleaned") << "/tmp/a/../b/" << "/tmp/b";
    QTest::newRow("file URL, percent-decoded") << "file:///tmp/a%20b/%C3%A9t%C3%A9" << QStringLiteral("/tmp/a b/\u00e9t\u00e9");
    QTest::newRow("Plasma desktop") << "desktop:/" << desktop;
    QTest::newRow("folder on the Plasma desktop") << "desktop:/Projects" << desktop + "/Projects";
    QTest::newRow("remote folder") << "smb://server/share/docs" << QString();
    QTest::newRow("sftp") << "sftp://me@host/home/me" << QString();
    QTest::newRow("relative path") << "docs/new" << QString();
    QTest::newRow("empty") << "" << QString();
}

void TestDndExtract::folderForArgument()
{
    QFETCH(QString, argument);
    QFETCH(QString, folder);
    QCOMPARE(DndExtract::folderForArgument(argument), folder);
}

void TestDndExtract::callFromFileManager_data()
{
    QTest::addColumn<QString>("argumentTemplate"); // %1 is the drop folder
    QTest::addColumn<QString>("subfolder");        // created inside the drop folder first
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("delivered");

    QTest::newRow("path") << "%1" << QString() << "ok" << true;
    QTest::newRow("path with spaces and accents") << "%1/Dossier été" << QStringLiteral("Dossier été") << "ok" << true;
    QTest::newRow("file URL") << "file://%1" << QString() << "ok" << true;
    QTest::newRow("missing folder") << "%1/not here" << QString() << DndExtract::errorNotAFolder << false;
    QTest::newRow("remote URL") << "smb://server%1" << QString() << DndExtract::errorNotAFolder << false;
}

void TestDndExtract::callFromFileManager()
{
    QFETCH(QString, argumentTemplate);
    QFETCH(QString, subfolder);
    QFETCH(QString, reply);
    QFETCH(bool, delivered);

    QTemporaryDir drop;
    QVERIFY(drop.isValid());
    if (!subfolder.isEmpty())
        QVERIFY(QDir(drop.path()).mkdir(subfolder));
    const QString expectedFolder = subfolder.isEmpty() ? drop.path() : drop.path() + "/" + subfolder;

    FakeApplication app;
    DragSession *session = newSession(app, {QStringLiteral("Report.docx"), QStringLiteral("Notes.txt")});
    QVERIFY(session->exportDndExtract(QDBusConnection::sessionBus()));
    QVERIFY(session->busPath().startsWith("/com/tamberlin/papernest/DragOut/"));
    session->dragEnded(Qt::CopyAction);

    QCOMPARE(callFromOtherProcess(session, {argumentTemplate.arg(drop.path())}), QStringList{reply});
    if (delivered) {
        QCOMPARE(app.writeFolders, QStringList{expectedFolder});
        QCOMPARE(app.deliveries.size(), 1);
        QCOMPARE(app.deliveries.at(0).kind, DropKind::Folder);
        QCOMPARE(app.deliveries.at(0).paths,
                 (QStringList{expectedFolder + "/Report.docx", expectedFolder + "/Notes.txt"}));
        QCOMPARE(TestEnvironment::readFile(expectedFolder + "/Notes.txt"), QByteArray("template Notes.txt"));
    } else {
        QVERIFY(app.writeFolders.isEmpty());
        QVERIFY(app.deliveries.isEmpty());
    }
    QVERIFY(runToEnd(session));
    QCOMPARE(app.deliveries.size(), delivered ? 1 : 0);
}

void TestDndExtract::secondCallIsRefused()
{
    QTemporaryDir first;
    QTemporaryDir second;
    FakeApplication app;
    DragSession *session = newSession(app, {QStringLiteral("Report.docx")});
    QVERIFY(session->exportDndExtract(QDBusConnection::sessionBus()));
    session->dragEnded(Qt::CopyAction);

    QCOMPARE(callFromOtherProcess(session, {first.path(), second.path()}),
             (QStringList{QStringLiteral("ok"), QLatin1String(DndExtract::errorAlreadyDelivered)}));
    QCOMPARE(app.writeFolders, QStringList{first.path()});
    QCOMPARE(app.deliveries.size(), 1);
    QVERIFY(QDir(second.path()).isEmpty());
    QVERIFY(runToEnd(session));
}

void TestDndExtract::failedWriteStillCountsAsTheDrop()
{
    QTemporaryDir drop;
    FakeApplication app;
    app.failing = QStringList{QStringLiteral("Report.docx")};
    DragSession *session = newSession(app, {QStringLiteral("Report.docx")});
    QVERIFY(session->exportDndExtract(QDBusConnection::sessionBus()));
    session->dragEnded(Qt::CopyAction);

    QCOMPARE(callFromOtherProcess(session, {drop.path(), drop.path()}),
             (QStringList{QLatin1String(DndExtract::errorWriteFailed), QLatin1String(DndExtract::errorAlreadyDelivered)}));
    // The application still hears of the drop (it plays its sound, closes its popup).
    QCOMPARE(app.deliveries.size(), 1);
    QCOMPARE(app.deliveries.at(0).kind, DropKind::Folder);
    QCOMPARE(app.deliveries.at(0).paths, QStringList{QString()});
    QVERIFY(runToEnd(session));
}

// KIO reads text/uri-list and the two KDE types while it handles the drop, and only then calls
// with its folder: the staged copy written for that read must not count.
void TestDndExtract::listReadBeforeTheCallDoesNotCount()
{
    QTemporaryDir drop;
    FakeApplication app;
    DragSession *session = newSession(app, {QStringLiteral("Report.docx")});
    QVERIFY(session->exportDndExtract(QDBusConnection::sessionBus()));
    PromisedMimeData::Offers offers;
    offers.dndExtract = true;
    PromisedMimeData mime(session, offers);

    session->dragEnded(Qt::CopyAction);
    const QList<QUrl> staged = mime.urls();
    QCOMPARE(staged.size(), 1);
    QVERIFY(QFileInfo::exists(staged.at(0).toLocalFile()));
    QVERIFY(!mime.data(DndExtract::serviceType).isEmpty());
    session->dragObjectGone();
    // Longer than the settle time: a KDE target is known, so nothing counts before its call.
    QTest::qWait(200);
    QVERIFY(app.deliveries.isEmpty());

    QCOMPARE(callFromOtherProcess(session, {drop.path()}), QStringList{QStringLiteral("ok")});
    QCOMPARE(app.deliveries.size(), 1);
    QCOMPARE(app.deliveries.at(0).kind, DropKind::Folder);
    QCOMPARE(app.deliveries.at(0).paths, QStringList{drop.path() + "/Report.docx"});
    QVERIFY2(!QFileInfo::exists(staged.at(0).toLocalFile()), "the superseded staging copy is removed");
    QVERIFY(runToEnd(session));
    QCOMPARE(app.deliveries.size(), 1);
}

void TestDndExtract::objectLeavesTheBusAfterTheDrag()
{
    QTemporaryDir drop;
    FakeApplication app;
    DragSession *session = newSession(app, {QStringLiteral("Report.docx")});
    QVERIFY(session->exportDndExtract(QDBusConnection::sessionBus()));
    const QString service = session->busService();
    const QString path = session->busPath();
    session->dragEnded(Qt::IgnoreAction);
    QVERIFY(runToEnd(session));

    QProcess caller;
    caller.start(QCoreApplication::applicationDirPath() + QStringLiteral("/pn-dndextract-caller"),
                 {service, path, drop.path()});
    QSignalSpy finished(&caller, &QProcess::finished);
    QVERIFY(finished.wait(30000));
    QCOMPARE(QString::fromUtf8(caller.readAllStandardOutput()).trimmed(),
             QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"));
    QVERIFY(app.deliveries.isEmpty());
}

void TestDndExtract::mimeDataNamesTheObject()
{
    FakeApplication app;
    DragSession *session = newSession(app, {QStringLiteral("Report.docx")});
    QVERIFY(session->exportDndExtract(QDBusConnection::sessionBus()));
    PromisedMimeData::Offers offers;
    offers.dndExtract = true;
    PromisedMimeData mime(session, offers);

    QCOMPARE(mime.data(DndExtract::serviceType), QDBusConnection::sessionBus().baseService().toUtf8());
    QCOMPARE(mime.data(DndExtract::pathType), session->busPath().toUtf8());
    session->dragEnded(Qt::IgnoreAction);
    QVERIFY(runToEnd(session));
    QVERIFY2(mime.data(DndExtract::pathType).isEmpty(), "a finished drag answers nothing");
}

QTEST_GUILESS_MAIN(TestDndExtract)
#include "tst_dndextract.moc"
