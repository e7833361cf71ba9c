/*
 * Drives an AppDelegate through whole user stories in a Qt Test run: starts, popup, save panels,
 * drags, drops, hand-overs, filtering and category headings. The save panels, the drag service,
 * the notification centre and the action log are doubles, so a test scripts an answer first, acts
 * on the delegate, and then reads what was logged. Most stories prepare the stored settings and
 * the templates table, build a delegate, call awakeFromNib() and act; a few exercise the list
 * model or the placement arithmetic without a delegate. Much of the delegate's work arrives
 * through the event loop, which is why many checks poll with the QTRY macros instead of comparing
 * at once.
 */
#include "AppDelegate.h"
#include "SingleInstance.h"
#include "Geometry.h"
#include "Popover.h"
#include "TemplateListView.h"
#include "TouchBar.h"

#include "FilesPreferencesViewController.h"
#include "PreferencesWindowController.h"

#include "Constants.h"
#include "Events.h"
#include "FileManager.h"
#include "Preferences.h"
#include "TemplatesTable.h"

#include "Panels.h"
#include "PromisedFileDrag.h"
#include "ScriptedDrag.h"
#include "ScriptedPanels.h"

#include "locale/Languages.h"

#include "Doubles.h"
#include "TestEnvironment.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDBusConnection>
#include <QDBusPendingCall>
#include <QDir>
#include <QProcessEnvironment>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QAbstractButton>
#include <QAccessible>
#include <QLineEdit>
#include <QMimeData>
#include <QtTest>

#include <sys/inotify.h>
#include <unistd.h>

namespace {

// Borrowed pointers to the two scripted doubles. Ownership goes to PanelsRegistry and
// PromisedFileDrag in initTestCase(), so nothing here may delete them, and they are null until
// that function has run.
ScriptedPanels *panels = nullptr;
ScriptedDrag *drag = nullptr;

// Replaces the whole stored table with one default entry per name, in the order given. A delegate
// that is already running does not learn of it from this call: the tests that change the table
// later also send the table event or call eventUpdateTableFromPreferences().
void useTable(const QStringList &names)
{
    QVariantList table;
    for (const QString &name : names)
        table.append(Preferences::makeTemplateEntry(name));
    Preferences::saveTemplatesTablePreferences(table);
}

// A table whose rows carry the categories beside the names (empty: none).
void useGroupedTable(const QStringList &names, const QStringList &categories)
{
    QVariantList table;
    for (int i = 0; i < names.size(); ++i) {
        QVariantMap entry = Preferences::makeTemplateEntry(names.at(i));
        // value() yields an empty string past the end of the list, so a category list shorter than
        // the names is fine. An empty category leaves the key out of the entry altogether instead
        // of storing an empty text.
        if (!categories.value(i).isEmpty())
            entry.insert(Preferences::categoryKey, categories.at(i));
        table.append(entry);
    }
    Preferences::saveTemplatesTablePreferences(table);
}

// The rows of a list model as text: a heading as "# category", a template as its name.
QStringList rowTexts(const QAbstractItemModel &model)
{
    QStringList rows;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row, 0);
        // A template's DisplayRole text is its full label, such as "New DOCX file - Report.docx",
        // so the bare name is read from UserRole. For a heading the DisplayRole text is the
        // category itself.
        rows.append(index.data(TemplateListModel::HeadingRole).toBool()
                        ? QStringLiteral("# ") + index.data(Qt::DisplayRole).toString()
                        : index.data(Qt::UserRole).toString());
    }
    return rows;
}

// Counts the openings of one file while it lives (inotify).
class OpenCounter
{
public:
    // Starts watching at once, so build it after the table has been written, or those writes would
    // be counted too. The descriptor is non-blocking because take() reads until the queue is
    // empty, and a blocking read would hang the test there.
    explicit OpenCounter(const QString &path)
        : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (m_fd >= 0)
            // The closings too: inotify folds an event into an unread one just like it.
            ::inotify_add_watch(m_fd, QFile::encodeName(path).constData(), IN_OPEN | IN_CLOSE);
    }
    ~OpenCounter()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // Check this before trusting a count: on a failed descriptor the read in take() fails at once
    // and the result is 0, which would look like a file nobody opened.
    bool isValid() const { return m_fd >= 0; }
    // Drains the queue and returns the openings since the previous call, so each call starts a new
    // count. It stops when read() gives 0 or less, which for an empty non-blocking queue is -1.
    int take()
    {
        int opens = 0;
        // The bytes are read in place as inotify_event records, so the buffer needs that type's
        // alignment, which a plain char array does not promise. One read can deliver several
        // records.
        alignas(inotify_event) char buffer[4096];
        ssize_t length;
        while ((length = ::read(m_fd, buffer, sizeof buffer)) > 0) {
            for (char *at = buffer; at < buffer + length;) {
                const auto *event = reinterpret_cast<const inotify_event *>(at);
                // Closings are watched only to keep two openings apart in the queue; they must not
                // add to the count.
                if (event->mask & IN_OPEN)
                    ++opens;
                // Records have a variable length: the fixed header is followed by len bytes of
                // name. Stepping by the header alone would land inside a name whenever len is not
                // 0.
                at += sizeof(inotify_event) + event->len;
            }
        }
        return opens;
    }

private:
    int m_fd;
};

// Gives a widget's frame with the origin at its parent's lower left corner, the way the layout
// expectations are written. For example, a widget 350 high whose top lies 75 below the top of a
// parent 425 high has y = 425 - 75 - 350 = 0. The widget must have a parent, since its height is
// read without a check.
QRect frameOf(const QWidget *widget)
{
    return Geometry::toBottomLeft(widget->geometry(), widget->parentWidget()->height());
}

} // namespace

// Qt Test runs the private slots in the order they are declared, with initTestCase() once at the
// beginning and init() and cleanup() around every test function and every data row. A slot whose
// name ends in _data fills the table for the slot of the same name and is not a test itself.
class TestAppDelegate : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void firstAndSecondStart();
    void lostTableIsRebuiltWithoutWelcome();
    void startReadsTheTableOnce();
    void popupContentWaitsForItsFirstShow();
    void stripWaitsForTheFirstActivation();
    void popoverLayoutInLowerLeftFrames();
    void rowsColoursIconsAndLabels_data();
    void rowsColoursIconsAndLabels();
    void behaviourFollowsTheSetting_data();
    void behaviourFollowsTheSetting();
    void placementBelowTopPanelAboveBottomPanel_data();
    void placementBelowTopPanelAboveBottomPanel();
    void checkBoxFollowsAppearance();
    void checkBoxStoresTheChoice();
    void doubleClickWithSwitchOffDoesNothing();
    void doubleClickOpensSavePanelOnDesktop();
    void savePanelReplacesAndCancelLeavesAll();
    void secondRequestWhilePanelIsUpIsIgnored();
    void switchesReachSavePanelsAtOnce_data();
    void switchesReachSavePanelsAtOnce();
    void typeChooserPanel();
    void dragOutOrderAndOneSoundPerRow();
    void dropsTakeFilesIn();
    void duplicateShowsOneWarning();
    void pressElsewhereKeepsTransientPopupForADrag_data();
    void pressElsewhereKeepsTransientPopupForADrag();
    void tableEventPostsOneWidgetUpdate();
    void finderHandOverAddsFiles();
    void handOverOverTheBusIsOneBatch();
    void tableChangesReachTheDesktopsTemplatesFolder();
    void spanishUsersReadBuiltInNamesInSpanish();
    void legacyHandOverWarnsOnceForTakenNames();
    void stripFollowsTheTableAndOpensTheTypeChooser();
    void preferencesOpenOnTheirPane();
    void filterIgnoresCaseAndAccents_data();
    void filterIgnoresCaseAndAccents();
    void keyboardFiltersMovesAndCreates();
    void escapeClearsTheFilterThenCloses();
    void categoriesGroupTheRows_data();
    void categoriesGroupTheRows();
    void categoriesComeFromTheOfferedRows();
    void headingsCreateAndDragNothing();
    void everyControlHasAnAccessibleName();

private:
    // The delegate under test, built by the tests that need one and destroyed in cleanup(). A
    // failed check returns from the test function at once, so teardown belongs there and not at
    // the end of a test.
    std::unique_ptr<AppDelegate> m_delegate;
    // The Desktop folder of the test environment, which the double-click save panel is expected to
    // start in.
    QString m_desktop;
};

void TestAppDelegate::initTestCase()
{
    // Has to come first: the steps below create folders and the tests write settings and files,
    // all of which belong in the sealed environment. When a check in initTestCase() fails, Qt Test
    // runs none of the test functions.
    QVERIFY(TestEnvironment::isSealed());
    TestDoubles::install(true);
    auto scripted = std::make_unique<ScriptedPanels>();
    // The raw pointer is taken before the move, because the unique_ptr is null afterwards. The
    // drag double below is handled the same way.
    panels = scripted.get();
    PanelsRegistry::setPanels(std::move(scripted));
    auto scriptedDrag = std::make_unique<ScriptedDrag>();
    drag = scriptedDrag.get();
    PromisedFileDrag::setInstance(std::move(scriptedDrag));
    // The expected labels and panel titles are in English, so the language is fixed here. A test
    // that switches to Spanish has to switch back itself, as init() does not repeat this.
    Translations::install({QStringLiteral("en-US")});
    m_desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    QDir().mkpath(m_desktop);
}

// Gives each test and each data row an empty user state and empty logs. The logs are cleared after
// the reset, so nothing from the test before is counted. The drag double is not reset here: a drop
// target set by one test stays until another call changes it, so tests that drag set their own.
void TestAppDelegate::init()
{
    TestEnvironment::resetUserState();
    Preferences::sharedDefaults().synchronize();
    ActionLog::instance().clear();
    panels->clear();
    TestDoubles::distributedCenter()->posted.clear();
}

// Destroys the delegate first and then lets queued events run, so that work still pending from
// this test is delivered now and not in the middle of the next one.
void TestAppDelegate::cleanup()
{
    m_delegate.reset();
    QCoreApplication::processEvents();
}

// Leaves out the Preferences::runFirstStart() call that the other tests with a delegate begin
// with. Those put the first start behind them, so no welcome window appears; here the first
// awakeFromNib() has to do that work and show the window.
void TestAppDelegate::firstAndSecondStart()
{
    m_delegate = std::make_unique<AppDelegate>();
    m_delegate->awakeFromNib();
    QVERIFY(m_delegate->helpWindowExtension()->isVisible());
    QVERIFY(Preferences::firstBoot());
    QVERIFY(Preferences::activeSound());
    // The flag is an optional, so this asks for a value that is set and false. An optional without
    // a value would not compare equal.
    QCOMPARE(m_delegate->isShowing(), std::optional<bool>(false));
    QCOMPARE(m_delegate->dataFiles(), FileManager::builtInTemplateNames());
    QCOMPARE(m_delegate->templates(), m_delegate->dataFiles());
    QCOMPARE(m_delegate->appSettings().value(QStringLiteral("soundEnabled")), QVariant(qint64(1)));
    // The welcome window closes from inside, whatever the window manager draws around it.
    auto *close = m_delegate->helpWindowExtension()->findChild<QPushButton *>(QStringLiteral("closeButton"));
    QVERIFY(close);
    QVERIFY(m_delegate->helpWindowExtension()->windowFlags() & Qt::WindowCloseButtonHint);
    close->click();
    QVERIFY(!m_delegate->helpWindowExtension()->isVisible());
    // Must be an explicit reset: assigning a new unique_ptr builds the new delegate before it
    // destroys the old one, and for a moment two would be alive.
    m_delegate.reset();

    // Differs on purpose from the value the first start leaves, which was checked to be on. If the
    // second start set its defaults again, the switch would read as on at the end.
    Preferences::setActiveSound(false);
    m_delegate = std::make_unique<AppDelegate>();
    m_delegate->awakeFromNib();
    QVERIFY(!m_delegate->helpWindowExtension());
    QVERIFY(!Preferences::activeSound());
}

void TestAppDelegate::startReadsTheTableOnce()
{
    // The list, the tray menu, the strip and the type chooser all show the table's names: a
    // start reads the table file as often as one load of it does, not once for each of them.
    Preferences::runFirstStart();
    useGroupedTable({QStringLiteral("Text.txt"), QStringLiteral("Table.csv")}, {QString(), QStringLiteral("Work")});
    // Built after the table was stored, so that only reading from here on is counted.
    OpenCounter opens(Preferences::templatesTablePath());
    QVERIFY(opens.isValid());
    Preferences::loadTemplatesTablePreferences();
    // Taking the count sets it back to zero, so the later take() covers the start of the delegate
    // alone. The baseline is measured instead of written as a number because one load may open the
    // file more than once.
    const int oneLoad = opens.take();
    // Keeps the comparison below meaningful: a baseline of 0 would mean that the load did not
    // touch the watched file.
    QVERIFY(oneLoad > 0);
    m_delegate = std::make_unique<AppDelegate>();
    m_delegate->awakeFromNib();
    m_delegate->applicationDidFinishLaunching();
    // None at all when the file has not changed since that load.
    QVERIFY(opens.take() <= oneLoad);
    QCOMPARE(m_delegate->dataFiles(), (QStringList{QStringLiteral("Text.txt"), QStringLiteral("Table.csv")}));
    QCOMPARE(m_delegate->templates(), m_delegate->dataFiles());
    QCOMPARE(m_delegate->model()->categories(), (QStringList{QString(), QStringLiteral("Work")}));
    QCOMPARE(m_delegate->trayMenu()->templates(), m_delegate->dataFiles());
    // The strip is optional: touchBar() may be null here, and its names are compared only when it
    // exists.
    if (m_delegate->touchBar())
        QCOMPARE(m_delegate->touchBar()->names(), m_delegate->dataFiles());
}

void TestAppDelegate::popupContentWaitsForItsFirstShow()
{
    // Most starts never show the popup: its list, its controls and the fonts of their text wait.
    Preferences::runFirstStart();
    useTable({QStringLiteral("Text.txt"), QStringLiteral("Table.csv")});
    m_delegate = std::make_unique<AppDelegate>();
    m_delegate->awakeFromNib();
    m_delegate->applicationDidFinishLaunching();
    // The popup is looked up among the top-level windows, without calling controller() or table(),
    // so no accessor of the delegate can have built the content before the check that it is
    // missing.
    Popover *popover = nullptr;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (auto *found = qobject_cast<Popover *>(window))
            popover = found;
    }
    QVERIFY(popover);
    QVERIFY(!popover->contentView());
    QVERIFY(!popover->findChild<QListView *>());
    // The tray menu lists the templates all the same.
    QCOMPARE(m_delegate->trayMenu()->templates(), (QStringList{QStringLiteral("Text.txt"), QStringLiteral("Table.csv")}));
    // Changes the table while the popup still has no content. The tray menu has to follow at once,
    // and the list built later has to start from this newer table and not from the one read at the
    // start.
    useTable({QStringLiteral("Table.csv")});
    m_delegate->eventUpdateTableFromPreferences();
    QTRY_COMPARE(m_delegate->trayMenu()->templates(), QStringList{QStringLiteral("Table.csv")});
    // The first show builds the content. It must be there when the call returns, since the next
    // checks do not wait.
    m_delegate->showPopover(QPoint(100, 10));
    QVERIFY(popover->contentView());
    QCOMPARE(popover->findChild<PNScrollView *>(), m_delegate->table());
    QCOMPARE(rowTexts(*m_delegate->table()->model()), QStringList{QStringLiteral("Table.csv")});
}

void TestAppDelegate::stripWaitsForTheFirstActivation()
{
    // Without a host for the strip there is no window to count, so the test is skipped and not
    // passed.
    if (!TouchBar::isHostAvailable())
        QSKIP("no strip host on this platform");
    Preferences::runFirstStart();
    useTable({QStringLiteral("Text.txt"), QStringLiteral("Table.csv")});
    m_delegate = std::make_unique<AppDelegate>();
    m_delegate->awakeFromNib();
    m_delegate->applicationDidFinishLaunching();
    // Counts the top-level windows that carry the strip's object name; each comparison adds 0 or
    // 1. Counting windows shows whether the strip was built without asking the strip itself.
    auto stripWindows = [] {
        int count = 0;
        for (QWidget *window : QApplication::topLevelWidgets())
            count += window->objectName() == TouchBar::customizationIdentifier();
        return count;
    };
    // An earlier test may have left the application active. The strip is then allowed to exist
    // from the start, so the half that expects no window runs only while the application is
    // inactive.
    if (QGuiApplication::applicationState() != Qt::ApplicationActive) {
        QCOMPARE(stripWindows(), 0);
        // A table change before then builds nothing either.
        useTable({QStringLiteral("Table.csv"), QStringLiteral("Text.txt")});
        m_delegate->eventUpdateTableFromPreferences();
        // Absence cannot be polled for: a QTRY check for 0 would pass at once. The short wait
        // gives a strip window queued by the table change time to appear before the count is
        // repeated.
        QTest::qWait(20);
        QCOMPARE(stripWindows(), 0);
        m_delegate->showPopover(QPoint(100, 10));
        m_delegate->controller()->activateWindow();
        QTRY_COMPARE(QGuiApplication::applicationState(), Qt::ApplicationActive);
    }
    // Both ways meet here: active from the start, or activated through the popup just now. The
    // count must be exactly 1, so a second strip window would fail the test too.
    QTRY_COMPARE(stripWindows(), 1);
    QCOMPARE(m_delegate->touchBar()->names(), m_delegate->dataFiles());
    QVERIFY(m_delegate->touchBar()->isStripVisible());
}

void TestAppDelegate::lostTableIsRebuiltWithoutWelcome()
{
    Preferences::runFirstStart();
    useTable({QStringLiteral("Text.txt")});
    // Only the copy in the settings is removed; the table file that useTable() wrote stays. The
    // table has a single row, so the result shows whether it came back from that file or was
    // filled with the built-in names.
    Preferences::sharedDefaults().removeObject(QStringLiteral("templatesTablePreferences"));
    Preferences::sharedDefaults().synchronize();
    m_delegate = std::make_unique<AppDelegate>();
    m_delegate->awakeFromNib();
    QVERIFY(!m_delegate->helpWindowExtension());
    // The mirror comes back from the table file: the user's table, not the built-in one.
    QCOMPARE(m_delegate->dataFiles(), QStringList{QStringLiteral("Text.txt")});
}

// Pins the popup's layout in frames measured from the lower left corner, through frameOf(). The
// numbers belong to a content area of 364 by 425, so a change of that size moves the other
// expectations with it.
void TestAppDelegate::popoverLayoutInLowerLeftFrames()
{
    Preferences::runFirstStart();
    m_delegate = std::make_unique<AppDelegate>();
    m_delegate->awakeFromNib();
    QWidget *content = m_delegate->controller()->contentView();
    QCOMPARE(content->size(), QSize(364, 425));
    // Height and position add up to 390 + 40 = 430 in a content 425 high, so the check box's frame
    // reaches 5 pixels above the top edge. That is part of the expected layout.
    QCOMPARE(frameOf(content->findChild<QCheckBox *>(QStringLiteral("checkBox"))), QRect(10, 390, 240, 40));
    QCOMPARE(frameOf(content->findChild<QToolButton *>(QStringLiteral("helpButton"))), QRect(325, 388, 40, 40));
    // The list is 368 wide in a content of 364 and starts at -2, so it overlaps the edge by 2
    // pixels on both sides. Its 350 pixels from the bottom leave 425 - 350 = 75 for the controls
    // above it.
    QCOMPARE(frameOf(m_delegate->table()), QRect(-2, 0, 368, 350));
    // Buttons keep their frame's centre line (the push button's bezel is drawn inside).
    const QRect quit = frameOf(content->findChild<QPushButton *>(QStringLiteral("quitButton")));
    // Only the centre line and the left edge are compared, as the button's own height may differ
    // from the 40 of its frame. QRect::center() rounds in whole pixels: for y 350 and height 40 it
    // is (350 + 389) / 2 = 369.
    QCOMPARE(quit.center().y(), QRect(27, 350, 150, 40).center().y());
    QCOMPARE(quit.x(), 27);
    const QRect settings = frameOf(content->findChild<QPushButton *>(QStringLiteral("settingsButton")));
    QCOMPARE(settings.x(), 188);
    QCOMPARE(TemplateRowDelegate::iconFrame(), Geometry::fromBottomLeft(10, 0, 50, 50, 50));
    // The label's frame is checked within a row 50 high: 12 from the bottom and 20 high, so its
    // top is 50 - 12 - 20 = 18 from the top of the row.
    QCOMPARE(Geometry::toBottomLeft(TemplateRowDelegate::labelFrame(), 50), QRect(80, 12, 270, 20));
}

void TestAppDelegate::rowsColoursIconsAndLabels_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("iconType");
    QTest::newRow("Report.docx") << "Report.docx" << "New DOCX file - Report.docx" << "docx";
    // A name without a dot has no type of its own: the label then says "sh", while the icon type
    // is "svg". The two fallbacks are separate and are checked separately.
    QTest::newRow("Makefile") << "Makefile" << "New sh file - Makefile" << "svg";
    // With several dots the type is the part after the first one, not the last: "notes.backup.txt"
    // counts as BACKUP and not as TXT.
    QTest::newRow("notes.backup.txt") << "notes.backup.txt" << "New BACKUP file - notes.backup.txt" << "backup";
}

void TestAppDelegate::rowsColoursIconsAndLabels()
{
    QFETCH(QString, name);
    QFETCH(QString, label);
    QFETCH(QString, iconType);
    QCOMPARE(TemplateListModel::labelForName(name), label);
    QCOMPARE(TemplateListModel::iconTypeForName(name), iconType);
    TemplateListModel model;
    // Six equal names, so the colours can only come from the row number: rows 0, 2 and 4 are grey
    // (224), rows 1, 3 and 5 white (255).
    model.setNames({name, name, name, name, name, name});
    for (int row = 0; row < 6; ++row) {
        const QColor expected = row % 2 == 0 ? QColor(224, 224, 224) : QColor(255, 255, 255);
        QCOMPARE(model.data(model.index(row), Qt::BackgroundRole).value<QColor>(), expected);
    }
    // Row 6 is one past the end of the six names; the model must answer with an invalid QVariant
    // and not read beyond its list.
    QCOMPARE(model.data(model.index(6), Qt::DisplayRole), QVariant());
}

void TestAppDelegate::behaviourFollowsTheSetting_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("behaviour");
    // A setting that is missing gives the same behaviour as a stored 0. So does a number outside
    // the known ones, as the row with 7 shows.
    QTest::newRow("absent") << QVariant() << int(PNPopUpState::transient);
    QTest::newRow("0") << QVariant(qint64(0)) << int(PNPopUpState::transient);
    QTest::newRow("1") << QVariant(qint64(1)) << int(PNPopUpState::semiTransient);
    QTest::newRow("2") << QVariant(qint64(2)) << int(PNPopUpState::applicationDefined);
    QTest::newRow("7") << QVariant(qint64(7)) << int(PNPopUpState::transient);
}

void TestAppDelegate::behaviourFollowsTheSetting()
{
    QFETCH(QVariant, stored);
    QFETCH(int, behaviour);
    Preferences::runFirstStart();
    m_delegate = std::make_unique<AppDelegate>();
    m_delegate->awakeFromNib();
    // Written after awakeFromNib() and before the popup opens, so the setting must be read when
    // the popup is shown. A value read only at the start would miss it.
    Preferences::sharedDefaults().setObject(stored, QStringLiteral("pop-up-behaviour"));
    Popover *popover = m_delegate->controller();
    m_delegate->togglePopover(QPoint(100, 10));
    QVERIFY(popover->isShown());
    QCOMPARE(int(popover->behavior()), behaviour);
    // The same call closes the popup again, whichever behaviour was chosen for it.
    m_delegate->togglePopover(QPoint(100, 10));
    QVERIFY(!popover->isShown());
}

void TestAppDelegate::placementBelowTopPanelAboveBottomPanel_data()
{
    QTest::addColumn<QPoint>("anchor");
    QTest::addColumn<QPoint>("topLeft");
    const QRect screen(0, 0, 1920, 1080);
    // The popup is centred on the anchor, so its left edge is the anchor minus half its width, 364
    // / 2 = 182: 900 - 182 = 718. Its top is 4 pixels below the anchor, 12 + 4 = 16.
    QTest::newRow("top panel, middle") << QPoint(900, 12) << QPoint(900 - 182, 16);
    // Centring would give 1910 - 182 = 1728 and run off the screen, so the left edge is held at
    // the last position that fits, 1920 - 364 = 1556.
    QTest::newRow("top panel, right edge") << QPoint(1910, 12) << QPoint(1920 - 364, 16);
    // Near the bottom the popup goes above the anchor with the same gap of 4: 1070 - 425 - 4 =
    // 641.
    QTest::newRow("bottom panel") << QPoint(600, 1070) << QPoint(600 - 182, 1070 - 425 - 4);
    // Centring would give 3 - 182 = -179, so the left edge is held at 0.
    QTest::newRow("left edge") << QPoint(3, 12) << QPoint(0, 16);
}

void TestAppDelegate::placementBelowTopPanelAboveBottomPanel()
{
    QFETCH(QPoint, anchor);
    QFETCH(QPoint, topLeft);
    QCOMPARE(Popover::placement(anchor, QSize(364, 425), QRect(0, 0, 1920, 1080)), topLeft);
}

// A Spanish user reads the built-in templates' names in Spanish in the popup's rows (their files
// keep their names); the user's own templates are shown as they are named.
void TestAppDelegate::spanishUsersReadBuiltInNamesInSpanish()
{
    // The language is set in two places, the list of user languages and the installed translation.
    // Both are switched together and both must be switched back.
    TestDoubles::languages().list = {QStringLiteral("es-ES")};
    Translations::install({QStringLiteral("es-ES")});
    const QString builtIn = TemplateListModel::labelForName(QStringLiteral("Text.txt"));
    const QString own = TemplateListModel::labelForName(QStringLiteral("Report.odt"));
    // English is restored before the first check, not after the last: a failing check leaves the
    // function at once, and the later tests would then run in Spanish. The labels were stored
    // above for that reason.
    TestDoubles::languages().list = {QStringLiteral("en-US")};
    Translations::install({QStringLiteral("en-US")});
    QVERIFY2(builtIn.endsWith(QLatin1String("Texto.txt")), qPrintable(builtIn));
    QVERIFY2(own.endsWith(QLatin1String("Report.odt")), qPrintable(own));
    // The space before the name makes the match cover the whole name, not just its ending, and
    // shows that the English label is back after the switch.
    QVERIFY(TemplateListModel::labelForName(QStringLiteral("Text.txt")).endsWith(QLatin1String(" Text.txt")));
}

void TestAppDelegate::checkBoxFollowsAppearance()
{
    Preferences::runFirstStart();
    // Set before the delegate is built, because the check box gets its text while the delegate
    // wakes up.
    TestDoubles::languages().list = {QStringLiteral("es-ES")};
    Translations::install({QStringLiteral("es-ES")});
    m_delegate = std::make_unique<AppDelegate>();
    m_delegate->awakeFromNib();
    QCheckBox *box = m_delegate->checkBox();
    QCOMPARE(box->text(), QStringLiteral("Abrir al iniciar sesión"));
    QCOMPARE(box->palette().color(QPalette::WindowText), QColor(Qt::black));
    TestDoubles::appearance().setDark(true);
    // The change of appearance reaches the check box through the event loop, so the colour is
    // polled. The text is compared straight after it and so has to change in the same step.
    QTRY_COMPARE(box->palette().color(QPalette::WindowText), QColor(Qt::white));
    // In the dark appearance the expected text is the English one although the language is still
    // Spanish. After the switch back to light only the colour is checked.
    QCOMPARE(box->text(), QStringLiteral("Launch at login"));
    QVERIFY(m_delegate->controller()->hasDarkAppearance());
    TestDoubles::appearance().setDark(false);
    QTRY_COMPARE(box->palette().color(QPalette::WindowText), QColor(Qt::black));
    TestDoubles::languages().list = {QStringLiteral("en-US")};
    Translations::install({QStringLiteral("en-US")});
}

void TestAppDelegate::checkBoxStoresTheChoice()
{
    Preferences::runFirstStart();
    m_delegate = std::make_unique<AppDelegate>();
    m_delegate->awakeFromNib();
    QCheckBox *box = m_delegate->checkBox();
    // Setting the state from code is not a click, so the action is called by hand afterwards. The
    // state has to be set first, because the action is given only the box to learn the choice
    // from.
    box->setChecked(true);
    m_delegate->checkBoxAction(box);
    QVERIFY(Preferences::launchAtLogin());
    // The choice has two traces that must agree: the stored preference and an autostart entry in
    // the user's configuration folder. Ticking creates the entry and unticking removes it again.
    const QString entry = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/autostart/com.tamberlin.papernesthelper.desktop");
    QVERIFY(QFileInfo::exists(entry));
    box->setChecked(false);
    m_delegate->checkBoxAction(box);
    QVERIFY(!Preferences::launchAtLogin());
    QVERIFY(!QFileInfo::exists(entry));
}

void TestAppDelegate::doubleClickWithSwitchOffDoesNothing()
{
    Preferences::runFirstStart();
    // With hiding switched on, a double-click that did take effect would close the popup, so the
    // popup still being shown is evidence that nothing happened. The double-click switch itself is
    // left as the first start sets it.
    Preferences::setEnableHidePopup(true);
    m_delegate = std::make_unique<AppDelegate>();
    m_delegate->awakeFromNib();
    m_delegate->togglePopover(QPoint(100, 10));
    m_delegate->doubleClick(0);
    // A save panel is opened from the event loop and not inside the click, so checking the log
    // straight away would prove nothing. The wait gives a wrongly queued panel the chance to
    // appear.
    QTest::qWait(50);
    QVERIFY(m_delegate->controller()->isShown());
    QVERIFY(panels->log().isEmpty());
}

void TestAppDelegate::doubleClickOpensSavePanelOnDesktop()
{
    Preferences::runFirstStart();
    useTable({QStringLiteral("Document.docx"), QStringLiteral("Text.txt")});
    Preferences::setEnableDoubleClick(true);
    Preferences::setEnableHidePopup(true);
    m_delegate = std::make_unique<AppDelegate>();
    m_delegate->awakeFromNib();
    m_delegate->togglePopover(QPoint(100, 10));
    // The answer is queued before the click, since the panel runs as soon as the event loop gets
    // to it. An answer of 0 is a cancel and 1 a confirmation, as
    // savePanelReplacesAndCancelLeavesAll() shows.
    panels->queueSaveAnswer(0, QString());
    m_delegate->doubleClick(0);
    QVERIFY(!m_delegate->controller()->isShown());
    QVERIFY(panels->log().isEmpty()); // handed to the event loop, not run inside the click
    QTRY_VERIFY(panels->log().contains(QStringLiteral("runModal")));
    const QStringList log = panels->log();
    // The proposed name takes its extension from the template of the clicked row: row 0 is
    // Document.docx, hence NewFile.docx.
    QVERIFY(log.contains(QStringLiteral("name:NewFile.docx")));
    QVERIFY(log.contains(QStringLiteral("title:Save New File As")));
    QVERIFY(log.contains(QStringLiteral("directory:") + m_desktop));
    // A cancelled panel has to lower the flag too; otherwise the next request would be taken for a
    // second one and ignored.
    QCOMPARE(m_delegate->isShowing(), std::optional<bool>(false));
}

void TestAppDelegate::savePanelReplacesAndCancelLeavesAll()
{
    Preferences::runFirstStart();
    Preferences::setOpenFileWhenCreated(true);
    Preferences::setRevealInFinder(true);
    m_delegate = std::make_unique<AppDelegate>();
    m_delegate->awakeFromNib();
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("NewFile.txt"));
    // The target exists beforehand with known bytes, so a cancel can be told from a write, and a
    // replacement from a file placed under another name.
    TestEnvironment::writeFile(target, "old\n");
    const QString templateFile = FileManager::templatePath(QStringLiteral("Text.txt"));

    // Cancelled although a path is given: the path alone must not cause a write, and with open and
    // reveal switched on the action log must stay empty as well.
    panels->queueSaveAnswer(0, target);
    m_delegate->saveFileFromTemplatePath(templateFile);
    QCOMPARE(TestEnvironment::readFile(target), QByteArray("old\n"));
    QVERIFY(ActionLog::instance().entries().isEmpty());

    panels->queueSaveAnswer(1, target);
    m_delegate->saveFileFromTemplatePath(templateFile);
    QCOMPARE(TestEnvironment::readFile(target), TestEnvironment::readFile(templateFile));
    // After a save the order is sound, open, reveal. Files dragged out follow another order, open,
    // reveal, sound, so the two expectations cannot be swapped.
    QCOMPARE(ActionLog::instance().entries(),
             (QStringList{QStringLiteral("sound:dropped"), QStringLiteral("open:") + target,
                          QStringLiteral("reveal:") + target}));
}

void TestAppDelegate::switchesReachSavePanelsAtOnce_data()
{
    QTest::addColumn<bool>("stripPanel");
    QTest::newRow("double-click panel") << false;
    QTest::newRow("strip panel, switched while it is up") << true;
}

void TestAppDelegate::switchesReachSavePanelsAtOnce()
{
    // Sound on, open and reveal off at start; the user then turns all three round in
    // Preferences and creates a file without anything else happening in between.
    QFETCH(bool, stripPanel);
    Preferences::runFirstStart();
    useTable({QStringLiteral("Text.txt")});
    m_delegate = std::make_unique<AppDelegate>();
    m_delegate->awakeFromNib();
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("NewFile.txt"));
    // Turns all three switches away from their values after a first start. The delegate gets no
    // event or call about it, so it can only find out by reading the preferences when it needs
    // them.
    const auto turnRound = [] {
        Preferences::setActiveSound(false);
        Preferences::setOpenFileWhenCreated(true);
        Preferences::setRevealInFinder(true);
    };
    if (stripPanel) {
        // While completions are held the panel counts as being up. The switches are turned in that
        // time, so they must be read when the panel completes, not when it opens. The path has to
        // be set before completePending(), which finishes the save.
        panels->holdCompletions(true);
        m_delegate->saveFileForTemplateIndex(0);
        turnRound();
        panels->setPendingPath(target);
        panels->completePending(1);
        panels->holdCompletions(false);
    } else {
        turnRound();
        panels->queueSaveAnswer(1, target);
        m_delegate->saveFileFromTemplatePath(FileManager::templatePath(QStringLiteral("Text.txt")));
    }
    QVERIFY(QFileInfo::exists(target));
    // Open and reveal are logged and no sound is, which shows all three changes at once: values
    // remembered from the start would give a sound and nothing else.
    QCOMPARE(ActionLog::instance().entries(),
             (QStringList{QStringLiteral("open:") + target, QStringLiteral("reveal:") + target}));
}

void TestAppDelegate::secondRequestWhilePanelIsUpIsIgnored()
{
    Preferences::runFirstStart();
    m_delegate = std::make_unique<AppDelegate>();
    m_delegate->awakeFromNib();
    // Holds the first panel open, so the two requests below arrive while it is still up.
    panels->holdCompletions(true);
    m_delegate->saveFileForTemplateIndex(1);
    QCOMPARE(m_delegate->isShowing(), std::optional<bool>(true));
    QComboBox *chooser = m_delegate->popupButton();
    // The count is taken after the first panel was made. Both a second request by index and one by
    // template path must leave it unchanged, so neither way gets round the flag.
    const int made = panels->savePanelsMade();
    m_delegate->saveFileForTemplateIndex(3);
    m_delegate->saveFileFromTemplatePath(FileManager::templatePath(QStringLiteral("Text.txt")));
    QCOMPARE(panels->savePanelsMade(), made);
    QCOMPARE(m_delegate->popupButton(), chooser);
    // The chooser belongs to the panel that is up. Index 3 from the ignored request must not reach
    // it, or the user would save another type than the one picked.
    QCOMPARE(chooser->currentIndex(), 1);
    panels->completePending(0);
    QCOMPARE(m_delegate->isShowing(), std::optional<bool>(false));
    // The panels double is shared by the whole run, so holding is switched off again before the
    // next test.
    panels->holdCompletions(false);
}

void TestAppDelegate::typeChooserPanel()
{
    Preferences::runFirstStart();
    useTable({QStringLiteral("Document.docx"), QStringLiteral("Table.csv"), QStringLiteral("Makefile")});
    // The table only names the template; its contents come from the templates folder, so a file
    // for the added name is written there.
    TestEnvironment::writeFile(TestEnvironment::templatesFolder() + QStringLiteral("/Makefile"), "all:\n");
    m_delegate = std::make_unique<AppDelegate>();
    m_delegate->awakeFromNib();
    // The chooser's titles are not the list's labels: the type carries a dot here, ".DOCX" against
    // "DOCX" in the rows. A name without an extension is titled ".sh".
    QCOMPARE(m_delegate->typeTitles(), (QStringList{QStringLiteral("New .DOCX file - Document.docx"),
                                                     QStringLiteral("New .CSV file - Table.csv"),
                                                     QStringLiteral("New .sh file - Makefile")}));
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("Budget.csv"));
    panels->holdCompletions(true);
    m_delegate->saveFileForTemplateIndex(0);
    QVERIFY(panels->log().contains(QStringLiteral("title:Save new file as...")));
    QVERIFY(panels->log().contains(QStringLiteral("accessory")));
    QComboBox *chooser = m_delegate->popupButton();
    chooser->setCurrentIndex(1);
    // The handler is called directly with the chooser, after its index was set. It brings the
    // proposed name and the allowed types in line with the chosen template, here Table.csv, so
    // NewFile.csv and csv.
    m_delegate->changeValuePopUpButton(chooser);
    QCOMPARE(panels->lastSavePanel()->nameFieldStringValue(), QStringLiteral("NewFile.csv"));
    QCOMPARE(panels->lastSavePanel()->allowedFileTypes(), QStringList{QStringLiteral("csv")});
    // A type without extension lifts the restriction rather than inventing one.
    chooser->setCurrentIndex(2);
    m_delegate->changeValuePopUpButton(chooser);
    QCOMPARE(panels->lastSavePanel()->allowedFileTypes(), QStringList());
    // The handler is not called this time before the panel completes. The bytes must still be
    // those of Table.csv, so the template is taken from the chooser's position at completion and
    // not from index 0, which the panel was opened with.
    chooser->setCurrentIndex(1);
    panels->setPendingPath(target);
    panels->completePending(1);
    panels->holdCompletions(false);
    QCOMPARE(TestEnvironment::readFile(target), TestEnvironment::readFile(FileManager::templatePath(QStringLiteral("Table.csv"))));
    // Refilled with item 0 (the position the panel was opened with) selected again.
    QCOMPARE(chooser->currentIndex(), 0);
    QCOMPARE(m_delegate->isShowing(), std::optional<bool>(false));

    TestDoubles::languages().list = {QStringLiteral("es-ES")};
    // The titles follow the list of user languages alone; no translation is installed again in
    // between. The built-in name is translated along with the text.
    QCOMPARE(m_delegate->typeTitles().constFirst(), QStringLiteral("Nuevo archivo .DOCX - Documento.docx"));
    TestDoubles::languages().list = {QStringLiteral("es-MX")};
    // Mexican Spanish does not borrow the texts of es-ES: it gets the English ones.
    QCOMPARE(m_delegate->typeTitles().constFirst(), QStringLiteral("New .DOCX file - Document.docx"));
    TestDoubles::languages().list = {QStringLiteral("en-US")};
}

void TestAppDelegate::dragOutOrderAndOneSoundPerRow()
{
    Preferences::runFirstStart();
    // The middle row stands for a template whose file cannot be copied, so the test can see what
    // such a row still does between two good ones.
    useTable({QStringLiteral("Text.txt"), QStringLiteral("Missing.txt"), QStringLiteral("Table.csv")});
    Preferences::setOpenFileWhenCreated(true);
    Preferences::setRevealInFinder(true);
    Preferences::setEnableHidePopup(true);
    Preferences::setActiveSound(true);
    m_delegate = std::make_unique<AppDelegate>();
    m_delegate->awakeFromNib();
    QTemporaryDir dir;
    // A file with the same name already lies in the destination. It must survive, so the copy of
    // row 0 becomes Text-1.txt and this content is compared again further down.
    TestEnvironment::writeFile(dir.filePath(QStringLiteral("Text.txt")), "mine\n");
    m_delegate->togglePopover(QPoint(100, 10));
    // The rows are handed over as 2, 0, 1 and come back in table order. The returned names are
    // those of the templates, so the first is Text.txt although the file written is Text-1.txt.
    const QStringList names = m_delegate->namesOfPromisedFilesDroppedAtDestination(dir.path(), {2, 0, 1});
    QCOMPARE(names, (QStringList{QStringLiteral("Text.txt"), QStringLiteral("Missing.txt"), QStringLiteral("Table.csv")}));
    const QString first = dir.filePath(QStringLiteral("Text-1.txt"));
    const QString third = dir.filePath(QStringLiteral("Table.csv"));
    // Seven entries for three rows: open, reveal and sound for row 0, only the sound for the
    // missing row 1, and open, reveal and sound for row 2. The sound goes with the row, not with a
    // written file.
    QCOMPARE(ActionLog::instance().entries(),
             (QStringList{QStringLiteral("open:") + first, QStringLiteral("reveal:") + first, QStringLiteral("sound:dropped"),
                          QStringLiteral("sound:dropped"), QStringLiteral("open:") + third,
                          QStringLiteral("reveal:") + third, QStringLiteral("sound:dropped")}));
    QCOMPARE(TestEnvironment::readFile(dir.filePath(QStringLiteral("Text.txt"))), QByteArray("mine\n"));
    QVERIFY(!m_delegate->controller()->isShown());

    // Through the drag service: the proposed names, and the files written where it dropped.
    QTemporaryDir target;
    drag->setDrop(target.path(), DropKind::Folder);
    ActionLog::instance().clear();
    // The drop before closed the popup, so this toggle opens it again; the check after the drag
    // then has something to see closing.
    m_delegate->togglePopover(QPoint(100, 10));
    m_delegate->table()->onDragRows({0, 2});
    QCOMPARE(drag->proposedNames(), (QStringList{QStringLiteral("Text.txt"), QStringLiteral("Table.csv")}));
    const QString a = target.filePath(QStringLiteral("Text.txt"));
    const QString c = target.filePath(QStringLiteral("Table.csv"));
    QVERIFY(QFileInfo::exists(a));
    QVERIFY(!ActionLog::instance().entries().isEmpty());
    // Only the entries for open, reveal and sound are compared, so other kinds of entry in the log
    // do not matter here.
    QCOMPARE(ActionLog::instance().entries().filter(QRegularExpression(QStringLiteral("^(open|reveal|sound)"))),
             (QStringList{QStringLiteral("open:") + a, QStringLiteral("reveal:") + a, QStringLiteral("sound:dropped"),
                          QStringLiteral("open:") + c, QStringLiteral("reveal:") + c, QStringLiteral("sound:dropped")}));
    QVERIFY(!m_delegate->controller()->isShown());

    // A real press-and-move on a row starts its drag (nothing is ever selected in the list).
    {
        PNScrollView *list = m_delegate->table();
        // Row positions come from visualRect(), so the list is given a fixed size before points on
        // its rows are worked out.
        list->resize(368, 350);
        const QPoint start = list->visualRect(m_delegate->model()->index(1)).center();
        // Qt treats a press as a drag only after the pointer has moved by startDragDistance(), so
        // the end point lies 5 pixels beyond that.
        const QPoint end = start + QPoint(QApplication::startDragDistance() + 5, 0);
        QMouseEvent press(QEvent::MouseButtonPress, start, list->viewport()->mapToGlobal(start), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &press);
        // A move event has no button that caused it, hence NoButton, but the left button must be
        // in the set of held ones; without it the move is no drag.
        QMouseEvent move(QEvent::MouseMove, end, list->viewport()->mapToGlobal(end), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &move);
        // The name is proposed although its template cannot be copied: the proposal comes from the
        // row alone.
        QCOMPARE(drag->proposedNames(), QStringList{QStringLiteral("Missing.txt")});
        // Ends the press, so the list is not left with a button held down for the steps that
        // follow.
        QMouseEvent release(QEvent::MouseButtonRelease, end, list->viewport()->mapToGlobal(end), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &release);
    }

    // Dropped where only a staged copy can go: no open or reveal of our staging files, one
    // sound per row all the same.
    QTemporaryDir staging;
    drag->setDrop(staging.path(), DropKind::Staged);
    ActionLog::instance().clear();
    m_delegate->table()->onDragRows({0});
    QCOMPARE(ActionLog::instance().entries().filter(QRegularExpression(QStringLiteral("^(open|reveal|sound)"))),
             QStringList{QStringLiteral("sound:dropped")});
}

void TestAppDelegate::dropsTakeFilesIn()
{
    Preferences::runFirstStart();
    m_delegate = std::make_unique<AppDelegate>();
    m_delegate->awakeFromNib();
    const QString home = QDir::homePath();
    const QString a = TestEnvironment::writeFile(home + QStringLiteral("/drop/Invoice.pdf"), "%PDF\n");
    const QString b = TestEnvironment::writeFile(home + QStringLiteral("/drop/Letter.odt"), "odt");
    // Notes.rtfd is a folder on disk, but it is expected to be taken in as a template like a file.
    // The plain Folder created below it is not.
    const QString c = TestEnvironment::writeFile(home + QStringLiteral("/drop/Notes.rtfd/TXT.rtf"), "{\\rtf1}");
    QDir().mkpath(home + QStringLiteral("/drop/Folder"));
    const int before = int(m_delegate->dataFiles().size());
    // The call reports success although one of the four items is a plain folder. That one is left
    // out without an alert, and the others are appended in the order they were dropped.
    QVERIFY(m_delegate->acceptDrop({QUrl::fromLocalFile(a), QUrl::fromLocalFile(home + QStringLiteral("/drop/Folder")),
                                    QUrl::fromLocalFile(b), QUrl::fromLocalFile(home + QStringLiteral("/drop/Notes.rtfd"))}));
    QCOMPARE(m_delegate->dataFiles().mid(before),
             (QStringList{QStringLiteral("Invoice.pdf"), QStringLiteral("Letter.odt"), QStringLiteral("Notes.rtfd")}));
    QCOMPARE(m_delegate->model()->rowCount(), before + 3);
    QVERIFY(panels->log().filter(QStringLiteral("alert:")).isEmpty());
    Q_UNUSED(c);
    // A drop onto a row is refused; between rows or below the last is taken.
    PNScrollView *list = m_delegate->table();
    list->resize(368, 350);
    const QRect row0 = list->visualRect(m_delegate->model()->index(0));
    QVERIFY(!list->acceptsDropAt(row0.center()));
    // Two pixels above a row's lower edge already counts as the gap between two rows, while the
    // centre of the row counts as the row itself.
    QVERIFY(list->acceptsDropAt(QPoint(row0.center().x(), row0.bottom() - 2)));
}

void TestAppDelegate::pressElsewhereKeepsTransientPopupForADrag_data()
{
    QTest::addColumn<bool>("dragComesIn");
    QTest::newRow("a plain click elsewhere") << false;
    QTest::newRow("a file dragged from elsewhere onto the list") << true;
}

void TestAppDelegate::pressElsewhereKeepsTransientPopupForADrag()
{
    QFETCH(bool, dragComesIn);
    Preferences::runFirstStart();
    m_delegate = std::make_unique<AppDelegate>();
    m_delegate->awakeFromNib();
    Popover *popover = m_delegate->controller();
    m_delegate->togglePopover(QPoint(100, 10));
    QCOMPARE(popover->behavior(), PNPopUpState::transient);
    bool held = true;
    // Replaces the popup's question whether a mouse button is down with a variable the test
    // controls, as no real button is pressed here.
    popover->setPointerButtonProbe([&held] { return held; });

    // The file manager takes the focus with the press that starts its drag.
    QWidget elsewhere;
    elsewhere.show();
    QApplication::setActiveWindow(&elsewhere);
    // Long enough for the popup to notice that the focus has moved away. It has to stay, because
    // the button still reads as held.
    QTest::qWait(250);
    QVERIFY(popover->isShown());

    const QString file = TestEnvironment::writeFile(QDir::homePath() + QStringLiteral("/drop/Invoice.pdf"), "%PDF\n");
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(file)});
    PNScrollView *list = m_delegate->table();
    const int before = m_delegate->model()->rowCount();
    const QPoint below(20, list->viewport()->height() - 3);
    if (dragComesIn) {
        // The drag begins in another window, so no source exists here and the events are sent to
        // the viewport by hand, in Qt's order: enter, move, drop. All of them share the mime data,
        // which has to outlive the drop.
        QDragEnterEvent enter(below, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &enter);
        QVERIFY(popover->isDragInside());
        held = false; // the source's button may read as up while the drop is under way
        QTest::qWait(250);
        QVERIFY(popover->isShown());
        QDragMoveEvent move(below, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &move);
        QDropEvent drop(below, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &drop);
        // Shows that the popup stayed open for a reason: the file really came in through the drop
        // and added one row.
        QCOMPARE(m_delegate->model()->rowCount(), before + 1);
    } else {
        held = false;
    }
    // The drop (or the release) ends it: elsewhere still has the focus, so the popup goes.
    QTRY_VERIFY(!popover->isShown());
}

void TestAppDelegate::duplicateShowsOneWarning()
{
    Preferences::runFirstStart();
    m_delegate = std::make_unique<AppDelegate>();
    m_delegate->awakeFromNib();
    const QString home = QDir::homePath();
    const QString mine = TestEnvironment::writeFile(home + QStringLiteral("/a/invoice.pdf"), "1");
    // Same name in another folder and in other letter case, with different contents. Names are
    // compared without regard to case, so this one is taken for a duplicate of the first.
    const QString again = TestEnvironment::writeFile(home + QStringLiteral("/b/Invoice.PDF"), "2");
    m_delegate->addTemplateFromURL(QUrl::fromLocalFile(mine));
    const QStringList before = m_delegate->dataFiles();
    m_delegate->addTemplateFromURL(QUrl::fromLocalFile(again));
    // The full list of alerts is compared, so a second warning for the same file would fail the
    // test as well as a missing one. The table must be unchanged afterwards.
    QCOMPARE(panels->log().filter(QStringLiteral("alert:")),
             QStringList{QStringLiteral("alert:Warning|") + localizedString(QStringLiteral("templateExists"))});
    QCOMPARE(m_delegate->dataFiles(), before);
}

void TestAppDelegate::tableEventPostsOneWidgetUpdate()
{
    Preferences::runFirstStart();
    m_delegate = std::make_unique<AppDelegate>();
    m_delegate->awakeFromNib();
    useTable({QStringLiteral("Text.txt")});
    postEvent(Papernest::eventUpdateTableFromPreferences);
    // The comparison passes as soon as one post has arrived, so it cannot see a second one that
    // comes later. The wait and the count below are there for that.
    QTRY_COMPARE(TestDoubles::distributedCenter()->posted, QStringList{Papernest::eventUpdateTodayWidget});
    QTest::qWait(50);
    QCOMPARE(TestDoubles::distributedCenter()->posted.size(), 1);
    QCOMPARE(m_delegate->dataFiles(), QStringList{QStringLiteral("Text.txt")});
    QCOMPARE(m_delegate->model()->rowCount(), 1);
}

void TestAppDelegate::finderHandOverAddsFiles()
{
    Preferences::runFirstStart();
    m_delegate = std::make_unique<AppDelegate>();
    m_delegate->awakeFromNib();
    const QString home = QDir::homePath();
    const QString a = TestEnvironment::writeFile(home + QStringLiteral("/sel/One.txt"), "1");
    const QString b = TestEnvironment::writeFile(home + QStringLiteral("/sel/Two.txt"), "2");
    // The paths are stored before the event is posted, because the event carries none: the
    // receiver reads them from the settings.
    Preferences::setFilesSelectionFinder({a, b});
    postDistributedEvent(Papernest::eventAddFileFromFinder);
    // Waits for the last file of the batch; by then the first must be in place too, directly
    // before it.
    QTRY_VERIFY(m_delegate->dataFiles().endsWith(QStringLiteral("Two.txt")));
    QCOMPARE(m_delegate->dataFiles().mid(m_delegate->dataFiles().size() - 2),
             (QStringList{QStringLiteral("One.txt"), QStringLiteral("Two.txt")}));
    // The hand-over list is read, not cleared.
    QCOMPARE(Preferences::filesSelectionFinder(), (QStringList{a, b}));
}

// AddTemplates, as papernest-cli and the extension call it: one intake for the whole batch,
// one refresh of the lists, no alert (the caller reports), and an answer that says what was
// taken in.
// With publishing on, a template taken in through the application appears in the desktop's own
// Templates folder (what the file managers' "New Document" menus list), and a removed one goes.
void TestAppDelegate::tableChangesReachTheDesktopsTemplatesFolder()
{
    const QString home = QDir::homePath();
    const QString templates = home + QStringLiteral("/Templates");
    QVERIFY(QDir().mkpath(templates));
    // Tells the system where the desktop's Templates folder is. It is written into the test
    // environment's configuration folder before the delegate exists, so the location is known when
    // publishing starts.
    TestEnvironment::writeFile(QProcessEnvironment::systemEnvironment().value(QStringLiteral("XDG_CONFIG_HOME"))
                                   + QStringLiteral("/user-dirs.dirs"),
                               "XDG_TEMPLATES_DIR=\"$HOME/Templates\"\n");
    Preferences::runFirstStart();
    QVERIFY(Preferences::setPublishDesktopTemplates(true));
    m_delegate = std::make_unique<AppDelegate>();
    m_delegate->awakeFromNib();

    const QString mine = TestEnvironment::writeFile(home + QStringLiteral("/in/Minutes.md"), "# Minutes\n");
    m_delegate->addTemplatesFromPaths({mine}, true, false);
    // Publishing follows the intake through the event loop, so the file is polled for. Once it is
    // there, its bytes must match the source.
    QTRY_VERIFY(QFileInfo::exists(templates + QStringLiteral("/Minutes.md")));
    QCOMPARE(TestEnvironment::readFile(templates + QStringLiteral("/Minutes.md")), QByteArray("# Minutes\n"));

    const auto row = TemplatesTable::findShownRow(QStringLiteral("Minutes.md"));
    // The result is dereferenced in the next line, so a missing row has to stop the test here.
    QVERIFY(row);
    QCOMPARE(TemplatesTable::remove(*row), TemplatesTable::Outcome::Done);
    // TemplatesTable::remove() changes only the table in this test; the event is what makes the
    // running delegate look at it again and withdraw the published file.
    postEvent(Papernest::eventUpdateTableFromPreferences);
    QTRY_VERIFY(!QFileInfo::exists(templates + QStringLiteral("/Minutes.md")));
}

void TestAppDelegate::handOverOverTheBusIsOneBatch()
{
    Preferences::runFirstStart();
    m_delegate = std::make_unique<AppDelegate>();
    m_delegate->awakeFromNib();
    SingleInstance instance;
    QVERIFY(instance.claim());
    // The intake calls the delegate directly, so what comes over the bus runs through the same
    // method that other tests call by hand. The instance has to own its name on the bus first.
    instance.setIntake([this](const QStringList &paths) { return m_delegate->addTemplatesFromPaths(paths, true, false); });

    const QString home = QDir::homePath();
    const QString a = TestEnvironment::writeFile(home + QStringLiteral("/bus/Alpha.txt"), "a");
    const QString b = TestEnvironment::writeFile(home + QStringLiteral("/bus/Beta.md"), "b");
    const QString c = TestEnvironment::writeFile(home + QStringLiteral("/bus/Gamma.csv"), "c");
    // Clashes with the built-in Text.txt in all but letter case, which is enough to be refused as
    // a duplicate.
    const QString taken = TestEnvironment::writeFile(home + QStringLiteral("/bus/TEXT.txt"), "dup");
    const QString missing = home + QStringLiteral("/bus/Missing.txt");
    const QString folder = home + QStringLiteral("/bus/Folder");
    QDir().mkpath(folder);
    const int before = int(m_delegate->dataFiles().size());
    TestDoubles::distributedCenter()->posted.clear();

    // A second connection under its own name stands in for another program, so the request really
    // travels over the bus and does not short-cut within the shared session connection.
    QDBusConnection caller = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("handover-caller"));
    QVERIFY(caller.isConnected());
    // Must be asynchronous: the answer is produced by this same thread's event loop. A blocking
    // call would keep that loop from running and wait for its own answer until the 30 seconds were
    // over.
    QDBusPendingCall pending = caller.asyncCall(
        TemplateHandOver::addTemplatesCall({a, taken, b, missing, folder, c, QStringLiteral("relative.txt")}), 30000);
    QTRY_VERIFY(pending.isFinished());
    QString error;
    const auto answer = TemplateHandOver::parseAddTemplatesReply(pending.reply(), &error);
    // Closed before the answer is checked, so a failing check does not leave the named connection
    // behind.
    QDBusConnection::disconnectFromBus(QStringLiteral("handover-caller"));
    QVERIFY2(answer, qPrintable(error));
    // Three of the seven paths are taken in. They are reported as full paths in the order sent,
    // though the refused ones stood between them.
    QCOMPARE(answer->added, (QStringList{a, b, c}));
    // The relative path was sent last but is listed first among the refusals, ahead of the others,
    // which keep their order. It is reported as not found, the same word as for a file that does
    // not exist.
    const TemplateHandOver::Refusals refused{{QStringLiteral("relative.txt"), QStringLiteral("notFound")},
                                             {taken, QStringLiteral("duplicate")},
                                             {missing, QStringLiteral("notFound")},
                                             {folder, QStringLiteral("folder")}};
    QCOMPARE(answer->refused, refused);

    QCOMPARE(m_delegate->dataFiles().mid(before),
             (QStringList{QStringLiteral("Alpha.txt"), QStringLiteral("Beta.md"), QStringLiteral("Gamma.csv")}));
    QCOMPARE(m_delegate->model()->rowCount(), before + 3);
    QVERIFY(panels->log().filter(QStringLiteral("alert:")).isEmpty());
    // One refresh for the batch: the widget is told once, not once per file.
    QTRY_COMPARE(TestDoubles::distributedCenter()->posted, QStringList{Papernest::eventUpdateTodayWidget});
    QTest::qWait(50);
    QCOMPARE(TestDoubles::distributedCenter()->posted.size(), 1);
    // The hand-over list of the settings plays no part.
    QVERIFY(Preferences::filesSelectionFinder().isEmpty());
    // The session connection is shared by the whole process and outlives the local instance, so
    // the name and the object are taken off it by hand before the next test.
    QDBusConnection::sessionBus().unregisterService(Papernest::appBundleIdentifier);
    QDBusConnection::sessionBus().unregisterObject(TemplateHandOver::objectPath);
}

// The stored list and the event still work for older senders: taken names share one warning
// naming them, the rest are added with one refresh.
void TestAppDelegate::legacyHandOverWarnsOnceForTakenNames()
{
    Preferences::runFirstStart();
    m_delegate = std::make_unique<AppDelegate>();
    m_delegate->awakeFromNib();
    const QString home = QDir::homePath();
    const QString a = TestEnvironment::writeFile(home + QStringLiteral("/old/Fresh.txt"), "1");
    const QString x = TestEnvironment::writeFile(home + QStringLiteral("/old/text.TXT"), "2");
    // Clashes with the first file of the same batch, not with a template from before. The names
    // taken so far must therefore be checked while the batch is being worked through.
    const QString y = TestEnvironment::writeFile(home + QStringLiteral("/other/Fresh.TXT"), "3");
    TestDoubles::distributedCenter()->posted.clear();
    Preferences::setFilesSelectionFinder({a, x, y});
    postDistributedEvent(Papernest::eventAddFileFromFinder);
    QTRY_VERIFY(!panels->log().filter(QStringLiteral("alert:")).isEmpty());
    QCOMPARE(panels->log().filter(QStringLiteral("alert:")),
             QStringList{QStringLiteral("alert:Warning|") + localizedString(QStringLiteral("templateExists"))
                         + QStringLiteral("\n\ntext.TXT\nFresh.TXT")});
    QCOMPARE(m_delegate->dataFiles().constLast(), QStringLiteral("Fresh.txt"));
    // The second Fresh file must neither replace the first nor add a row under the same name.
    QCOMPARE(m_delegate->dataFiles().count(QStringLiteral("Fresh.txt")), 1);
    QTRY_VERIFY(TestDoubles::distributedCenter()->posted.contains(Papernest::eventUpdateTodayWidget));
    QTest::qWait(50);
    QCOMPARE(TestDoubles::distributedCenter()->posted.count(Papernest::eventUpdateTodayWidget), 1);
}

void TestAppDelegate::stripFollowsTheTableAndOpensTheTypeChooser()
{
    Preferences::runFirstStart();
    useTable({QStringLiteral("Document.docx"), QStringLiteral("Table.csv"), QStringLiteral("Text.txt")});
    m_delegate = std::make_unique<AppDelegate>();
    m_delegate->awakeFromNib();
    m_delegate->applicationDidFinishLaunching();
    TouchBar *strip = m_delegate->touchBar();
    QVERIFY(strip);
    QCOMPARE(strip->names(), m_delegate->dataFiles());
    // After this change button 1 stands for Text.txt, where it stood for Table.csv before. The
    // name NewFile.txt checked below therefore shows that the click used the new order.
    useTable({QStringLiteral("Table.csv"), QStringLiteral("Text.txt")});
    postEvent(Papernest::eventUpdateTableFromPreferences);
    QTRY_COMPARE(strip->names(), (QStringList{QStringLiteral("Table.csv"), QStringLiteral("Text.txt")}));

    panels->holdCompletions(true);
    strip->buttons().at(1)->click();
    // A panel opened from the strip is logged as "begin", the double-click one as "runModal": the
    // first is left open and completes later, the second runs until it is answered.
    QTRY_VERIFY(panels->log().contains(QStringLiteral("begin")));
    QCOMPARE(m_delegate->popupButton()->currentIndex(), 1);
    QVERIFY(panels->log().contains(QStringLiteral("name:NewFile.txt")));
    panels->completePending(0);
    panels->holdCompletions(false);
}

void TestAppDelegate::preferencesOpenOnTheirPane()
{
    Preferences::runFirstStart();
    m_delegate = std::make_unique<AppDelegate>();
    m_delegate->awakeFromNib();
    // Built when first opened.
    QVERIFY(!m_delegate->preferencesWindowController());
    m_delegate->togglePopover(QPoint(100, 10));
    // Opens the preferences on the help pane and closes the popup it was called from.
    m_delegate->showHelpAttached();
    PreferencesWindowController *preferences = m_delegate->preferencesWindowController();
    QVERIFY(preferences);
    // One pane exists only where the platform can host the strip, so the count is 5 there and 4
    // elsewhere.
    QCOMPARE(preferences->panes().size(), TouchBar::isHostAvailable() ? 5 : 4);
    QVERIFY(!m_delegate->controller()->isShown());
    QVERIFY(preferences->window()->isVisible());
    QCOMPARE(preferences->selectedIdentifier(), localizedString(QStringLiteral("help")));
    // Moves away from the help pane first, so the second showHelpAttached() has to select it
    // again. The controller must be the same object as before: the window is kept, not built anew.
    preferences->selectPaneWithIdentifier(localizedString(QStringLiteral("advanced")));
    m_delegate->togglePopover(QPoint(100, 10));
    m_delegate->showHelpAttached();
    QCOMPARE(m_delegate->preferencesWindowController(), preferences);
    QCOMPARE(preferences->selectedIdentifier(), localizedString(QStringLiteral("help")));
    m_delegate->showPreferences();
    QCOMPARE(preferences->selectedIdentifier(), localizedString(QStringLiteral("general")));

    // A change made elsewhere reaches the open Templates pane through the table event.
    const int rows = m_delegate->advancedViewController()->findChild<QAbstractItemView *>()->model()->rowCount();
    const QString added = TestEnvironment::writeFile(QDir::homePath() + QStringLiteral("/elsewhere/New.txt"), "n");
    m_delegate->addTemplateFromURL(QUrl::fromLocalFile(added));
    QTRY_COMPARE(m_delegate->advancedViewController()->findChild<QAbstractItemView *>()->model()->rowCount(), rows + 1);
}

void TestAppDelegate::filterIgnoresCaseAndAccents_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("shown");
    const QString resume = QStringLiteral("R\u00e9sum\u00e9.docx");
    // Both sides are folded before they are compared: the accents go and the case is dropped, so
    // "Résumé.docx" becomes "resume.docx" and contains "resu".
    QTest::newRow("plain letters find accented and upper-case names") << "resu" << QStringList{resume, "RESUME.odt"};
    QTest::newRow("accented letters find plain names") << "R\u00c9SUM" << QStringList{resume, "RESUME.odt"};
    QTest::newRow("upper case finds lower") << "NOTES" << QStringList{"notes.md"};
    QTest::newRow("inside the name, the extension too") << ".md" << QStringList{"notes.md"};
    QTest::newRow("nothing matches") << "zz" << QStringList{};
    QTest::newRow("no filter") << "" << QStringList{resume, "RESUME.odt", "notes.md", "Stra\u00dfe.txt"};
    // The sharp s is spelled out as two letters when folded, so "Straße.txt" is searched as
    // "strasse.txt". Lower-casing alone would not find it.
    QTest::newRow("sharp s folds to ss") << "strasse" << QStringList{"Stra\u00dfe.txt"};
}

void TestAppDelegate::filterIgnoresCaseAndAccents()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, shown);
    TemplateListModel model;
    model.setNames({QStringLiteral("R\u00e9sum\u00e9.docx"), QStringLiteral("RESUME.odt"), QStringLiteral("notes.md"),
                    QStringLiteral("Stra\u00dfe.txt")});
    model.setFilterText(typed);
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row)
        names.append(model.index(row).data(Qt::UserRole).toString());
    QCOMPARE(names, shown);
    // names() keeps the full list while the rows are filtered, and sourceRow() leads from one to
    // the other. With ".md" typed, row 0 is position 2 of the four names.
    for (int row = 0; row < model.rowCount(); ++row)
        QCOMPARE(model.names().at(model.sourceRow(row)), shown.at(row));
}

void TestAppDelegate::keyboardFiltersMovesAndCreates()
{
    Preferences::runFirstStart();
    useTable({QStringLiteral("Document.docx"), QStringLiteral("R\u00e9sum\u00e9.docx"), QStringLiteral("Text.txt"),
              QStringLiteral("RESUME.odt"), QStringLiteral("Table.csv")});
    Preferences::setEnableDoubleClick(false); // Enter does not depend on it
    Preferences::setEnableHidePopup(true);
    m_delegate = std::make_unique<AppDelegate>();
    m_delegate->awakeFromNib();
    m_delegate->togglePopover(QPoint(100, 10));
    PNScrollView *list = m_delegate->table();
    // Typing goes to whatever has the focus, so the test waits until the list has it after the
    // popup opens.
    QTRY_COMPARE(QApplication::focusWidget(), list);
    QCOMPARE(list->currentIndex().row(), 0);

    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(list->currentIndex().row(), 2);
    // Fewer rows remain than a page holds, so the jump ends on the last one, row 4, instead of
    // going beyond it.
    QTest::keyClick(list, Qt::Key_PageDown);
    QCOMPARE(list->currentIndex().row(), 4);
    QTest::keyClick(list, Qt::Key_Home);
    QCOMPARE(list->currentIndex().row(), 0);

    // Typed into the list itself, not into the filter field, which appears only now. Two of the
    // five names contain the text, the ones at positions 1 and 3.
    QTest::keyClicks(list, QStringLiteral("resu"));
    QCOMPARE(m_delegate->model()->rowCount(), 2);
    QVERIFY(m_delegate->filterField()->isVisible());
    QCOMPARE(m_delegate->filterField()->text(), QStringLiteral("resu"));
    // The list gives the filter line its place instead of hiding a row under it.
    QVERIFY(!m_delegate->filterField()->geometry().intersects(list->geometry()));
    // ... and stands where the list's first row was, clear of the buttons above.
    QCOMPARE(m_delegate->filterField()->geometry().top(), Geometry::fromBottomLeft(0, 0, 1, 350, 425).top() + 4);
    QTest::keyClick(list, Qt::Key_Down);
    QTemporaryDir dir;
    // Queued before Enter is pressed, because the panel is answered as soon as the event loop runs
    // it.
    panels->queueSaveAnswer(1, dir.filePath(QStringLiteral("NewFile.odt")));
    QTest::keyClick(list, Qt::Key_Return);
    QVERIFY(!m_delegate->controller()->isShown());
    QTRY_VERIFY(panels->log().contains(QStringLiteral("runModal")));
    // Row 1 of the filtered list is RESUME.odt. Used on the unfiltered table, the same number
    // would mean a docx file, so the odt name shows that the row was translated to its position.
    QVERIFY(panels->log().contains(QStringLiteral("name:NewFile.odt")));
    QCOMPARE(TestEnvironment::readFile(dir.filePath(QStringLiteral("NewFile.odt"))),
             TestEnvironment::readFile(FileManager::templatePath(QStringLiteral("RESUME.odt"))));

    // Opened again: the whole list, the first row current.
    m_delegate->togglePopover(QPoint(100, 10));
    QCOMPARE(m_delegate->model()->rowCount(), 5);
    QVERIFY(!m_delegate->filterField()->isVisible());
    QCOMPARE(list->currentIndex().row(), 0);
}

void TestAppDelegate::escapeClearsTheFilterThenCloses()
{
    Preferences::runFirstStart();
    m_delegate = std::make_unique<AppDelegate>();
    m_delegate->awakeFromNib();
    m_delegate->togglePopover(QPoint(100, 10));
    PNScrollView *list = m_delegate->table();
    const int all = m_delegate->model()->rowCount();
    QTest::keyClicks(list, QStringLiteral("tx"));
    QTest::keyClick(list, Qt::Key_Backspace);
    // Backspace takes off one letter and leaves the filter on, "tx" becoming "t".
    QCOMPARE(m_delegate->model()->filterText(), QStringLiteral("t"));
    // The first Escape only removes the filter; the popup stays open with the full list. With no
    // filter left, the second one closes it.
    QTest::keyClick(list, Qt::Key_Escape);
    QCOMPARE(m_delegate->model()->rowCount(), all);
    QVERIFY(!m_delegate->filterField()->isVisible());
    QVERIFY(m_delegate->controller()->isShown());
    QTest::keyClick(list, Qt::Key_Escape);
    QVERIFY(!m_delegate->controller()->isShown());
}

void TestAppDelegate::categoriesGroupTheRows_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("categories");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("rows");
    const QStringList names{"Letter.docx", "Text.txt", "Recipe.md", "Report.odt", "Table.csv"};
    const QStringList grouped{"Work", "", "Home", "Work", ""};
    QTest::newRow("no categories: the names as they come") << names << QStringList{} << "" << names;
    QTest::newRow("empty categories are none") << names << QStringList{"", "", "", "", ""} << "" << names;
    QTest::newRow("ungrouped first, then each category in the order of its first name")
        << names << grouped << ""
        << QStringList{"Text.txt", "Table.csv", "# Work", "Letter.docx", "Report.odt", "# Home", "Recipe.md"};
    QTest::newRow("a shorter category list leaves the rest ungrouped")
        << names << QStringList{"", "", "Home"} << ""
        << QStringList{"Letter.docx", "Text.txt", "Report.odt", "Table.csv", "# Home", "Recipe.md"};
    QTest::newRow("every name in a category: the list opens with a heading")
        << QStringList{"A.txt", "B.txt"} << QStringList{"Two", "One"} << ""
        << QStringList{"# Two", "A.txt", "# One", "B.txt"};
    // The headings do not take part in the match: "# Work" contains no "re" and is still shown,
    // because Report.odt below it does.
    QTest::newRow("the filter hides the headings it empties")
        << names << grouped << "re" << QStringList{"# Work", "Report.odt", "# Home", "Recipe.md"};
    // Letter.docx, Text.txt, Report.odt and Table.csv contain a "t", Recipe.md does not, so Home
    // loses its only name and its heading goes too.
    QTest::newRow("the filter keeps ungrouped names first") << names << grouped << "t"
        << QStringList{"Text.txt", "Table.csv", "# Work", "Letter.docx", "Report.odt"};
    QTest::newRow("nothing matches: no heading either") << names << grouped << "zz" << QStringList{};
    QTest::newRow("no filter on a plain list") << names << QStringList{} << "ta" << QStringList{"Table.csv"};
}

void TestAppDelegate::categoriesGroupTheRows()
{
    QFETCH(QStringList, names);
    QFETCH(QStringList, categories);
    QFETCH(QString, filter);
    QFETCH(QStringList, rows);
    TemplateListModel model;
    model.setNames(names, categories);
    model.setFilterText(filter);
    QCOMPARE(rowTexts(model), rows);
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row);
        if (model.isHeadingRow(row)) {
            // Stands for no template: nothing to activate, drag or create from.
            QCOMPARE(model.sourceRow(row), -1);
            QCOMPARE(model.flags(index), Qt::NoItemFlags);
            QVERIFY(index.data(Qt::UserRole).isNull());
            QVERIFY(index.data(Qt::DecorationRole).isNull());
        } else {
            // For a template row the two translations undo each other: row to position in names(),
            // and that position back to the same row. Callers rely on this to move between the
            // shown list and the table.
            const int position = model.sourceRow(row);
            QCOMPARE(model.names().at(position), rows.at(row));
            QCOMPARE(model.rowOfSource(position), row);
            // Enabled and draggable, but not selectable: nothing in the list is ever selected,
            // only made current.
            QCOMPARE(model.flags(index), Qt::ItemIsEnabled | Qt::ItemIsDragEnabled);
            QCOMPARE(index.data(Qt::DisplayRole).toString(), TemplateListModel::labelForName(rows.at(row)));
        }
    }
    // The first row a user can act on: -1 for an empty list, 1 when the list opens with a heading,
    // and 0 otherwise. Two headings never follow each other, so 1 is enough.
    QCOMPARE(model.firstTemplateRow(), rows.isEmpty() ? -1 : (rows.first().startsWith(QLatin1Char('#')) ? 1 : 0));
    // Grouping depends on the categories given and not on what the filter leaves: with "zz" typed
    // no row is shown, yet the model still counts as grouped.
    QCOMPARE(model.isGrouped(), !categories.join(QString()).isEmpty());
}

void TestAppDelegate::categoriesComeFromTheOfferedRows()
{
    // Two entries share the name Text.txt: an inactive one with the category Gone and an active
    // one. A search by name alone would meet the inactive one first.
    QVariantMap removed = Preferences::makeTemplateEntry(QStringLiteral("Text.txt"));
    removed.insert(QStringLiteral("active"), 0);
    removed.insert(Preferences::categoryKey, QStringLiteral("Gone"));
    QVariantMap text = Preferences::makeTemplateEntry(QStringLiteral("Text.txt"));
    // Surrounding spaces are not part of a category, so this one must come out as "Work".
    text.insert(Preferences::categoryKey, QStringLiteral("  Work "));
    QVariantMap number = Preferences::makeTemplateEntry(QStringLiteral("Table.csv"));
    number.insert(Preferences::categoryKey, 7);
    QVariantMap control = Preferences::makeTemplateEntry(QStringLiteral("Markdown.md"));
    control.insert(Preferences::categoryKey, QStringLiteral("Bad\nName"));
    const QVariantList table{removed, text, number, control, Preferences::makeTemplateEntry(QStringLiteral("Plain.rtf"))};
    const QStringList names = Preferences::offeredTemplateNames(table);
    QCOMPARE(names, (QStringList{"Text.txt", "Table.csv", "Markdown.md", "Plain.rtf"}));
    // The removed row's category is not the offered row's; what is no printable text is none.
    QCOMPARE(TemplateListModel::categoriesFromTable(names, table), (QStringList{"Work", "", "", ""}));
    // A name the table does not hold still gets an entry, an empty one, so that names and
    // categories keep the same length and order.
    QCOMPARE(TemplateListModel::categoriesFromTable({QStringLiteral("Unknown.txt")}, table), QStringList{QString()});
    // A category only a removed row holds is none; a table without any says so in an empty list.
    const QVariantList onlyRemoved{removed, Preferences::makeTemplateEntry(QStringLiteral("Text.txt"))};
    QCOMPARE(TemplateListModel::categoriesFromTable({QStringLiteral("Text.txt")}, onlyRemoved), QStringList{QString()});
    const QVariantList none{Preferences::makeTemplateEntry(QStringLiteral("Text.txt"))};
    // Compare with the case above: there some row had a category, so the answer is one empty text
    // per name; here no row has any and the list itself is empty.
    QCOMPARE(TemplateListModel::categoriesFromTable({QStringLiteral("Text.txt")}, none), QStringList{});
    TemplateListModel model;
    // A list of nothing but empty texts counts as no categories at all: the model is not grouped
    // and does not keep the list.
    model.setNames({QStringLiteral("Text.txt")}, QStringList{QString()});
    QVERIFY(!model.isGrouped());
    QVERIFY(model.categories().isEmpty());
}

void TestAppDelegate::headingsCreateAndDragNothing()
{
    Preferences::runFirstStart();
    useGroupedTable({QStringLiteral("Text.txt"), QStringLiteral("Document.docx"), QStringLiteral("Markdown.md"),
                     QStringLiteral("Table.csv")},
                    {QString(), QStringLiteral("Work"), QStringLiteral("Home"), QStringLiteral("Work")});
    Preferences::setEnableDoubleClick(true);
    // The popup has to stay open, since the same list is used for several activations,
    // double-clicks and drags in a row.
    Preferences::setEnableHidePopup(false);
    m_delegate = std::make_unique<AppDelegate>();
    m_delegate->awakeFromNib();
    m_delegate->togglePopover(QPoint(100, 10));
    PNScrollView *list = m_delegate->table();
    TemplateListModel *model = m_delegate->model();
    // One answer for each activation that reaches a template: Enter, the double-click on
    // Table.csv, and Enter again after filtering.
    for (int panel = 0; panel < 3; ++panel)
        panels->queueSaveAnswer(0, QString()); // every save panel cancelled
    QCOMPARE(rowTexts(*model), (QStringList{"Text.txt", "# Work", "Document.docx", "Table.csv", "# Home", "Markdown.md"}));
    QTRY_COMPARE(QApplication::focusWidget(), list);
    list->resize(368, 350);

    // The keyboard passes over the headings, both ways and from the ends.
    QCOMPARE(list->currentIndex().row(), 0);
    // From row 0 the next template is row 2, as row 1 is the heading "# Work". Two more steps lead
    // over row 3 to row 5, past the heading in row 4, and the way back skips the same rows.
    QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(list->currentIndex().row(), 2);
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(list->currentIndex().row(), 5);
    QTest::keyClick(list, Qt::Key_Up);
    QCOMPARE(list->currentIndex().row(), 3);
    QTest::keyClick(list, Qt::Key_Up);
    QTest::keyClick(list, Qt::Key_Up);
    QCOMPARE(list->currentIndex().row(), 0);
    QTest::keyClick(list, Qt::Key_End);
    QCOMPARE(list->currentIndex().row(), 5);

    // Enter, double-click and drag name the template of the row, never a heading's neighbour.
    QSignalSpy activated(list, &PNScrollView::rowActivated);
    QSignalSpy doubleClicked(list, &PNScrollView::rowDoubleClicked);
    QTest::keyClick(list, Qt::Key_Return);
    QCOMPARE(activated.size(), 1);
    QCOMPARE(m_delegate->dataFiles().at(activated.takeFirst().at(0).toInt()), QStringLiteral("Markdown.md"));
    const auto doubleClick = [&](int row) {
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                           list->visualRect(model->index(row)).center());
    };
    // Rows 1 and 4 are the two headings. Neither may emit the signal, not even with the number of
    // a row next to it.
    doubleClick(1);
    doubleClick(4);
    QCOMPARE(doubleClicked.size(), 0);
    doubleClick(3);
    QCOMPARE(doubleClicked.size(), 1);
    QCOMPARE(m_delegate->dataFiles().at(doubleClicked.takeFirst().at(0).toInt()), QStringLiteral("Table.csv"));

    const auto pressAndMove = [&](int row) {
        const QPoint start = list->visualRect(model->index(row)).center();
        const QPoint end = start + QPoint(QApplication::startDragDistance() + 5, 0);
        QMouseEvent press(QEvent::MouseButtonPress, start, list->viewport()->mapToGlobal(start), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &press);
        QMouseEvent move(QEvent::MouseMove, end, list->viewport()->mapToGlobal(end), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &move);
        QMouseEvent release(QEvent::MouseButtonRelease, end, list->viewport()->mapToGlobal(end), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &release);
    };
    // From here on a started drag ends without a drop, so nothing is written. The drag double is
    // shared by the whole run, so drags are counted from the number it has now.
    drag->cancelDrops();
    const int drags = drag->dragCount();
    pressAndMove(4);
    QCOMPARE(drag->dragCount(), drags);
    pressAndMove(5);
    QCOMPARE(drag->dragCount(), drags + 1);
    QCOMPARE(drag->proposedNames(), QStringList{QStringLiteral("Markdown.md")});

    // Typing keeps the groups, drops the emptied ones and makes the first name current.
    QTest::keyClicks(list, QStringLiteral("mark"));
    QCOMPARE(rowTexts(*model), (QStringList{"# Home", "Markdown.md"}));
    QCOMPARE(list->currentIndex().row(), 1);
    QTest::keyClick(list, Qt::Key_Home);
    QCOMPARE(list->currentIndex().row(), 1);
    QTest::keyClick(list, Qt::Key_Return);
    // takeFirst() emptied the spy after the first Enter, so one entry here is the new activation
    // alone. It must still name the template by its position in the full table, although most rows
    // are filtered out.
    QCOMPARE(activated.size(), 1);
    QCOMPARE(m_delegate->dataFiles().at(activated.takeFirst().at(0).toInt()), QStringLiteral("Markdown.md"));
}

void TestAppDelegate::everyControlHasAnAccessibleName()
{
    Preferences::runFirstStart();
    m_delegate = std::make_unique<AppDelegate>();
    m_delegate->awakeFromNib();
    m_delegate->applicationDidFinishLaunching();
    m_delegate->showPreferences();
    m_delegate->togglePopover(QPoint(100, 10));
    QList<QWidget *> windows{m_delegate->controller(), m_delegate->preferencesWindow()};
    // The strip may be missing, or may exist without a window yet, so both are checked before its
    // window joins the list.
    if (m_delegate->touchBar() && m_delegate->touchBar()->stripWindow())
        windows.append(m_delegate->touchBar()->stripWindow());
    int named = 0;
    for (QWidget *window : windows) {
        QList<QWidget *> controls;
        for (QWidget *widget : window->findChildren<QWidget *>()) {
            if (qobject_cast<QAbstractButton *>(widget) || qobject_cast<QLineEdit *>(widget)
                || qobject_cast<QComboBox *>(widget) || qobject_cast<QAbstractItemView *>(widget))
                controls.append(widget);
        }
        for (QWidget *control : controls) {
            // Controls hidden within their window are passed over, except the filter field: it is
            // hidden until the user types, but needs its name by then.
            if (!control->isVisibleTo(window) && control->objectName() != QLatin1String("filterField"))
                continue;
            QAccessibleInterface *interface = QAccessible::queryAccessibleInterface(control);
            QVERIFY(interface);
            // Names the window, class and object of the control for the failure message; without
            // it a failing run would not tell which control has no name.
            const QString what = window->objectName() + QLatin1Char('/') + control->metaObject()->className()
                + QLatin1Char(' ') + control->objectName();
            QVERIFY2(!interface->text(QAccessible::Name).trimmed().isEmpty(), qPrintable(what));
            ++named;
            // The rows of a list are named by their labels.
            if (auto *view = qobject_cast<QAbstractItemView *>(control); view && view->model()->rowCount() > 0) {
                QAccessibleInterface *first = interface->child(0);
                QVERIFY2(first, qPrintable(what));
                QVERIFY2(!first->text(QAccessible::Name).trimmed().isEmpty(), qPrintable(what + " row 0"));
            }
        }
    }
    // Guards against an empty pass: if the windows had no controls, or the search missed them, the
    // loop above would check nothing and still succeed.
    QVERIFY(named >= 15);
}

// Supplies main() with a QApplication, which the widgets need. The moc include after it is
// required because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(TestAppDelegate)
#include "tst_appdelegate.moc"
