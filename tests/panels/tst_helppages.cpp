// Our help pages open in our own window, whatever the desktop would pick for HTML; other
// URLs still go to the desktop.
#include "HelpPages.h"

#include "Platform.h"
#include "bundle/Bundle.h"

#include "Doubles.h"
#include "TestEnvironment.h"

#include <QApplication>
#include <QFile>
#include <QTextBrowser>
#include <QtTest>

// Each test opens URLs through a HelpPageWorkspace that wraps a RecordingWorkspace, so there are
// two places to look for the outcome. A URL taken by HelpPageWindow leaves ActionLog empty, while
// one passed on to the desktop appears there as "url:" plus its text.
class TestHelpPages : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void whatOpensInOurWindow_data();
    void whatOpensInOurWindow();
    void linksInThePage();

private:
    // Borrowed: init() moves the owning unique_ptr into Platform, so this must not be deleted
    // here.
    HelpPageWorkspace *m_workspace = nullptr;
};

void TestHelpPages::initTestCase()
{
    QVERIFY(TestEnvironment::isSealed());
    QVERIFY(!Bundle::pathForResource(QStringLiteral("help/file-manager-integration"), QStringLiteral("html")).isEmpty());
}

void TestHelpPages::init()
{
    // The raw pointer has to be taken before the move, which leaves the local unique_ptr empty.
    auto workspace = std::make_unique<HelpPageWorkspace>(std::make_unique<RecordingWorkspace>());
    m_workspace = workspace.get();
    Platform::setWorkspace(std::move(workspace));
    // The log is shared by all tests, and they compare its whole contents, so entries from an
    // earlier one would fail them.
    ActionLog::instance().clear();
}

void TestHelpPages::cleanup()
{
    // A window left visible would fail the next row that expects none. Rows for the desktop may
    // never create one, and deleting null does nothing.
    delete HelpPageWindow::instance();
}

void TestHelpPages::whatOpensInOurWindow_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("ours");
    const QString help = Bundle::resourcePath() + QStringLiteral("/help/");
    QTest::newRow("the file-manager page") << QUrl::fromLocalFile(help + QStringLiteral("file-manager-integration.html")).toString() << true;
    // The path holds help/../help/help.html, so it only counts as ours once the detour is
    // resolved.
    QTest::newRow("through a detour in the path")
        << QUrl::fromLocalFile(help + QStringLiteral("../help/help.html")).toString() << true;
    QTest::newRow("a missing page") << QUrl::fromLocalFile(help + QStringLiteral("nothing.html")).toString() << false;
    // The test body creates this file, so the row depends on where the file lies and not on its
    // absence.
    QTest::newRow("an HTML file elsewhere") << QUrl::fromLocalFile(QDir::homePath() + QStringLiteral("/page.html")).toString() << false;
    QTest::newRow("a web page") << QStringLiteral("https://example.org/help.html") << false;
    QTest::newRow("a folder") << QUrl::fromLocalFile(QDir::homePath()).toString() << false;
}

void TestHelpPages::whatOpensInOurWindow()
{
    QFETCH(QString, url);
    QFETCH(bool, ours);
    QFile elsewhere(QDir::homePath() + QStringLiteral("/page.html"));
    QVERIFY(elsewhere.open(QIODevice::WriteOnly));
    elsewhere.write("<html><body>not ours</body></html>");
    elsewhere.close();

    QVERIFY(Platform::workspace().openUrl(QUrl(url)));
    HelpPageWindow *window = HelpPageWindow::instance();
    // For the desktop, the log must hold exactly this one URL, and a window may exist only if
    // hidden.
    if (!ours) {
        QCOMPARE(ActionLog::instance().entries(), QStringList{QStringLiteral("url:") + url});
        QVERIFY(!window || !window->isVisible());
        return;
    }
    QVERIFY(ActionLog::instance().entries().isEmpty());
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QVERIFY(!window->windowTitle().isEmpty());
    QVERIFY(!window->browser()->toPlainText().trimmed().isEmpty());
    // page() is the canonical path: the detour row must report .../help/help.html without the
    // "..".
    QCOMPARE(window->page(), QFileInfo(QUrl(url).toLocalFile()).canonicalFilePath());

    // A second page reuses the window.
    QVERIFY(Platform::workspace().openUrl(
        QUrl::fromLocalFile(Bundle::pathForResource(QStringLiteral("help/help"), QStringLiteral("html")))));
    QCOMPARE(HelpPageWindow::instance(), window);
    QVERIFY(window->page().endsWith(QStringLiteral("/help/help.html")));
}

void TestHelpPages::linksInThePage()
{
    const QString page = Bundle::pathForResource(QStringLiteral("help/help"), QStringLiteral("html"));
    QVERIFY(Platform::workspace().openUrl(QUrl::fromLocalFile(page)));
    HelpPageWindow *window = HelpPageWindow::instance();
    QVERIFY(window);
    QTextBrowser *browser = window->browser();

    // An anchor of the page stays in it.
    Q_EMIT browser->anchorClicked(QUrl(QStringLiteral("#filemanager")));
    QVERIFY(ActionLog::instance().entries().isEmpty());
    QVERIFY(window->page().endsWith(QStringLiteral("/help/help.html")));
    // Another page of ours opens in the window.
    Q_EMIT browser->anchorClicked(QUrl(QStringLiteral("file-manager-integration.html")));
    QVERIFY(ActionLog::instance().entries().isEmpty());
    QVERIFY(window->page().endsWith(QStringLiteral("/help/file-manager-integration.html")));
    // A web link goes to the desktop's browser.
    Q_EMIT browser->anchorClicked(QUrl(QStringLiteral("https://example.org/")));
    // Comparing the whole list also proves that the two earlier clicks logged nothing.
    QCOMPARE(ActionLog::instance().entries(), QStringList{QStringLiteral("url:https://example.org/")});
}

QTEST_MAIN(TestHelpPages)
#include "tst_helppages.moc"
