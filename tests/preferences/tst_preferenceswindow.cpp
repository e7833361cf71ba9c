/*
 * Drives a real PreferencesWindowController through selection, toolbar clicks, sizing, closing and
 * reopening, and compares the window, its toolbar and its panes with what is expected. Small local
 * panes with known sizes and a visit counter take the place of the application's panes wherever
 * the test is about the window itself. State passes between controllers through the defaults
 * store: one test lets a controller leave its pane and frame there for the next, others write the
 * stored value by hand before constructing one. That store outlives a controller, so init() clears
 * the two keys before each run, and a test that seeds a key must do so before it constructs the
 * controller under test.
 */
#include "CloudPlaceholderPane.h"
#include "GeneralPreferencesViewController.h"
#include "HelpPreferencesViewController.h"
#include "PreferencesWindowController.h"
#include "TouchBarPreferencesViewController.h"

#include "Environment.h"

#include "Platform.h"
#include "defaults/Defaults.h"
#include "locale/Languages.h"

#include "Doubles.h"
#include "TestEnvironment.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// A pane of a chosen size that counts how often it was about to be shown.
class ProbePane final : public PreferencePane
{
    Q_OBJECT
public:
    // The size is handed out through sizeHint() alone; nothing is resized here, so any size the
    // pane ends up with was given to it by the window.
    ProbePane(const QString &identifier, const QSize &size)
        : m_identifier(identifier)
        , m_size(size)
    {
    }
    QString identifier() const override { return m_identifier; }
    QIcon toolbarItemImage() const override { return QIcon(); }
    QString toolbarItemLabel() const override { return QStringLiteral("Label ") + m_identifier; }
    QSize sizeHint() const override { return m_size; }
    // Counts calls rather than noting a flag, so a test can tell one visit from a needless second
    // call for a pane already on display.
    void viewWillAppear() override { ++appearances; }
    int appearances = 0;

private:
    QString m_identifier;
    QSize m_size;
};

// A pane sized by its layout, whose word-wrapped text gives it a height for each width.
class LaidOutPane final : public PreferencePane
{
    Q_OBJECT
public:
    // The fixed block gives the pane a minimum width of 280 plus the margins and sets most of its
    // height, while the wrapped label adds lines as the width shrinks. There is no sizeHint()
    // override, so the hint comes from the layout.
    LaidOutPane(const QString &identifier, int blockHeight)
        : m_identifier(identifier)
    {
        auto *layout = new QVBoxLayout(this);
        auto *text = new QLabel(QStringLiteral("A long explanation that wraps over several lines when the pane is narrow."), this);
        text->setWordWrap(true);
        layout->addWidget(text);
        auto *block = new QWidget(this);
        block->setFixedSize(280, blockHeight);
        layout->addWidget(block);
    }
    QString identifier() const override { return m_identifier; }
    QIcon toolbarItemImage() const override { return QIcon(); }
    QString toolbarItemLabel() const override { return m_identifier; }

private:
    QString m_identifier;
};

// Makes new panes on each call, so controllers created one after another in a test share none. The
// order matters: "small" is index 0 and the default selection, "wide" is 1 and "tall" is 2, and
// the tests use these indexes directly.
QList<PreferencePane *> probes()
{
    return {new ProbePane(QStringLiteral("small"), QSize(240, 120)), new ProbePane(QStringLiteral("wide"), QSize(520, 160)),
            new ProbePane(QStringLiteral("tall"), QSize(300, 420))};
}

// The cast is unchecked, so the index must belong to a pane made by probes(). In the sizing test,
// indexes 3 and 4 hold LaidOutPane objects and must not be passed here.
ProbePane *probe(PreferencesWindowController &controller, int index)
{
    return static_cast<ProbePane *>(controller.panes().at(index));
}

QStringList identifiersOf(const QList<PreferencePane *> &panes)
{
    QStringList ids;
    for (const PreferencePane *pane : panes)
        ids.append(pane->identifier());
    return ids;
}

// Comparing the total with 1 catches both ways exclusivity can break: no item checked, or the
// previous item still checked beside the new one.
int checkedItems(const PreferencesWindowController &controller)
{
    int count = 0;
    for (const PreferencePane *pane : controller.panes())
        count += controller.toolbarItem(pane->identifier())->isChecked() ? 1 : 0;
    return count;
}

// The store in which the controller looks up its remembered pane and frame; the tests seed and
// clear it through this one function.
Defaults &ownDefaults()
{
    return Platform::standardDefaults();
}

} // namespace

// Qt Test runs the private slots in the order declared here, and a slot ending in _data supplies
// the rows for the slot of the same name.
class TestPreferencesWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void paneOrder_data();
    void paneOrder();
    void selectingByIdentifier();
    void toolbarItemsSelectAndStayExclusive();
    void windowFitsTheSelectedPane();
    void rememberedPaneAndFrame();
    void rememberedFrameThatFitsNoScreen_data();
    void rememberedFrameThatFitsNoScreen();
    void rememberedFrameIsKeptOnTheScreen_data();
    void rememberedFrameIsKeptOnTheScreen();
    void rememberedPaneThatIsGone();
    void noMaximiseAndFixedSize();
    void closingOnlyHides();
    void showingAgainTellsTheSelectedPane();
};

void TestPreferencesWindow::initTestCase()
{
    // Checked before anything else: a failure here makes Qt Test skip the test functions, so none
    // of them writes to the settings of the user running the tests.
    QVERIFY(TestEnvironment::isSealed());
    TestDoubles::install(true);
    Translations::install({QStringLiteral("en-US")});
}

// Runs before each test function and again before each data row. Without it, a pane selected in
// one test would be the starting pane of the next, and the checks that expect "small" at the start
// would fail.
void TestPreferencesWindow::init()
{
    TestEnvironment::resetUserState();
    ownDefaults().removeObject(PreferencesWindowController::selectedPaneKey);
    ownDefaults().removeObject(PreferencesWindowController::windowFrameKey);
    ownDefaults().synchronize();
}

void TestPreferencesWindow::paneOrder_data()
{
    QTest::addColumn<bool>("withStrip");
    QTest::newRow("strip host") << true;
    QTest::newRow("no strip host") << false;
}

void TestPreferencesWindow::paneOrder()
{
    QFETCH(bool, withStrip);
    const QString templatesId = localizedString(QStringLiteral("advanced"));
    auto *general = new GeneralPreferencesViewController;
    auto *templates = new ProbePane(templatesId, QSize(400, 300));
    auto *cloud = new CloudPlaceholderPane;
    // A null pointer stands for a host without the strip; standardPaneOrder() is expected to leave
    // that entry out, which gives four panes instead of five.
    TouchBarPreferencesViewController *strip = withStrip ? new TouchBarPreferencesViewController : nullptr;
    auto *help = new HelpPreferencesViewController;

    PreferencesWindowController controller(standardPaneOrder(general, templates, cloud, strip, help),
                                           localizedString(QStringLiteral("settings")));
    QStringList expected{localizedString(QStringLiteral("general")), templatesId, localizedString(QStringLiteral("icloud"))};
    if (withStrip)
        expected.append(QStringLiteral("touchbar-preferences"));
    expected.append(localizedString(QStringLiteral("help")));

    QCOMPARE(controller.panes().size(), withStrip ? 5 : 4);
    QCOMPARE(identifiersOf(controller.panes()), expected);
    QCOMPARE(controller.window()->windowTitle(), localizedString(QStringLiteral("settings")));

    // One toolbar item per pane, in the same order, with the pane's label and icon.
    auto *toolbar = controller.window()->findChild<QToolBar *>();
    QVERIFY(toolbar);
    const QList<QAction *> items = toolbar->actions();
    // Must come before the loop, which uses the same index for the toolbar's actions and the
    // controller's panes.
    QCOMPARE(items.size(), expected.size());
    for (int i = 0; i < items.size(); ++i) {
        const PreferencePane *pane = controller.panes().at(i);
        QCOMPARE(items.at(i), controller.toolbarItem(pane->identifier()));
        QCOMPARE(items.at(i)->text(), pane->toolbarItemLabel());
        QVERIFY(items.at(i)->isCheckable());
        // The templates pane is a ProbePane, whose icon is null by design, so it alone is excused.
        QVERIFY(!items.at(i)->icon().isNull() || pane == templates);
    }
    // Index 3 follows general, templates and cloud. Comparing pointers shows that the very object
    // passed in is used, which matching identifiers alone would not.
    if (withStrip)
        QCOMPARE(controller.panes().at(3), strip);
    QCOMPARE(controller.selectedPane(), general);
    QCOMPARE(checkedItems(controller), 1);
}

void TestPreferencesWindow::selectingByIdentifier()
{
    PreferencesWindowController controller(probes(), QStringLiteral("Settings"));
    // Connected after construction, so the initial selection of "small" is not among the signals
    // counted below.
    QSignalSpy selected(&controller, &PreferencesWindowController::paneSelected);
    QCOMPARE(controller.selectedIdentifier(), QStringLiteral("small"));

    QVERIFY(controller.selectPaneWithIdentifier(QStringLiteral("tall")));
    QCOMPARE(controller.selectedIdentifier(), QStringLiteral("tall"));
    QCOMPARE(controller.window()->findChild<QStackedWidget *>()->currentWidget(), controller.panes().at(2));
    QVERIFY(controller.toolbarItem(QStringLiteral("tall"))->isChecked());
    QCOMPARE(checkedItems(controller), 1);
    // The window is not shown in this test, so this appearance comes from the selection itself.
    QCOMPARE(probe(controller, 2)->appearances, 1);

    // The pane already on display is not switched to again.
    QVERIFY(controller.selectPaneWithIdentifier(QStringLiteral("tall")));
    QCOMPARE(probe(controller, 2)->appearances, 1);

    // An unknown identifier and a null one are both refused with false, and the current pane stays
    // selected.
    QVERIFY(!controller.selectPaneWithIdentifier(QStringLiteral("missing")));
    QVERIFY(!controller.selectPaneWithIdentifier(QString()));
    QCOMPARE(controller.selectedIdentifier(), QStringLiteral("tall"));

    QVERIFY(controller.selectPaneWithIdentifier(QStringLiteral("small")));
    QVERIFY(controller.selectPaneWithIdentifier(QStringLiteral("tall")));
    // One appearance, from the return to "small": being the initial pane of a window that was not
    // shown did not count as appearing.
    QCOMPARE(probe(controller, 0)->appearances, 1);
    QCOMPARE(probe(controller, 2)->appearances, 2);
    // Three real changes: tall, small, tall. The repeated "tall" and the two refused identifiers
    // emit nothing.
    QCOMPARE(selected.size(), 3);
    QCOMPARE(selected.last().at(0).toString(), QStringLiteral("tall"));
}

void TestPreferencesWindow::toolbarItemsSelectAndStayExclusive()
{
    PreferencesWindowController controller(probes(), QStringLiteral("Settings"));
    controller.showWindow();
    auto *toolbar = controller.window()->findChild<QToolBar *>();
    // The toolbar creates a button for the action; clicking that button tests the route from the
    // toolbar to the controller, which calling selectPaneWithIdentifier() would bypass.
    auto *button = qobject_cast<QToolButton *>(toolbar->widgetForAction(controller.toolbarItem(QStringLiteral("wide"))));
    QVERIFY(button);
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(controller.selectedIdentifier(), QStringLiteral("wide"));
    QCOMPARE(probe(controller, 1)->appearances, 1);
    QCOMPARE(checkedItems(controller), 1);

    // Clicking the item that is on leaves it on.
    QTest::mouseClick(button, Qt::LeftButton);
    // A checkable action on its own would be switched off by a second click, leaving a pane on
    // display with no item marked.
    QVERIFY(controller.toolbarItem(QStringLiteral("wide"))->isChecked());
    QCOMPARE(controller.selectedIdentifier(), QStringLiteral("wide"));
    QCOMPARE(probe(controller, 1)->appearances, 1);
}

void TestPreferencesWindow::windowFitsTheSelectedPane()
{
    PreferencesWindowController controller(probes() << new LaidOutPane(QStringLiteral("laid out tall"), 380)
                                                    << new LaidOutPane(QStringLiteral("laid out short"), 60),
                                           QStringLiteral("Settings"));
    controller.showWindow();
    QWidget *window = controller.window();
    const int toolbarHeight = window->findChild<QToolBar *>()->sizeHint().height();

    struct Case {
        const char *id;
        QSize pane;
    };
    // The heights go 160, 420, 120, so the window has to grow and then shrink again. With "small"
    // last, a window that kept the height of its largest page would be caught.
    for (const Case &c : {Case{"wide", {520, 160}}, Case{"tall", {300, 420}}, Case{"small", {240, 120}}}) {
        QVERIFY(controller.selectPaneWithIdentifier(QLatin1String(c.id)));
        const QSize size = window->size();
        QCOMPARE(size.height(), toolbarHeight + c.pane.height());
        // The toolbar sets a lower limit on the width: if it needs 350, the 240-wide pane gets a
        // 350-wide window, while the 520-wide one keeps 520.
        QCOMPARE(size.width(), qMax(c.pane.width(), window->findChild<QToolBar *>()->sizeHint().width()));
        // A pane narrower than the toolbar is stretched sideways to fill the window, but its
        // height stays its own.
        QCOMPARE(controller.selectedPane()->size(), QSize(size.width(), c.pane.height()));
    }

    // Panes whose height depends on their width: a short one after a tall one is as short as
    // itself, not as tall as the tallest page.
    for (const char *id : {"laid out tall", "laid out short", "small", "laid out short"}) {
        QVERIFY(controller.selectPaneWithIdentifier(QLatin1String(id)));
        // Read after the selection, since the expected height is taken from the pane's own layout
        // instead of a fixed number.
        const QSize pane = controller.selectedPane()->sizeHint();
        QCOMPARE(window->size().height(), toolbarHeight + pane.height());
        QCOMPARE(controller.selectedPane()->height(), pane.height());
    }
}

void TestPreferencesWindow::rememberedPaneAndFrame()
{
    QPoint position;
    QSize size;
    {
        // This controller is destroyed at the end of the block without its window being closed, so
        // the pane and frame have to be stored by then with no close event to rely on.
        PreferencesWindowController first(probes(), QStringLiteral("Settings"));
        first.showWindow();
        QVERIFY(first.selectPaneWithIdentifier(QStringLiteral("wide")));
        // Moves the window away from its default place; otherwise a second window that merely
        // opened there would pass as restored.
        first.window()->move(first.window()->pos() + QPoint(-37, 23));
        position = first.window()->pos();
        size = first.window()->size();
    }
    PreferencesWindowController second(probes(), QStringLiteral("Settings"));
    QCOMPARE(second.selectedIdentifier(), QStringLiteral("wide"));
    QVERIFY(second.toolbarItem(QStringLiteral("wide"))->isChecked());
    QCOMPARE(checkedItems(second), 1);
    second.showWindow();
    QCOMPARE(second.window()->pos(), position);
    QCOMPARE(second.window()->size(), size);

    // Closing the window keeps where it was left, too.
    second.window()->move(position + QPoint(11, 13));
    // The second controller is still alive when the third is created, so the new position must be
    // stored by the close and cannot wait for the destructor.
    second.window()->close();
    PreferencesWindowController third(probes(), QStringLiteral("Settings"));
    third.showWindow();
    QCOMPARE(third.window()->pos(), position + QPoint(11, 13));
}

void TestPreferencesWindow::rememberedFrameThatFitsNoScreen_data()
{
    QTest::addColumn<QString>("stored");
    // The text holds x, y, width and height, separated by spaces. This row parses but lies off the
    // screen, the next has no numbers, and the last has a usable corner but no area.
    QTest::newRow("far off every screen") << QStringLiteral("40000 40000 500 300");
    QTest::newRow("not a frame") << QStringLiteral("left top");
    QTest::newRow("empty size") << QStringLiteral("10 10 0 0");
}

void TestPreferencesWindow::rememberedFrameThatFitsNoScreen()
{
    QFETCH(QString, stored);
    // Written before the controller exists, so the bad frame is in place at whatever point it is
    // read.
    ownDefaults().setObject(stored, PreferencesWindowController::windowFrameKey);
    ownDefaults().synchronize();
    PreferencesWindowController controller(probes(), QStringLiteral("Settings"));
    controller.showWindow();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY(screen.contains(QRect(controller.window()->pos(), controller.window()->size())));
    // Containment alone would accept any spot on the screen; the centre check shows that an
    // unusable frame is dropped in favour of the default placement.
    QCOMPARE(QRect(controller.window()->pos(), controller.window()->size()).center(), screen.center());
}

void TestPreferencesWindow::rememberedFrameIsKeptOnTheScreen_data()
{
    // Frames relative to the screen's available area; the window keeps its own size.
    QTest::addColumn<QPoint>("offset"); // from the area's bottom-right (positive) or top-left (negative) corner
    // Works as a flag, not a position: (1, 1) means the window should end flush with the area's
    // bottom-right corner, (0, 0) with its top-left corner.
    QTest::addColumn<QPoint>("expectedCorner");
    QTest::newRow("hangs off the bottom right (a scale change)") << QPoint(-60, -40) << QPoint(1, 1);
    QTest::newRow("hangs off the top left") << QPoint(-30000, -30000) << QPoint(0, 0);
}

void TestPreferencesWindow::rememberedFrameIsKeptOnTheScreen()
{
    QFETCH(QPoint, offset);
    QFETCH(QPoint, expectedCorner);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QSize size;
    {
        // Used to learn the window's natural size. It is gone before the frame is written below,
        // so nothing it stores while closing down can replace the seeded value.
        PreferencesWindowController probe(probes(), QStringLiteral("Settings"));
        probe.showWindow();
        size = probe.window()->size();
    }
    // Partly on the screen: the old rule restored it as it was, half out of reach.
    const QPoint topLeft = offset.x() > -10000 ? screen.bottomRight() + offset : screen.topLeft() - QPoint(size.width() / 2, size.height() / 2);
    ownDefaults().setObject(QStringLiteral("%1 %2 %3 %4").arg(topLeft.x()).arg(topLeft.y()).arg(size.width()).arg(size.height()),
                            PreferencesWindowController::windowFrameKey);
    ownDefaults().synchronize();
    PreferencesWindowController controller(probes(), QStringLiteral("Settings"));
    controller.showWindow();
    const QRect frame(controller.window()->pos(), controller.window()->size());
    QVERIFY2(screen.contains(frame), qPrintable(QStringLiteral("%1,%2").arg(frame.x()).arg(frame.y())));
    // The window should be moved just far enough to fit, so it touches the corner it hung over; a
    // window centred again would pass the containment check but fail here.
    if (expectedCorner == QPoint(1, 1))
        QCOMPARE(frame.bottomRight(), screen.bottomRight());
    else
        QCOMPARE(frame.topLeft(), screen.topLeft());
}

void TestPreferencesWindow::rememberedPaneThatIsGone()
{
    // An identifier that none of the panes has. The controller must fall back to the first pane
    // and check its item, so that the window does not open with nothing selected.
    ownDefaults().setObject(QStringLiteral("a pane of an older version"), PreferencesWindowController::selectedPaneKey);
    ownDefaults().synchronize();
    PreferencesWindowController controller(probes(), QStringLiteral("Settings"));
    QCOMPARE(controller.selectedIdentifier(), QStringLiteral("small"));
    QVERIFY(controller.toolbarItem(QStringLiteral("small"))->isChecked());
    QCOMPARE(checkedItems(controller), 1);
}

void TestPreferencesWindow::noMaximiseAndFixedSize()
{
    PreferencesWindowController controller(probes(), QStringLiteral("Settings"));
    controller.showWindow();
    QWidget *window = controller.window();
    QVERIFY(window->isWindow());
    QVERIFY(!(window->windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(window->windowFlags() & Qt::WindowCloseButtonHint);
    QVERIFY(window->windowFlags() & Qt::WindowTitleHint);
    // Equal minimum and maximum sizes are what stop the user from resizing; the next check adds
    // that the window really has that size.
    QCOMPARE(window->minimumSize(), window->maximumSize());
    QCOMPARE(window->size(), window->maximumSize());
}

void TestPreferencesWindow::closingOnlyHides()
{
    // The strictest setting for this test: with it on, closing an ordinary last window would ask
    // the application to quit.
    QApplication::setQuitOnLastWindowClosed(true);
    QSignalSpy quitting(qApp, &QCoreApplication::aboutToQuit);
    auto controller = std::make_unique<PreferencesWindowController>(probes(), QStringLiteral("Settings"));
    // A QPointer turns null when its object is destroyed, so the checks after the close can tell a
    // hidden window from a deleted one without touching freed memory.
    QPointer<QWidget> window = controller->window();
    QPointer<PreferencePane> pane = controller->panes().constFirst();
    controller->showWindow();
    QVERIFY(QTest::qWaitForWindowExposed(window));

    // Its closing never counts towards "the last window closed", whatever the application's setting.
    QVERIFY(!window->testAttribute(Qt::WA_QuitOnClose));
    QVERIFY(!window->testAttribute(Qt::WA_DeleteOnClose));
    QVERIFY(window->close());
    QCoreApplication::processEvents();
    // processEvents() does not by itself deliver a deleteLater() requested at this level, so
    // deferred deletions are forced here; a window that scheduled its own deletion on closing
    // would be gone before the checks below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(window);
    QVERIFY(pane);
    QVERIFY(!window->isVisible());
    QCOMPARE(quitting.size(), 0);

    // The next opening shows the same window and panes.
    controller->showWindow();
    QCOMPARE(controller->window(), window.data());
    QVERIFY(window->isVisible());
    QCOMPARE(controller->panes().constFirst(), pane.data());
}

void TestPreferencesWindow::showingAgainTellsTheSelectedPane()
{
    PreferencesWindowController controller(probes(), QStringLiteral("Settings"));
    // Index 0 is the pane selected by default, and the test selects no other, so its counter
    // changes through showing alone.
    ProbePane *first = probe(controller, 0);
    controller.showWindow();
    QCOMPARE(first->appearances, 1);
    // Showing a window that is already visible must not count as another appearance; after the
    // hide below, the same call must, which brings the count to 2.
    controller.showWindow();
    QCOMPARE(first->appearances, 1);
    controller.window()->hide();
    controller.showWindow();
    QCOMPARE(first->appearances, 2);
}

// Supplies main() with the application object that widgets need. The .moc include after it is
// required because classes with Q_OBJECT are defined in this source file and not in a header.
QTEST_MAIN(TestPreferencesWindow)
#include "tst_preferenceswindow.moc"
