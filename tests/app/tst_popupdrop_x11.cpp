// A file dragged from another application onto the transient popup, on a real X server with a
// real window manager (an Xvfb and an openbox started here): the press in the other application
// takes the focus, yet the popup stays until the drop is taken, then goes. The other
// application is pn-fake-file-manager; the pointer is driven with xdotool (XTEST), so every X
// message between the two is the real one. Skips when Xvfb, openbox or xdotool is missing.
#include "AppDelegate.h"
#include "Popover.h"
#include "TemplateListView.h"

#include "Preferences.h"

#include "Panels.h"
#include "ScriptedPanels.h"
#include "locale/Languages.h"

#include "Doubles.h"
#include "TestEnvironment.h"
#include "XvfbDisplay.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs a short command while this process goes on answering the X server (a drag's messages).
QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    while (process.state() != QProcess::NotRunning)
        QTest::qWait(5);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

void pointer(const QStringList &arguments)
{
    run(QStringLiteral("xdotool"), arguments);
    QTest::qWait(60);
}

} // namespace

class TestPopupDropX11 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void fileDraggedFromElsewhereIsTaken();

private:
    QProcess m_windowManager;
};

void TestPopupDropX11::initTestCase()
{
    QVERIFY2(TestEnvironment::isSealed(), "run through scripts/run-test.sh");
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("no X server (Xvfb is not installed)");
    for (const char *tool : {"openbox", "xdotool", "xprop"}) {
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QLatin1String(tool))));
    }
    TestDoubles::install(true);
    PanelsRegistry::setPanels(std::make_unique<ScriptedPanels>());
    Translations::install({QStringLiteral("en-US")});
    m_windowManager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    QVERIFY(m_windowManager.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                                 .contains(QLatin1String("window id")),
                             10000);
}

void TestPopupDropX11::cleanupTestCase()
{
    m_windowManager.kill();
    m_windowManager.waitForFinished(5000);
}

void TestPopupDropX11::fileDraggedFromElsewhereIsTaken()
{
    Preferences::runFirstStart();
    AppDelegate delegate;
    delegate.awakeFromNib();
    if (QWidget *welcome = delegate.helpWindowExtension())
        welcome->hide();
    const QString file = TestEnvironment::writeFile(QDir::homePath() + QStringLiteral("/Drop/Invoice.pdf"), "%PDF\n");

    QProcess fileManager;
    fileManager.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    fileManager.start(QCoreApplication::applicationDirPath() + QStringLiteral("/pn-fake-file-manager"), {file});
    QVERIFY(fileManager.waitForStarted(10000));
    QByteArray said;
    for (int i = 0; i < 200 && !said.contains("ready"); ++i) {
        QTest::qWait(50);
        said += fileManager.readAllStandardOutput();
    }
    QVERIFY2(said.contains("ready"), said.constData());
    QTest::qWait(500);

    delegate.togglePopover(QPoint(800, 20));
    Popover *popup = delegate.controller();
    QVERIFY(QTest::qWaitForWindowExposed(popup));
    QCOMPARE(popup->behavior(), PNPopUpState::transient);
    PNScrollView *list = delegate.table();
    const int before = delegate.model()->rowCount();
    // Between the first two rows: where a drop adds files.
    const QPoint target = list->viewport()->mapToGlobal(QPoint(120, 50));

    pointer({QStringLiteral("mousemove"), QStringLiteral("150"), QStringLiteral("150")});
    pointer({QStringLiteral("mousedown"), QStringLiteral("1")});
    QTest::qWait(400); // the window manager hands the focus to the file manager
    QVERIFY(!popup->isActiveWindow());
    QVERIFY2(popup->isShown(), "the press that starts a drag elsewhere closed the popup");
    for (int step = 1; step <= 12; ++step) {
        const QPoint at = QPoint(150, 150) + (target - QPoint(150, 150)) * step / 12;
        pointer({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
    }
    pointer({QStringLiteral("mousemove"), QString::number(target.x() + 2), QString::number(target.y())});
    QTRY_VERIFY_WITH_TIMEOUT(popup->isDragInside(), 5000);
    QVERIFY(popup->isShown());
    pointer({QStringLiteral("mouseup"), QStringLiteral("1")});

    QTRY_COMPARE_WITH_TIMEOUT(delegate.model()->rowCount(), before + 1, 10000);
    QCOMPARE(delegate.dataFiles().constLast(), QStringLiteral("Invoice.pdf"));
    // The drop taken, the file manager still has the focus: the popup goes.
    QTRY_VERIFY_WITH_TIMEOUT(!popup->isShown(), 5000);
    QVERIFY(fileManager.waitForFinished(10000));
}

int main(int argc, char **argv)
{
    if (XvfbDisplay::start("1024x700x24"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    int result = 0;
    {
        QApplication app(argc, argv);
        TestPopupDropX11 test;
        result = QTest::qExec(&test, argc, argv);
    }
    XvfbDisplay::stop();
    return result;
}

#include "tst_popupdrop_x11.moc"
