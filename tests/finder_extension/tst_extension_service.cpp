// papernest-extension end to end: started by D-Bus activation from the build tree's service
// file on a private session bus, asked over the bus as the file-manager shims ask it. It runs
// without a system bus here (its address points nowhere), which it must survive.
#include "ExtensionService.h"

#include "Constants.h"
#include "Preferences.h"

#include "PrivateBus.h"
#include "TestEnvironment.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

#include <csignal>

#include <unistd.h>

namespace {

const QString busName = QStringLiteral("com.tamberlin.papernest.extension");
const QString appBusName = QStringLiteral("com.tamberlin.papernest");
const QString objectPath = QStringLiteral("/com/tamberlin/papernest/extension");
const QString interfaceName = QStringLiteral("com.tamberlin.papernest.Extension");

QString uri(const QString &path)
{
    return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
}

} // namespace

// Hears the distributed events and the extension's folder-set announcements on the test's bus.
class EventListener : public QObject
{
    Q_OBJECT
public:
    QStringList heard;
    QStringList directoryURLs;
public Q_SLOTS:
    void posted(const QString &name) { heard.append(name); }
    void directoryURLsChanged(const QStringList &urls) { directoryURLs = urls; }
};

class TestExtensionService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void activatedOnFirstCall();
    void menusOverTheBus();
    void badArgumentsAreRefused_data();
    void badArgumentsAreRefused();
    void addAsTemplateStartsTheApplication();
    void createNewFileReturnsWhileThePanelIsUp();
    void secondCopyLeavesTheRunningOneAlone();
    void quitsWhenIdle();
    void quitsWhenTheBusGoes();
    void mountsReachTheFileManager();

private:
    QDBusMessage call(const QString &method, const QVariantList &arguments, int timeoutMs = 30000);
    FinderMenu menu(uint kind, const QString &target, const QStringList &selection);
    void stopActivatedService();
    void stopService(const QString &name);

    std::unique_ptr<PrivateBus> m_bus;
    QDBusConnection m_connection { QString() };
    QProcessEnvironment m_environment;
    QString m_home;
};

void TestExtensionService::initTestCase()
{
    QVERIFY(TestEnvironment::isSealed());
    registerFinderMenuTypes();
    m_home = QDir::homePath();
    m_environment = QProcessEnvironment::systemEnvironment();
    m_environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
        QStringLiteral("unix:path=") + m_home + QStringLiteral("/no-system-bus"));
    m_bus = std::make_unique<PrivateBus>(QStringList { QStringLiteral(PN_SERVICE_DIR) }, m_environment);
    QVERIFY2(!m_bus->address().isEmpty(), qPrintable(m_bus->errorString()));
    m_connection = QDBusConnection::connectToBus(m_bus->address(), QStringLiteral("extension-test"));
    QVERIFY(m_connection.isConnected());
    // The service's settings and the test's are the same files: same HOME and XDG folders.
    Preferences::runFirstStart();
}

void TestExtensionService::cleanupTestCase()
{
    stopActivatedService();
    stopService(appBusName);
    QDBusConnection::disconnectFromBus(QStringLiteral("extension-test"));
}

QDBusMessage TestExtensionService::call(const QString &method, const QVariantList &arguments, int timeoutMs)
{
    QDBusMessage message = QDBusMessage::createMethodCall(busName, objectPath, interfaceName, method);
    message.setArguments(arguments);
    return m_connection.call(message, QDBus::Block, timeoutMs);
}

FinderMenu TestExtensionService::menu(uint kind, const QString &target, const QStringList &selection)
{
    const QDBusMessage reply = call(QStringLiteral("MenuForMenuKind"), { kind, target, selection });
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) {
        qWarning() << "MenuForMenuKind failed:" << reply.errorName() << reply.errorMessage();
        return {};
    }
    return qdbus_cast<FinderMenu>(reply.arguments().constFirst());
}

void TestExtensionService::stopActivatedService()
{
    stopService(busName);
}

void TestExtensionService::stopService(const QString &name)
{
    const auto pid = m_connection.interface()->servicePid(name);
    if (!pid.isValid())
        return;
    ::kill(pid_t(pid.value()), SIGTERM);
    QTRY_VERIFY_WITH_TIMEOUT(!m_connection.interface()->isServiceRegistered(name).value(), 30000);
}

void TestExtensionService::activatedOnFirstCall()
{
    QVERIFY(!m_connection.interface()->isServiceRegistered(busName).value());
    QCOMPARE(menu(1, uri(m_home), {}),
        (FinderMenu {
            { QStringLiteral("Papernest..."), QStringLiteral("createNewFile"), QStringLiteral("papernest") } }));
    QVERIFY(m_connection.interface()->isServiceRegistered(busName).value());

    QDBusMessage get = QDBusMessage::createMethodCall(
        busName, objectPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << interfaceName << QStringLiteral("DirectoryURLs");
    const QDBusMessage reply = m_connection.call(get);
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    const QStringList urls = qdbus_cast<QStringList>(reply.arguments().constFirst().value<QDBusVariant>().variant());
    QVERIFY2(urls.contains(uri(m_home)), qPrintable(urls.join(QLatin1Char(' '))));
}

void TestExtensionService::menusOverTheBus()
{
    const QString a = TestEnvironment::writeFile(m_home + QStringLiteral("/bus/A.txt"), "a");
    const QString b = TestEnvironment::writeFile(m_home + QStringLiteral("/bus/B.txt"), "b");
    QDir().mkpath(m_home + QStringLiteral("/bus/Sub"));
    QCOMPARE(menu(0, uri(m_home + QStringLiteral("/bus")), { uri(a), uri(b) }),
        (FinderMenu {
            { QStringLiteral("Add as Template"), QStringLiteral("addAsTemplate"), QStringLiteral("papernest") } }));
    QCOMPARE(menu(0, uri(m_home + QStringLiteral("/bus")), { uri(a), uri(m_home + QStringLiteral("/bus/Sub")) }),
        FinderMenu());
    QCOMPARE(menu(2, uri(m_home), {}), FinderMenu());
    QCOMPARE(menu(3, uri(m_home), {}), FinderMenu());
}

void TestExtensionService::badArgumentsAreRefused_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QVariantList>("arguments");
    QTest::addColumn<QString>("error");

    const QString invalid = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");
    const QString home = uri(QDir::homePath());
    QTest::newRow("kind 7") << "MenuForMenuKind" << QVariantList { 7u, home, QStringList() } << invalid;
    QTest::newRow("http target") << "MenuForMenuKind"
                                 << QVariantList { 1u, QStringLiteral("http://example.com/"), QStringList() }
                                 << invalid;
    QTest::newRow("http in the selection")
        << "MenuForMenuKind" << QVariantList { 0u, home, QStringList { QStringLiteral("http://example.com/a.txt") } }
        << invalid;
    QTest::newRow("20,000 selected") << "MenuForMenuKind"
                                     << QVariantList { 0u, home, QStringList(20000, home + QStringLiteral("/a.txt")) }
                                     << invalid;
    QTest::newRow("perform: unknown action")
        << "Perform" << QVariantList { QStringLiteral("rm -rf"), home, QStringList() } << invalid;
    QTest::newRow("perform: remote target")
        << "Perform" << QVariantList { QStringLiteral("createNewFile"), QStringLiteral("sftp://host/"), QStringList() }
        << invalid;
    QTest::newRow("perform: 20,000 selected")
        << "Perform"
        << QVariantList { QStringLiteral("addAsTemplate"), home, QStringList(20000, home + QStringLiteral("/a.txt")) }
        << invalid;
    // Wrong types never reach the service: QtDBus finds no method of that signature.
    QTest::newRow("kind as a signed integer")
        << "MenuForMenuKind" << QVariantList { 1, home, QStringList() } << "org.freedesktop.DBus.Error.UnknownMethod";
    // A selection far over the cap is one large message: refused whole, in one bounded reply.
    const QStringList hundredThousand(100000, home + QStringLiteral("/a.txt"));
    QTest::newRow("100,000 selected") << "MenuForMenuKind" << QVariantList { 0u, home, hundredThousand } << invalid;
    QTest::newRow("perform: 100,000 selected")
        << "Perform" << QVariantList { QStringLiteral("addAsTemplate"), home, hundredThousand } << invalid;
    const QString unknownMethod = QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod");
    QTest::newRow("target as a number") << "MenuForMenuKind" << QVariantList { 1u, 7u, QStringList() } << unknownMethod;
    QTest::newRow("selection as a string") << "MenuForMenuKind" << QVariantList { 1u, home, home } << unknownMethod;
    QTest::newRow("selection of numbers")
        << "Perform" << QVariantList { QStringLiteral("addAsTemplate"), home, QVariant::fromValue(QList<int> { 1, 2 }) }
        << unknownMethod;
    QTest::newRow("argument missing") << "Perform" << QVariantList { QStringLiteral("createNewFile"), home } << unknownMethod;
    QTest::newRow("argument too many")
        << "MenuForMenuKind" << QVariantList { 1u, home, QStringList(), home } << unknownMethod;
}

void TestExtensionService::badArgumentsAreRefused()
{
    QFETCH(QString, method);
    QFETCH(QVariantList, arguments);
    QFETCH(QString, error);
    const QDBusMessage reply = call(method, arguments);
    QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
    QCOMPARE(reply.errorName(), error);
    // Still serving.
    QCOMPARE(menu(1, uri(m_home), {}).size(), 1);
}

// The tray application does not run: "Add as Template" starts it through its activation file
// (the build tree's, on this bus) and the application takes the files in.
void TestExtensionService::addAsTemplateStartsTheApplication()
{
    QVERIFY(!m_connection.interface()->isServiceRegistered(appBusName).value());
    const QStringList files { TestEnvironment::writeFile(m_home + QStringLiteral("/hand/One.txt"), "1"),
        TestEnvironment::writeFile(m_home + QStringLiteral("/hand/Two.md"), "2"),
        TestEnvironment::writeFile(m_home + QStringLiteral("/hand/Three.csv"), "3") };
    QStringList selected;
    for (const QString &file : files)
        selected.append(uri(file));
    QDBusMessage reply = call(QStringLiteral("Perform"),
        { QStringLiteral("addAsTemplate"), uri(m_home + QStringLiteral("/hand")), selected });
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    QCOMPARE(reply.arguments(), QVariantList { true });
    const auto added = [] {
        const QStringList names = Preferences::offeredTemplateNames(Preferences::loadTemplatesTable());
        return names.mid(names.size() - 3);
    };
    QTRY_COMPARE_WITH_TIMEOUT(added(),
        (QStringList { QStringLiteral("One.txt"), QStringLiteral("Two.md"), QStringLiteral("Three.csv") }), 60000);
    QVERIFY(m_connection.interface()->isServiceRegistered(appBusName).value());
    QVERIFY(Preferences::filesSelectionFinder().isEmpty());

    // A folder in the selection: refused, nothing handed over.
    QDir().mkpath(m_home + QStringLiteral("/hand/Sub"));
    reply = call(QStringLiteral("Perform"),
        { QStringLiteral("addAsTemplate"), QString(),
            QStringList { selected.at(0), uri(m_home + QStringLiteral("/hand/Sub")) } });
    QCOMPARE(reply.arguments(), QVariantList { false });
    stopService(appBusName);
}

void TestExtensionService::createNewFileReturnsWhileThePanelIsUp()
{
    QDBusMessage reply
        = call(QStringLiteral("Perform"), { QStringLiteral("createNewFile"), uri(m_home), QStringList() });
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    QCOMPARE(reply.arguments(), QVariantList { true });
    // The first panel is still waiting for a user who never comes: the service answers anyway,
    // and refuses to open a second one.
    reply = call(QStringLiteral("Perform"), { QStringLiteral("createNewFile"), uri(m_home), QStringList() });
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    QCOMPARE(reply.arguments(), QVariantList { false });
}

void TestExtensionService::secondCopyLeavesTheRunningOneAlone()
{
    const auto owner = m_connection.interface()->servicePid(busName);
    QVERIFY(owner.isValid());
    QProcessEnvironment environment = m_environment;
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus->address());
    QProcess second;
    second.setProcessEnvironment(environment);
    second.start(QStringLiteral(PN_EXTENSION_PROGRAM), QStringList());
    QVERIFY(second.waitForFinished(60000));
    QCOMPARE(second.exitCode(), 1);
    QCOMPARE(m_connection.interface()->servicePid(busName).value(), owner.value());
    QCOMPARE(menu(1, uri(m_home), {}).size(), 1);
}

void TestExtensionService::quitsWhenIdle()
{
    stopActivatedService();
    QProcessEnvironment environment = m_environment;
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus->address());
    QProcess extension;
    extension.setProcessEnvironment(environment);
    extension.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    extension.start(QStringLiteral(PN_EXTENSION_PROGRAM), { QStringLiteral("--idle-timeout"), QStringLiteral("1") });
    QVERIFY(extension.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(m_connection.interface()->isServiceRegistered(busName).value(), 30000);
    QCOMPARE(menu(1, uri(m_home), {}).size(), 1);
    QVERIFY(extension.waitForFinished(60000));
    QCOMPARE(extension.exitStatus(), QProcess::NormalExit);
    QCOMPARE(extension.exitCode(), 0);
}

// The session ends and takes the bus with it: the extension does not wait for its idle time.
void TestExtensionService::quitsWhenTheBusGoes()
{
    auto bus = std::make_unique<PrivateBus>(QStringList(), m_environment);
    QVERIFY2(!bus->address().isEmpty(), qPrintable(bus->errorString()));
    QProcessEnvironment environment = m_environment;
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus->address());
    QProcess extension;
    extension.setProcessEnvironment(environment);
    extension.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    extension.start(QStringLiteral(PN_EXTENSION_PROGRAM), { QStringLiteral("--idle-timeout"), QStringLiteral("0") });
    QVERIFY(extension.waitForStarted());
    {
        QDBusConnection watcher = QDBusConnection::connectToBus(bus->address(), QStringLiteral("bus-goes"));
        QTRY_VERIFY_WITH_TIMEOUT(watcher.interface()->isServiceRegistered(busName).value(), 30000);
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("bus-goes"));
    bus.reset();
    QVERIFY(extension.waitForFinished(20000));
    QCOMPARE(extension.exitStatus(), QProcess::NormalExit);
    QCOMPARE(extension.exitCode(), 0);
}

void TestExtensionService::mountsReachTheFileManager()
{
    // A mount of its own needs root and a mount namespace for the extension alone.
    if (::geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("nsenter")).isEmpty())
        QSKIP("needs root, unshare and nsenter");
    stopActivatedService();
    EventListener listener;
    QVERIFY(m_connection.connect(busName, objectPath, interfaceName, QStringLiteral("DirectoryURLsChanged"), &listener,
        SLOT(directoryURLsChanged(QStringList))));
    QProcessEnvironment environment = m_environment;
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus->address());
    QProcess extension;
    extension.setProcessEnvironment(environment);
    extension.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    extension.start(QStringLiteral("unshare"),
        { QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
            QStringLiteral(PN_EXTENSION_PROGRAM), QStringLiteral("--idle-timeout"), QStringLiteral("0") });
    QVERIFY(extension.waitForStarted());
    auto stop = qScopeGuard([&extension] {
        extension.terminate();
        extension.waitForFinished(10000);
    });
    QTRY_VERIFY_WITH_TIMEOUT(
        m_connection.interface()->isServiceRegistered(busName).value() || extension.state() == QProcess::NotRunning,
        30000);
    if (extension.state() == QProcess::NotRunning)
        QSKIP("no mount namespace here");
    const auto pid = m_connection.interface()->servicePid(busName);
    QVERIFY(pid.isValid());

    const QString source = m_home + QStringLiteral("/mount-source");
    const QString point = m_home + QStringLiteral("/Mounted Disk");
    QVERIFY(QDir().mkpath(source) && QDir().mkpath(point));
    const int mounted = QProcess::execute(QStringLiteral("nsenter"),
        { QStringLiteral("--target"), QString::number(pid.value()), QStringLiteral("--mount"), QStringLiteral("mount"),
            QStringLiteral("--bind"), source, point });
    if (mounted != 0)
        QSKIP("cannot mount inside the extension's namespace");
    QTRY_VERIFY_WITH_TIMEOUT(listener.directoryURLs.contains(uri(point)), 30000);
}

QTEST_GUILESS_MAIN(TestExtensionService)
#include "tst_extension_service.moc"
