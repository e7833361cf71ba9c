/*
 * Drives the backup and restore pane through its buttons and checks the alerts, progress sheet,
 * help bubble and folder label that result. init() gives each test a fresh window and replaces the
 * alert and the folder chooser with recorders, whose answers come from m_alertAnswer and
 * m_chooserPicks. scripted() stands in for the engine and counts its calls in an EngineScript,
 * while one test runs the real engine against a temporary folder. Runs are asynchronous, so a test
 * sets its operations and answers first, creates a spy on operationFinished, presses, waits, and
 * then reads what was recorded.
 */
#include "CloudFolder.h"
#include "CloudManager.h"
#include "CloudSyncViewController.h"
#include "PNAttachedWindow.h"
#include "PNSheetWindow.h"

#include "Constants.h"
#include "Environment.h"
#include "Events.h"
#include "FileManager.h"

#include "locale/Languages.h"

#include "Doubles.h"
#include "TestEnvironment.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

#include <atomic>

namespace {

class EventCounter : public QObject
{
    Q_OBJECT
public Q_SLOTS:
    // init() names this slot in a string when it registers the observer, so a rename here has to
    // be made there too.
    void eventUpdateSettingsCloud() { ++count; }

public:
    int count = 0;
};

// One recorded call of the alert runner. init() fills it by position, so the order of the fields
// must match that initializer. sheetShown and eventsSeen are snapshots from the moment the alert
// came up, which is what lets a test check ordering afterwards.
struct Alert {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString message;
    QString informative;
    QStringList buttons;
    QWidget *parent = nullptr;
    bool sheetShown = false;
    int eventsSeen = 0;
};

// What the worker did, written on the worker thread and read after the operation ended.
struct EngineScript {
    // The two plain flags are inputs: they are set before a run starts or between two runs, while
    // no worker is reading them. The counters are atomic because a test may poll them while the
    // worker is still busy.
    bool available = true;
    bool succeeded = true;
    // When set, the availability check blocks here until the test releases a permit, which holds
    // the operation in its running state for as long as needed.
    QSemaphore *gate = nullptr;
    std::atomic<int> availabilityChecks = 0;
    std::atomic<int> backups = 0;
    std::atomic<int> restores = 0;
    std::atomic<bool> ranOnUiThread = false;
};

// Builds the three engine callbacks in the order availability, backup, restore. They hold a
// reference to the script, so it must outlive the run; tests keep it on the stack and wait for
// operationFinished. Call this from the UI thread, because the thread current at this point is the
// one the availability check compares itself with.
CloudSyncViewController::Operations scripted(EngineScript &script)
{
    QThread *ui = QThread::currentThread();
    return {[&script, ui] {
                ++script.availabilityChecks;
                if (QThread::currentThread() == ui)
                    script.ranOnUiThread = true;
                if (script.gate)
                    script.gate->acquire();
                return script.available;
            },
            [&script] {
                ++script.backups;
                return script.succeeded;
            },
            [&script] {
                ++script.restores;
                return script.succeeded;
            }};
}

QString text(const char *key)
{
    return localizedString(QString::fromLatin1(key));
}

} // namespace

class TestCloudPane : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void oneAlertPerOutcome_data();
    void oneAlertPerOutcome();
    void sheetCoversTheWindowWhileWorkRuns_data();
    void sheetCoversTheWindowWhileWorkRuns();
    void missingCloudAlertOpensTheChooserOnlyOnItsFirstButton_data();
    void missingCloudAlertOpensTheChooserOnlyOnItsFirstButton();
    void realAlertsShowTranslatedButtons();
    void helpBubbleTogglesAndLeavesWithThePane();
    void theEngineRunsOffTheUiThread();
    void choosingAFolderCarriesTheOperationThrough_data();
    void choosingAFolderCarriesTheOperationThrough();
    void paneShowsTheChosenFolderAndChangesIt();

private:
    void press(bool uploading);

    QWidget *m_window = nullptr;
    QStackedWidget *m_stack = nullptr;
    CloudSyncViewController *m_pane = nullptr;
    EventCounter *m_events = nullptr;
    QList<Alert> m_alerts;
    // Index into the alert's button list that the recorder returns: 0 is the first button, 1 the
    // second, and -1 stands for an alert closed without a button.
    int m_alertAnswer = 0;
    // The window handed to each chooser call, so its size is also the number of times the chooser
    // was opened.
    QList<QWidget *> m_opened;
    QString m_chooserPicks; // the folder the scripted chooser stores; empty: the user cancels
    // Runs after the scripted chooser has stored a folder and before it reports success, so a test
    // can make the cloud available just in time for the repeated operation.
    std::function<void()> m_onFolderChosen;
};

void TestCloudPane::initTestCase()
{
    // A failure here makes Qt Test skip every test function, so nothing runs outside the sealed
    // environment.
    QVERIFY(TestEnvironment::isSealed());
    TestDoubles::install();
}

void TestCloudPane::init()
{
    m_window = new QWidget;
    m_window->resize(640, 320);
    m_stack = new QStackedWidget(m_window);
    (new QVBoxLayout(m_window))->addWidget(m_stack);
    // Created without a parent; addWidget() hands it to the stack, and so to m_window. Being the
    // first page added, it is the current one, and the label after it exists so that a test can
    // switch away from the pane.
    m_pane = new CloudSyncViewController;
    m_stack->addWidget(m_pane);
    m_stack->addWidget(new QLabel(QStringLiteral("another pane")));
    m_events = new EventCounter;
    observeEvent(m_events, "eventUpdateSettingsCloud", Papernest::eventUpdateSettingsCloud);
    m_alerts.clear();
    m_opened.clear();
    m_alertAnswer = 0;
    m_pane->setAlertRunner([this](QWidget *parent, QMessageBox::Icon icon, const QString &message,
                                  const QString &informative, const QStringList &buttons) {
        // A real alert runs a nested event loop: an event posted before it would arrive now.
        QCoreApplication::processEvents();
        // The sheet and the event count are sampled after the pending events were processed. An
        // update event posted too early therefore shows up as eventsSeen 1 instead of 0.
        m_alerts.append({icon, message, informative, buttons, parent, m_pane->sheet() && m_pane->sheet()->isVisible(),
                         m_events->count});
        return m_alertAnswer;
    });
    m_chooserPicks = QString();
    m_pane->setOpenCloudPreferences([this](QWidget *window) {
        m_opened.append(window);
        // An empty pick plays the user cancelling: the call is still recorded, but no folder is
        // stored and false is returned.
        if (m_chooserPicks.isEmpty())
            return false;
        CloudFolder::setChosenFolder(m_chooserPicks);
        if (m_onFolderChosen)
            m_onFolderChosen();
        return true;
    });
}

void TestCloudPane::cleanup()
{
    // Deleting the window also deletes the stack and the pane through Qt parent ownership. The
    // event counter has no parent and needs its own delete.
    delete m_window;
    delete m_events;
    m_window = nullptr;
    m_pane = nullptr;
    m_events = nullptr;
}

void TestCloudPane::press(bool uploading)
{
    (uploading ? m_pane->uploadTemplatesButton() : m_pane->downloadTemplatesButton())->click();
}

// The text columns hold localization keys, which the test translates before comparing. A
// successful restore is the one row that expects an update event; a backup, a failure or a missing
// folder expects none.
void TestCloudPane::oneAlertPerOutcome_data()
{
    QTest::addColumn<bool>("uploading");
    QTest::addColumn<bool>("available");
    QTest::addColumn<bool>("succeeded");
    QTest::addColumn<QString>("informative");
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<int>("events");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("icon");
    const QStringList ok{QStringLiteral("OK")};
    const QStringList missing{QStringLiteral("showIcloudPreferences"), QStringLiteral("cancel")};
    const int information = QMessageBox::Information;
    const int critical = QMessageBox::Critical;
    const int warning = QMessageBox::Warning;
    QTest::newRow("backup uploaded") << true << true << true << "positiveUploaded" << ok << 0 << "success" << information;
    QTest::newRow("backup failed") << true << true << false << "notUploaded" << ok << 0 << "warning" << critical;
    QTest::newRow("restore done") << false << true << true << "positiveDownload" << ok << 1 << "success" << information;
    QTest::newRow("restore failed") << false << true << false << "errorDownload" << ok << 0 << "warning" << critical;
    QTest::newRow("backup, no cloud folder") << true << false << true << "icloudNotFetch" << missing << 0 << "warning" << warning;
    QTest::newRow("restore, no cloud folder") << false << false << true << "icloudNotFetch" << missing << 0 << "warning" << warning;
}

void TestCloudPane::oneAlertPerOutcome()
{
    QFETCH(bool, uploading);
    QFETCH(bool, available);
    QFETCH(bool, succeeded);
    QFETCH(QString, informative);
    QFETCH(QStringList, buttons);
    QFETCH(int, events);
    QFETCH(QString, message);
    QFETCH(int, icon);
    EngineScript script;
    script.available = available;
    script.succeeded = succeeded;
    m_pane->setOperations(scripted(script));
    m_alertAnswer = 1; // "cancel" on the not-available alert
    m_window->show();
    // The spy exists before the press so that the signal cannot be missed; wait() then runs the
    // event loop that brings the worker's result back.
    QSignalSpy finished(m_pane, &CloudSyncViewController::operationFinished);

    press(uploading);
    QVERIFY(finished.wait());

    QCOMPARE(m_alerts.size(), 1);
    const Alert alert = m_alerts.constFirst();
    QCOMPARE(alert.message, localizedString(message));
    QCOMPARE(int(alert.icon), icon);
    QCOMPARE(alert.informative, localizedString(informative));
    QStringList shownButtons;
    for (const QString &key : buttons)
        shownButtons.append(localizedString(key));
    QCOMPARE(alert.buttons, shownButtons);
    QCOMPARE(alert.parent, m_window);
    QVERIFY(!alert.sheetShown);
    // Posted only once the alert has been dismissed.
    QCOMPARE(alert.eventsSeen, 0);
    QTRY_COMPARE(m_events->count, events);
    // For rows expecting 0 events the check above passes at once, so this pause is what gives a
    // stray or duplicate event time to arrive before the count is compared again.
    QTest::qWait(50);
    QCOMPARE(m_events->count, events);

    QCOMPARE(script.availabilityChecks.load(), 1);
    QVERIFY(!script.ranOnUiThread);
    // The condition groups as (available && uploading) ? 1 : 0. For "backup failed" it gives 1
    // backup and 0 restores, since a failing backup was still attempted; with no cloud folder both
    // counts stay 0.
    QCOMPARE(script.backups.load(), available && uploading ? 1 : 0);
    QCOMPARE(script.restores.load(), available && !uploading ? 1 : 0);
    QVERIFY(m_opened.isEmpty());
    QVERIFY(!m_pane->isRunning());
    QVERIFY(!m_pane->sheet());
}

void TestCloudPane::sheetCoversTheWindowWhileWorkRuns_data()
{
    QTest::addColumn<bool>("uploading");
    QTest::addColumn<QString>("caption");
    QTest::newRow("backup") << true << "uploading";
    QTest::newRow("restore") << false << "downloading";
}

void TestCloudPane::sheetCoversTheWindowWhileWorkRuns()
{
    QFETCH(bool, uploading);
    QFETCH(QString, caption);
    // Starts with no permits, so the worker stops in its availability check and the sheet can be
    // examined without racing the end of the run.
    QSemaphore gate;
    EngineScript script;
    script.gate = &gate;
    m_pane->setOperations(scripted(script));
    m_window->show();
    QSignalSpy finished(m_pane, &CloudSyncViewController::operationFinished);

    press(uploading);
    PNSheetWindow *sheet = m_pane->sheet();
    QVERIFY(sheet);
    QVERIFY(sheet->isVisible());
    QCOMPARE(sheet->parentWidget(), m_window);
    QCOMPARE(sheet->windowModality(), Qt::WindowModal);
    QCOMPARE(sheet->labelLoading()->text(), localizedString(caption));
    QVERIFY(sheet->labelLoading()->font().bold());
    QCOMPARE(sheet->labelLoading()->font().pixelSize(), 25);
    // A minimum and maximum of 0 is how QProgressBar shows a busy indicator instead of a
    // percentage.
    QCOMPARE(sheet->indeterminateBar()->minimum(), 0);
    QCOMPARE(sheet->indeterminateBar()->maximum(), 0);
    // The user cannot close it half-way, and a second press is not a second operation.
    sheet->reject();
    QVERIFY(sheet->isVisible());
    // Presses the opposite button, so a second operation that slipped through would push the check
    // count, or the sum of backups and restores, above 1 in the comparisons at the end.
    press(!uploading);
    // Polled because the worker thread may not have reached its check yet when the press returns.
    QTRY_COMPARE(script.availabilityChecks.load(), 1);
    QVERIFY(m_pane->isRunning());
    QVERIFY(m_alerts.isEmpty());

    gate.release();
    QVERIFY(finished.wait());
    QCOMPARE(finished.size(), 1);
    QCOMPARE(m_alerts.size(), 1);
    QVERIFY(!m_pane->sheet());
    QCOMPARE(script.availabilityChecks.load(), 1);
    QCOMPARE(script.backups.load() + script.restores.load(), 1);
}

void TestCloudPane::missingCloudAlertOpensTheChooserOnlyOnItsFirstButton_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("opens");
    QTest::newRow("show the cloud preferences") << 0 << true;
    QTest::newRow("cancel") << 1 << false;
    QTest::newRow("closed otherwise") << -1 << false;
}

void TestCloudPane::missingCloudAlertOpensTheChooserOnlyOnItsFirstButton()
{
    QFETCH(int, answer);
    QFETCH(bool, opens);
    m_chooserPicks = QString(); // the chooser is left without a choice: nothing runs again
    EngineScript script;
    script.available = false;
    // With the cloud unavailable, the outcome depends on the alert's answer alone.
    m_pane->setOperations(scripted(script));
    m_alertAnswer = answer;
    QSignalSpy finished(m_pane, &CloudSyncViewController::operationFinished);
    press(false);
    QVERIFY(finished.wait());
    QCOMPARE(m_alerts.size(), 1);
    QCOMPARE(m_opened.size(), opens ? 1 : 0);
    if (opens)
        QCOMPARE(m_opened.constFirst(), m_pane->window());
    // Leaves time for an unwanted repeat. One check and one alert must remain even in the row
    // where the chooser was opened, because it returned without a folder.
    QTest::qWait(50);
    QCOMPARE(script.availabilityChecks.load(), 1);
    QCOMPARE(m_alerts.size(), 1);
}

void TestCloudPane::realAlertsShowTranslatedButtons()
{
    QVERIFY(Translations::install({QStringLiteral("es-ES")}));
    // Guards the comparisons below: if the translation equalled the key, a button showing its raw
    // key would pass as translated.
    QVERIFY(localizedString(QStringLiteral("OK")) != QLatin1String("OK"));
    m_pane->setAlertRunner(&CloudSyncViewController::runAlert);
    m_window->show();

    QStringList seen;
    int press = 0;
    QTimer answer;
    // A real alert blocks in its own event loop, so it has to be answered from a timer firing
    // inside that loop. Each tick looks for the modal message box, records its button texts and
    // clicks one: the first choice when press is 0, cancel when it is 1, or the sole button of a
    // result alert.
    connect(&answer, &QTimer::timeout, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        seen.clear();
        for (QAbstractButton *button : box->buttons())
            seen.append(button->text());
        // Sorted because QMessageBox orders its buttons by platform convention; the expected list
        // is sorted the same way.
        seen.sort();
        const QList<QAbstractButton *> buttons = box->buttons();
        for (QAbstractButton *button : buttons) {
            if (button->text() == (press == 0 ? localizedString(QStringLiteral("showIcloudPreferences"))
                                              : localizedString(QStringLiteral("cancel")))
                || buttons.size() == 1) {
                button->click();
                return;
            }
        }
    });
    answer.start(20);

    m_pane->showResultAlert(QStringLiteral("message"), QStringLiteral("informative"));
    QCOMPARE(seen, QStringList{localizedString(QStringLiteral("OK"))});

    press = 0;
    // The missing-cloud alert returns true when its first button leads to a folder being chosen,
    // so the chooser needs something to pick.
    m_chooserPicks = QDir::homePath();
    QVERIFY(m_pane->showCloudMissingAlert(QStringLiteral("message"), QStringLiteral("informative")));
    QStringList missing{localizedString(QStringLiteral("showIcloudPreferences")), localizedString(QStringLiteral("cancel"))};
    missing.sort();
    QCOMPARE(seen, missing);
    QCOMPARE(m_opened.size(), 1);

    press = 1;
    // m_chooserPicks is still set, so false can come only from the cancel button and not from a
    // chooser left empty. m_opened staying at 1 confirms that the chooser was not reached.
    QVERIFY(!m_pane->showCloudMissingAlert(QStringLiteral("message"), QStringLiteral("informative")));
    QCOMPARE(m_opened.size(), 1);
    // The installed language outlives this test's pane, so English is put back for the tests that
    // follow.
    Translations::install({QStringLiteral("en-US")});
}

void TestCloudPane::helpBubbleTogglesAndLeavesWithThePane()
{
    m_window->show();
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window));

    m_pane->helpButton()->click();
    // QPointer turns null when the bubble is destroyed. The pane drops its own reference at once,
    // while the object may go later, hence a plain check on the accessor and a polled one on the
    // pointer.
    QPointer<PNAttachedWindow> bubble = m_pane->attachedWindowHelp();
    QVERIFY(bubble);
    QVERIFY(bubble->isVisible());
    auto *label = qobject_cast<QLabel *>(bubble->view());
    QVERIFY(label);
    QCOMPARE(label->text(), text("syncCloudTip"));

    m_pane->helpButton()->click();
    QVERIFY(!m_pane->attachedWindowHelp());
    QTRY_VERIFY(!bubble);

    m_pane->helpButton()->click();
    bubble = m_pane->attachedWindowHelp();
    QVERIFY(bubble);
    // Switching the stack to the other page hides the pane, which has to take its bubble along
    // without a click on the help button.
    m_stack->setCurrentIndex(1);
    QVERIFY(!m_pane->attachedWindowHelp());
    QTRY_VERIFY(!bubble);
}

void TestCloudPane::theEngineRunsOffTheUiThread()
{
    // The real engine: its availability check asserts (in this debug build) that it never runs
    // on the UI thread of a GUI application.
    m_pane->setOperations(CloudSyncViewController::engineOperations());
    QTemporaryDir cloud;
    QVERIFY(CloudFolder::setChosenFolder(cloud.path()));
    TestEnvironment::writeFile(FileManager::appDirectory() + QStringLiteral("/Notes.txt"), "backed up");
    QSignalSpy finished(m_pane, &CloudSyncViewController::operationFinished);

    // The order matters: the backup writes the archive that the restore then reads, and the folder
    // is forgotten only after both. In the third run the recorder answers 0, which opens the
    // chooser, but with no pick the run ends there.
    press(true);
    QVERIFY(finished.wait(30000));
    press(false);
    QVERIFY(finished.wait(30000));
    CloudFolder::forgetChosenFolder();
    press(false);
    QVERIFY(finished.wait(30000));

    QCOMPARE(m_alerts.size(), 3);
    QCOMPARE(m_alerts.at(0).informative, text("positiveUploaded"));
    QCOMPARE(m_alerts.at(1).informative, text("positiveDownload"));
    QCOMPARE(m_alerts.at(2).informative, text("icloudNotFetch"));
    QVERIFY(QFileInfo(cloud.filePath(QStringLiteral("iCloud.com.tamberlin.papernest/Documents/papernest_bk.zip"))).isFile());
    // Three runs but one event, from the successful restore.
    QTRY_COMPARE(m_events->count, 1);
}

void TestCloudPane::choosingAFolderCarriesTheOperationThrough_data()
{
    QTest::addColumn<bool>("uploading");
    QTest::addColumn<QString>("informative");
    QTest::newRow("backup") << true << "positiveUploaded";
    QTest::newRow("restore") << false << "positiveDownload";
}

void TestCloudPane::choosingAFolderCarriesTheOperationThrough()
{
    QFETCH(bool, uploading);
    QFETCH(QString, informative);
    CloudFolder::forgetChosenFolder();
    EngineScript script;
    script.available = false;
    m_pane->setOperations(scripted(script));
    m_alertAnswer = 0; // "showIcloudPreferences"
    m_chooserPicks = QDir::homePath();
    // Flips the script between the two runs: the first check sees no cloud, the chooser stores a
    // folder and calls this, and the repeated check succeeds.
    m_onFolderChosen = [&script] { script.available = true; };
    m_window->show();
    QSignalSpy finished(m_pane, &CloudSyncViewController::operationFinished);

    press(uploading);
    // One press ends in two finished signals, one for the run that found no cloud and one for its
    // repeat, so the size is polled instead of waiting for a single signal.
    QTRY_COMPARE(finished.size(), 2);
    QCOMPARE(m_opened.size(), 1);
    // Once: the not-available alert, then the result of the operation asked for, without a
    // second press.
    QCOMPARE(m_alerts.size(), 2);
    QCOMPARE(m_alerts.at(0).informative, text("icloudNotFetch"));
    QCOMPARE(m_alerts.at(1).informative, localizedString(informative));
    QCOMPARE(int(m_alerts.at(1).icon), int(QMessageBox::Information));
    // In the backup row this means 2 checks, 1 backup and 0 restores: the first run stopped at its
    // check, and the repeat kept the direction that was pressed.
    QCOMPARE(script.availabilityChecks.load(), 2);
    QCOMPARE(script.backups.load(), uploading ? 1 : 0);
    QCOMPARE(script.restores.load(), uploading ? 0 : 1);
    QTest::qWait(50);
    QCOMPARE(finished.size(), 2);
    // The pane names the folder now in use.
    QCOMPARE(m_pane->cloudFolderLabel()->text(), text("cloudFolderLabel").arg(QDir::homePath()));
    // The hook refers to the local script and init() does not reset it, so it is dropped before
    // the script goes out of scope.
    m_onFolderChosen = nullptr;
}

void TestCloudPane::paneShowsTheChosenFolderAndChangesIt()
{
    CloudFolder::forgetChosenFolder();
    // The pane was built in init(), before the folder was forgotten, so it is told to read the
    // stored choice again.
    m_pane->refreshCloudFolder();
    QCOMPARE(m_pane->cloudFolderLabel()->text(), text("cloudFolderNotChosen"));
    QCOMPARE(m_pane->changeFolderButton()->text(), text("cloudFolderChooseNow"));

    const QString folder = QDir::homePath() + QStringLiteral("/Nextcloud");
    QVERIFY(QDir().mkpath(folder));
    m_chooserPicks = folder;
    // The chooser runs within the click, so the label and button text can be compared immediately,
    // without waiting.
    m_pane->changeFolderButton()->click();
    QCOMPARE(m_opened.size(), 1);
    QCOMPARE(m_pane->cloudFolderLabel()->text(), text("cloudFolderLabel").arg(folder));
    QCOMPARE(m_pane->changeFolderButton()->text(), text("cloudFolderChange"));

    // Chosen elsewhere (the command line): shown when the pane shows again.
    QVERIFY(CloudFolder::setChosenFolder(QDir::homePath()));
    m_window->show();
    QCOMPARE(m_pane->cloudFolderLabel()->text(), text("cloudFolderLabel").arg(QDir::homePath()));
    CloudFolder::forgetChosenFolder();
}

// The .moc include that follows is needed because the Q_OBJECT classes are declared in this source
// file and not in a header.
QTEST_MAIN(TestCloudPane)
#include "tst_cloudpane.moc"
