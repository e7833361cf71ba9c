// The application's tray item as a host sees it: pn-fakewatcher reads the menu the delegate
// publishes, clicks its items and follows it through table changes; and a start-up with no
// tray at all says how else to reach the popup.
#include "AppDelegate.h"
#include "Popover.h"
#include "TrayMenu.h"

#include "Constants.h"
#include "Events.h"
#include "Preferences.h"

#include "Panels.h"
#include "PromisedFileDrag.h"
#include "ScriptedDrag.h"
#include "ScriptedPanels.h"

#include "locale/Languages.h"

#include "Doubles.h"
#include "FakeWatcherProcess.h"
#include "TestEnvironment.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QtTest>

using FakeTray::FakeWatcher;
using FakeTray::waitUntil;

namespace {

// Not owned here: the registry takes the object in initTestCase, and this pointer stays behind so
// tests can script answers and read the log.
ScriptedPanels *panels = nullptr;

// Only writes the preferences. Called before the delegate starts, that is enough; a running
// delegate must also be sent eventUpdateTableFromPreferences.
void useTable(const QStringList &names)
{
    QVariantList table;
    for (const QString &name : names)
        table.append(Preferences::makeTemplateEntry(name));
    Preferences::saveTemplatesTablePreferences(table);
}

// More names than the menu shows, so the limit is exercised: after the two replacements the rest
// run from T2.txt to T11.txt.
QStringList twelveTemplates()
{
    QStringList names;
    for (int i = 0; i < 12; ++i)
        names << QStringLiteral("T%1.txt").arg(i);
    names[0] = QStringLiteral("Document.docx");
    names[1] = QStringLiteral("Text.txt");
    return names;
}

// Counts the start-up's no-tray line among the messages.
int noTrayLines = 0;
QtMessageHandler previousHandler = nullptr;

// Passes every message on, counted or not, so the test log stays complete.
void countNoTrayLines(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.contains(QLatin1String("no tray on this desktop shows the icon")))
        ++noTrayLines;
    previousHandler(type, context, message);
}

} // namespace

class TestTrayMenu : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void menuOpensThePopupCreatesAndOpensSettings();
    void menuFollowsTheTable();
    void missingTrayIsSaidOnce_data();
    void missingTrayIsSaidOnce();

private:
    // A delegate started against the fake (when it runs) whose item the fake has registered.
    bool startDelegate();

    std::unique_ptr<AppDelegate> m_delegate;
    FakeWatcher m_watcher;
};

void TestTrayMenu::initTestCase()
{
    // A failure in initTestCase skips every test, so nothing runs against real user state or
    // beside another watcher that could show the icon.
    QVERIFY(TestEnvironment::isSealed());
    QVERIFY(!FakeTray::watcherOnBus());
    TestDoubles::install(true);
    auto scripted = std::make_unique<ScriptedPanels>();
    // Taken before the move, which leaves the unique_ptr empty.
    panels = scripted.get();
    PanelsRegistry::setPanels(std::move(scripted));
    PromisedFileDrag::setInstance(std::make_unique<ScriptedDrag>());
    Translations::install({ QStringLiteral("en-US") });
    previousHandler = qInstallMessageHandler(countNoTrayLines);
}

// Runs before each data row too, so both rows of missingTrayIsSaidOnce begin as a first start with
// a count of zero.
void TestTrayMenu::init()
{
    TestEnvironment::resetUserState();
    Preferences::sharedDefaults().synchronize();
    panels->clear();
    noTrayLines = 0;
}

// The delegate goes first, while the fake is still running; events left in the queue are then
// handled before the next test.
void TestTrayMenu::cleanup()
{
    m_delegate.reset();
    m_watcher.stop();
    QCoreApplication::processEvents();
}

// Needs a started watcher. Waits for both ends: the fake reports the registration, then the
// delegate's own item reports itself available. False means one of them did not happen in time.
bool TestTrayMenu::startDelegate()
{
    m_delegate = std::make_unique<AppDelegate>();
    m_delegate->awakeFromNib();
    return m_watcher.waitForLine(QStringLiteral("registered org.kde.StatusNotifierItem-"))
        && waitUntil([this] { return m_delegate->statusItem()->isAvailable(); });
}

void TestTrayMenu::menuOpensThePopupCreatesAndOpensSettings()
{
    Preferences::runFirstStart();
    useTable(twelveTemplates());
    Preferences::setEnableHidePopup(true);
    // The menu's choice is explicit: it opens the save panel even with double-clicks off.
    Preferences::setEnableDoubleClick(false);
    QVERIFY(m_watcher.start());
    QVERIFY(startDelegate());

    QCOMPARE(m_watcher.request(QStringLiteral("get Menu")), QStringLiteral("o /MenuBar"));
    QString expected = QStringLiteral("1:Open Papernest | 2:--- | 3:New DOCX file - Document.docx | "
                                      "4:New TXT file - Text.txt");
    // Ids run on from the two named templates: i = 2 gives "5:New TXT file - T2.txt". The
    // separator's id 13 fits only if the last template is 12, that is i = 9, so T10 and T11 are
    // left out.
    for (int i = 2; i < TrayMenu::templateLimit; ++i)
        expected += QStringLiteral(" | %1:New TXT file - T%2.txt").arg(i + 3).arg(i);
    expected += QStringLiteral(" | 13:--- | 14:Settings | 15:Quit");
    // The reply starts with the layout's revision and a space; section drops that and keeps the
    // entries.
    QCOMPARE(m_watcher.request(QStringLiteral("menu layout")).section(QLatin1Char(' '), 1), expected);

    QCOMPARE(m_watcher.request(QStringLiteral("menu click 1")), QStringLiteral("ok"));
    QTRY_VERIFY(m_delegate->controller()->isShown());
    // Choosing it again leaves the popup open: the menu's item opens, the icon toggles.
    QCOMPARE(m_watcher.request(QStringLiteral("menu click 1")), QStringLiteral("ok"));
    // "Still open" cannot be polled for, as it is true from the start. The extra round trip and
    // short wait give the second click time to arrive and wrongly close the popup.
    m_watcher.request(QStringLiteral("get Status"));
    QTest::qWait(20);
    QVERIFY(m_delegate->controller()->isShown());

    // A template: the double-click's save panel, and the file it names is written.
    const QString chosen = QDir::homePath() + QStringLiteral("/Chosen.docx");
    // Queued before the click, so the answer is ready when the modal panel asks for it.
    panels->queueSaveAnswer(1, chosen);
    QCOMPARE(m_watcher.request(QStringLiteral("menu click 3")), QStringLiteral("ok"));
    QTRY_VERIFY(panels->log().contains(QStringLiteral("runModal")));
    QVERIFY(panels->log().contains(QStringLiteral("name:NewFile.docx")));
    QTRY_VERIFY(QFile::exists(chosen));
    QVERIFY(!m_delegate->controller()->isShown());
    // An empty optional would fail here as well: the delegate has to know that the popup is
    // closed.
    QCOMPARE(m_delegate->isShowing(), std::optional<bool>(false));

    QCOMPARE(m_watcher.request(QStringLiteral("menu click 14")), QStringLiteral("ok"));
    QTRY_VERIFY(m_delegate->preferencesWindow() && m_delegate->preferencesWindow()->isVisible());
}

void TestTrayMenu::menuFollowsTheTable()
{
    Preferences::runFirstStart();
    useTable({ QStringLiteral("Document.docx"), QStringLiteral("Text.txt") });
    QVERIFY(m_watcher.start());
    QVERIFY(startDelegate());
    const QString first = m_watcher.request(QStringLiteral("menu layout"));
    QCOMPARE(first.section(QLatin1Char(' '), 1),
        QStringLiteral("1:Open Papernest | 2:--- | 3:New DOCX file - Document.docx | "
                       "4:New TXT file - Text.txt | 5:--- | 6:Settings | 7:Quit"));
    // Later revisions are checked relative to this one, so the number reached during start-up does
    // not matter.
    const uint revision = first.section(QLatin1Char(' '), 0, 0).toUInt();
    // Discards the start-up's signals, so the next call returns only what the table change caused.
    m_watcher.settleSignals();

    // A name with "&" is shown as it is, not as a mnemonic.
    useTable({ QStringLiteral("R&D_notes.md"), QStringLiteral("Document.docx") });
    postEvent(Papernest::eventUpdateTableFromPreferences);
    QTRY_COMPARE(m_delegate->trayMenu()->templates(),
        QStringList({ QStringLiteral("R&D_notes.md"), QStringLiteral("Document.docx") }));
    // Exactly one signal for the whole change; one per replaced entry would fail.
    QCOMPARE(m_watcher.settleSignals(), QStringList { QStringLiteral("LayoutUpdated %1").arg(revision + 1) });
    // New entries get fresh ids 8 and 9 instead of reusing 3 and 4, while the fixed items keep
    // theirs. The underscore is doubled because a single one marks a mnemonic in a D-Bus menu
    // label.
    QCOMPARE(m_watcher.request(QStringLiteral("menu layout")),
        QStringLiteral("%1 1:Open Papernest | 2:--- | 8:New MD file - R&D__notes.md | "
                       "9:New DOCX file - Document.docx | 5:--- | 6:Settings | 7:Quit")
            .arg(revision + 1));

    // No template left: no empty section.
    useTable({});
    postEvent(Papernest::eventUpdateTableFromPreferences);
    QTRY_VERIFY(m_delegate->trayMenu()->templates().isEmpty());
    // The second separator is hidden rather than removed, so it keeps id 5, and the revision rises
    // by one more.
    QTRY_COMPARE(m_watcher.request(QStringLiteral("menu layout")),
        QStringLiteral("%1 1:Open Papernest | 2:--- | 5:--- [hidden] | 6:Settings | 7:Quit").arg(revision + 2));
}

void TestTrayMenu::missingTrayIsSaidOnce_data()
{
    QTest::addColumn<bool>("tray");
    QTest::newRow("no tray at all") << false;
    QTest::newRow("a tray shows the icon") << true;
}

void TestTrayMenu::missingTrayIsSaidOnce()
{
    QFETCH(bool, tray);
    if (tray) {
        QVERIFY(m_watcher.start());
        QVERIFY(startDelegate());
    } else {
        // startDelegate would fail here, since it waits for a registration that no watcher can
        // report.
        m_delegate = std::make_unique<AppDelegate>();
        m_delegate->awakeFromNib();
    }
    // A first start: the welcome window is up.
    QWidget *welcome = m_delegate->helpWindowExtension();
    QVERIFY(welcome && welcome->isVisible());
    auto *text = welcome->findChild<QLabel *>(QStringLiteral("welcomeText"));
    QVERIFY(text);
    // Both rows begin with the ordinary text; the notice may replace it only after the delay.
    QCOMPARE(text->text(), localizedString(QStringLiteral("welcomeText")));

    QTest::qWait(AppDelegate::trayNoticeDelayMs + 200);
    QCOMPARE(noTrayLines, tray ? 0 : 1);
    QCOMPARE(text->text(), localizedString(tray ? QStringLiteral("welcomeText") : QStringLiteral("welcomeNoTray")));
    if (!tray) {
        // Literal fragments, because the comparison above would also pass if both sides held the
        // same wrong text.
        QVERIFY(text->text().contains(QLatin1String("launch Papernest again")));
        QVERIFY(text->text().contains(QLatin1String("AppIndicator")));
    }
    // Once: nothing more is said while the application runs.
    QTest::qWait(AppDelegate::trayNoticeDelayMs);
    QCOMPARE(noTrayLines, tray ? 0 : 1);
}

QTEST_MAIN(TestTrayMenu)
#include "tst_traymenu.moc"
