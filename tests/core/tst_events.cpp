#include "Constants.h"
#include "Events.h"

#include "Platform.h"
#include "notifications/DBusDistributedCenter.h"

#include "Doubles.h"
#include "TestEnvironment.h"

#include <QDBusConnection>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

namespace {

class Observer : public QObject
{
    Q_OBJECT
public:
    QStringList heard;
public Q_SLOTS:
    void eventWithName(const QString &name) { heard.append(name); }
    void eventWithoutArgument() { heard.append(QStringLiteral("(no argument)")); }
};

} // namespace

class TestEvents : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void localPostRunsOnNextTurn();
    void localObserverTwiceIsCalledTwice();
    void localSenderFilter();
    void observerWithoutHandlerIsNotRegistered();
    void distributedObservedTwiceDeliversOnce();
    void distributedReachesAnotherProcess();
    void anotherProcessHearsUsInOrder();
    void withoutSessionBusNothingBreaks();
    void appearanceChangeReachesObservers();
};

void TestEvents::initTestCase()
{
    QVERIFY(TestEnvironment::isSealed());
    TestDoubles::install();
    QVERIFY(QDBusConnection::sessionBus().isConnected());
}

void TestEvents::localPostRunsOnNextTurn()
{
    Observer observer;
    observeEvent(&observer, "eventWithName", QStringLiteral("local-a"));
    postEvent(QStringLiteral("local-a"));
    QVERIFY(observer.heard.isEmpty());
    QTRY_COMPARE(observer.heard, QStringList{QStringLiteral("local-a")});
}

void TestEvents::localObserverTwiceIsCalledTwice()
{
    Observer observer;
    observeEvent(&observer, "eventWithName", QStringLiteral("local-b"));
    observeEvent(&observer, "eventWithoutArgument", QStringLiteral("local-b"));
    observeEvent(&observer, "eventWithName", QStringLiteral("local-b"));
    postEvent(QStringLiteral("local-b"));
    postEvent(QStringLiteral("some-other-name"));
    QTRY_COMPARE(observer.heard.size(), 3);
    QCoreApplication::processEvents();
    QCOMPARE(observer.heard, (QStringList{QStringLiteral("local-b"), QStringLiteral("(no argument)"),
                                          QStringLiteral("local-b")}));
}

void TestEvents::localSenderFilter()
{
    Observer observer;
    QObject sender;
    observeEvent(&observer, "eventWithName", QStringLiteral("local-c"), &sender);
    // postEvent has no sender: an observation limited to one sender does not hear it.
    postEvent(QStringLiteral("local-c"));
    QTest::qWait(50);
    QVERIFY(observer.heard.isEmpty());
    Platform::localCenter().post(QStringLiteral("local-c"), &sender);
    QCOMPARE(observer.heard, QStringList{QStringLiteral("local-c")});
}

void TestEvents::observerWithoutHandlerIsNotRegistered()
{
    Observer observer;
    observeEvent(&observer, "noSuchHandler", QStringLiteral("local-d"));
    observeDistributedEvent(&observer, "noSuchHandler", QStringLiteral("dist-d"));
    postEvent(QStringLiteral("local-d"));
    postDistributedEvent(QStringLiteral("dist-d"));
    QTest::qWait(200);
    QVERIFY(observer.heard.isEmpty());
}

void TestEvents::distributedObservedTwiceDeliversOnce()
{
    Observer observer;
    observeDistributedEvent(&observer, "eventWithName", QStringLiteral("dist-once"));
    observeDistributedEvent(&observer, "eventWithName", QStringLiteral("dist-once"));
    flushDistributedEvents();
    postDistributedEvent(QStringLiteral("dist-once"));
    // The sender hears itself, once.
    QTRY_COMPARE(observer.heard.size(), 1);
    postDistributedEvent(QStringLiteral("dist-once"));
    QTRY_COMPARE(observer.heard.size(), 2);
    QTest::qWait(100);
    QCOMPARE(observer.heard.size(), 2);
}

void TestEvents::distributedReachesAnotherProcess()
{
    Observer observer;
    observeDistributedEvent(&observer, "eventWithName", Papernest::eventUpdateTodayWidget);
    Observer other;
    observeDistributedEvent(&other, "eventWithName", QStringLiteral("not-posted"));
    flushDistributedEvents();
    int code = 0;
    TestEnvironment::runPeer({QStringLiteral("post"), Papernest::eventUpdateTodayWidget}, &code);
    QCOMPARE(code, 0);
    QTRY_COMPARE(observer.heard, QStringList{Papernest::eventUpdateTodayWidget});
    QVERIFY(other.heard.isEmpty());
}

void TestEvents::anotherProcessHearsUsInOrder()
{
    QProcess listener;
    listener.start(TestEnvironment::peerProgram(),
                   {QStringLiteral("listen"), Papernest::eventAddFileFromFinder, QStringLiteral("3")});
    QVERIFY(listener.waitForReadyRead(20000));
    QCOMPARE(listener.readLine().trimmed(), QByteArray("ready"));
    for (int i = 0; i < 3; ++i)
        postDistributedEvent(Papernest::eventAddFileFromFinder);
    postDistributedEvent(QStringLiteral("ignored-by-listener"));
    flushDistributedEvents();
    QVERIFY(listener.waitForFinished(20000));
    QCOMPARE(listener.exitCode(), 0);
    const QList<QByteArray> lines = listener.readAllStandardOutput().trimmed().split('\n');
    QCOMPARE(lines, QList<QByteArray>(3, Papernest::eventAddFileFromFinder.toUtf8()));
}

void TestEvents::withoutSessionBusNothingBreaks()
{
    // A process with no bus at all posts, observes and flushes; it must neither crash nor hang.
    QProcess peer;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
    env.remove(QStringLiteral("DISPLAY"));
    peer.setProcessEnvironment(env);
    peer.start(TestEnvironment::peerProgram(), {QStringLiteral("post"), QStringLiteral("into-the-void")});
    QVERIFY(peer.waitForFinished(30000));
    QCOMPARE(peer.exitStatus(), QProcess::NormalExit);
    QCOMPARE(peer.exitCode(), 0);

    DBusDistributedCenter center(QDBusConnection(QStringLiteral("never-connected")));
    Observer observer;
    center.addObserver(&observer, findHandler(&observer, "eventWithName"), QStringLiteral("x"));
    center.post(QStringLiteral("x"));
    QVERIFY(!center.flush());
}

void TestEvents::appearanceChangeReachesObservers()
{
    Observer observer;
    observeDistributedEvent(&observer, "eventWithName", Papernest::eventAppearanceChanged);
    TestDoubles::appearance().setDark(true);
    QTRY_COMPARE(observer.heard, QStringList{Papernest::eventAppearanceChanged});
}

QTEST_GUILESS_MAIN(TestEvents)
#include "tst_events.moc"
