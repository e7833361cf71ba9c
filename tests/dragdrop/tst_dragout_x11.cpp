// The real drag on a real X server (an Xvfb started here): LinuxPromisedFileDrag::exec() against
// a second process playing the file manager's window (pn-fake-drop-target), once for each way
// out. The pointer is driven with Qt's test events; the X messages, properties and selection
// requests between the two processes are the real ones. Skips when Xvfb is not installed.

#include "DragTestSupport.h"
#include "PromisedFileDrag.h"
#include "TestEnvironment.h"

#include <QApplication>
#include <QDBusConnection>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <csignal>
#include <fcntl.h>
#include <list>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

pid_t xvfbPid = 0;

// Starts Xvfb on a free display (it prints the number once it accepts clients).
bool startXvfb()
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        return false;
    int ready[2];
    if (pipe(ready) != 0)
        return false;
    xvfbPid = fork();
    if (xvfbPid == 0) {
        close(ready[0]);
        // Goes with this test, however it ends; keeps no pipe of the test runner open.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int devNull = open("/dev/null", O_RDWR);
        dup2(devNull, 0);
        dup2(devNull, 1);
        dup2(devNull, 2);
        const QByteArray program = QFile::encodeName(xvfb);
        const QByteArray fd = QByteArray::number(ready[1]);
        execl(program.constData(), program.constData(), "-displayfd", fd.constData(), "-nolisten", "tcp", "-screen",
              "0", "800x600x24", static_cast<char *>(nullptr));
        _exit(127);
    }
    close(ready[1]);
    QByteArray number;
    char ch;
    while (read(ready[0], &ch, 1) == 1 && ch != '\n')
        number += ch;
    close(ready[0]);
    if (number.isEmpty())
        return false;
    qputenv("DISPLAY", ":" + number);
    return true;
}

void stopXvfb()
{
    if (xvfbPid <= 0)
        return;
    kill(xvfbPid, SIGTERM);
    waitpid(xvfbPid, nullptr, 0);
}

} // namespace

class TestDragOutX11 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void singleRowToDirectSaveTarget();
    void severalRowsToFileListTarget();
    void kdeTargetNamesItsFolder();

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
    // target is done.
    void dragOnto(const QString &mode, const QString &folder, const QStringList &names, FakeApplication &app,
                  Outcome &outcome);
};

void TestDragOutX11::initTestCase()
{
    QVERIFY2(TestEnvironment::isSealed(), "run through scripts/run-test.sh");
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("no X server (Xvfb is not installed)");
}

void TestDragOutX11::dragOnto(const QString &mode, const QString &folder, const QStringList &names,
                              FakeApplication &app, Outcome &outcome)
{
    QProcess target;
    target.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    target.start(QCoreApplication::applicationDirPath() + QStringLiteral("/pn-fake-drop-target"),
                 {mode, folder, QCoreApplication::applicationDirPath() + QStringLiteral("/pn-dndextract-caller")});
    QStringList said;
    connect(&target, &QProcess::readyReadStandardOutput, this, [&] {
        while (target.canReadLine())
            said << QString::fromUtf8(target.readLine()).trimmed();
    });
    QTRY_VERIFY_WITH_TIMEOUT(said.contains(QStringLiteral("ready")), 20000);

    QWidget source;
    source.setGeometry(0, 0, 120, 120);
    source.show();
    QVERIFY(QTest::qWaitForWindowExposed(&source));
    QWindow *window = source.windowHandle();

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
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::darkCyan);
    outcome.action
        = PromisedFileDrag::instance().exec(&source, names, pixmap, app.writer(names), app.recorder());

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
        QVERIFY2(!offered.contains(QStringLiteral("XdndDirectSave0")), "one name only goes by X Direct Save");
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

int main(int argc, char **argv)
{
    if (startXvfb())
        qputenv("QT_QPA_PLATFORM", "xcb");
    int result = 0;
    {
        QApplication app(argc, argv);
        TestDragOutX11 test;
        result = QTest::qExec(&test, argc, argv);
    }
    stopXvfb();
    return result;
}

#include "tst_dragout_x11.moc"
