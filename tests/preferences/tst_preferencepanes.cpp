#include "GeneralPreferencesViewController.h"
#include "HelpPreferencesViewController.h"
#include "PreferencesWindowController.h"
#include "TouchBarPreferencesViewController.h"

#include "Constants.h"
#include "Environment.h"
#include "Events.h"
#include "Preferences.h"

#include "Platform.h"
#include "bundle/Bundle.h"
#include "defaults/Defaults.h"
#include "locale/Languages.h"
#include "plist/PropertyList.h"

#include "Doubles.h"
#include "TestEnvironment.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTextFrame>
#include <QtTest>

#include <memory>

namespace {

// Counts the local "update-table-from-preferences" events.
class TableEventCounter : public QObject
{
    Q_OBJECT
public:
    TableEventCounter() { observeEvent(this, "eventUpdateTableFromPreferences", Papernest::eventUpdateTableFromPreferences); }
    int count = 0;

public Q_SLOTS:
    void eventUpdateTableFromPreferences() { ++count; }
};

void setStored(const QString &key, const QVariant &value)
{
    Defaults &defaults = Preferences::sharedDefaults();
    if (value.isValid())
        defaults.setObject(value, key);
    else
        defaults.removeObject(key);
    defaults.synchronize();
}

QVariantMap appSettingsFile()
{
    const auto value = PropertyList::readFile(Preferences::appSettingsPath());
    return value ? value->toMap() : QVariantMap();
}

QColor tipColour(const GeneralPreferencesViewController &pane)
{
    return pane.systemPrefesLabel()->palette().color(QPalette::WindowText);
}

// Lets queued posts arrive, so a second, unexpected event would be counted too.
void drainEvents()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// A resource folder whose help documents name themselves, long enough to scroll.
void writeProbeDocuments(const QString &resources)
{
    for (const char *name : {"help", "help_dark", "help_es", "help_es_dark"}) {
        QByteArray html = QByteArrayLiteral("<html><body><h1 id=\"top\">") + name + QByteArrayLiteral("</h1>");
        for (int i = 0; i < 200; ++i)
            html += QByteArrayLiteral("<p>Paragraph ") + QByteArray::number(i) + QByteArrayLiteral("</p>");
        html += QByteArrayLiteral("</body></html>");
        QVERIFY(!TestEnvironment::writeFile(resources + QStringLiteral("/help/") + QLatin1String(name) + QStringLiteral(".html"), html)
                     .isEmpty());
    }
}

QString shownHeading(const HelpPreferencesViewController &pane)
{
    return pane.textViewHelp()->document()->firstBlock().text();
}

} // namespace

class TestPreferencePanes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    // General pane
    void switchesShowAndStoreTheSettings_data();
    void switchesShowAndStoreTheSettings();
    void behaviourOptionsShowTheStoredValue_data();
    void behaviourOptionsShowTheStoredValue();
    void choosingABehaviourLeavesExactlyOneOn();
    void tipFollowsTheAppearance();
    void extensionsButtonOpensTheIntegrationPage();
    void generalPaneValues();

    // Strip pane
    void stripSwitchesStoreAndAnnounce_data();
    void stripSwitchesStoreAndAnnounce();

    // Help pane
    void helpDocumentChoice_data();
    void helpDocumentChoice();
    void helpReloadsOnAppearanceChangeKeepingThePlace();
    void helpScrollsToTopWhenItAppears();
    void helpLinks_data();
    void helpLinks();
    void shippedHelpDocuments_data();
    void shippedHelpDocuments();

private:
    std::unique_ptr<QTemporaryDir> m_resources;
};

void TestPreferencePanes::initTestCase()
{
    QVERIFY(TestEnvironment::isSealed());
    TestDoubles::install(true);
    Translations::install({QStringLiteral("en-US")});
}

void TestPreferencePanes::init()
{
    TestEnvironment::resetUserState();
    Preferences::sharedDefaults().synchronize();
    ActionLog::instance().clear();
    TestDoubles::appearance().dark = false;
    TestDoubles::languages().list = {QStringLiteral("en-US")};
}

void TestPreferencePanes::cleanup()
{
    Bundle::setResourcePath(QString());
    m_resources.reset();
    TestDoubles::appearance().dark = false;
    drainEvents();
}

// --- General pane ---

void TestPreferencePanes::switchesShowAndStoreTheSettings_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("appSettingsKey");
    QTest::addColumn<void *>("getter");
    const auto row = [](const char *box, const char *key, const char *mirror, bool (*getter)()) {
        QTest::newRow(box) << QString::fromLatin1(box) << QString::fromLatin1(key) << QString::fromLatin1(mirror)
                           << reinterpret_cast<void *>(getter);
    };
    row("playSoundButton", "activeSound", "soundEnabled", &Preferences::activeSound);
    row("openFileButton", "openFileWhenCreated", "openOncreation", &Preferences::openFileWhenCreated);
    row("revealFinderButton", "reavealInFinder", "revealOnCreation", &Preferences::revealInFinder);
    row("doubleClickButton", "enableDoubleClick", "enableDoubleClick", &Preferences::enableDoubleClick);
    row("hidePopupButton", "enableHidePopup", "enableHidePopup", &Preferences::enableHidePopup);
    // Switches AppSettings does not mirror.
    row("acceptFoldersButton", "acceptFoldersAsTemplates", "", &Preferences::acceptFoldersAsTemplates);
    row("publishDesktopTemplatesButton", "publishDesktopTemplates", "", &Preferences::publishDesktopTemplates);
}

void TestPreferencePanes::switchesShowAndStoreTheSettings()
{
    QFETCH(QString, box);
    QFETCH(QString, key);
    QFETCH(QString, appSettingsKey);
    QFETCH(void *, getter);
    const auto read = reinterpret_cast<bool (*)()>(getter);

    // Only this switch on: the pane shows exactly that.
    setStored(key, true);
    GeneralPreferencesViewController pane;
    const QList<QCheckBox *> boxes = pane.findChildren<QCheckBox *>();
    QCOMPARE(boxes.size(), 7);
    for (QCheckBox *each : boxes)
        QCOMPARE(each->isChecked(), each->objectName() == box);

    auto *target = pane.findChild<QCheckBox *>(box);
    target->click();
    QVERIFY(!read());
    if (!appSettingsKey.isEmpty())
        QCOMPARE(appSettingsFile().value(appSettingsKey), QVariant(qint64(0)));
    target->click();
    QVERIFY(read());
    if (!appSettingsKey.isEmpty())
        QCOMPARE(appSettingsFile().value(appSettingsKey), QVariant(qint64(1)));
    QCOMPARE(Preferences::sharedDefaults().objectForKey(key), QVariant(true));

    // No other setting was written by this box (publishing reads the table, which may lay out
    // the default one and its mirror).
    QVariantMap stored = Preferences::sharedDefaults().dictionaryRepresentation();
    if (key == QLatin1String("publishDesktopTemplates"))
        stored.remove(QStringLiteral("templatesTablePreferences"));
    QCOMPARE(stored.keys(), QStringList{key});
    for (QCheckBox *each : boxes) {
        if (each != target)
            QVERIFY(!each->isChecked());
    }
}

void TestPreferencePanes::behaviourOptionsShowTheStoredValue_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("onIndex"); // -1: none on
    QTest::newRow("transient") << QVariant(qint64(0)) << 0;
    QTest::newRow("semi-transient") << QVariant(qint64(1)) << 1;
    QTest::newRow("application-defined") << QVariant(qint64(2)) << 2;
    QTest::newRow("3 names no case") << QVariant(qint64(3)) << -1;
    QTest::newRow("-1 names no case") << QVariant(qint64(-1)) << -1;
    QTest::newRow("absent reads as 0") << QVariant() << 0;
}

void TestPreferencePanes::behaviourOptionsShowTheStoredValue()
{
    QFETCH(QVariant, stored);
    QFETCH(int, onIndex);
    setStored(QStringLiteral("pop-up-behaviour"), stored);
    GeneralPreferencesViewController pane;
    const QList<QRadioButton *> options = pane.popUpOptions();
    QCOMPARE(options.size(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(options.at(i)->property("tag").toLongLong(), qint64(i));
        QCOMPARE(options.at(i)->isChecked(), i == onIndex);
    }
    // Showing the value never writes it.
    QCOMPARE(Preferences::sharedDefaults().objectForKey(QStringLiteral("pop-up-behaviour")), stored);
}

void TestPreferencePanes::choosingABehaviourLeavesExactlyOneOn()
{
    setStored(QStringLiteral("pop-up-behaviour"), qint64(7));
    GeneralPreferencesViewController pane;
    const QList<QRadioButton *> options = pane.popUpOptions();
    const auto onNow = [&options] {
        QList<int> on;
        for (int i = 0; i < options.size(); ++i) {
            if (options.at(i)->isChecked())
                on.append(i);
        }
        return on;
    };
    QCOMPARE(onNow(), QList<int>());

    // Each click, including one on the button that is already on, ends with that one alone on.
    for (int index : {2, 0, 1, 1, 2}) {
        options.at(index)->click();
        QCOMPARE(onNow(), QList<int>{index});
        QCOMPARE(Preferences::popUpBehaviour(), qint64(index));
        QCOMPARE(Preferences::sharedDefaults().objectForKey(QStringLiteral("pop-up-behaviour")), QVariant(qint64(index)));
    }
}

void TestPreferencePanes::tipFollowsTheAppearance()
{
    GeneralPreferencesViewController pane;
    QCOMPARE(pane.darkModeOn(), std::optional<bool>(false));
    QCOMPARE(tipColour(pane), QColor(Qt::black));
    const QColor boxColour = pane.playSoundButton()->palette().color(QPalette::WindowText);
    const QColor captionColour = pane.labelRadioPopUp()->palette().color(QPalette::WindowText);

    TestDoubles::appearance().setDark(true);
    QTRY_COMPARE(tipColour(pane), QColor(Qt::white));
    QCOMPARE(pane.darkModeOn(), std::optional<bool>(true));
    QCOMPARE(pane.playSoundButton()->palette().color(QPalette::WindowText), boxColour);
    QCOMPARE(pane.labelRadioPopUp()->palette().color(QPalette::WindowText), captionColour);

    TestDoubles::appearance().setDark(false);
    QTRY_COMPARE(tipColour(pane), QColor(Qt::black));
    QCOMPARE(pane.darkModeOn(), std::optional<bool>(false));
}

void TestPreferencePanes::extensionsButtonOpensTheIntegrationPage()
{
    GeneralPreferencesViewController pane;
    pane.openSystemPreferencesButton()->click();
    const QStringList log = ActionLog::instance().entries();
    QCOMPARE(log.size(), 1);
    QVERIFY2(log.constFirst().startsWith(QStringLiteral("url:file://")), qPrintable(log.constFirst()));
    QVERIFY(log.constFirst().endsWith(QStringLiteral("/help/file-manager-integration.html")));
}

void TestPreferencePanes::generalPaneValues()
{
    TestDoubles::appearance().dark = true;
    GeneralPreferencesViewController pane;
    QCOMPARE(pane.identifier(), localizedString(QStringLiteral("general")));
    QCOMPARE(pane.toolbarItemLabel(), localizedString(QStringLiteral("general")));
    QVERIFY(!pane.toolbarItemImage().isNull());
    QCOMPARE(tipColour(pane), QColor(Qt::white));
    QLabel *tip = pane.systemPrefesLabel();
    QCOMPARE(tip->text(), localizedString(QStringLiteral("enableExtensionTip")));
    QCOMPARE(tip->font().family(), QStringLiteral("Helvetica"));
    QCOMPARE(tip->font().pixelSize(), 11);
    QVERIFY(tip->wordWrap());
    QVERIFY(tip->alignment() & Qt::AlignLeft);
    QVERIFY(pane.cautionImage()->pixmap().isNull() == false);
    QCOMPARE(pane.openSystemPreferencesButton()->text(), localizedString(QStringLiteral("openSystemPreferences")));
    QCOMPARE(pane.labelRadioPopUp()->text(), localizedString(QStringLiteral("popup_behaviour")));
    QCOMPARE(pane.transientOption()->text(), localizedString(QStringLiteral("transient")));
    QCOMPARE(pane.semitransientOption()->text(), localizedString(QStringLiteral("semitransient")));
    QCOMPARE(pane.applicationDefinedOption()->text(), localizedString(QStringLiteral("application_defined")));
}

// --- Strip pane ---

void TestPreferencePanes::stripSwitchesStoreAndAnnounce_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("key");
    QTest::newRow("fade") << QStringLiteral("fadeEffectOption") << QStringLiteral("fadeTouchBar");
    QTest::newRow("extension titles") << QStringLiteral("extersionFileOption") << QStringLiteral("showTitleButtonsTouchBar");
    QTest::newRow("strip on or off") << QStringLiteral("showStripOption") << QStringLiteral("enableTouchBar");
}

void TestPreferencePanes::stripSwitchesStoreAndAnnounce()
{
    QFETCH(QString, box);
    QFETCH(QString, key);
    TableEventCounter events;
    TouchBarPreferencesViewController pane;
    QCOMPARE(pane.identifier(), QStringLiteral("touchbar-preferences"));
    QCOMPARE(pane.toolbarItemLabel(), localizedString(QStringLiteral("touchbar")));
    auto *target = pane.findChild<QCheckBox *>(box);
    QVERIFY(target);
    // Never set: all on.
    QVERIFY(pane.fadeEffectOption()->isChecked());
    QVERIFY(pane.extersionFileOption()->isChecked());
    QVERIFY(pane.showStripOption()->isChecked());
    drainEvents();
    QCOMPARE(events.count, 0);

    target->click();
    QCOMPARE(Preferences::sharedDefaults().objectForKey(key), QVariant(false));
    QTRY_COMPARE(events.count, 1);
    drainEvents();
    QCOMPARE(events.count, 1);

    target->click();
    QCOMPARE(Preferences::sharedDefaults().objectForKey(key), QVariant(true));
    QTRY_COMPARE(events.count, 2);
    drainEvents();
    QCOMPARE(events.count, 2);

    // A stored "off" is shown as off by the next pane.
    target->click();
    TouchBarPreferencesViewController next;
    QVERIFY(!next.findChild<QCheckBox *>(box)->isChecked());
}

// --- Help pane ---

void TestPreferencePanes::helpDocumentChoice_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("document");
    QTest::newRow("es-ES dark") << QStringLiteral("es-ES") << true << QStringLiteral("help_es_dark");
    QTest::newRow("es-ES light") << QStringLiteral("es-ES") << false << QStringLiteral("help_es");
    QTest::newRow("es light") << QStringLiteral("es") << false << QStringLiteral("help_es");
    QTest::newRow("es-MX dark") << QStringLiteral("es-MX") << true << QStringLiteral("help_dark");
    QTest::newRow("es-MX light") << QStringLiteral("es-MX") << false << QStringLiteral("help");
    QTest::newRow("en-US light") << QStringLiteral("en-US") << false << QStringLiteral("help");
    QTest::newRow("en-US dark") << QStringLiteral("en-US") << true << QStringLiteral("help_dark");
}

void TestPreferencePanes::helpDocumentChoice()
{
    QFETCH(QString, language);
    QFETCH(bool, dark);
    QFETCH(QString, document);
    m_resources = std::make_unique<QTemporaryDir>();
    writeProbeDocuments(m_resources->path());
    Bundle::setResourcePath(m_resources->path());
    TestDoubles::languages().list = {language};
    TestDoubles::appearance().dark = dark;

    HelpPreferencesViewController pane;
    QCOMPARE(pane.currentDocumentName(), document);
    QCOMPARE(shownHeading(pane), document);
    QCOMPARE(pane.darkModeOn(), std::optional<bool>(dark));
    QCOMPARE(pane.identifier(), localizedString(QStringLiteral("help")));
    QVERIFY(pane.textViewHelp()->isReadOnly());
}

void TestPreferencePanes::helpReloadsOnAppearanceChangeKeepingThePlace()
{
    m_resources = std::make_unique<QTemporaryDir>();
    writeProbeDocuments(m_resources->path());
    Bundle::setResourcePath(m_resources->path());
    TestDoubles::languages().list = {QStringLiteral("es-ES")};

    HelpPreferencesViewController pane;
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    QCOMPARE(shownHeading(pane), QStringLiteral("help_es"));
    QScrollBar *bar = pane.textViewHelp()->verticalScrollBar();
    QVERIFY(bar->maximum() > 300);
    bar->setValue(300);

    TestDoubles::appearance().setDark(true);
    QTRY_COMPARE(pane.currentDocumentName(), QStringLiteral("help_es_dark"));
    QCOMPARE(shownHeading(pane), QStringLiteral("help_es_dark"));
    QCOMPARE(bar->value(), 300);

    TestDoubles::appearance().setDark(false);
    QTRY_COMPARE(pane.currentDocumentName(), QStringLiteral("help_es"));
    QCOMPARE(shownHeading(pane), QStringLiteral("help_es"));
    QCOMPARE(bar->value(), 300);
}

void TestPreferencePanes::helpScrollsToTopWhenItAppears()
{
    m_resources = std::make_unique<QTemporaryDir>();
    writeProbeDocuments(m_resources->path());
    Bundle::setResourcePath(m_resources->path());

    auto *help = new HelpPreferencesViewController;
    auto *general = new GeneralPreferencesViewController;
    PreferencesWindowController controller({general, help}, QStringLiteral("Settings"));
    QVERIFY(controller.selectPaneWithIdentifier(help->identifier()));
    controller.showWindow();
    QVERIFY(QTest::qWaitForWindowExposed(controller.window()));
    QScrollBar *bar = help->textViewHelp()->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 300);

    bar->setValue(250);
    help->viewWillAppear();
    QCOMPARE(bar->value(), 0);

    // Through the window: switching away and back, and closing and opening again.
    bar->setValue(250);
    QVERIFY(controller.selectPaneWithIdentifier(general->identifier()));
    QVERIFY(controller.selectPaneWithIdentifier(help->identifier()));
    QCOMPARE(bar->value(), 0);
    bar->setValue(250);
    controller.window()->close();
    controller.showWindow();
    QCOMPARE(bar->value(), 0);
}

void TestPreferencePanes::helpLinks_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("opened"); // empty: nothing handed to the desktop
    QTest::newRow("web page") << QStringLiteral("https://example.org/papernest") << QStringLiteral("https://example.org/papernest");
    QTest::newRow("page beside the document") << QStringLiteral("file-manager-integration.html")
                                              << QStringLiteral("/help/file-manager-integration.html");
    QTest::newRow("place in the document") << QStringLiteral("#top") << QString();
    QTest::newRow("script") << QStringLiteral("javascript:alert(1)") << QString();
    QTest::newRow("other scheme") << QStringLiteral("smb://server/share") << QString();
}

void TestPreferencePanes::helpLinks()
{
    QFETCH(QString, link);
    QFETCH(QString, opened);
    m_resources = std::make_unique<QTemporaryDir>();
    writeProbeDocuments(m_resources->path());
    Bundle::setResourcePath(m_resources->path());
    HelpPreferencesViewController pane;
    Q_EMIT pane.textViewHelp()->anchorClicked(QUrl(link));
    const QStringList log = ActionLog::instance().entries();
    if (opened.isEmpty()) {
        QCOMPARE(log, QStringList());
        return;
    }
    QCOMPARE(log.size(), 1);
    if (opened.startsWith(QLatin1Char('/')))
        QCOMPARE(log.constFirst(), QStringLiteral("url:") + QUrl::fromLocalFile(m_resources->path() + opened).toString());
    else
        QCOMPARE(log.constFirst(), QStringLiteral("url:") + opened);
}

void TestPreferencePanes::shippedHelpDocuments_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<bool>("spanish");
    QTest::newRow("help") << QStringLiteral("help") << false << false;
    QTest::newRow("help_dark") << QStringLiteral("help_dark") << true << false;
    QTest::newRow("help_es") << QStringLiteral("help_es") << false << true;
    QTest::newRow("help_es_dark") << QStringLiteral("help_es_dark") << true << true;
}

// The documents as written: in the pane, readable in their appearance, self-contained, and
// about the same things in both languages.
void TestPreferencePanes::shippedHelpDocuments()
{
    QFETCH(QString, name);
    QFETCH(bool, dark);
    QFETCH(bool, spanish);
    const QByteArray raw = TestEnvironment::readFile(QStringLiteral(PN_HELP_SOURCE_DIR "/") + name + QStringLiteral(".html"));
    QVERIFY2(!raw.isEmpty(), qPrintable(name));
    const QString html = QString::fromUtf8(raw);

    for (const char *outside : {"src=", "<link", "<script", "url(", "@import"})
        QVERIFY2(!html.contains(QLatin1String(outside), Qt::CaseInsensitive), outside);
    QVERIFY(html.contains(spanish ? QStringLiteral("lang=\"es\"") : QStringLiteral("lang=\"en\"")));
    for (const char *fact : {"Nautilus", "Dolphin", "Nemo", "Thunar", "Papernest…", "papernest-cli", "NewFile.",
                             "-1.", "~/.local/share/Q7V4T1M8XW.com.tamberlin.papernest/Papernest",
                             "~/.config/Q7V4T1M8XW.com.tamberlin.papernest/"})
        QVERIFY2(html.contains(QString::fromUtf8(fact)), fact);
    QVERIFY(html.contains(spanish ? QStringLiteral("Añadir como plantilla") : QStringLiteral("Add as Template")));

    // As the pane shows it: the page background and the body text far apart in lightness, the
    // right way round for the appearance.
    m_resources = std::make_unique<QTemporaryDir>();
    const QString copy = m_resources->path() + QStringLiteral("/help/") + name + QStringLiteral(".html");
    QVERIFY(!TestEnvironment::writeFile(copy, raw).isEmpty());
    Bundle::setResourcePath(m_resources->path());
    TestDoubles::languages().list = {spanish ? QStringLiteral("es-ES") : QStringLiteral("en-GB")};
    TestDoubles::appearance().dark = dark;
    HelpPreferencesViewController pane;
    QCOMPARE(pane.currentDocumentName(), name);
    QTextDocument *document = pane.textViewHelp()->document();
    QVERIFY(document->characterCount() > 1000);
    const QBrush background = document->rootFrame()->frameFormat().background();
    QVERIFY(background.style() != Qt::NoBrush);
    const QColor page = background.color();
    QCOMPARE(pane.textViewHelp()->palette().color(QPalette::Base), page);
    // What the view paints itself (list bullets) is as readable as the text.
    const QColor bullets = pane.textViewHelp()->palette().color(QPalette::Text);
    QVERIFY(qAbs(bullets.lightnessF() - page.lightnessF()) > 0.45);
    QCOMPARE(bullets.lightnessF() > page.lightnessF(), dark);
    int checkedBlocks = 0;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().text().trimmed().isEmpty())
                continue;
            const QTextCharFormat format = it.fragment().charFormat();
            // Text without a colour of its own takes the palette's, which the document does not set.
            QVERIFY2(format.hasProperty(QTextFormat::ForegroundBrush), qPrintable(it.fragment().text()));
            const QColor ink = format.foreground().color();
            QVERIFY2(qAbs(ink.lightnessF() - page.lightnessF()) > 0.45, qPrintable(it.fragment().text()));
            QCOMPARE(ink.lightnessF() > page.lightnessF(), dark);
            ++checkedBlocks;
        }
    }
    QVERIFY(checkedBlocks > 20);
}

QTEST_MAIN(TestPreferencePanes)
#include "tst_preferencepanes.moc"
