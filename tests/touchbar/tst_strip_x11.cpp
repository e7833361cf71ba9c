// The strip on a real X server with a real window manager (an Xvfb and an openbox started
// here): it is a dock that reserves its place, it is there while a window of ours has the
// focus, and it goes when the user turns to another application (xdotool activates an
// xmessage window). Skips when Xvfb, openbox, xdotool or xmessage is missing.
#include "TouchBar.h"

#include "TestEnvironment.h"
#include "XvfbDisplay.h"

#include <QApplication>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QWidget>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

} // namespace

class TestStripX11 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void dockShownOnlyWhileOursHasTheFocus();

private:
    QProcess m_windowManager;
    QProcess m_otherApplication;
};

void TestStripX11::initTestCase()
{
    QVERIFY2(TestEnvironment::isSealed(), "run through scripts/run-test.sh");
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("no X server (Xvfb is not installed)");
    for (const char *tool : {"openbox", "xdotool", "xmessage", "xprop"}) {
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QLatin1String(tool))));
    }
    m_windowManager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    QVERIFY(m_windowManager.waitForStarted());
    // The window manager is there once it owns the screen's selection.
    QTRY_VERIFY_WITH_TIMEOUT(run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                                 .contains(QLatin1String("window id")),
                             10000);
    m_otherApplication.start(QStringLiteral("xmessage"),
                             {QStringLiteral("-name"), QStringLiteral("otherapp"), QStringLiteral("-geometry"),
                              QStringLiteral("300x100+50+50"), QStringLiteral("another application")});
    QVERIFY(m_otherApplication.waitForStarted());
}

void TestStripX11::cleanupTestCase()
{
    for (QProcess *process : {&m_otherApplication, &m_windowManager}) {
        process->kill();
        process->waitForFinished(5000);
    }
}

void TestStripX11::dockShownOnlyWhileOursHasTheFocus()
{
    TouchBar strip([](int) {});
    strip.setupTouchBar({QStringLiteral("Report.docx"), QStringLiteral("Notes.txt")});

    QWidget ours;
    ours.setWindowTitle(QStringLiteral("ours"));
    ours.setGeometry(200, 200, 300, 200);
    ours.show();
    QVERIFY(QTest::qWaitForWindowExposed(&ours));
    ours.activateWindow();
    QTRY_VERIFY_WITH_TIMEOUT(strip.isStripVisible(), 10000);

    // A dock with its place reserved at the bottom of the screen.
    const QString window = QString::number(strip.stripWindow()->winId());
    const QString properties = run(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("_NET_WM_WINDOW_TYPE"),
                                                             QStringLiteral("_NET_WM_STRUT_PARTIAL")});
    QVERIFY2(properties.contains(QLatin1String("_NET_WM_WINDOW_TYPE_DOCK")), qPrintable(properties));
    QVERIFY2(properties.contains(QLatin1String("_NET_WM_STRUT_PARTIAL(CARDINAL) = 0, 0, 0, 30,")), qPrintable(properties));
    // The window manager keeps other windows out of it.
    const auto workArea = [] { return run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_WORKAREA")}); };
    QTRY_VERIFY2_WITH_TIMEOUT(workArea().contains(QLatin1String("= 0, 0, 1024, 670")), qPrintable(workArea()), 10000);
    QCOMPARE(strip.stripWindow()->geometry().bottom(), 699);

    // The user turns to another application: the strip goes.
    const QString other = run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--sync"),
                                                          QStringLiteral("--classname"), QStringLiteral("otherapp")})
                              .section(QLatin1Char('\n'), 0, 0);
    QVERIFY(!other.isEmpty());
    run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), other});
    QTRY_VERIFY_WITH_TIMEOUT(!strip.isStripVisible(), 10000);

    // And comes back with ours.
    run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"),
                                    QString::number(ours.winId())});
    QTRY_VERIFY_WITH_TIMEOUT(strip.isStripVisible(), 10000);
}

int main(int argc, char **argv)
{
    if (XvfbDisplay::start("1024x700x24"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    int result = 0;
    {
        QApplication app(argc, argv);
        TestStripX11 test;
        result = QTest::qExec(&test, argc, argv);
    }
    XvfbDisplay::stop();
    return result;
}

#include "tst_strip_x11.moc"
