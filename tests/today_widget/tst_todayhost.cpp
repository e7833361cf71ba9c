#include "TodayViewController.h"
#include "WidgetHost.h"

#include "Constants.h"
#include "Preferences.h"

#include "locale/Languages.h"

#include "Doubles.h"
#include "TestEnvironment.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QLayout>
#include <QProcess>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

namespace {

void useTable(const QStringList &names)
{
    QVariantList table;
    for (const QString &name : names)
        table.append(Preferences::makeTemplateEntry(name));
    QVERIFY(Preferences::saveTemplatesTablePreferences(table));
}

QString widgetProgram()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/papernest-today");
}

bool nameIsOwned()
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(Papernest::todayBundleIdentifier);
}

} // namespace

class TestTodayHost : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void hostShowsTheWidgetAtItsContentSize();
    void everyShowingIsAnAppearance();
    void closeButtonClosesTheWindow();
    void titleStripMovesTheWindow();
    void secondLaunchRaisesTheFirstAndExits();
    void launchedWidgetOwnsTheName();
};

void TestTodayHost::initTestCase()
{
    QVERIFY(TestEnvironment::isSealed());
    TestDoubles::install(true);
    QVERIFY(Translations::install({QStringLiteral("en-US")}));
    QVERIFY(QDBusConnection::sessionBus().isConnected());
}

void TestTodayHost::init()
{
    TestEnvironment::resetUserState();
    Preferences::sharedDefaults().synchronize();
}

void TestTodayHost::hostShowsTheWidgetAtItsContentSize()
{
    useTable({QStringLiteral("Text.txt")});
    TodayViewController controller;
    WidgetHost host(&controller);
    QVERIFY(host.windowFlags().testFlag(Qt::Tool));
    QVERIFY(host.windowFlags().testFlag(Qt::FramelessWindowHint));
    QCOMPARE(host.lastUpdateResult(), TodayViewController::UpdateResult::NoData);
    QVERIFY(!controller.table());

    host.present();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QCOMPARE(host.lastUpdateResult(), TodayViewController::UpdateResult::NewData);
    QVERIFY(controller.table());
    QWidget *view = controller.view();
    QCOMPARE(view->parentWidget(), host.contentArea());
    QCOMPARE(controller.preferredContentSize(), QSize(WidgetHost::viewWidth, 520));
    QCOMPARE(view->size(), controller.preferredContentSize());
    // The widget's margins (zero) are the host's: the view fills its area.
    QCOMPARE(host.contentArea()->layout()->contentsMargins(), QMargins(0, 0, 0, 0));
    QCOMPARE(view->geometry(), QRect(QPoint(0, 0), controller.preferredContentSize()));
    QCOMPARE(controller.table()->size(), QSize(WidgetHost::viewWidth, 500));
    QVERIFY(controller.table()->isVisible());
    // The strip sits above the widget, inside the window.
    QVERIFY(host.titleStrip()->geometry().bottom() < host.contentArea()->geometry().top());
    QVERIFY(host.rect().contains(host.contentArea()->geometry()));
    QVERIFY(host.closeButton()->isVisible());
}

void TestTodayHost::everyShowingIsAnAppearance()
{
    useTable({QStringLiteral("Text.txt")});
    TodayViewController controller;
    WidgetHost host(&controller);
    host.present();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QCOMPARE(controller.dataFiles(), QStringList{QStringLiteral("Text.txt")});
    PNScrollView *table = controller.table();

    host.hide();
    useTable({QStringLiteral("Table.csv"), QStringLiteral("Text.txt")});
    host.present();
    QCOMPARE(controller.dataFiles(), (QStringList{QStringLiteral("Table.csv"), QStringLiteral("Text.txt")}));
    QCOMPARE(controller.model()->data(controller.model()->index(0), Qt::UserRole).toString(),
             QStringLiteral("Table.csv"));
    QCOMPARE(controller.table(), table);
}

void TestTodayHost::closeButtonClosesTheWindow()
{
    TodayViewController controller;
    WidgetHost host(&controller);
    host.present();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QSignalSpy closed(&host, &WidgetHost::closed);
    host.closeButton()->click();
    QCOMPARE(closed.count(), 1);
    QVERIFY(!host.isVisible());
}

void TestTodayHost::titleStripMovesTheWindow()
{
    TodayViewController controller;
    WidgetHost host(&controller);
    host.present();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    const QPoint before = host.pos();
    QWidget *strip = host.titleStrip();
    QTest::mousePress(strip, Qt::LeftButton, {}, QPoint(60, 10));
    QTest::mouseMove(strip, QPoint(100, 30));
    QTest::mouseRelease(strip, Qt::LeftButton, {}, QPoint(100, 30));
    QTRY_COMPARE(host.pos(), before + QPoint(40, 20));
}

void TestTodayHost::secondLaunchRaisesTheFirstAndExits()
{
    auto service = std::make_unique<WidgetHostService>();
    QCOMPARE(service->claim(), WidgetHostService::Claim::Owned);
    QVERIFY(nameIsOwned());
    QSignalSpy raised(service.get(), &WidgetHostService::raiseRequested);

    QProcess second;
    second.start(widgetProgram(), {});
    QVERIFY2(second.waitForStarted(), qPrintable(second.errorString()));
    // Our event loop must turn to answer its Raise call.
    QTRY_COMPARE_WITH_TIMEOUT(second.state(), QProcess::NotRunning, 30000);
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(raised.count(), 1);

    service.reset();
    QVERIFY(QDBusConnection::sessionBus().interface()->unregisterService(Papernest::todayBundleIdentifier));
    QVERIFY(!nameIsOwned());
}

void TestTodayHost::launchedWidgetOwnsTheName()
{
    QVERIFY(!nameIsOwned());
    QProcess first;
    first.start(widgetProgram(), {});
    QVERIFY2(first.waitForStarted(), qPrintable(first.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(nameIsOwned(), 30000);

    // A second copy finds the first, asks it to come forward and leaves; the first stays.
    QProcess second;
    second.start(widgetProgram(), {});
    QVERIFY2(second.waitForStarted(), qPrintable(second.errorString()));
    QVERIFY(second.waitForFinished(30000));
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(first.state(), QProcess::Running);

    // And this process can no longer claim the name.
    WidgetHostService service;
    QCOMPARE(service.claim(), WidgetHostService::Claim::Taken);

    first.terminate();
    QVERIFY(first.waitForFinished(30000));
    QTRY_VERIFY_WITH_TIMEOUT(!nameIsOwned(), 30000);
}

QTEST_MAIN(TestTodayHost)
#include "tst_todayhost.moc"
