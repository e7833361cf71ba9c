#include "QtPanels.h"
#include "ScriptedPanels.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>
#include <QtTest>

// The scripted double the application's tests drive, and the registry that installs it.
class TestScriptedPanels : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();

    void registryDefaultsToQtAndTakesReplacement();
    void logsEverySetterInOrder();
    void runModalTakesQueuedAnswers_data();
    void runModalTakesQueuedAnswers();
    void begunPanelClosesOnNextTurn();
    void heldPanelWaitsForTheTest();
    void handlerMayDestroyItsPanel();
    void clearDropsWaitingPanels();
    void openPanelsAndAlerts();
    void recorderSeesEveryEntry();

private:
    ScriptedPanels m_panels;
};

void TestScriptedPanels::init()
{
    m_panels.clear();
}

void TestScriptedPanels::registryDefaultsToQtAndTakesReplacement()
{
    QVERIFY(dynamic_cast<QtPanels *>(&PanelsRegistry::panels()));
    auto scripted = std::make_unique<ScriptedPanels>();
    ScriptedPanels *installed = scripted.get();
    PanelsRegistry::setPanels(std::move(scripted));
    QCOMPARE(&PanelsRegistry::panels(), installed);
    std::unique_ptr<SavePanel> panel = PanelsRegistry::panels().makeSavePanel();
    panel->setTitle(QStringLiteral("t"));
    QCOMPARE(installed->log(), QStringList{QStringLiteral("title:t")});

    // A panel made before the replacement keeps working.
    PanelsRegistry::setPanels(std::make_unique<ScriptedPanels>());
    panel->setNameFieldStringValue(QStringLiteral("n"));
    QCOMPARE(panel->nameFieldStringValue(), QStringLiteral("n"));
    PanelsRegistry::setPanels(nullptr);
    QVERIFY(dynamic_cast<QtPanels *>(&PanelsRegistry::panels()));
}

void TestScriptedPanels::logsEverySetterInOrder()
{
    QWidget accessory;
    std::unique_ptr<SavePanel> panel = m_panels.makeSavePanel();
    QCOMPARE(m_panels.lastSavePanel(), panel.get());
    QCOMPARE(m_panels.savePanelsMade(), 1);
    panel->setNameFieldStringValue(QStringLiteral("NewFile.docx"));
    panel->setTitle(QStringLiteral("Save new file as..."));
    panel->setShowsHiddenFiles(false);
    panel->setCanCreateDirectories(true);
    panel->setAccessoryView(&accessory);
    panel->setExtensionHidden(false);
    panel->setAllowedFileTypes({QStringLiteral(".docx"), QString(), QStringLiteral("*.doc")});
    panel->setDirectory(QStringLiteral("/home/u/Desktop"));
    panel->center();
    panel->setAccessoryView(nullptr);
    m_panels.queueSaveAnswer(SavePanel::Cancel);
    QCOMPARE(panel->runModal(), int(SavePanel::Cancel));

    QCOMPARE(m_panels.log(), (QStringList{
                                 QStringLiteral("name:NewFile.docx"),
                                 QStringLiteral("title:Save new file as..."),
                                 QStringLiteral("hiddenFiles:false"),
                                 QStringLiteral("createDirectories:true"),
                                 QStringLiteral("accessory"),
                                 QStringLiteral("extensionHidden:false"),
                                 QStringLiteral("types:docx,doc"),
                                 QStringLiteral("directory:/home/u/Desktop"),
                                 QStringLiteral("center"),
                                 QStringLiteral("accessory:none"),
                                 QStringLiteral("runModal"),
                                 QStringLiteral("end:0"),
                             }));
    ScriptedSavePanel *scripted = m_panels.lastSavePanel();
    QCOMPARE(scripted->title(), QStringLiteral("Save new file as..."));
    QCOMPARE(scripted->directory(), QStringLiteral("/home/u/Desktop"));
    QCOMPARE(scripted->allowedFileTypes(), (QStringList{QStringLiteral("docx"), QStringLiteral("doc")}));
    QVERIFY(!scripted->accessoryView());
    panel.reset();
    QVERIFY(!m_panels.lastSavePanel());
}

void TestScriptedPanels::runModalTakesQueuedAnswers_data()
{
    QTest::addColumn<bool>("queued");
    QTest::addColumn<int>("response");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("types");
    QTest::addColumn<QString>("expectedUrl");

    QTest::newRow("OK with a path") << true << 1 << "/elsewhere/Chosen.docx" << QStringList() << "/elsewhere/Chosen.docx";
    QTest::newRow("OK as proposed") << true << 1 << QString() << QStringList() << "/home/u/Desktop/Budget";
    QTest::newRow("OK as proposed, type applied") << true << 1 << QString() << QStringList{QStringLiteral("xlsx")}
                                                  << "/home/u/Desktop/Budget.xlsx";
    QTest::newRow("cancel") << true << 0 << "/elsewhere/Chosen.docx" << QStringList() << QString();
    QTest::newRow("nothing queued cancels") << false << 0 << QString() << QStringList() << QString();
}

void TestScriptedPanels::runModalTakesQueuedAnswers()
{
    QFETCH(bool, queued);
    QFETCH(int, response);
    QFETCH(QString, path);
    QFETCH(QStringList, types);
    QFETCH(QString, expectedUrl);

    if (queued)
        m_panels.queueSaveAnswer(response, path);
    else
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("no save answer queued")));
    std::unique_ptr<SavePanel> panel = m_panels.makeSavePanel();
    panel->setDirectory(QStringLiteral("/home/u/Desktop"));
    panel->setNameFieldStringValue(QStringLiteral("Budget"));
    panel->setAllowedFileTypes(types);
    QCOMPARE(panel->runModal(), response);
    QCOMPARE(panel->url(), expectedUrl);
    QVERIFY(!panel->isVisible());
}

void TestScriptedPanels::begunPanelClosesOnNextTurn()
{
    m_panels.queueSaveAnswer(1, QStringLiteral("/tmp/First.txt"));
    m_panels.queueSaveAnswer(0);
    std::unique_ptr<SavePanel> panel = m_panels.makeSavePanel();
    QList<int> responses;
    QStringList urlsSeen;
    auto handler = [&](int r) {
        responses.append(r);
        urlsSeen.append(panel->url());
    };
    panel->beginWithCompletionHandler(handler);
    QVERIFY(responses.isEmpty()); // never inside begin
    QVERIFY(panel->isVisible());
    QTRY_COMPARE(responses, QList<int>{1});
    QCOMPARE(urlsSeen, QStringList{QStringLiteral("/tmp/First.txt")});
    QVERIFY(!panel->isVisible());

    panel->beginWithCompletionHandler(handler);
    QTRY_COMPARE(responses, (QList<int>{1, 0}));
    QCOMPARE(urlsSeen.last(), QString());
    QCOMPARE(m_panels.log(), (QStringList{QStringLiteral("begin"), QStringLiteral("end:1"), QStringLiteral("begin"),
                                          QStringLiteral("end:0")}));
}

void TestScriptedPanels::heldPanelWaitsForTheTest()
{
    m_panels.holdCompletions(true);
    std::unique_ptr<SavePanel> panel = m_panels.makeSavePanel();
    panel->setDirectory(QStringLiteral("/home/u/Desktop"));
    int response = -1;
    panel->beginWithCompletionHandler([&response](int r) { response = r; });
    QTest::qWait(20);
    QCOMPARE(response, -1);
    QVERIFY(panel->isVisible());
    QVERIFY(m_panels.hasPending());

    // A panel that is up is not started twice.
    bool secondHandler = false;
    panel->beginWithCompletionHandler([&secondHandler](int) { secondHandler = true; });
    QCOMPARE(panel->runModal(), int(SavePanel::Cancel));

    // What the type chooser does while the panel is up.
    panel->setAllowedFileTypes({QStringLiteral("csv")});
    panel->setNameFieldStringValue(QStringLiteral("NewFile.csv"));
    QCOMPARE(panel->nameFieldStringValue(), QStringLiteral("NewFile.csv"));

    m_panels.setPendingPath(QStringLiteral("/tmp/Budget.csv"));
    QVERIFY(m_panels.completePending(1));
    QCOMPARE(response, 1); // before completePending returned
    QCOMPARE(panel->url(), QStringLiteral("/tmp/Budget.csv"));
    QVERIFY(!m_panels.hasPending());
    QVERIFY(!m_panels.completePending(0));
    QVERIFY(!secondHandler);

    // completePending() takes the queued answer; no pending path means the proposed name.
    m_panels.queueSaveAnswer(1);
    panel->beginWithCompletionHandler([&response](int r) { response = r + 10; });
    QVERIFY(m_panels.completePending());
    QCOMPARE(response, 11);
    QCOMPARE(panel->url(), QStringLiteral("/home/u/Desktop/NewFile.csv"));
    QCOMPARE(m_panels.log(), (QStringList{QStringLiteral("directory:/home/u/Desktop"), QStringLiteral("begin"),
                                          QStringLiteral("types:csv"), QStringLiteral("name:NewFile.csv"),
                                          QStringLiteral("end:1"), QStringLiteral("begin"), QStringLiteral("end:1")}));
}

void TestScriptedPanels::handlerMayDestroyItsPanel()
{
    std::unique_ptr<SavePanel> panel = m_panels.makeSavePanel();
    m_panels.queueSaveAnswer(1, QStringLiteral("/tmp/x"));
    QString url;
    panel->beginWithCompletionHandler([&](int) {
        url = panel->url();
        panel.reset();
    });
    QTRY_VERIFY(!panel);
    QCOMPARE(url, QStringLiteral("/tmp/x"));

    m_panels.holdCompletions(true);
    panel = m_panels.makeSavePanel();
    panel->beginWithCompletionHandler([&](int) { panel.reset(); });
    QVERIFY(m_panels.completePending(0));
    QVERIFY(!panel);

    // A waiting panel destroyed by its owner is no longer pending.
    panel = m_panels.makeSavePanel();
    panel->beginWithCompletionHandler([](int) { QFAIL("the handler of a destroyed panel ran"); });
    panel.reset();
    QVERIFY(!m_panels.hasPending());
    QVERIFY(!m_panels.completePending(1));
}

void TestScriptedPanels::clearDropsWaitingPanels()
{
    m_panels.queueSaveAnswer(1);
    m_panels.queueOpenAnswer({QStringLiteral("/tmp/a")});
    std::unique_ptr<SavePanel> panel = m_panels.makeSavePanel();
    bool called = false;
    panel->beginWithCompletionHandler([&called](int) { called = true; });
    m_panels.clear();
    QTest::qWait(20);
    QVERIFY(!called);
    QVERIFY(m_panels.log().isEmpty());
    QCOMPARE(m_panels.savePanelsMade(), 0);
    QVERIFY(!m_panels.hasPending());

    // The answers went with it.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("no save answer queued")));
    QCOMPARE(m_panels.makeSavePanel()->runModal(), 0);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("no open answer queued")));
    QCOMPARE(m_panels.runOpenPanel({}), QStringList());
}

void TestScriptedPanels::openPanelsAndAlerts()
{
    const QStringList chosen{QStringLiteral("/home/u/a.pdf"), QStringLiteral("/home/u/b.odt")};
    m_panels.queueOpenAnswer(chosen);
    m_panels.queueOpenAnswer({});
    OpenPanelRequest request;
    request.title = QStringLiteral("Saving as...");
    request.allowsMultipleSelection = true;
    QCOMPARE(m_panels.runOpenPanel(request), chosen);
    QCOMPARE(m_panels.lastOpenRequest().title, QStringLiteral("Saving as..."));
    QVERIFY(m_panels.lastOpenRequest().allowsMultipleSelection);
    QCOMPARE(m_panels.runOpenPanel(request), QStringList());

    m_panels.showWarningAlert(QStringLiteral("Warning"), QStringLiteral("The template already exists"));
    m_panels.showWarningAlert(QStringLiteral("Warning"), QString());
    QCOMPARE(m_panels.log(), (QStringList{QStringLiteral("openPanel:Saving as..."), QStringLiteral("openPanel:Saving as..."),
                                          QStringLiteral("alert:Warning|The template already exists"),
                                          QStringLiteral("alert:Warning|")}));
}

void TestScriptedPanels::recorderSeesEveryEntry()
{
    QStringList shared{QStringLiteral("sound:dropped")};
    m_panels.setRecorder([&shared](const QString &entry) { shared.append(entry); });
    m_panels.showWarningAlert(QStringLiteral("m"), QStringLiteral("i"));
    m_panels.queueSaveAnswer(1);
    m_panels.makeSavePanel()->runModal();
    m_panels.setRecorder(nullptr);
    m_panels.showWarningAlert(QStringLiteral("after"), QString());
    QCOMPARE(shared, (QStringList{QStringLiteral("sound:dropped"), QStringLiteral("alert:m|i"), QStringLiteral("runModal"),
                                  QStringLiteral("end:1")}));
}

QTEST_MAIN(TestScriptedPanels)
#include "tst_scriptedpanels.moc"
