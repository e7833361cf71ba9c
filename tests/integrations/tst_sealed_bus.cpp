// The private session bus every test runs on activates nothing: a test sees only the services
// it starts itself, whatever the machine has installed (the package's activation file for the
// extension included). Each case puts a service file for the extension's name where a session
// bus could look for one and checks that nothing starts and papernest-fm-action still fails
// the way it does with no service at all.
#include "TestEnvironment.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString extensionName = QStringLiteral("com.tamberlin.papernest.extension");
const QString systemServices = QStringLiteral("/usr/share/dbus-1/services");

struct Run {
    int code = -1;
    QString out;
    QString err;
};

Run run(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment = {})
{
    QProcess process;
    if (!environment.isEmpty())
        process.setProcessEnvironment(environment);
    process.start(program, arguments);
    Run result;
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        result.err = QStringLiteral("<%1 did not finish>").arg(program);
        return result;
    }
    result.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

} // namespace

class TestSealedBus : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_scratch;
    QString m_marker; // the stand-in service writes here when a bus starts it
    QString m_serviceFolder; // a folder holding only the stand-in's activation file
    QString m_folder; // a folder to ask papernest-fm-action about

    // An activation file for the extension's name whose program leaves a mark (and would print
    // to stderr, as a real start-up might).
    bool writeService(const QString &folder)
    {
        const QString program = m_scratch.filePath(QStringLiteral("stand-in-extension"));
        const QByteArray script = "#!/bin/sh\necho started >> '" + QFile::encodeName(m_marker)
            + "'\necho 'stand-in: started by the bus' >&2\nsleep 5\n";
        if (TestEnvironment::writeFile(program, script).isEmpty()
            || !QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                    | QFile::ReadOther | QFile::ExeOther))
            return false;
        const QByteArray service = "[D-BUS Service]\nName=" + extensionName.toUtf8()
            + "\nExec=" + QFile::encodeName(program) + "\n";
        return !TestEnvironment::writeFile(folder + QLatin1Char('/') + extensionName + QStringLiteral(".service"),
            service)
                    .isEmpty();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(TestEnvironment::isSealed());
        QVERIFY(m_scratch.isValid());
        m_marker = m_scratch.filePath(QStringLiteral("started"));
        m_serviceFolder = m_scratch.filePath(QStringLiteral("services"));
        m_folder = m_scratch.filePath(QStringLiteral("folder"));
        QVERIFY(QDir().mkpath(m_folder));
        QVERIFY(writeService(m_serviceFolder));
    }

    void init() { QFile::remove(m_marker); }

    void onlyTheBusItselfIsActivatable()
    {
        QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
        QVERIFY(bus);
        const QDBusReply<QStringList> names = bus->activatableServiceNames();
        QVERIFY2(names.isValid(), qPrintable(names.error().message()));
        QCOMPARE(names.value(), QStringList { QStringLiteral("org.freedesktop.DBus") });
    }

    // The folders of the session's own services ($XDG_DATA_HOME, $XDG_RUNTIME_DIR), even after
    // the bus re-reads its configuration.
    void theUsersServiceFoldersAreNotRead()
    {
        for (const QString &base : { QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME")),
                 QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR")) }) {
            QVERIFY(!base.isEmpty());
            QVERIFY(writeService(base + QStringLiteral("/dbus-1/services")));
        }
        QDBusMessage reload = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
            QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"),
            QStringLiteral("ReloadConfig"));
        QCOMPARE(QDBusConnection::sessionBus().call(reload).type(), QDBusMessage::ReplyMessage);

        const QDBusReply<void> started = QDBusConnection::sessionBus().interface()->startService(extensionName);
        QVERIFY(!started.isValid());
        QCOMPARE(started.error().type(), QDBusError::ServiceUnknown);
        QVERIFY(!QFileInfo::exists(m_marker));

        const Run action = run(QStringLiteral(PN_FM_ACTION), { QStringLiteral("create"), m_folder });
        QCOMPARE(action.code, 1);
        QVERIFY2(action.err.startsWith(QLatin1String("papernest-fm-action: ")), qPrintable(action.err));
        QCOMPARE(action.err.trimmed().count(QLatin1Char('\n')), 0);
        QVERIFY(!QFileInfo::exists(m_marker));
    }

    // The machine's own service folder, where the installed package puts the extension's
    // activation file: in a mount namespace of its own the test lays a folder holding the
    // stand-in's file over it, then runs papernest-fm-action on a bus of the test runner. A bus
    // that reads the standard folders must see the stand-in there, or the case proves nothing.
    void theSystemServiceFolderIsNotRead()
    {
        if (!QFileInfo(systemServices).isDir())
            QSKIP("this machine has no /usr/share/dbus-1/services");
        if (QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty())
            QSKIP("no unshare(1)");
        const QString probe = run(QStringLiteral("unshare"),
            { QStringLiteral("--user"), QStringLiteral("--map-root-user"), QStringLiteral("--mount"),
                QStringLiteral("true") })
                                  .err;
        if (!probe.isEmpty())
            QSKIP(qPrintable(QStringLiteral("no user and mount namespaces here: ") + probe.trimmed()));

        const QString standardConfig = TestEnvironment::writeFile(m_scratch.filePath(QStringLiteral("standard.conf")),
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
            "<standard_session_servicedirs/>"
            "<auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\"/>"
            "<allow receive_sender=\"*\"/><allow own=\"*\"/></policy>"
            "</busconfig>\n");
        QVERIFY(!standardConfig.isEmpty());
        const QString errors = m_scratch.filePath(QStringLiteral("fm-action.err"));
        const QString codes = m_scratch.filePath(QStringLiteral("fm-action.code"));
        const QString activatable = m_scratch.filePath(QStringLiteral("activatable"));
        // $1 the stand-in's folder, $2 the test runner, $3 papernest-fm-action, $4 its folder,
        // $5 its stderr, $6 its exit code, $7 a bus with the standard folders, $8 what it lists.
        const QString script = QStringLiteral(
            "set -e\n"
            "mount --bind \"$1\" /usr/share/dbus-1/services\n"
            "dbus-run-session --config-file=\"$7\" -- dbus-send --session --print-reply "
            "--dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.ListActivatableNames "
            ">\"$8\" 2>/dev/null\n"
            "\"$2\" sh -c '\"$1\" create \"$2\" 2>\"$3\"; echo $? >\"$4\"' sh \"$3\" \"$4\" \"$5\" \"$6\"\n");
        const Run namespaced = run(QStringLiteral("unshare"),
            { QStringLiteral("--user"), QStringLiteral("--map-root-user"), QStringLiteral("--mount"),
                QStringLiteral("sh"), QStringLiteral("-c"), script, QStringLiteral("sh"), m_serviceFolder,
                QStringLiteral(PN_RUN_TEST), QStringLiteral(PN_FM_ACTION), m_folder, errors, codes, standardConfig,
                activatable });
        QVERIFY2(namespaced.code == 0, qPrintable(namespaced.err));

        // The namespace works: a bus reading the standard folders would offer the stand-in.
        QVERIFY2(TestEnvironment::readFile(activatable).contains(extensionName.toUtf8()),
            TestEnvironment::readFile(activatable).constData());
        // The test runner's bus does not.
        QCOMPARE(TestEnvironment::readFile(codes).trimmed(), QByteArray("1"));
        const QString err = QString::fromUtf8(TestEnvironment::readFile(errors));
        QVERIFY2(err.startsWith(QLatin1String("papernest-fm-action: the Papernest extension does not answer")),
            qPrintable(err));
        QCOMPARE(err.trimmed().count(QLatin1Char('\n')), 0);
        QVERIFY(!QFileInfo::exists(m_marker));
    }
};

QTEST_GUILESS_MAIN(TestSealedBus)
#include "tst_sealed_bus.moc"
