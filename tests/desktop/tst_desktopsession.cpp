// Where the popup goes without the icon's position, sway's IPC against a stand-in socket, finding
// our window in sway's tree, and the icon theme's fallback on a desktop that leaves Qt on hicolor.
#include "desktop/DesktopSession.h"
#include "desktop/ShellOverview.h"
#include "desktop/SwayIpc.h"

#include "Popover.h"

#include "TestEnvironment.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QIcon>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

// A socket that answers like sway, one connection at a time, from a thread of its own (the
// client's calls block the test's thread).
class FakeSway
{
public:
    enum class Answer { Json, CloseAtOnce, WrongMagic, Silent };

    explicit FakeSway(const QString &path)
        : m_path(QFile::encodeName(path))
    {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, m_path.constData(), size_t(m_path.size()));
        m_listening
            = ::bind(m_fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0 && ::listen(m_fd, 4) == 0;
        m_thread = std::thread([this] { serve(); });
    }

    ~FakeSway()
    {
        m_stop = true;
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
        m_thread.join();
    }

    bool isListening() const { return m_listening; }
    void answer(SwayIpc::Message type, const QByteArray &json) { m_answers[quint32(type)] = json; }
    void setMode(Answer mode) { m_mode = mode; }
    // The frames received, in order.
    QList<QByteArray> received() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_received;
    }

private:
    void serve()
    {
        while (!m_stop) {
            const int client = ::accept(m_fd, nullptr, nullptr);
            if (client < 0)
                return;
            handle(client);
            ::close(client);
        }
    }

    void handle(int client)
    {
        char header[14];
        if (!readAll(client, header, sizeof header))
            return;
        quint32 length = 0;
        quint32 type = 0;
        std::memcpy(&length, header + 6, 4);
        std::memcpy(&type, header + 10, 4);
        QByteArray payload(qsizetype(length), '\0');
        if (length > 0 && !readAll(client, payload.data(), payload.size()))
            return;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_received.append(QByteArray(header, sizeof header) + payload);
        }
        switch (m_mode.load()) {
        case Answer::CloseAtOnce:
            return;
        case Answer::Silent:
            ::usleep(1500 * 1000);
            return;
        case Answer::WrongMagic:
        case Answer::Json:
            break;
        }
        const QByteArray body = m_answers.count(type) ? m_answers.at(type) : QByteArray("[]");
        QByteArray frame = SwayIpc::encode(SwayIpc::Message(type), body);
        if (m_mode == Answer::WrongMagic)
            frame[0] = 'x';
        ::send(client, frame.constData(), size_t(frame.size()), MSG_NOSIGNAL);
    }

    static bool readAll(int fd, char *buffer, qsizetype size)
    {
        qsizetype done = 0;
        while (done < size) {
            const ssize_t count = ::read(fd, buffer + done, size_t(size - done));
            if (count <= 0)
                return false;
            done += count;
        }
        return true;
    }

    QByteArray m_path;
    int m_fd = -1;
    bool m_listening = false;
    std::atomic<bool> m_stop { false };
    std::atomic<Answer> m_mode { Answer::Json };
    std::map<quint32, QByteArray> m_answers;
    mutable std::mutex m_mutex;
    QList<QByteArray> m_received;
    std::thread m_thread;
};

QJsonObject window(qint64 id, qint64 pid, const QSize &size)
{
    return QJsonObject { { QStringLiteral("id"), id }, { QStringLiteral("pid"), pid },
        { QStringLiteral("type"), QStringLiteral("con") },
        { QStringLiteral("window_rect"),
            QJsonObject { { QStringLiteral("x"), 0 }, { QStringLiteral("y"), 0 },
                { QStringLiteral("width"), size.width() }, { QStringLiteral("height"), size.height() } } } };
}

} // namespace

class TestDesktopSession : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void popupPlacement_data();
    void popupPlacement();
    void swayAnswersARequest();
    void swayCommandSucceedsOnlyWhenEveryPartDoes_data();
    void swayCommandSucceedsOnlyWhenEveryPartDoes();
    void swayThatDoesNotAnswerGivesNothing_data();
    void swayThatDoesNotAnswerGivesNothing();
    void findsOurFloatingWindowInTheTree();
    void hicolorFallsBackOnAFullTheme();
    void overviewIsHeardFromTheShellOnly();
    void gnomeOnWaylandRunsTheTrayThroughXwayland_data();
    void gnomeOnWaylandRunsTheTrayThroughXwayland();

private:
    QTemporaryDir m_dir;
};

void TestDesktopSession::initTestCase()
{
    QVERIFY(TestEnvironment::isSealed());
    QVERIFY(m_dir.isValid());
}

void TestDesktopSession::cleanup()
{
    qunsetenv("SWAYSOCK");
}

void TestDesktopSession::popupPlacement_data()
{
    QTest::addColumn<QPoint>("anchor");
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QPoint>("expected");

    const QRect underBar(0, 26, 1280, 774);
    // A Wayland tray that said nothing: the top right corner, just under the bar.
    QTest::newRow("unknown, top right under the bar") << QPoint() << underBar << QPoint(912, 30);
    QTest::newRow("unknown, on a second output") << QPoint() << QRect(1280, 30, 1920, 1050) << QPoint(2832, 34);
    QTest::newRow("unknown, area narrower than the popup") << QPoint() << QRect(0, 0, 300, 600) << QPoint(0, 4);
    // A known position: hung below it, kept on the area.
    QTest::newRow("icon near the right end") << QPoint(1208, 26) << underBar << QPoint(916, 30);
    QTest::newRow("icon in the middle") << QPoint(640, 26) << underBar << QPoint(458, 30);
    QTest::newRow("icon on a bottom panel") << QPoint(640, 790) << QRect(0, 0, 1280, 770) << QPoint(458, 345);
}

void TestDesktopSession::popupPlacement()
{
    QFETCH(QPoint, anchor);
    QFETCH(QRect, area);
    QFETCH(QPoint, expected);
    const QSize size(Popover::contentWidth, Popover::contentHeight);
    const QPoint topLeft = Popover::placementFor(anchor, size, area, false);
    QCOMPARE(topLeft, expected);
    QVERIFY(area.contains(QRect(topLeft, size)) || area.width() < size.width());
    if (anchor.isNull())
        QCOMPARE(DesktopSession::topRightPlacement(size, area), expected);
}

void TestDesktopSession::swayAnswersARequest()
{
    QVERIFY(!SwayIpc::isAvailable());
    QVERIFY(!SwayIpc::request(SwayIpc::Message::GetTree));

    const QString path = m_dir.filePath(QStringLiteral("sway-ok.sock"));
    FakeSway sway(path);
    QVERIFY(sway.isListening());
    sway.answer(SwayIpc::Message::GetWorkspaces,
        R"([{"name":"1","focused":false,"rect":{"x":0,"y":0,"width":10,"height":10}},)"
        R"({"name":"2","focused":true,"rect":{"x":0,"y":26,"width":1280,"height":774}}])");
    qputenv("SWAYSOCK", QFile::encodeName(path));
    QVERIFY(SwayIpc::isAvailable());

    const auto workspaces = SwayIpc::request(SwayIpc::Message::GetWorkspaces);
    QVERIFY(workspaces);
    QCOMPARE(workspaces->array().size(), 2);
    QCOMPARE(workspaces->array().at(1).toObject().value(QStringLiteral("name")).toString(), QStringLiteral("2"));

    // The frame: magic, length and type in native order, then the payload.
    // No answer set up for commands: an empty list, which is no success.
    QVERIFY(!SwayIpc::runCommand(QStringLiteral("nop")));
    const QList<QByteArray> frames = sway.received();
    QCOMPARE(frames.size(), 2);
    QCOMPARE(frames.at(0), QByteArray("i3-ipc\0\0\0\0\1\0\0\0", 14));
    QCOMPARE(frames.at(1), QByteArray("i3-ipc\3\0\0\0\0\0\0\0nop", 17));
}

void TestDesktopSession::swayCommandSucceedsOnlyWhenEveryPartDoes_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("success");

    QTest::newRow("one success") << QByteArray(R"([{"success":true}])") << true;
    QTest::newRow("two successes") << QByteArray(R"([{"success":true},{"success":true}])") << true;
    QTest::newRow("no matching window") << QByteArray(
        R"([{"success":false,"parse_error":false,"error":"No matching node."}])")
                                        << false;
    QTest::newRow("the second part failed") << QByteArray(R"([{"success":true},{"success":false}])") << false;
    QTest::newRow("empty answer") << QByteArray("[]") << false;
    QTest::newRow("not JSON") << QByteArray("success") << false;
}

void TestDesktopSession::swayCommandSucceedsOnlyWhenEveryPartDoes()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, success);
    const QString path = m_dir.filePath(QStringLiteral("sway-%1.sock").arg(QTest::currentDataTag()).replace(' ', '-'));
    FakeSway sway(path);
    QVERIFY(sway.isListening());
    sway.answer(SwayIpc::Message::RunCommand, answer);
    qputenv("SWAYSOCK", QFile::encodeName(path));
    QCOMPARE(SwayIpc::runCommand(QStringLiteral("[con_id=7] border none, move absolute position 912 30")), success);
}

void TestDesktopSession::swayThatDoesNotAnswerGivesNothing_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("closes at once") << int(FakeSway::Answer::CloseAtOnce);
    QTest::newRow("wrong magic") << int(FakeSway::Answer::WrongMagic);
    QTest::newRow("silent past the timeout") << int(FakeSway::Answer::Silent);
}

void TestDesktopSession::swayThatDoesNotAnswerGivesNothing()
{
    QFETCH(int, mode);
    const QString path = m_dir.filePath(QStringLiteral("sway-mute-%1.sock").arg(mode));
    FakeSway sway(path);
    QVERIFY(sway.isListening());
    sway.setMode(FakeSway::Answer(mode));
    qputenv("SWAYSOCK", QFile::encodeName(path));
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!SwayIpc::request(SwayIpc::Message::GetTree));
    QVERIFY(!SwayIpc::runCommand(QStringLiteral("nop")));
    // Never much past the second each call may wait.
    QVERIFY(timer.elapsed() < 5000);
}

void TestDesktopSession::findsOurFloatingWindowInTheTree()
{
    const QSize popup(364, 425);
    const qint64 us = 4242;
    // A tiled window of ours of the same size, a floating one of someone else's, then ours.
    QJsonObject workspace { { QStringLiteral("type"), QStringLiteral("workspace") },
        { QStringLiteral("nodes"), QJsonArray { window(10, us, popup) } },
        { QStringLiteral("floating_nodes"),
            QJsonArray { window(11, 999, popup), window(12, us, QSize(488, 427)), window(13, us, popup) } } };
    QJsonObject output { { QStringLiteral("type"), QStringLiteral("output") },
        { QStringLiteral("nodes"), QJsonArray { workspace } } };
    QJsonObject root { { QStringLiteral("type"), QStringLiteral("root") },
        { QStringLiteral("nodes"), QJsonArray { output } } };
    QCOMPARE(DesktopSession::swayFloatingWindow(root, us, popup), qint64(13));
    QCOMPARE(DesktopSession::swayFloatingWindow(root, us, QSize(488, 427)), qint64(12));
    QCOMPARE(DesktopSession::swayFloatingWindow(root, 1, popup), qint64(0));
    QCOMPARE(DesktopSession::swayFloatingWindow(QJsonObject(), us, popup), qint64(0));
}

void TestDesktopSession::hicolorFallsBackOnAFullTheme()
{
    // Qt without a platform theme: hicolor, which has no icon for a file type. A full theme is
    // installed under the data folders, where Qt does not look by itself.
    const QString data = m_dir.filePath(QStringLiteral("data"));
    const QString hicolor = m_dir.filePath(QStringLiteral("qt-icons"));
    QVERIFY(!TestEnvironment::writeFile(
        hicolor + QStringLiteral("/hicolor/index.theme"), "[Icon Theme]\nName=hicolor\nDirectories=\n")
                 .isEmpty());
    QVERIFY(!TestEnvironment::writeFile(data + QStringLiteral("/icons/Adwaita/index.theme"),
        "[Icon Theme]\nName=Adwaita\nDirectories=16x16/mimetypes\n\n"
        "[16x16/mimetypes]\nSize=16\nType=Fixed\n")
                 .isEmpty());
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    QVERIFY(QDir().mkpath(data + QStringLiteral("/icons/Adwaita/16x16/mimetypes")));
    QVERIFY(image.save(data + QStringLiteral("/icons/Adwaita/16x16/mimetypes/x-office-document.png")));
    qputenv("XDG_DATA_DIRS", QFile::encodeName(data));
    QIcon::setThemeSearchPaths({ hicolor });
    QIcon::setThemeName(QStringLiteral("hicolor"));
    QVERIFY(QIcon::fromTheme(QStringLiteral("x-office-document")).isNull());

    DesktopSession::ensureFullIconTheme();
    QCOMPARE(QIcon::themeName(), QStringLiteral("hicolor"));
    QCOMPARE(QIcon::fallbackThemeName(), QStringLiteral("Adwaita"));
    QVERIFY(QIcon::themeSearchPaths().contains(data + QStringLiteral("/icons")));
    QVERIFY(!QIcon::fromTheme(QStringLiteral("x-office-document")).isNull());
}

namespace {

void announceOverview(const QDBusConnection &connection, const QString &interface, bool active)
{
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/gnome/Shell"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"));
    signal << interface << QVariantMap { { QStringLiteral("OverviewActive"), active } } << QStringList();
    connection.send(signal);
}

} // namespace

void TestDesktopSession::overviewIsHeardFromTheShellOnly()
{
    ShellOverview overview;
    QSignalSpy shown(&overview, &ShellOverview::shown);
    // Someone who is not the Shell says the same: not heard.
    QDBusConnection impostor = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("impostor"));
    QVERIFY(impostor.isConnected());
    announceOverview(impostor, QStringLiteral("org.gnome.Shell"), true);

    QDBusConnection shell = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("shell"));
    QVERIFY(shell.registerService(QStringLiteral("org.gnome.Shell")));
    // QtDBus learns the new owner from the bus: let it.
    QTRY_VERIFY(QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.gnome.Shell")));
    QTest::qWait(100);
    QCOMPARE(shown.count(), 0);

    announceOverview(shell, QStringLiteral("org.gnome.Shell"), false);
    announceOverview(shell, QStringLiteral("org.gnome.Shell.Other"), true);
    announceOverview(shell, QStringLiteral("org.gnome.Shell"), true);
    QTRY_COMPARE(shown.count(), 1);
    QTest::qWait(100);
    QCOMPARE(shown.count(), 1);

    shell.unregisterService(QStringLiteral("org.gnome.Shell"));
    QDBusConnection::disconnectFromBus(QStringLiteral("shell"));
    QDBusConnection::disconnectFromBus(QStringLiteral("impostor"));
}

void TestDesktopSession::gnomeOnWaylandRunsTheTrayThroughXwayland_data()
{
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QString>("platform");

    const QStringList gnome { QStringLiteral("WAYLAND_DISPLAY=wayland-0"), QStringLiteral("DISPLAY=:0"),
        QStringLiteral("XDG_CURRENT_DESKTOP=GNOME"), QStringLiteral("HOME=/home/u") };
    QTest::newRow("GNOME on Wayland") << gnome << "xcb;wayland";
    QTest::newRow("Ubuntu's GNOME") << QStringList { QStringLiteral("WAYLAND_DISPLAY=wayland-0"),
        QStringLiteral("DISPLAY=:1"), QStringLiteral("XDG_CURRENT_DESKTOP=ubuntu:GNOME") }
                                    << "xcb;wayland";
    QTest::newRow("the user chose a platform")
        << (gnome + QStringList { QStringLiteral("QT_QPA_PLATFORM=wayland") }) << "";
    QTest::newRow("no Xwayland") << QStringList { QStringLiteral("WAYLAND_DISPLAY=wayland-0"),
        QStringLiteral("XDG_CURRENT_DESKTOP=GNOME") }
                                 << "";
    QTest::newRow("GNOME on X11") << QStringList { QStringLiteral("DISPLAY=:0"),
        QStringLiteral("XDG_CURRENT_DESKTOP=GNOME") }
                                  << "";
    QTest::newRow("Plasma on Wayland") << QStringList { QStringLiteral("WAYLAND_DISPLAY=wayland-0"),
        QStringLiteral("DISPLAY=:0"), QStringLiteral("XDG_CURRENT_DESKTOP=KDE") }
                                       << "";
    QTest::newRow("sway") << QStringList { QStringLiteral("WAYLAND_DISPLAY=wayland-1"), QStringLiteral("DISPLAY=:0"),
        QStringLiteral("XDG_CURRENT_DESKTOP=sway") }
                          << "";
    QTest::newRow("GNOME-like name") << QStringList { QStringLiteral("WAYLAND_DISPLAY=wayland-0"),
        QStringLiteral("DISPLAY=:0"), QStringLiteral("XDG_CURRENT_DESKTOP=GNOME-Flashback-ish") }
                                     << "";
}

void TestDesktopSession::gnomeOnWaylandRunsTheTrayThroughXwayland()
{
    QFETCH(QStringList, environment);
    QFETCH(QString, platform);
    QCOMPARE(DesktopSession::trayApplicationPlatform(environment), platform);
}

QTEST_MAIN(TestDesktopSession)
#include "tst_desktopsession.moc"
