// The real Linux backends against stand-ins for the desktop: pn-fakedesktop serves the portal
// and the file manager on this run's private session bus (from a child process: a blocking
// call to an object served by our own thread would never be answered), and small scripts
// first on PATH play gsettings and xdg-open.
#include "appearance/Appearance.h"
#include "bundle/Bundle.h"
#include "container/GroupContainer.h"
#include "locale/Languages.h"
#include "sound/Sound.h"
#include "workspace/Workspace.h"

#include "TestEnvironment.h"
#include "fakedesktop/FakeDesktopProcess.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

#ifndef PN_TEST_RESOURCE_DIR
#error "PN_TEST_RESOURCE_DIR names the build tree's resource folder"
#endif

namespace {

bool writeScript(const QString &path, const QByteArray &body)
{
    if (TestEnvironment::writeFile(path, "#!/bin/sh\n" + body).isEmpty())
        return false;
    return QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QStringList recordedLines(const QString &path)
{
    return QString::fromUtf8(TestEnvironment::readFile(path)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// What a file: URI looks like with everything outside the unreserved set percent-encoded.
QString encodedFileUri(const QString &absolutePath)
{
    return QStringLiteral("file://") + QString::fromLatin1(QUrl::toPercentEncoding(absolutePath, "/"));
}

QString configHome()
{
    return QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
}

} // namespace

class TestBackends : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void prefersDark_data();
    void prefersDark();
    void portalAnnouncesChanges_data();
    void portalAnnouncesChanges();
    void answerIsRemembered();
    void xfceTheme_data();
    void xfceTheme();
    void xfceAnnouncesThemeChanges();

    void revealFile_data();
    void revealFile();
    void openers_data();
    void openers();
    void iconNames_data();
    void iconNames();

    void soundPlaysWithoutServer();

    void groupContainerIsPrivateAndStable();
    void groupContainerRejects_data();
    void groupContainerRejects();
    void groupContainerCreatesMissingDataHome();

    void resourcesBesideTheProgram();
    void resourcePathOverride();

    void translations_data();
    void translations();
    void translationsReplacePreviousCatalogue();

private:
    QString stub(const QString &name) const { return m_stubs.filePath(name); }
    QString openerRecord() const { return m_stubs.filePath(QStringLiteral("xdg-open.record")); }
    QString gsettingsRecord() const { return m_stubs.filePath(QStringLiteral("gsettings.record")); }
    void installOpenerStub();
    void installGsettingsStub(const QString &colorScheme, const QString &gtkTheme);

    QTemporaryDir m_stubs;
    QByteArray m_savedPath;
};

void TestBackends::initTestCase()
{
    QVERIFY(TestEnvironment::isSealed());
    QVERIFY(m_stubs.isValid());
    QVERIFY(QDBusConnection::sessionBus().isConnected());
    QVERIFY(QFileInfo(QCoreApplication::applicationDirPath() + QStringLiteral("/pn-fakedesktop")).isExecutable());
    m_savedPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(m_stubs.path()) + ':' + m_savedPath);
}

void TestBackends::cleanupTestCase()
{
    qputenv("PATH", m_savedPath);
}

void TestBackends::cleanup()
{
    for (const QString &name : QDir(m_stubs.path()).entryList(QDir::Files))
        QFile::remove(m_stubs.filePath(name));
    QFile::remove(configHome() + QStringLiteral("/kdeglobals"));
    QFile::remove(configHome() + QStringLiteral("/gtk-3.0/settings.ini"));
    QFile::remove(configHome() + QStringLiteral("/dconf/user"));
    QFile::remove(configHome() + QStringLiteral("/xfce4/xfconf/xfce-perchannel-xml/xsettings.xml"));
    Bundle::setResourcePath(QString());
}

void TestBackends::installOpenerStub()
{
    QVERIFY(writeScript(
        stub(QStringLiteral("xdg-open")), "printf '%s\\n' \"$1\" >> '" + QFile::encodeName(openerRecord()) + "'\n"));
}

// A gsettings that knows the two interface keys the appearance asks for; an empty answer makes
// it fail for that key, as it does where the schema is not installed.
void TestBackends::installGsettingsStub(const QString &colorScheme, const QString &gtkTheme)
{
    QByteArray body = "printf '%s\\n' \"$3\" >> '" + QFile::encodeName(gsettingsRecord()) + "'\n"
                      "[ \"$1\" = get ] && [ \"$2\" = org.gnome.desktop.interface ] || exit 1\n"
                      "case \"$3\" in\n";
    if (!colorScheme.isEmpty())
        body += "color-scheme) echo \"'" + colorScheme.toUtf8() + "'\"; exit 0 ;;\n";
    if (!gtkTheme.isEmpty())
        body += "gtk-theme) echo \"'" + gtkTheme.toUtf8() + "'\"; exit 0 ;;\n";
    body += "esac\nexit 1\n";
    QVERIFY(writeScript(stub(QStringLiteral("gsettings")), body));
    // The user's dconf database: gsettings is asked only where one exists.
    QVERIFY(!TestEnvironment::writeFile(configHome() + QStringLiteral("/dconf/user"), "GVariant").isEmpty());
}

void TestBackends::prefersDark_data()
{
    QTest::addColumn<QStringList>("portal"); // pn-fakedesktop's arguments; empty: no portal
    QTest::addColumn<QString>("gsColorScheme");
    QTest::addColumn<QString>("gsTheme");
    QTest::addColumn<QByteArray>("kdeglobals");
    QTest::addColumn<QByteArray>("gtkSettings");
    QTest::addColumn<bool>("dark");

    const auto portal = [](const char *scheme, const char *wrap = "1") {
        return QStringList { QStringLiteral("--portal-color-scheme"), QString::fromLatin1(scheme),
            QStringLiteral("--portal-wrap"), QString::fromLatin1(wrap) };
    };
    const QStringList none;
    const QString unset; // gsettings fails for the key
    const QByteArray kdeDark = "[General]\nColorScheme=BreezeDark\n";
    const QByteArray kdeLight = "[General]\nColorScheme=BreezeLight\n";
    const QByteArray gtkDarkTheme = "[Settings]\ngtk-theme-name=Adwaita-dark\n";
    const QByteArray gtkPrefersDark = "[Settings]\ngtk-theme-name=Adwaita\ngtk-application-prefer-dark-theme=1\n";
    const QByteArray gtkLight = "[Settings]\ngtk-theme-name=Adwaita\n";

    QTest::newRow("portal dark, v(u)") << portal("1") << unset << unset << QByteArray() << QByteArray() << true;
    QTest::newRow("portal dark, v(v(u))") << portal("1", "2") << unset << unset << QByteArray() << QByteArray() << true;
    QTest::newRow("portal light, v(u)") << portal("2") << unset << unset << QByteArray() << QByteArray() << false;
    QTest::newRow("portal light, v(v(u))")
        << portal("2", "2") << unset << unset << QByteArray() << QByteArray() << false;
    QTest::newRow("portal light outranks the rest") << portal("2", "2") << "prefer-dark"
                                                    << "Adwaita-dark" << kdeDark << gtkDarkTheme << false;
    QTest::newRow("portal dark outranks the rest") << portal("1") << "prefer-light"
                                                   << "Adwaita" << kdeLight << gtkLight << true;

    QTest::newRow("no preference, kde dark") << portal("0") << unset << unset << kdeDark << QByteArray() << true;
    QTest::newRow("no preference v(v(u)), kde light")
        << portal("0", "2") << unset << unset << kdeLight << QByteArray() << false;
    QTest::newRow("key not found, kde dark") << portal("none") << unset << unset << kdeDark << QByteArray() << true;
    QTest::newRow("no portal, kde dark") << none << unset << unset << kdeDark << QByteArray() << true;
    QTest::newRow("no portal, kde light") << none << unset << unset << kdeLight << QByteArray() << false;
    QTest::newRow("no portal, gtk dark theme") << none << unset << unset << QByteArray() << gtkDarkTheme << true;
    QTest::newRow("no portal, gtk prefers dark") << none << unset << unset << QByteArray() << gtkPrefersDark << true;
    QTest::newRow("no portal, gtk light theme") << none << unset << unset << QByteArray() << gtkLight << false;
    QTest::newRow("kde light outranks gtk dark") << none << unset << unset << kdeLight << gtkDarkTheme << false;
    QTest::newRow("nothing at all") << none << unset << unset << QByteArray() << QByteArray() << false;

    QTest::newRow("gsettings prefer-dark") << none << "prefer-dark" << unset << QByteArray() << QByteArray() << true;
    QTest::newRow("gsettings prefer-light outranks kde")
        << none << "prefer-light" << unset << kdeDark << gtkDarkTheme << false;
    QTest::newRow("gsettings default, kde dark") << none << "default" << unset << kdeDark << QByteArray() << true;
    QTest::newRow("gsettings dark theme") << none << "default"
                                          << "Adwaita-dark" << QByteArray() << QByteArray() << true;
    QTest::newRow("gsettings light theme") << none << "default"
                                           << "Adwaita" << QByteArray() << QByteArray() << false;

    // The slow portal's answer comes after the caller gave up, so the fallbacks decide.
    QTest::newRow("slow portal dark, nothing else")
        << (portal("1") << QStringLiteral("--portal-slow") << QStringLiteral("3000")) << unset << unset << QByteArray()
        << QByteArray() << false;
    QTest::newRow("slow portal light, kde dark")
        << (portal("2") << QStringLiteral("--portal-slow") << QStringLiteral("3000")) << unset << unset << kdeDark
        << QByteArray() << true;
}

void TestBackends::prefersDark()
{
    QFETCH(QStringList, portal);
    QFETCH(QString, gsColorScheme);
    QFETCH(QString, gsTheme);
    QFETCH(QByteArray, kdeglobals);
    QFETCH(QByteArray, gtkSettings);
    QFETCH(bool, dark);

    installGsettingsStub(gsColorScheme, gsTheme);
    if (!kdeglobals.isEmpty())
        QVERIFY(!TestEnvironment::writeFile(configHome() + QStringLiteral("/kdeglobals"), kdeglobals).isEmpty());
    if (!gtkSettings.isEmpty())
        QVERIFY(
            !TestEnvironment::writeFile(configHome() + QStringLiteral("/gtk-3.0/settings.ini"), gtkSettings).isEmpty());
    FakeDesktop desktop;
    if (!portal.isEmpty())
        QVERIFY(desktop.start(portal));

    LinuxAppearance appearance;
    QCOMPARE(appearance.prefersDark(), dark);
    // The remembered answer is the same.
    QCOMPARE(appearance.prefersDark(), dark);
}

void TestBackends::portalAnnouncesChanges_data()
{
    QTest::addColumn<bool>("portalFirst");
    QTest::newRow("portal already running") << true;
    QTest::newRow("portal starts after the program") << false;
}

void TestBackends::portalAnnouncesChanges()
{
    QFETCH(bool, portalFirst);
    installGsettingsStub(QString(), QString());
    const QStringList arguments { QStringLiteral("--portal-color-scheme"), QStringLiteral("2") };

    FakeDesktop desktop;
    if (portalFirst)
        QVERIFY(desktop.start(arguments));
    LinuxAppearance appearance;
    QSignalSpy changed(&appearance, &Appearance::changed);
    if (!portalFirst)
        QVERIFY(desktop.start(arguments));
    QCOMPARE(appearance.prefersDark(), false);

    // Anyone may send the signal; only the portal's owner is listened to. Ours goes out first.
    QDBusMessage spoofed = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                      QStringLiteral("org.freedesktop.portal.Settings"),
                                                      QStringLiteral("SettingChanged"));
    spoofed << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
            << QVariant::fromValue(QDBusVariant(QVariant::fromValue(1u)));
    QVERIFY(QDBusConnection::sessionBus().send(spoofed));
    // Signals from one sender arrive in order: once the last is seen, the others were too.
    desktop.send("emit org.freedesktop.appearance accent-color 1");
    desktop.send("emit org.gnome.desktop.interface color-scheme 1");
    desktop.send("change 1");
    QTRY_VERIFY(changed.count() >= 1);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(appearance.prefersDark(), true);

    desktop.send("change 2");
    QTRY_VERIFY(changed.count() >= 2);
    QCOMPARE(changed.count(), 2);
    QCOMPARE(appearance.prefersDark(), false);
}

void TestBackends::xfceTheme_data()
{
    QTest::addColumn<QString>("busTheme");  // empty: no xfconfd
    QTest::addColumn<QString>("fileTheme"); // empty: no channel file
    QTest::addColumn<bool>("dark");
    QTest::newRow("xfconfd, Greybird-dark") << "Greybird-dark" << QString() << true;
    QTest::newRow("xfconfd, Greybird") << "Greybird" << QString() << false;
    QTest::newRow("xfconfd, dark word inside") << "Materia-dark-compact" << QString() << true;
    QTest::newRow("xfconfd, Darkroom is no dark word") << "Darkroom" << QString() << false;
    QTest::newRow("xfconfd outranks its stale file") << "Adwaita" << "Adwaita-dark" << false;
    QTest::newRow("channel file only, dark") << QString() << "Adwaita-dark" << true;
    QTest::newRow("channel file only, light") << QString() << "Adwaita" << false;
}

void TestBackends::xfceTheme()
{
    QFETCH(QString, busTheme);
    QFETCH(QString, fileTheme);
    QFETCH(bool, dark);
    installGsettingsStub(QString(), QString());
    FakeDesktop desktop;
    if (!busTheme.isEmpty())
        QVERIFY(desktop.start({QStringLiteral("--xfconf-theme"), busTheme}));
    if (!fileTheme.isEmpty()) {
        // As xfconfd writes it: properties nested by the parts of their path.
        const QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<channel name=\"xsettings\" version=\"1.0\">\n"
                               "  <property name=\"Net\" type=\"empty\">\n"
                               "    <property name=\"IconThemeName\" type=\"string\" value=\"elementary-dark\"/>\n"
                               "    <property name=\"ThemeName\" type=\"string\" value=\""
            + fileTheme.toUtf8() + "\"/>\n  </property>\n</channel>\n";
        QVERIFY(!TestEnvironment::writeFile(
                     configHome() + QStringLiteral("/xfce4/xfconf/xfce-perchannel-xml/xsettings.xml"), xml)
                     .isEmpty());
    }
    LinuxAppearance appearance;
    QCOMPARE(appearance.prefersDark(), dark);
}

void TestBackends::xfceAnnouncesThemeChanges()
{
    installGsettingsStub(QString(), QString());
    FakeDesktop desktop;
    QVERIFY(desktop.start({QStringLiteral("--xfconf-theme"), QStringLiteral("Greybird")}));
    LinuxAppearance appearance;
    QSignalSpy changed(&appearance, &Appearance::changed);
    QCOMPARE(appearance.prefersDark(), false);
    desktop.send("theme Greybird-dark");
    QTRY_COMPARE(changed.count(), 1);
    QCOMPARE(appearance.prefersDark(), true);
    desktop.send("theme Greybird");
    QTRY_COMPARE(changed.count(), 2);
    QCOMPARE(appearance.prefersDark(), false);
}

void TestBackends::answerIsRemembered()
{
    // A program asks several times while it starts: one lookup serves them all.
    installGsettingsStub(QStringLiteral("default"), QStringLiteral("Adwaita-dark"));
    LinuxAppearance appearance;
    for (int i = 0; i < 4; ++i)
        QCOMPARE(appearance.prefersDark(), true);
    QCOMPARE(recordedLines(gsettingsRecord()), (QStringList { QStringLiteral("color-scheme"), QStringLiteral("gtk-theme") }));

    // Without a dconf database gsettings would answer its defaults: it is not run at all.
    QFile::remove(configHome() + QStringLiteral("/dconf/user"));
    QFile::remove(gsettingsRecord());
    LinuxAppearance fresh;
    QCOMPARE(fresh.prefersDark(), false);
    QVERIFY(recordedLines(gsettingsRecord()).isEmpty());
}

void TestBackends::revealFile_data()
{
    QTest::addColumn<QString>("fileManager");
    QTest::newRow("file manager shows it") << "shows";
    QTest::newRow("file manager fails: open the folder") << "fails";
    QTest::newRow("no file manager: open the folder") << "absent";
}

void TestBackends::revealFile()
{
    QFETCH(QString, fileManager);
    installOpenerStub();
    const QString folder = QDir::homePath() + QStringLiteral("/Reveal Here");
    const QString file = TestEnvironment::writeFile(folder + QStringLiteral("/Año nuevo.txt"), "x");
    QVERIFY(!file.isEmpty());
    const QString shownRecord = stub(QStringLiteral("shown.record"));

    FakeDesktop desktop;
    if (fileManager == QLatin1String("shows"))
        QVERIFY(desktop.start({ QStringLiteral("--file-manager"), shownRecord }));
    else if (fileManager == QLatin1String("fails"))
        QVERIFY(
            desktop.start({ QStringLiteral("--file-manager"), shownRecord, QStringLiteral("--file-manager-fail") }));

    LinuxWorkspace workspace;
    workspace.revealFile(file);
    if (fileManager == QLatin1String("shows")) {
        QTRY_COMPARE(recordedLines(shownRecord), QStringList { encodedFileUri(file) });
        // No folder window as well: a later opener call is the only one recorded.
        const QString marker = QStringLiteral("https://example.org/marker");
        QVERIFY(workspace.openUrl(QUrl(marker)));
        QTRY_VERIFY(!recordedLines(openerRecord()).isEmpty());
        QTest::qWait(100);
        QCOMPARE(recordedLines(openerRecord()), QStringList { marker });
    } else {
        QTRY_COMPARE(recordedLines(openerRecord()), QStringList { encodedFileUri(folder) });
        QVERIFY(recordedLines(shownRecord).isEmpty());
    }
}

void TestBackends::openers_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("argument"); // a file below HOME for "file", a URL for "url"
    QTest::addColumn<bool>("handedOn");
    QTest::newRow("existing file") << "file"
                                   << "Some Folder/Año nuevo.odt" << true;
    QTest::newRow("missing file") << "file"
                                  << "Some Folder/missing.odt" << false;
    QTest::newRow("empty path") << "file"
                                << "" << false;
    QTest::newRow("web page") << "url"
                              << "https://example.org/help page.html?q=año" << true;
    QTest::newRow("folder URL") << "url"
                                << "file:///tmp/A Folder" << true;
    QTest::newRow("invalid URL") << "url"
                                 << "http://exa mple.org/" << false;
}

// xdg-open gets one fully encoded argument, and only for something that can be opened.
void TestBackends::openers()
{
    QFETCH(QString, kind);
    QFETCH(QString, argument);
    QFETCH(bool, handedOn);
    installOpenerStub();
    QVERIFY(TestEnvironment::writeFile(QDir::homePath() + QStringLiteral("/Some Folder/Año nuevo.odt"), "x").size());

    LinuxWorkspace workspace;
    QString expected;
    bool answer = false;
    if (kind == QLatin1String("file")) {
        const QString path = argument.isEmpty() ? QString() : QDir::homePath() + QLatin1Char('/') + argument;
        answer = workspace.openFile(path);
        expected = encodedFileUri(path);
    } else {
        const QUrl url(argument);
        answer = workspace.openUrl(url);
        expected = QString::fromLatin1(url.toEncoded());
        QVERIFY(!handedOn || !expected.contains(QLatin1Char(' ')));
    }
    QCOMPARE(answer, handedOn);

    // A later call that does reach xdg-open tells when an unwanted earlier one would have shown.
    const QString marker = QStringLiteral("https://example.org/marker");
    QVERIFY(workspace.openUrl(QUrl(marker)));
    QStringList wanted { marker };
    if (handedOn)
        wanted << expected;
    wanted.sort();
    QTRY_VERIFY(recordedLines(openerRecord()).size() >= wanted.size());
    QTest::qWait(100);
    QStringList got = recordedLines(openerRecord());
    got.sort();
    QCOMPARE(got, wanted);
}

void TestBackends::iconNames_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("specific");
    QTest::newRow("odt") << "x.odt"
                         << "application-vnd.oasis.opendocument.text";
    QTest::newRow("plain text") << "notes.txt"
                                << "text-plain";
    QTest::newRow("png") << "photo.png"
                         << "image-png";
    QTest::newRow("unknown") << "nothing-known"
                             << "application-octet-stream";
}

void TestBackends::iconNames()
{
    QFETCH(QString, file);
    QFETCH(QString, specific);
    const QStringList names = LinuxWorkspace().iconNamesForFile(QDir::homePath() + QLatin1Char('/') + file);
    QVERIFY2(names.size() >= 2, qPrintable(names.join(QLatin1Char(','))));
    QCOMPARE(names.constFirst(), specific);
    QCOMPARE(names.constLast(), QStringLiteral("text-x-generic"));
    QCOMPARE(names.size(), QSet<QString>(names.begin(), names.end()).size());
    QVERIFY(!names.contains(QString()));
}

// A smoke check: with the silent driver nothing is heard, and nothing must go wrong either.
void TestBackends::soundPlaysWithoutServer()
{
    installGsettingsStub(QString(), QString());
    CanberraSound sound;
    for (const char *name : { "dropped", "dropped", "no-such-sound", "../evil", "", "sounds/../../dropped" })
        sound.play(QString::fromLatin1(name));
}

void TestBackends::groupContainerIsPrivateAndStable()
{
    const QString id = QStringLiteral("group.com.tamberlin.papernest.test");
    const QString expected = QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME")) + QLatin1Char('/') + id;
    const QString path = GroupContainer::containerPathForGroup(id);
    QCOMPARE(path, expected);
    struct stat info {
    };
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
    QVERIFY(S_ISDIR(info.st_mode));
    QCOMPARE(info.st_mode & 0777, 0700u);
    QVERIFY(!TestEnvironment::writeFile(path + QStringLiteral("/kept"), "x").isEmpty());
    QCOMPARE(GroupContainer::containerPathForGroup(id), expected);
    QVERIFY(QFile::exists(path + QStringLiteral("/kept")));
}

void TestBackends::groupContainerRejects_data()
{
    QTest::addColumn<QString>("id");
    QTest::newRow("empty") << "";
    QTest::newRow("slash inside") << "group.a/b";
    QTest::newRow("absolute") << "/etc";
    QTest::newRow("parent") << "..";
    QTest::newRow("current") << ".";
    QTest::newRow("a file is in the way") << "occupied";
}

void TestBackends::groupContainerRejects()
{
    QFETCH(QString, id);
    const QString dataHome = QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME"));
    QVERIFY(!TestEnvironment::writeFile(dataHome + QStringLiteral("/occupied"), "x").isEmpty());
    QCOMPARE(GroupContainer::containerPathForGroup(id), QString());
    QVERIFY(QFileInfo(dataHome + QStringLiteral("/occupied")).isFile());
}

void TestBackends::groupContainerCreatesMissingDataHome()
{
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    const QString dataHome = QDir::homePath() + QStringLiteral("/not/yet/data");
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome));
    const QString path = GroupContainer::containerPathForGroup(QStringLiteral("group.fresh"));
    qputenv("XDG_DATA_HOME", saved);
    QCOMPARE(path, dataHome + QStringLiteral("/group.fresh"));
    QVERIFY(QFileInfo(path).isDir());
}

void TestBackends::resourcesBesideTheProgram()
{
    const QString expected = QDir::cleanPath(QStringLiteral(PN_TEST_RESOURCE_DIR));
    QCOMPARE(QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/papernest")), expected);
    QCOMPARE(Bundle::resourcePath(), expected);
    QVERIFY(QFileInfo(expected + QStringLiteral("/Templates")).isDir());
    QVERIFY(QFileInfo(expected + QStringLiteral("/translations")).isDir());
    QCOMPARE(Bundle::pathForResource(QStringLiteral("sounds/dropped"), QStringLiteral("wav")),
        expected + QStringLiteral("/sounds/dropped.wav"));
    QCOMPARE(Bundle::pathForResource(QStringLiteral("Templates"), QString()), expected + QStringLiteral("/Templates"));
    QCOMPARE(Bundle::pathForResource(QStringLiteral("sounds/dropped"), QStringLiteral("mp3")), QString());
}

void TestBackends::resourcePathOverride()
{
    const QString elsewhere = QDir::homePath() + QStringLiteral("/other resources");
    QVERIFY(!TestEnvironment::writeFile(elsewhere + QStringLiteral("/sounds/beep.wav"), "RIFF").isEmpty());
    Bundle::setResourcePath(elsewhere);
    QCOMPARE(Bundle::resourcePath(), elsewhere);
    QCOMPARE(Bundle::pathForResource(QStringLiteral("sounds/beep"), QStringLiteral("wav")),
        elsewhere + QStringLiteral("/sounds/beep.wav"));
    QCOMPARE(Bundle::pathForResource(QStringLiteral("sounds/dropped"), QStringLiteral("wav")), QString());
    Bundle::setResourcePath(QString());
    QCOMPARE(Bundle::resourcePath(), QDir::cleanPath(QStringLiteral(PN_TEST_RESOURCE_DIR)));
}

void TestBackends::translations_data()
{
    QTest::addColumn<QStringList>("languages");
    QTest::addColumn<QString>("warning");
    QTest::newRow("es-ES") << QStringList { "es-ES" } << "Aviso";
    QTest::newRow("es") << QStringList { "es" } << "Aviso";
    QTest::newRow("es-MX, no regional catalogue") << QStringList { "es-MX" } << "Aviso";
    QTest::newRow("de-DE: English") << QStringList { "de-DE" } << "Warning";
    QTest::newRow("de-DE then es-ES") << QStringList { "de-DE", "es-ES" } << "Aviso";
    QTest::newRow("en-US before es-ES") << QStringList { "en-US", "es-ES" } << "Warning";
    QTest::newRow("no languages") << QStringList {} << "Warning";
}

void TestBackends::translations()
{
    QFETCH(QStringList, languages);
    QFETCH(QString, warning);
    QVERIFY(Translations::install(languages));
    QCOMPARE(Translations::text(QStringLiteral("warning")), warning);
    QCOMPARE(Translations::text(QStringLiteral("no-such-key")), QStringLiteral("no-such-key"));
}

void TestBackends::translationsReplacePreviousCatalogue()
{
    QVERIFY(Translations::install({ QStringLiteral("es-ES") }));
    QCOMPARE(Translations::text(QStringLiteral("warning")), QStringLiteral("Aviso"));
    QVERIFY(Translations::install({ QStringLiteral("de-DE") }));
    QCOMPARE(Translations::text(QStringLiteral("warning")), QStringLiteral("Warning"));

    // Without any catalogue at all, keys answer themselves.
    Bundle::setResourcePath(QDir::homePath() + QStringLiteral("/no resources"));
    QVERIFY(!Translations::install({ QStringLiteral("es-ES") }));
    QCOMPARE(Translations::text(QStringLiteral("warning")), QStringLiteral("warning"));
}

QTEST_GUILESS_MAIN(TestBackends)
#include "tst_backends.moc"
