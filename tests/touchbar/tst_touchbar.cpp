/*
 * Checks the template strip through its public methods: the frames, titles, icons and tags of its
 * buttons, the fade, when its window shows, and the way a tap comes back. Tests of the strip build
 * a Fixture from a list of file names, then call applicationStateChanged() themselves, so that
 * showing and hiding do not hang on real focus. A tag is the place of a name in the list last
 * given to setupTouchBar(), and a click delivers it through the event loop, so tests wait for it.
 * Settings outlive a strip, which is why init() resets them and tests write a setting before they
 * build or rebuild.
 */
#include "TouchBar.h"

#include "Geometry.h"

#include "Preferences.h"
#include "defaults/Defaults.h"

#include "TestEnvironment.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QIcon>
#include <QLoggingCategory>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {

// A strip with the tags its callback received.
struct Fixture {
    // Tags in the order the callback got them. Declared before touchBar, so it is destroyed after
    // it and the strip never outlives the list its callback writes to.
    QList<int> created;
    // The callback captures this, so a Fixture has to stay where it was built: after a move the
    // strip would still append to the old object's list.
    std::unique_ptr<TouchBar> touchBar =
        std::make_unique<TouchBar>([this](int tag) { created.append(tag); });

    // The names stand for the enabled templates. With none the strip is still built, only without
    // buttons.
    explicit Fixture(const QStringList &names = {})
    {
        touchBar->setupTouchBar(names);
    }
};

// Qt counts y from the top of the parent. The expected frames count it from the bottom, so the
// parent's height is needed for the conversion.
QRect frameInStrip(const QWidget *button)
{
    return Geometry::toBottomLeft(button->geometry(), button->parentWidget()->height());
}

// Follows buttons(), which holds only the buttons that exist right now: for a list much wider than
// the screen this is not one title per name.
QStringList titles(const TouchBar &touchBar)
{
    QStringList result;
    for (const QToolButton *button : touchBar.buttons())
        result.append(button->text());
    return result;
}

QList<int> tags(const TouchBar &touchBar)
{
    QList<int> result;
    for (const QToolButton *button : touchBar.buttons())
        result.append(TouchBar::buttonTag(button));
    return result;
}

// Hidden windows count too, since topLevelWidgets() lists them as well. A window left behind by a
// rebuild or by a destroyed strip therefore shows up here.
int stripWindowCount()
{
    int count = 0;
    for (const QWidget *widget : QApplication::topLevelWidgets())
        count += widget->objectName() == TouchBar::customizationIdentifier() ? 1 : 0;
    return count;
}

// Each button takes 160 pixels: 144 for itself and 16 for the gap. A screen 800 wide gives 800 /
// 160 + 3 = 8 names, a strip of 8 * 160 - 16 = 1264 pixels; the three extra names keep it too wide
// whatever the division rounds off.
QStringList namesWiderThanTheScreen()
{
    const int screenWidth = QGuiApplication::primaryScreen()->availableGeometry().width();
    QStringList names;
    for (int i = 0; i < screenWidth / 160 + 3; ++i)
        names.append(QStringLiteral("Template%1.txt").arg(i));
    return names;
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot ending in _data supplies
// the rows for the test of the same name, which then runs once per row.
class TestTouchBar : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void resizeImageDrawsTheWholeSource_data();
    void resizeImageDrawsTheWholeSource();
    void threeButtonsInLowerLeftFrames();
    void itemIsATransparentSidewaysScroller();
    void titlesAndIcons_data();
    void titlesAndIcons();
    void noTemplatesGiveAnEmptyStrip();
    void itemOnlyForItsIdentifier_data();
    void itemOnlyForItsIdentifier();
    void fadeFollowsTheSetting();
    void tapReachesTheDelegateFromTheEventLoop();
    void noCallbackAfterTheStripIsGone();
    void rebuildReplacesTheWindow();
    void disabledTemplateShiftsLaterTags();
    void shownOnlyWhileActive_data();
    void shownOnlyWhileActive();
    void centredAtTheBottomOfTheScreen();
    void wideStripIsCappedAndScrolls();
    void longListMakesOnlyTheButtonsInSight();
    void switchedOffShowsNothing();
};

// The sealed environment is checked first because init() resets user state and the tests write
// preferences. A failure here keeps the test functions from running at all.
void TestTouchBar::initTestCase()
{
    QVERIFY(TestEnvironment::isSealed());
    // The offscreen platform names no icon theme; use the one the desktops ship.
    QIcon::setThemeName(QStringLiteral("Adwaita"));
    QVERIFY(TouchBar::isHostAvailable());
}

// Runs before each test function and again before each data row, so titles, fade or the on/off
// switch changed by one test cannot reach the next. Several tests count on the defaults this
// brings back.
void TestTouchBar::init()
{
    TestEnvironment::resetUserState();
}

// The rows shrink, distort and enlarge. Proportions are not kept: 64 by 16 has to fill 20 by 20.
void TestTouchBar::resizeImageDrawsTheWholeSource_data()
{
    QTest::addColumn<QSize>("source");
    QTest::addColumn<QSize>("target");

    QTest::newRow("128 to 20") << QSize(128, 128) << QSize(20, 20);
    QTest::newRow("wide to square") << QSize(64, 16) << QSize(20, 20);
    QTest::newRow("enlarged") << QSize(8, 8) << QSize(20, 30);
}

// A crop would fail here: the first 20 columns of the 128 wide source are all red, so the
// right-hand sample would not be blue. The samples sit one pixel inside the left and right edges
// at half height, (1, 15) and (18, 15) for a 20 by 30 target, well away from the blended seam in
// the middle.
void TestTouchBar::resizeImageDrawsTheWholeSource()
{
    QFETCH(QSize, source);
    QFETCH(QSize, target);

    // Left half red, right half blue: both must land in their own half of the result.
    QImage image(source, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    // The temporary painter ends with this statement, so the image is no longer being painted on
    // when it is read below.
    QPainter(&image).fillRect(0, 0, source.width() / 2, source.height(), Qt::red);

    const QImage resized = resizeImage(image, target.width(), target.height());
    QCOMPARE(resized.size(), target);
    QCOMPARE(resized.devicePixelRatio(), 1.0);
    QCOMPARE(resized.pixelColor(1, target.height() / 2), QColor(Qt::red));
    QCOMPARE(resized.pixelColor(target.width() - 2, target.height() / 2), QColor(Qt::blue));
    // The source must come through unchanged; the result is a separate image.
    QCOMPARE(image.pixelColor(0, 0), QColor(Qt::red));
}

// Three buttons of 144 with two gaps of 16 make 464. They start at 0, 160 and 320, and the last
// ends at 320 + 144 = 464, so no gap trails behind it.
void TestTouchBar::threeButtonsInLowerLeftFrames()
{
    Fixture fixture({"Report.docx", "Makefile", "Sheet.xlsx"});
    TouchBar &touchBar = *fixture.touchBar;

    QVERIFY(touchBar.strip());
    QCOMPARE(touchBar.strip()->size(), QSize(464, 30));
    QCOMPARE(touchBar.item()->size(), QSize(464, 30));
    const QList<QToolButton *> buttons = touchBar.buttons();
    QCOMPARE(buttons.size(), 3);
    for (int i = 0; i < buttons.size(); ++i) {
        QCOMPARE(frameInStrip(buttons.at(i)), QRect(i * 160, 0, 144, 30));
        QCOMPARE(TouchBar::buttonTag(buttons.at(i)), i);
    }
    QCOMPARE(titles(touchBar), QStringList({"DOCX", "SH", "XLSX"}));
    // Null and a button the strip did not make both give -1, which cannot be mistaken for a place
    // in the list.
    QCOMPARE(TouchBar::buttonTag(nullptr), -1);
    QToolButton stranger;
    QCOMPARE(TouchBar::buttonTag(&stranger), -1);
}

void TestTouchBar::itemIsATransparentSidewaysScroller()
{
    Fixture fixture({"Report.docx"});
    QScrollArea *item = fixture.touchBar->item();
    QVERIFY(item);
    QCOMPARE(item->objectName(), TouchBar::itemIdentifier());
    QCOMPARE(item->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(item->horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    QCOMPARE(item->frameShape(), QFrame::NoFrame);
    QVERIFY(!item->viewport()->autoFillBackground());
    QCOMPARE(item->viewport()->palette().color(QPalette::Base).alpha(), 0);
    QVERIFY(!item->widget()->autoFillBackground());

    QWidget *window = fixture.touchBar->stripWindow();
    QVERIFY(window);
    QVERIFY(window->isWindow());
    QCOMPARE(window->objectName(), TouchBar::customizationIdentifier());
    // Without WindowDoesNotAcceptFocus a tap could take the focus from the window the user works
    // in. The comparison masks the flags, so the window may carry others besides these.
    const Qt::WindowFlags wanted =
        Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus;
    QCOMPARE(window->windowFlags() & wanted, wanted);
    QVERIFY(item->window() == window);
}

// The title is the second piece between dots in capitals, so archive.tar.gz gives TAR and not GZ.
// A name without a dot gets SH, and with titles switched off the text is empty in both cases.
void TestTouchBar::titlesAndIcons_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("titlesOn");
    QTest::addColumn<QString>("title");

    QTest::newRow("docx titled") << "Report.docx" << true << "DOCX";
    QTest::newRow("no dot titled") << "Makefile" << true << "SH";
    QTest::newRow("second piece, not the last") << "archive.tar.gz" << true << "TAR";
    QTest::newRow("docx untitled") << "Report.docx" << false << "";
    QTest::newRow("no dot untitled") << "Makefile" << false << "";
}

void TestTouchBar::titlesAndIcons()
{
    QFETCH(QString, name);
    QFETCH(bool, titlesOn);
    QFETCH(QString, title);

    // Set before the Fixture, so that the strip is built with it.
    QVERIFY(Preferences::setShowTitleButtonsTouchBar(titlesOn));
    Fixture fixture({name});
    const QList<QToolButton *> buttons = fixture.touchBar->buttons();
    QCOMPARE(buttons.size(), 1);
    QToolButton *button = buttons.first();
    QCOMPARE(button->text(), title);
    QVERIFY(!button->icon().isNull());
    QCOMPARE(button->iconSize(), QSize(20, 20));
    // Exactly one size: the icon carries a picture already brought to 20 by 20, not the larger
    // ones it may have come from.
    QCOMPARE(button->icon().availableSizes(), QList<QSize>({QSize(20, 20)}));
    // The icon is drawn, not an empty square.
    const QImage face = button->icon().pixmap(QSize(20, 20)).toImage();
    bool drawn = false;
    for (int y = 0; y < face.height() && !drawn; ++y)
        for (int x = 0; x < face.width() && !drawn; ++x)
            drawn = face.pixelColor(x, y).alpha() > 0;
    QVERIFY(drawn);
}

// The width for no names has to be 0. The usual sum, n * 144 + (n - 1) * 16, would give -16. A
// strip without buttons also stays hidden while the application is active.
void TestTouchBar::noTemplatesGiveAnEmptyStrip()
{
    Fixture fixture;
    TouchBar &touchBar = *fixture.touchBar;
    QVERIFY(touchBar.strip());
    QCOMPARE(touchBar.strip()->size(), QSize(0, 30));
    QVERIFY(touchBar.buttons().isEmpty());

    touchBar.applicationStateChanged(Qt::ApplicationActive);
    QVERIFY(!touchBar.isStripVisible());
}

void TestTouchBar::itemOnlyForItsIdentifier_data()
{
    QTest::addColumn<QString>("identifier");
    QTest::addColumn<bool>("answered");

    QTest::newRow("item") << TouchBar::itemIdentifier() << true;
    QTest::newRow("customization") << TouchBar::customizationIdentifier() << false;
    QTest::newRow("other case") << TouchBar::itemIdentifier().toUpper() << false;
    QTest::newRow("other item") << "com.tamberlin.papernest.touchbar.items.other" << false;
    QTest::newRow("empty") << "" << false;
}

// The identifier must match exactly, including case; anything else gives null. The item made here
// is a new one that belongs to the caller, separate from the one in the strip's window, hence the
// unique_ptr.
void TestTouchBar::itemOnlyForItsIdentifier()
{
    QFETCH(QString, identifier);
    QFETCH(bool, answered);

    Fixture fixture({"Report.docx", "Notes.txt"});
#ifndef NDEBUG
    // Builds without NDEBUG log the identifier asked for. The category is switched on for this one
    // call, and ignoreMessage() fails the test if the line does not come. The identifier is
    // escaped because its dots would otherwise match any character.
    QLoggingCategory::setFilterRules(QStringLiteral("papernest.debug=true"));
    QTest::ignoreMessage(QtDebugMsg,
                         QRegularExpression(QStringLiteral("^touch bar identifier: +")
                                            + QRegularExpression::escape(identifier) + QLatin1Char('$')));
#endif
    std::unique_ptr<QWidget> item(fixture.touchBar->makeItemForIdentifier(identifier));
#ifndef NDEBUG
    QLoggingCategory::setFilterRules(QString());
#endif
    QCOMPARE(bool(item), answered);
    if (!answered)
        return;
    QCOMPARE(item->objectName(), TouchBar::itemIdentifier());
    auto *scrollArea = qobject_cast<QScrollArea *>(item.get());
    QVERIFY(scrollArea);
    QCOMPARE(scrollArea->widget()->findChildren<QToolButton *>().size(), 2);
    QVERIFY(item.get() != fixture.touchBar->item());
}

void TestTouchBar::fadeFollowsTheSetting()
{
    {
        QVERIFY(Preferences::fadeTouchBar());
        Fixture fixture({"Report.docx"});
        TouchBar &touchBar = *fixture.touchBar;
        // Starts from the inactive state, so the strip is hidden and the animation can be looked
        // at before it runs.
        touchBar.applicationStateChanged(Qt::ApplicationInactive);
        QCOMPARE(touchBar.currentOpacity(), 0.0);
        QPropertyAnimation *animation = touchBar.fadeAnimation();
        QVERIFY(animation);
        QCOMPARE(animation->startValue().toReal(), 0.0);
        QCOMPARE(animation->endValue().toReal(), 1.0);
        QCOMPARE(touchBar.fadeDuration(), 2000);
        // The window fades as drawn, not an offscreen picture of the whole strip.
        QCOMPARE(animation->propertyName(), QByteArray("windowOpacity"));
        QVERIFY(animation->targetObject() == touchBar.stripWindow());
        QVERIFY(!touchBar.strip()->graphicsEffect());
        // It waits for the strip to be shown, then runs.
        QCOMPARE(animation->state(), QAbstractAnimation::Stopped);
        touchBar.applicationStateChanged(Qt::ApplicationActive);
        QVERIFY(touchBar.isStripVisible());
        QCOMPARE(animation->state(), QAbstractAnimation::Running);
    }
    {
        // Written before the second strip is built: without the fade there is no animation object,
        // and the strip is fully opaque from the start.
        QVERIFY(Preferences::setFadeTouchBar(false));
        Fixture fixture({"Report.docx"});
        TouchBar &touchBar = *fixture.touchBar;
        QCOMPARE(touchBar.currentOpacity(), 1.0);
        QVERIFY(!touchBar.fadeAnimation());
        QCOMPARE(touchBar.fadeDuration(), 0);
        touchBar.applicationStateChanged(Qt::ApplicationActive);
        QCOMPARE(touchBar.currentOpacity(), 1.0);
    }
}

// click() returns before the callback runs, as the empty list right after it shows. The delay
// matters because a callback that rebuilds the strip deletes the clicked button, which must not
// happen while that button is still handling its click.
void TestTouchBar::tapReachesTheDelegateFromTheEventLoop()
{
    Fixture fixture({"Report.docx", "Makefile", "Sheet.xlsx"});
    TouchBar &touchBar = *fixture.touchBar;
    touchBar.applicationStateChanged(Qt::ApplicationActive);
    QVERIFY(touchBar.isStripVisible());

    touchBar.buttons().at(1)->click();
    QVERIFY(fixture.created.isEmpty());
    QTRY_COMPARE(fixture.created, QList<int>({1}));

    QToolButton *last = touchBar.buttons().at(2);
    QTest::mouseClick(last, Qt::LeftButton, {}, last->rect().center());
    QTRY_COMPARE(fixture.created, QList<int>({1, 2}));
}

void TestTouchBar::noCallbackAfterTheStripIsGone()
{
    Fixture fixture({"Report.docx"});
    fixture.touchBar->buttons().first()->click();
    // The click has queued its call but the event loop has not run yet. Destroying the strip now
    // must drop that call.
    fixture.touchBar.reset();
    QCoreApplication::processEvents();
    // A second pass catches anything that the first one posted.
    QCoreApplication::processEvents();
    QVERIFY(fixture.created.isEmpty());
    QCOMPARE(stripWindowCount(), 0);
}

void TestTouchBar::rebuildReplacesTheWindow()
{
    Fixture fixture({"Report.docx"});
    TouchBar &touchBar = *fixture.touchBar;
    touchBar.applicationStateChanged(Qt::ApplicationActive);
    // A QPointer turns null when its object is deleted. No events are processed between the
    // rebuild and the checks, so the old window and button must be gone by the time
    // setupTouchBar() returns.
    const QPointer<QWidget> first = touchBar.stripWindow();
    const QPointer<QToolButton> oldButton = touchBar.buttons().first();
    QCOMPARE(stripWindowCount(), 1);

    touchBar.setupTouchBar({"Report.docx", "Notes.txt"});
    QVERIFY(!first);
    QVERIFY(!oldButton);
    QCOMPARE(stripWindowCount(), 1);
    QVERIFY(touchBar.isStripVisible());
    QCOMPARE(touchBar.buttons().size(), 2);

    // The same list again must not leave a second window either.
    touchBar.setupTouchBar({"Report.docx", "Notes.txt"});
    QCOMPARE(stripWindowCount(), 1);
}

// A tag is only good for the current list: Slides.pptx goes from 2 to 1 once Sheet.xlsx is left
// out. Whoever receives tags has to look them up in the same list the strip was last built from.
void TestTouchBar::disabledTemplateShiftsLaterTags()
{
    Fixture fixture({"Report.docx", "Sheet.xlsx", "Slides.pptx"});
    TouchBar &touchBar = *fixture.touchBar;
    touchBar.setupTouchBar({"Report.docx", "Slides.pptx"});

    QCOMPARE(titles(touchBar), QStringList({"DOCX", "PPTX"}));
    QCOMPARE(tags(touchBar), QList<int>({0, 1}));
    QCOMPARE(frameInStrip(touchBar.buttons().at(1)), QRect(160, 0, 144, 30));
    QCOMPARE(touchBar.strip()->width(), 304);
    touchBar.buttons().at(1)->click();
    QTRY_COMPARE(fixture.created, QList<int>({1}));
}

void TestTouchBar::shownOnlyWhileActive_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("visible");

    QTest::newRow("active") << int(Qt::ApplicationActive) << true;
    QTest::newRow("inactive") << int(Qt::ApplicationInactive) << false;
    QTest::newRow("hidden") << int(Qt::ApplicationHidden) << false;
    QTest::newRow("suspended") << int(Qt::ApplicationSuspended) << false;
}

// Shown first, so the hiding rows test a real change. The state is remembered by the strip: a
// rebuild while inactive must not bring it up.
void TestTouchBar::shownOnlyWhileActive()
{
    QFETCH(int, state);
    QFETCH(bool, visible);

    Fixture fixture({"Report.docx"});
    TouchBar &touchBar = *fixture.touchBar;
    touchBar.applicationStateChanged(Qt::ApplicationActive);
    QVERIFY(touchBar.isStripVisible());
    touchBar.applicationStateChanged(Qt::ApplicationState(state));
    QCOMPARE(touchBar.isStripVisible(), visible);

    // A rebuild keeps to the application's state.
    touchBar.setupTouchBar({"Report.docx", "Notes.txt"});
    QCOMPARE(touchBar.isStripVisible(), visible);
}

// With an 800 wide screen the window covers x 168 to 631. Its centre, 799 / 2, rounds down to 399,
// the same as that of 0 to 799.
void TestTouchBar::centredAtTheBottomOfTheScreen()
{
    Fixture fixture({"Report.docx", "Makefile", "Sheet.xlsx"});
    TouchBar &touchBar = *fixture.touchBar;
    touchBar.applicationStateChanged(Qt::ApplicationActive);
    QVERIFY(touchBar.isStripVisible());

    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect frame = touchBar.stripWindow()->geometry();
    QCOMPARE(frame.size(), QSize(464, 30));
    QCOMPARE(frame.bottom(), available.bottom());
    QCOMPARE(frame.center().x(), available.center().x());
    QCOMPARE(touchBar.item()->geometry(), QRect(0, 0, 464, 30));
    QVERIFY(!touchBar.item()->horizontalScrollBar()->isVisible());
}

// The window is capped at the screen's width while the strip keeps its full one. The scroll range
// is the difference: 8 names on an 800 wide screen give 1264 - 800 = 464.
void TestTouchBar::wideStripIsCappedAndScrolls()
{
    const QStringList names = namesWiderThanTheScreen();
    Fixture fixture(names);
    TouchBar &touchBar = *fixture.touchBar;
    touchBar.applicationStateChanged(Qt::ApplicationActive);
    QVERIFY(touchBar.isStripVisible());

    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const int stripWidth = int(names.size()) * 144 + (int(names.size()) - 1) * 16;
    QCOMPARE(touchBar.strip()->width(), stripWidth);
    const QRect frame = touchBar.stripWindow()->geometry();
    QCOMPARE(frame.width(), available.width());
    QCOMPARE(frame.bottom(), available.bottom());

    // Every button stays reachable: the scroll bar comes up below the buttons, not over them.
    QScrollBar *bar = touchBar.item()->horizontalScrollBar();
    QTRY_VERIFY(bar->isVisible());
    QCOMPARE(bar->maximum(), stripWidth - available.width());
    // The viewport keeps the full 30 pixels of the buttons, so the room for the scroll bar must
    // come on top of it.
    QCOMPARE(touchBar.item()->viewport()->height(), 30);

    // A plain mouse wheel scrolls sideways.
    const QPoint inside = touchBar.item()->viewport()->rect().center();
    // One notch down on an ordinary vertical wheel, with no sideways part; the strip has to turn
    // it into a move to the right.
    QWheelEvent wheel(inside, touchBar.item()->viewport()->mapToGlobal(inside), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(touchBar.item()->viewport(), &wheel);
    QVERIFY(bar->value() > 0);
}

void TestTouchBar::longListMakesOnlyTheButtonsInSight()
{
    QStringList names;
    for (int i = 0; i < 2000; ++i)
        names << QStringLiteral("Template %1.txt").arg(i);
    Fixture fixture(names);
    TouchBar &touchBar = *fixture.touchBar;
    touchBar.applicationStateChanged(Qt::ApplicationActive);
    QVERIFY(touchBar.isStripVisible());
    const int screenWidth = QGuiApplication::primaryScreen()->availableGeometry().width();
    // Buttons start every 160 pixels, so a screen 800 wide gives 6: places 0 to 5, the last
    // starting right at the edge. The strip still has the width of all 2000, which keeps the
    // scroll range right.
    const int inSight = screenWidth / 160 + 1;
    QCOMPARE(touchBar.item()->horizontalScrollBar()->value(), 0);
    QCOMPARE(touchBar.buttons().size(), inSight);
    QCOMPARE(touchBar.strip()->width(), 2000 * 144 + 1999 * 16);

    // Scrolled to the end: the last button is there, at its place and with its tag.
    QScrollBar *bar = touchBar.item()->horizontalScrollBar();
    bar->setValue(bar->maximum());
    const QList<QToolButton *> buttons = touchBar.buttons();
    // Some buttons may be left from before the jump, but they must not pile up with scrolling.
    QVERIFY(buttons.size() < 3 * inSight);
    QToolButton *last = buttons.constLast();
    QCOMPARE(TouchBar::buttonTag(last), 1999);
    // Starts at 319840 and ends at 319984, the full width of the strip.
    QCOMPARE(frameInStrip(last), QRect(1999 * 160, 0, 144, 30));
    QVERIFY(last->isVisible());
    last->click();
    QTRY_COMPARE(fixture.created, QList<int>{1999});
}

// The switch takes effect at the next setupTouchBar(), so each change here is followed by a
// rebuild. While it is off, even an active application does not show the strip. Once it is on
// again the rebuild alone brings the strip back, since the active state was remembered.
void TestTouchBar::switchedOffShowsNothing()
{
    Fixture fixture({"Report.docx"});
    TouchBar &touchBar = *fixture.touchBar;
    QVERIFY(TouchBar::isEnabled()); // on when never set
    touchBar.applicationStateChanged(Qt::ApplicationActive);
    QVERIFY(touchBar.isStripVisible());
    QVERIFY(TouchBar::setEnabled(false));
    QCOMPARE(Preferences::sharedDefaults().objectForKey(QStringLiteral("enableTouchBar")), QVariant(false));
    touchBar.setupTouchBar({"Report.docx"});
    QVERIFY(!touchBar.isStripVisible());
    touchBar.applicationStateChanged(Qt::ApplicationActive);
    QVERIFY(!touchBar.isStripVisible());
    QVERIFY(TouchBar::setEnabled(true));
    touchBar.setupTouchBar({"Report.docx"});
    QVERIFY(touchBar.isStripVisible());
}

// The test class is declared in a source file, so its moc output has to be included after it.
QTEST_MAIN(TestTouchBar)
#include "tst_touchbar.moc"
