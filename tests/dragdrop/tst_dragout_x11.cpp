// The real drag on a real X server (an Xvfb started here): LinuxPromisedFileDrag::exec() against
// a second process playing the file manager's window (pn-fake-drop-target), once for each way
// out. The pointer is driven with Qt's test events; the X messages, properties and selection
// requests between the two processes are the real ones. Skips when Xvfb is not installed.

#include "DragTestSupport.h"
#include "PromisedFileDrag.h"
#include "TestEnvironment.h"
#include "XvfbDisplay.h"

#include "Preferences.h"
#include "TodayViewController.h"

#include "Doubles.h"

#include <QApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <csignal>
#include <fcntl.h>
#include <list>
#include <sys/wait.h>
#include <unistd.h>

class TestDragOutX11 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void singleRowToDirectSaveTarget();
    void severalRowsToFileListTarget();
    void kdeTargetNamesItsFolder();
    void gtkFileManager_data();
    void gtkFileManager();
    void widgetRowWhoseCopyFails();

private:
    // A drag's callbacks may run after exec() returns, so the stand-in lives as long as the test.
    FakeApplication &newApplication() { return m_apps.emplace_back(); }
    std::list<FakeApplication> m_apps;

    struct Outcome
    {
        Qt::DropAction action = Qt::IgnoreAction;
        QStringList targetSaid;
    };
    // Starts the target, drags `names` from a window at the top left onto it, and waits until the
    // target is done. `wmClass`: the gtk target's program.
    void dragOnto(const QString &mode, const QString &folder, const QStringList &names, FakeApplication &app,
                  Outcome &outcome, const QString &wmClass = {});
    // The same for a drag that `start` runs from the shown window `source` (at the top left).
    void runDrag(const QString &mode, const QString &folder, const QString &wmClass, QWidget &source,
                 const std::function<Qt::DropAction()> &start, Outcome &outcome);
};

void TestDragOutX11::initTestCase()
{
    QVERIFY2(TestEnvironment::isSealed(), "run through scripts/run-test.sh");
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("no X server (Xvfb is not installed)");
}

void TestDragOutX11::dragOnto(const QString &mode, const QString &folder, const QStringList &names,
                              FakeApplication &app, Outcome &outcome, const QString &wmClass)
{
    QWidget source;
    source.setGeometry(0, 0, 120, 120);
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::darkCyan);
    runDrag(mode, folder, wmClass, source, [&] {
        return PromisedFileDrag::instance().exec(&source, names, pixmap, app.writer(names), app.recorder());
    }, outcome);
}

void TestDragOutX11::runDrag(const QString &mode, const QString &folder, const QString &wmClass, QWidget &source,
                             const std::function<Qt::DropAction()> &start, Outcome &outcome)
{
    QProcess target;
    target.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QString caller = QCoreApplication::applicationDirPath() + QStringLiteral("/pn-dndextract-caller");
    target.start(QCoreApplication::applicationDirPath() + QStringLiteral("/pn-fake-drop-target"),
                 {mode, folder, wmClass.isEmpty() ? caller : wmClass});
    QStringList said;
    connect(&target, &QProcess::readyReadStandardOutput, this, [&] {
        while (target.canReadLine())
            said << QString::fromUtf8(target.readLine()).trimmed();
    });
    QTRY_VERIFY_WITH_TIMEOUT(said.contains(QStringLiteral("ready")), 20000);

    source.move(0, 0);
    source.show();
    QVERIFY(QTest::qWaitForWindowExposed(&source));
    QWindow *window = source.windowHandle();
    // A drag starts where the button went down, over the source: Qt sends its first position
    // from the pointer, so the pointer must not be over the target yet.
    QCursor::setPos(window->mapToGlobal(QPoint(60, 60)));
    QTRY_COMPARE(QCursor::pos(), window->mapToGlobal(QPoint(60, 60)));

    // Inside the drag's own event loop: move over the target until it has answered twice (Qt
    // sends a new position only after it has taken in the last status, so the drop is accepted),
    // then release.
    int step = 0;
    QTimer pointer;
    pointer.setInterval(30);
    connect(&pointer, &QTimer::timeout, this, [&] {
        if (said.filter(QStringLiteral("status ")).size() >= 2) {
            pointer.stop();
            QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(400, 300));
            return;
        }
        QTest::mouseMove(window, QPoint(380 + (step++ % 2) * 20, 300));
    });
    QTimer::singleShot(0, this, [&] {
        QTest::mousePress(window, Qt::LeftButton, {}, QPoint(60, 60));
        pointer.start();
    });
    outcome.action = start();

    QTRY_VERIFY_WITH_TIMEOUT(said.contains(QStringLiteral("done")) || target.state() == QProcess::NotRunning, 30000);
    target.waitForFinished(5000);
    outcome.targetSaid = said;
}

void TestDragOutX11::singleRowToDirectSaveTarget()
{
    QTemporaryDir drop;
    QVERIFY(QDir(drop.path()).mkdir(QStringLiteral("Dossier été")));
    const QString folder = drop.path() + QStringLiteral("/Dossier été");
    const QString name = QStringLiteral("Résumé 1.txt");
    FakeApplication &app = newApplication();

    Outcome outcome;
    dragOnto(QStringLiteral("xds"), folder, {name}, app, outcome);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(outcome.action, Qt::CopyAction);
    const QStringList types = outcome.targetSaid.filter(QStringLiteral("types "));
    QVERIFY(!types.isEmpty());
    for (const QString &offered : types)
        QVERIFY2(offered.startsWith(QStringLiteral("types XdndDirectSave0 ")), qPrintable(offered));
    QVERIFY(outcome.targetSaid.contains(QStringLiteral("proposed ") + name));
    QVERIFY2(outcome.targetSaid.contains(QStringLiteral("result S")), qPrintable(outcome.targetSaid.join(" | ")));
    QCOMPARE(app.writeFolders, QStringList{folder});
    QCOMPARE(app.deliveries.size(), 1);
    QCOMPARE(app.deliveries.at(0).kind, DropKind::Folder);
    QCOMPARE(app.deliveries.at(0).paths, QStringList{folder + "/" + name});
    QCOMPARE(TestEnvironment::readFile(folder + "/" + name), "template " + name.toUtf8());
}

void TestDragOutX11::severalRowsToFileListTarget()
{
    QTemporaryDir drop;
    const QStringList names{QStringLiteral("Notes.txt"), QStringLiteral("Plan été.md")};
    FakeApplication &app = newApplication();

    Outcome outcome;
    dragOnto(QStringLiteral("urilist"), drop.path(), names, app, outcome);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(outcome.action, Qt::CopyAction);
    const QStringList types = outcome.targetSaid.filter(QStringLiteral("types "));
    QVERIFY(!types.isEmpty());
    for (const QString &offered : types) {
        QVERIFY2(!offered.contains(QStringLiteral("XdndDirectSave0")), qPrintable(offered));
        QVERIFY(offered.contains(QStringLiteral("text/uri-list")));
    }
    QVERIFY2(outcome.targetSaid.contains(QStringLiteral("copied Plan été.md")), qPrintable(outcome.targetSaid.join(" | ")));
    QCOMPARE(TestEnvironment::readFile(drop.path() + QStringLiteral("/Plan été.md")), QByteArray("template Plan été.md"));
    QCOMPARE(TestEnvironment::readFile(drop.path() + QStringLiteral("/Notes.txt")), QByteArray("template Notes.txt"));

    // The target finished the drop, so the staged copy counts.
    QTRY_COMPARE_WITH_TIMEOUT(app.deliveries.size(), 1, 15000);
    QCOMPARE(app.deliveries.at(0).kind, DropKind::Staged);
    QCOMPARE(app.writeFolders.size(), 1);
    QVERIFY(app.writeFolders.at(0).startsWith(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
                                              + "/papernest/drag/"));
}

void TestDragOutX11::kdeTargetNamesItsFolder()
{
    if (!QDBusConnection::sessionBus().isConnected())
        QSKIP("no session bus");
    QTemporaryDir drop;
    FakeApplication &app = newApplication();

    Outcome outcome;
    dragOnto(QStringLiteral("kde"), drop.path(), {QStringLiteral("Report.docx")}, app, outcome);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(outcome.action, Qt::CopyAction);
    QVERIFY2(outcome.targetSaid.contains(QStringLiteral("listed 1")), qPrintable(outcome.targetSaid.join(" | ")));
    QVERIFY2(outcome.targetSaid.contains(QStringLiteral("call ok")), qPrintable(outcome.targetSaid.join(" | ")));
    QCOMPARE(app.deliveries.size(), 1);
    QCOMPARE(app.deliveries.at(0).kind, DropKind::Folder);
    QCOMPARE(app.deliveries.at(0).paths, QStringList{drop.path() + "/Report.docx"});
    // The list KIO read on the drop was staged first; that copy is gone again.
    QCOMPARE(app.writeFolders.size(), 2);
    QVERIFY(!QFileInfo::exists(app.writeFolders.at(0)));
}

void TestDragOutX11::gtkFileManager_data()
{
    QTest::addColumn<QString>("wmClass");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("existing"); // already in the folder
    QTest::addColumn<QStringList>("failing");  // the application cannot write these
    QTest::addColumn<QString>("chosen");       // the type the drop site takes
    QTest::addColumn<QString>("result");       // its X Direct Save answer
    QTest::addColumn<QStringList>("created");  // new files in the folder

    const QStringList report{QStringLiteral("Report.docx")};
    // Shown the file list too, these would copy our staged file and ask about the taken name.
    QTest::newRow("Thunar, the name is taken")
        << "Thunar" << report << report << QStringList() << "XdndDirectSave0" << "S"
        << QStringList{QStringLiteral("Report-1.docx")};
    QTest::newRow("Nemo, two rows") << "Nemo" << QStringList{QStringLiteral("Notes.txt"), QStringLiteral("Plan été.md")}
                                    << QStringList() << QStringList() << "XdndDirectSave0" << "S"
                                    << QStringList{QStringLiteral("Notes.txt"), QStringLiteral("Plan été.md")};
    // The drop still happens, so the application still gets to play its sound.
    QTest::newRow("Caja, the copy fails") << "Caja" << report << QStringList() << report << "XdndDirectSave0" << "E"
                                          << QStringList();
    // A program we do not know is shown every type, and takes the file list.
    QTest::newRow("another program") << "Geany" << report << QStringList() << QStringList() << "text/uri-list"
                                     << "" << report;
}

void TestDragOutX11::gtkFileManager()
{
    QFETCH(QString, wmClass);
    QFETCH(QStringList, names);
    QFETCH(QStringList, existing);
    QFETCH(QStringList, failing);
    QFETCH(QString, chosen);
    QFETCH(QString, result);
    QFETCH(QStringList, created);

    QTemporaryDir drop;
    for (const QString &name : existing)
        TestEnvironment::writeFile(drop.filePath(name), "the user's own");
    FakeApplication &app = newApplication();
    app.freeNames = true;
    app.failing = failing;

    Outcome outcome;
    dragOnto(QStringLiteral("gtk"), drop.path(), names, app, outcome, wmClass);
    if (QTest::currentTestFailed())
        return;
    const QString said = outcome.targetSaid.join(QStringLiteral(" | "));
    QVERIFY2(outcome.targetSaid.contains(QStringLiteral("chose ") + chosen), qPrintable(said));
    QVERIFY2(outcome.targetSaid.filter(QStringLiteral("asks to replace")).isEmpty(), qPrintable(said));
    QCOMPARE(outcome.action, Qt::CopyAction);
    QTRY_COMPARE_WITH_TIMEOUT(app.deliveries.size(), 1, 15000);

    if (chosen == QLatin1String("XdndDirectSave0")) {
        QVERIFY2(outcome.targetSaid.contains(QStringLiteral("proposed ") + names.constFirst()), qPrintable(said));
        QVERIFY2(outcome.targetSaid.contains(QStringLiteral("result ") + result), qPrintable(said));
        QCOMPARE(app.writeFolders, QStringList{drop.path()});
        QCOMPARE(app.deliveries.at(0).kind, DropKind::Folder);
        QStringList expectedPaths;
        for (const QString &name : created)
            expectedPaths << drop.filePath(name);
        if (created.isEmpty())
            expectedPaths = QStringList(names.size(), QString());
        QCOMPARE(app.deliveries.at(0).paths, expectedPaths);
    } else {
        QCOMPARE(app.deliveries.at(0).kind, DropKind::Staged);
    }
    for (const QString &name : existing)
        QCOMPARE(TestEnvironment::readFile(drop.filePath(name)), QByteArray("the user's own"));
    QStringList inFolder = QDir(drop.path()).entryList(QDir::Files);
    for (const QString &name : existing)
        inFolder.removeOne(name);
    QCOMPARE(inFolder, created);
}

void TestDragOutX11::widgetRowWhoseCopyFails()
{
    // The widget's own drag, its template file gone, dropped on Thunar: the drop happens (X
    // Direct Save answers E), so the sound plays; shown the file list, Thunar would have got an
    // empty one and refused the drop, and nothing would have played.
    TestDoubles::install();
    TestEnvironment::resetUserState();
    QVariantList table{Preferences::makeTemplateEntry(QStringLiteral("Gone.txt"))};
    QVERIFY(Preferences::saveTemplatesTablePreferences(table));
    Preferences::setActiveSound(true);
    Preferences::setOpenFileWhenCreated(true);
    TodayViewController controller;
    controller.view()->resize(360, TodayViewController::contentHeight);
    controller.viewWillAppear();
    QWidget *view = controller.view();
    view->setFixedSize(controller.preferredContentSize());
    ActionLog::instance().clear();

    QTemporaryDir drop;
    Outcome outcome;
    runDrag(QStringLiteral("gtk"), drop.path(), QStringLiteral("Thunar"), *view, [&] {
        controller.table()->onDragRows({0});
        return Qt::CopyAction;
    }, outcome);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(outcome.targetSaid.contains(QStringLiteral("result E")), qPrintable(outcome.targetSaid.join(" | ")));
    QTRY_COMPARE(ActionLog::instance().entries().filter(QRegularExpression(QStringLiteral("^(open|reveal|sound):"))),
                 QStringList{QStringLiteral("sound:dropped")});
    QVERIFY(QDir(drop.path()).entryList(QDir::Files).isEmpty());
}

int main(int argc, char **argv)
{
    if (XvfbDisplay::start("800x600x24"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    int result = 0;
    {
        QApplication app(argc, argv);
        TestDragOutX11 test;
        result = QTest::qExec(&test, argc, argv);
    }
    XvfbDisplay::stop();
    return result;
}

#include "tst_dragout_x11.moc"
