// The XDG autostart backend of the login items, read back both by our own reader and by GLib's
// (the one gnome-session, Xfce and Cinnamon use), and AgentController on top of it.
#include "AgentController.h"
#include "GLibReader.h"
#include "loginitems/DesktopEntry.h"
#include "loginitems/LoginItems.h"
#include "loginitems/RecordingLoginItems.h"

#include "Constants.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString helperId = Papernest::helperBundleIdentifier;

bool makeProgram(const QString &path)
{
    if (TestEnvironment::writeFile(path, "#!/bin/sh\nexit 0\n").isEmpty())
        return false;
    return QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QString autostartDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart");
}

QString userEntry()
{
    return autostartDir() + QLatin1Char('/') + helperId + QStringLiteral(".desktop");
}

QByteArray execLineOf(const QByteArray &text)
{
    const QList<QByteArray> lines = text.split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith("Exec="))
            return line;
    }
    return {};
}

} // namespace

class TestLoginItems : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_scratch;
    QString m_systemDir;
    QString m_secondSystemDir;
    XdgAutostartLoginItems m_items;

    QString path(const QString &relative) const { return m_scratch.path() + QLatin1Char('/') + relative; }
    QString helper() const { return path(QStringLiteral("bin/papernest-helper")); }

    // @HELPER and @SPACED are programs, @PLAIN a file that is not executable, @DIR a folder,
    // @MISSING nothing at all.
    QByteArray expand(QByteArray text) const
    {
        text.replace("@HELPER", QFile::encodeName(helper()));
        text.replace("@SPACED", QFile::encodeName(path(QStringLiteral("Paper Nest/bin/papernest-helper"))));
        text.replace("@PLAIN", QFile::encodeName(path(QStringLiteral("plain"))));
        text.replace("@DIR", QFile::encodeName(path(QStringLiteral("bin"))));
        text.replace("@MISSING", QFile::encodeName(path(QStringLiteral("missing/papernest-helper"))));
        return text;
    }

    static void validate(const QString &file)
    {
        const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
        QVERIFY2(!validator.isEmpty(), "desktop-file-validate (desktop-file-utils) is needed");
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(validator, { file });
        QVERIFY(process.waitForFinished(30000));
        const QByteArray output = process.readAll();
        QVERIFY2(process.exitCode() == 0 && !output.contains("error"), output.constData());
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(TestEnvironment::isSealed());
        QVERIFY(m_scratch.isValid());
        m_systemDir = path(QStringLiteral("xdg-system"));
        m_secondSystemDir = path(QStringLiteral("xdg-second"));
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(m_systemDir + QLatin1Char(':') + m_secondSystemDir));
        QVERIFY(makeProgram(helper()));
        QVERIFY(makeProgram(path(QStringLiteral("Paper Nest/bin/papernest-helper"))));
        QVERIFY(!TestEnvironment::writeFile(path(QStringLiteral("plain")), "#!/bin/sh\n").isEmpty());
    }

    void init()
    {
        QDir(autostartDir()).removeRecursively();
        QDir(m_systemDir).removeRecursively();
        QDir(m_secondSystemDir).removeRecursively();
        LoginItems::setShared(nullptr);
    }

    void enableWritesEntry_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QByteArray>("execLine");
        QTest::addColumn<bool>("glibStarts");
        // '@' stands for the scratch folder.
        QTest::newRow("plain") << "bin" << QByteArray("Exec=@/bin/papernest-helper") << true;
        QTest::newRow("space") << "Paper Nest/bin" << QByteArray("Exec=\"@/Paper Nest/bin/papernest-helper\"") << true;
        QTest::newRow("dollar and backtick")
            << "a$b`c" << QByteArray("Exec=\"@/a\\\\$b\\\\`c/papernest-helper\"") << true;
        QTest::newRow("quote and backslash")
            << "q\"uo\\te" << QByteArray("Exec=\"@/q\\\\\"uo\\\\\\\\te/papernest-helper\"") << true;
        QTest::newRow("apostrophe, ampersand")
            << "it's & co" << QByteArray("Exec=\"@/it's & co/papernest-helper\"") << true;
        QTest::newRow("non-ASCII") << "Données"
                                   << QByteArray("Exec=@/Donn\xc3\xa9"
                                                 "es/papernest-helper")
                                   << true;
        // A literal % is written %% so that it is no field code. GLib checks the program before
        // it expands field codes and so refuses such an entry: no writer can do better there.
        QTest::newRow("percent") << "100%" << QByteArray("Exec=@/100%%/papernest-helper") << false;
    }

    void enableWritesEntry()
    {
        QFETCH(QString, folder);
        QFETCH(QByteArray, execLine);
        QFETCH(bool, glibStarts);
        const QString program = path(folder + QStringLiteral("/papernest-helper"));
        QVERIFY(makeProgram(program));

        QVERIFY(m_items.setEnabled(helperId, true, program));
        QCOMPARE(QDir(autostartDir()).entryList(QDir::Files | QDir::Hidden),
            QStringList { helperId + QStringLiteral(".desktop") });
        const QByteArray text = TestEnvironment::readFile(userEntry());
        QCOMPARE(execLineOf(text), execLine.replace('@', QFile::encodeName(m_scratch.path())));

        auto keys = DesktopEntry::parse(text);
        QVERIFY(keys);
        const QHash<QString, QString> expected {
            { QStringLiteral("Type"), QStringLiteral("Application") },
            { QStringLiteral("Name"), QStringLiteral("Papernest") },
            { QStringLiteral("NoDisplay"), QStringLiteral("true") },
            { QStringLiteral("X-GNOME-Autostart-enabled"), QStringLiteral("true") },
            { QStringLiteral("Hidden"), QStringLiteral("false") },
            { QStringLiteral("X-KDE-autostart-phase"), QStringLiteral("2") },
        };
        const auto exec = DesktopEntry::splitExec(keys->take(QStringLiteral("Exec")));
        QCOMPARE(*keys, expected);
        QCOMPARE(exec, QStringList { program });
        QVERIFY(m_items.isEnabled(helperId));

        const GLibReader::Reading glib = GLibReader::read(userEntry());
        QCOMPARE(glib.startsAtLogin(), glibStarts);
        if (glibStarts)
            QCOMPARE(glib.exec, QStringList { program });
        validate(userEntry());
    }

    void isEnabled_data()
    {
        QTest::addColumn<QByteArray>("user");
        QTest::addColumn<QByteArray>("system");
        QTest::addColumn<QByteArray>("secondSystem");
        QTest::addColumn<bool>("expected");
        const auto row
            = [](const char *name, const QByteArray &user, const QByteArray &system, const QByteArray &secondSystem,
                  bool expected) { QTest::newRow(name) << user << system << secondSystem << expected; };
        const QByteArray ours = "[Desktop Entry]\nType=Application\nName=Papernest\nExec=@HELPER\n";
        const QByteArray hidden = ours + "Hidden=true\n";
        const QByteArray entry = "[Desktop Entry]\nType=Application\nName=P\n";
        row("no entry", {}, {}, {}, false);
        row("ours", ours, {}, {}, true);
        row("hidden", hidden, {}, {}, false);
        row("hidden as 1", ours + "Hidden=1\n", {}, {}, false);
        row("GNOME switch off", ours + "X-GNOME-Autostart-enabled=false\n", {}, {}, false);
        row("explicitly on, comments and blank lines",
            "# written by hand\n\n[Desktop Entry]\n  Type = Application\nName=Papernest\nExec=@HELPER\n"
            "Hidden=false\nX-GNOME-Autostart-enabled=true\n\n[Desktop Action Other]\nExec=@MISSING\n",
            {}, {}, true);
        row("program missing", entry + "Exec=@MISSING\n", {}, {}, false);
        row("program is a folder", entry + "Exec=@DIR\n", {}, {}, false);
        row("program not executable", entry + "Exec=@PLAIN\n", {}, {}, false);
        row("program on PATH", entry + "Exec=sh -c true\n", {}, {}, true);
        row("quoted program with arguments", entry + "Exec=\"@SPACED\" --quiet %u\n", {}, {}, true);
        row("unquoted program with a space", entry + "Exec=@SPACED\n", {}, {}, false);
        row("quote left open", entry + "Exec=\"@HELPER\n", {}, {}, false);
        row("no Exec", entry, {}, {}, false);
        row("TryExec missing", ours + "TryExec=@MISSING\n", {}, {}, false);
        row("a link, not an application", "[Desktop Entry]\nType=Link\nName=P\nURL=file:///\nExec=@HELPER\n", {}, {},
            false);
        row("no Type", "[Desktop Entry]\nName=P\nExec=@HELPER\n", {}, {}, false);
        row("only another group", "[Autostart]\nType=Application\nName=P\nExec=@HELPER\n", {}, {}, false);
        row("stray line", ours + "this is no key\n", {}, {}, false);
        row("key before any group", "Type=Application\n" + ours, {}, {}, false);
        row("a value not in UTF-8", ours + "Comment=caf\xe9\n", {}, {}, true);
        row("system entry", {}, ours, {}, true);
        row("system entry masked by the user", hidden, ours, {}, false);
        row("system entry switched off by the user", ours + "X-GNOME-Autostart-enabled=false\n", ours, {}, false);
        row("masked system entry, user's on", ours, hidden, {}, true);
        row("second system folder", {}, {}, ours, true);
        row("first system folder masks the second", {}, hidden, ours, false);
    }

    void isEnabled()
    {
        QFETCH(QByteArray, user);
        QFETCH(QByteArray, system);
        QFETCH(QByteArray, secondSystem);
        QFETCH(bool, expected);
        const QString name = QLatin1Char('/') + helperId + QStringLiteral(".desktop");
        if (!user.isEmpty())
            QVERIFY(!TestEnvironment::writeFile(userEntry(), expand(user)).isEmpty());
        if (!system.isEmpty())
            QVERIFY(!TestEnvironment::writeFile(m_systemDir + QStringLiteral("/autostart") + name, expand(system))
                         .isEmpty());
        if (!secondSystem.isEmpty())
            QVERIFY(!TestEnvironment::writeFile(
                m_secondSystemDir + QStringLiteral("/autostart") + name, expand(secondSystem))
                         .isEmpty());

        QCOMPARE(m_items.isEnabled(helperId), expected);
        // The entry that decides must be read the same way by GLib's desktops.
        const QString decisive = XdgAutostartLoginItems::effectiveEntryPath(helperId);
        QCOMPARE(!decisive.isEmpty() && GLibReader::read(decisive).startsAtLogin(), expected);
    }

    void enablingOverMaskRewritesIt()
    {
        QVERIFY(!TestEnvironment::writeFile(userEntry(),
            expand("[Desktop Entry]\nType=Application\nName=Papernest\nExec=@HELPER\nHidden=true\n"
                   "X-GNOME-Autostart-enabled=true\n"))
                     .isEmpty());
        QVERIFY(!m_items.isEnabled(helperId));

        QVERIFY(m_items.setEnabled(helperId, true, helper()));
        const auto keys = DesktopEntry::parse(TestEnvironment::readFile(userEntry()));
        QVERIFY(keys);
        QCOMPARE(keys->value(QStringLiteral("Hidden")), QStringLiteral("false"));
        QVERIFY(m_items.isEnabled(helperId));
        QVERIFY(GLibReader::read(userEntry()).startsAtLogin());
    }

    void disablingRemovesEntry()
    {
        QVERIFY(m_items.setEnabled(helperId, true, helper()));
        QVERIFY(m_items.setEnabled(helperId, false, helper()));
        QVERIFY(!QFileInfo::exists(userEntry()));
        QVERIFY(!m_items.isEnabled(helperId));
        // Already off is fine too.
        QVERIFY(m_items.setEnabled(helperId, false, helper()));
        QVERIFY(!QFileInfo::exists(userEntry()));
    }

    void disablingMasksSystemEntry()
    {
        const QString system = m_systemDir + QStringLiteral("/autostart/") + helperId + QStringLiteral(".desktop");
        QVERIFY(!TestEnvironment::writeFile(system, expand("[Desktop Entry]\nType=Application\nName=P\nExec=@HELPER\n"))
                     .isEmpty());
        QVERIFY(m_items.isEnabled(helperId));

        QVERIFY(m_items.setEnabled(helperId, false, helper()));
        QVERIFY(!m_items.isEnabled(helperId));
        QVERIFY(QFileInfo::exists(system));
        const GLibReader::Reading mask = GLibReader::read(userEntry());
        QVERIFY(mask.loads);
        QVERIFY(mask.hidden);
        validate(userEntry());

        QVERIFY(m_items.setEnabled(helperId, true, helper()));
        QVERIFY(m_items.isEnabled(helperId));
    }

    void enablingReplacesLinkNotTarget()
    {
        // A user entry may be a link to a system one; writing through it would change (or,
        // read-only, fail on) the system file.
        const QString system = m_systemDir + QStringLiteral("/autostart/") + helperId + QStringLiteral(".desktop");
        const QByteArray systemText = expand("[Desktop Entry]\nType=Application\nName=P\nExec=@HELPER\nHidden=true\n");
        QVERIFY(!TestEnvironment::writeFile(system, systemText).isEmpty());
        QVERIFY(QDir().mkpath(autostartDir()));
        QVERIFY(QFile::link(system, userEntry()));

        QVERIFY(m_items.setEnabled(helperId, true, helper()));
        QVERIFY(!QFileInfo(userEntry()).isSymLink());
        QCOMPARE(TestEnvironment::readFile(system), systemText);
        QVERIFY(m_items.isEnabled(helperId));
    }

    void refusesUnusableRequests_data()
    {
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<QString>("program");
        QTest::newRow("empty identifier") << QString() << "bin/papernest-helper";
        QTest::newRow("dot file") << ".hidden"
                                  << "bin/papernest-helper";
        QTest::newRow("parent folder") << "../escaped"
                                       << "bin/papernest-helper";
        QTest::newRow("slash") << "a/b"
                               << "bin/papernest-helper";
        QTest::newRow("space") << "a b"
                               << "bin/papernest-helper";
        QTest::newRow("missing program") << helperId << "missing/papernest-helper";
        QTest::newRow("not executable") << helperId << "plain";
        QTest::newRow("folder") << helperId << "bin";
        QTest::newRow("relative program") << helperId << "";
    }

    void refusesUnusableRequests()
    {
        QFETCH(QString, identifier);
        QFETCH(QString, program);
        const QString helperPath = program.isEmpty() ? QStringLiteral("papernest-helper") : path(program);
        QVERIFY(!m_items.setEnabled(identifier, true, helperPath));
        QVERIFY(!m_items.isEnabled(identifier));
        const QString configHome = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        QCOMPARE(QDir(autostartDir()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        QVERIFY(!QFileInfo::exists(configHome + QStringLiteral("/escaped.desktop")));
    }

    void splitExec_data()
    {
        QTest::addColumn<QString>("exec");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("valid");
        QTest::newRow("arguments") << "prog --a  b\t%U" << QStringList { "prog", "--a", "b", "%U" } << true;
        QTest::newRow("double quotes") << "\"/a b/prog\" \"x\\\"y\" \"\\$\\`\\\\\" \"\\n\""
                                       << QStringList { "/a b/prog", "x\"y", "$`\\", "\\n" } << true;
        QTest::newRow("single quotes") << "'/a b/prog' it" << QStringList { "/a b/prog", "it" } << true;
        QTest::newRow("backslash outside quotes") << "/a\\ b/prog" << QStringList { "/a b/prog" } << true;
        QTest::newRow("literal percent") << "/100%%/prog %%f" << QStringList { "/100%/prog", "%f" } << true;
        QTest::newRow("quotes inside a word") << "/a\"b c\"d" << QStringList { "/ab cd" } << true;
        QTest::newRow("empty") << "  " << QStringList() << true;
        QTest::newRow("open quote") << "\"/a b/prog" << QStringList() << false;
    }

    void splitExec()
    {
        QFETCH(QString, exec);
        QFETCH(QStringList, arguments);
        QFETCH(bool, valid);
        const auto split = DesktopEntry::splitExec(exec);
        QCOMPARE(bool(split), valid);
        if (valid)
            QCOMPARE(*split, arguments);
    }

    void escapedValuesRoundTrip_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("plain") << "Papernest";
        QTest::newRow("spaces at the ends") << " Paper Nest ";
        QTest::newRow("controls and backslashes") << "a\\b\nc\td\re\\\\";
        QTest::newRow("escape look-alikes") << "\\s\\n";
    }

    void escapedValuesRoundTrip()
    {
        QFETCH(QString, value);
        const QByteArray text = "[Desktop Entry]\nName=" + DesktopEntry::escapeValue(value).toUtf8() + "\n";
        QVERIFY(!text.contains('\r') && text.count('\n') == 2);
        const auto keys = DesktopEntry::parse(text);
        QVERIFY(keys);
        QCOMPARE(keys->value(QStringLiteral("Name")), value);
    }

    void agentControllerPassesHelperBesideProgram()
    {
        auto recording = std::make_unique<RecordingLoginItems>();
        RecordingLoginItems *items = recording.get();
        LoginItems::setShared(std::move(recording));
        const QString expectedHelper = QCoreApplication::applicationDirPath() + QStringLiteral("/papernest-helper");
        QCOMPARE(AgentController::helperPath(), expectedHelper);

        QVERIFY(!AgentController::checkLoginForIdentifier(helperId));
        QVERIFY(AgentController::enableLoginItemForIdentifier(helperId, true));
        QVERIFY(AgentController::checkLoginForIdentifier(helperId));
        QVERIFY(AgentController::enableLoginItemForIdentifier(helperId, false));
        QVERIFY(!AgentController::checkLoginForIdentifier(helperId));
        items->accept = false;
        QVERIFY(!AgentController::enableLoginItemForIdentifier(helperId, true));
        QVERIFY(!AgentController::checkLoginForIdentifier(helperId));
        QCOMPARE(items->calls,
            (QStringList { QStringLiteral("on:") + helperId + QLatin1Char(':') + expectedHelper,
                QStringLiteral("off:") + helperId + QLatin1Char(':') + expectedHelper,
                QStringLiteral("on:") + helperId + QLatin1Char(':') + expectedHelper }));
    }

    void agentControllerWithAutostart()
    {
        // The real helper is built beside this test, as it is beside the application.
        const QString helperPath = AgentController::helperPath();
        QVERIFY2(QFileInfo(helperPath).isExecutable(), qPrintable(helperPath));

        QVERIFY(!AgentController::checkLoginForIdentifier(helperId));
        QVERIFY(AgentController::enableLoginItemForIdentifier(helperId, true));
        QVERIFY(AgentController::checkLoginForIdentifier(helperId));
        const GLibReader::Reading reading = GLibReader::read(userEntry());
        QVERIFY(reading.startsAtLogin());
        QCOMPARE(reading.exec, QStringList { helperPath });

        QVERIFY(AgentController::enableLoginItemForIdentifier(helperId, false));
        QVERIFY(!QFileInfo::exists(userEntry()));
        QVERIFY(!AgentController::checkLoginForIdentifier(helperId));
    }
};

QTEST_GUILESS_MAIN(TestLoginItems)
#include "tst_loginitems.moc"
