// The tray icon against a stand-in tray: pn-fakewatcher owns org.kde.StatusNotifierWatcher on
// this run's private session bus and, like a real host, calls into the item from another
// process. Built twice: tst_statusitem_scaled runs the same cases on a screen scaled by 2, where
// host pixels and Qt's coordinates differ.
#include "statusitem/StatusItem.h"
#include "statusitem/StatusNotifierItem.h"

#include "FakeWatcherProcess.h"
#include "TestEnvironment.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

#ifndef PN_TEST_ICON
#error "PN_TEST_ICON names the symbolic tray icon in the source tree"
#endif
#ifndef PN_SCALE_FACTOR
// Checks the tray item through what another process sees of it. A typical case starts the fake,
// builds an item, waits for its registration line and for isAvailable(), then sends commands and
// compares the printed replies and the item's own signals. The waits spin the main event loop,
// without which the item could not answer the fake. One FakeWatcher is shared and cleanup() stops
// it after each case, so the next one finds the bus name free. The case without a bus runs this
// executable again with PN_TEST_NO_BUS set, which makes initTestCase() and cleanup() leave the bus
// alone.
#define PN_SCALE_FACTOR 1
#endif

using FakeTray::FakeWatcher;
using FakeTray::waitUntil;
using FakeTray::watcherOnBus;

namespace {

const QString testId = QStringLiteral("papernest-test");
// Put into the test theme by writeIconTheme(); the unknown name below is left out of it, which
// gives both outcomes of the theme lookup.
const QString knownThemeIcon = QStringLiteral("pntest-known-symbolic");
const QString unknownThemeIcon = QStringLiteral("pntest-unknown-symbolic");

// The icon name is one the theme lacks, so the item has to offer drawn pixmaps. Registration
// completes later in the event loop, so a spy attached after this call still sees the first
// availabilityChanged.
std::unique_ptr<StatusNotifierItem> makeItem()
{
    auto item = std::make_unique<StatusNotifierItem>(testId);
    item->setIcon(unknownThemeIcon, QStringLiteral(PN_TEST_ICON));
    item->setToolTip(QStringLiteral("Papernest"), QStringLiteral("New file from template"));
    return item;
}

// An item the fake has registered and reports a host for.
std::unique_ptr<StatusNotifierItem> registeredItem(FakeWatcher &watcher)
{
    auto item = makeItem();
    // Takes the registration line out of the collected output, so a case using this helper cannot
    // wait for the same line again.
    if (item->serviceName().isEmpty() || !watcher.waitForLine(QStringLiteral("registered ") + item->serviceName()))
        return nullptr;
    // The fake prints the line before the item has learned whether there is a host, hence this
    // second wait. On a timeout the caller gets null and fails its own check.
    if (!waitUntil([&] { return item->isAvailable(); }))
        return nullptr;
    return item;
}

// Builds the smallest theme that Qt accepts: an index naming one 16-pixel folder, and one black
// PNG in it. False means that some part could not be written.
bool writeIconTheme(const QString &root)
{
    const QByteArray index = "[Icon Theme]\nName=hicolor\nDirectories=16x16/apps\n\n"
                             "[16x16/apps]\nSize=16\nType=Fixed\n";
    if (TestEnvironment::writeFile(root + QStringLiteral("/hicolor/index.theme"), index).isEmpty())
        return false;
    const QString folder = root + QStringLiteral("/hicolor/16x16/apps");
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::black);
    // The folder is made first because saving an image does not create missing directories.
    return QDir().mkpath(folder) && image.save(folder + QLatin1Char('/') + knownThemeIcon + QStringLiteral(".png"));
}

} // namespace

// QtTest runs the private slots in the order of their declaration, and a slot ending in _data
// supplies the rows for the one it is named after.
class TestStatusItem : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void registersUnderItsOwnName();
    void eachItemHasItsOwnName();
    void servesTheItemProperties_data();
    void servesTheItemProperties();
    void listsEveryPropertyWithItsType();
    void iconPixmapIsANetworkOrderTemplate();
    void icon_data();
    void icon();
    void announcesChanges();
    void activationReportsThePosition_data();
    void activationReportsThePosition();
    void positionsInsideTheIconAreUnknown();
    void scrollIsAnsweredAndIgnored();
    void registersAgainAfterWatcherRestart();
    void availabilityFollowsTheHost();
    void refusedRegistrationLeavesItUnavailable();
    void failedRegistrationIsTriedAgain();
    void destroyingTheItemLeavesTheBus();
    void withoutAnyTrayNothingIsAvailable();
    void withoutASessionBusNothingIsAvailable();
    void factorySwitchesToAWatcherThatAppearsLater();
    void menuIsServedWithItsItems();
    void menuClickTriggersTheAction_data();
    void menuClickTriggersTheAction();
    void menuLayoutFollowsChanges();
    void aboutToShowLetsTheOwnerRefresh();

private:
    // Lives as long as the test object because Qt looks icons up in it during the cases.
    QTemporaryDir m_themeRoot;
    // Restarted by each case that needs a tray; start() clears the lines left by the run before.
    FakeWatcher m_watcher;
};

// A failed check here keeps all the cases from running, so what they rely on is tested once, up
// front.
void TestStatusItem::initTestCase()
{
    QVERIFY(TestEnvironment::isSealed());
    QVERIFY(QFileInfo(QCoreApplication::applicationDirPath() + QStringLiteral("/pn-fakewatcher")).isExecutable());
    QVERIFY(QFileInfo::exists(QStringLiteral(PN_TEST_ICON)));
    // A tray already on this bus would receive the items in place of the fake. The child without a
    // bus has nothing to ask.
    if (!qEnvironmentVariableIsSet("PN_TEST_NO_BUS"))
        QVERIFY(!watcherOnBus());
    // Shows that the scale set in main() took effect; otherwise the position tables would be
    // compared at the wrong ratio.
    QCOMPARE(qApp->primaryScreen()->devicePixelRatio(), qreal(PN_SCALE_FACTOR));
    QVERIFY(m_themeRoot.isValid());
    QVERIFY(writeIconTheme(m_themeRoot.path()));
    // Replaces the search paths rather than adding to them, so icons installed on the machine
    // cannot change a lookup.
    QIcon::setThemeSearchPaths({m_themeRoot.path()});
    QIcon::setThemeName(QStringLiteral("hicolor"));
    QVERIFY(QIcon::hasThemeIcon(knownThemeIcon));
}

// Runs after every data row too, and after a failed case. stop() also waits until the name has
// left the bus.
void TestStatusItem::cleanup()
{
    if (!qEnvironmentVariableIsSet("PN_TEST_NO_BUS"))
        m_watcher.stop();
}

void TestStatusItem::registersUnderItsOwnName()
{
    QVERIFY(m_watcher.start());
    auto item = makeItem();
    QSignalSpy availability(item.get(), &StatusItem::availabilityChanged);
    // The pattern is the process id and a number, such as org.kde.StatusNotifierItem-4321-1 for
    // process 4321.
    const QRegularExpression expected(QStringLiteral("^org\\.kde\\.StatusNotifierItem-%1-\\d+$")
                                          .arg(QCoreApplication::applicationPid()));
    QVERIFY2(expected.match(item->serviceName()).hasMatch(), qPrintable(item->serviceName()));

    QString line;
    QVERIFY(m_watcher.waitForLine(QStringLiteral("registered "), &line));
    const QStringList words = line.split(QLatin1Char(' '));
    // The four words are "registered", the service, its owner and the sender.
    QCOMPARE(words.size(), 4);
    QCOMPARE(words.at(1), item->serviceName());
    // The name belongs to the connection that registered it: the watcher follows that owner.
    QVERIFY(words.at(2).startsWith(QLatin1Char(':')));
    // Owner and sender are both unique connection names; equal ones show that the item registered
    // over the connection that holds its name.
    QCOMPARE(words.at(2), words.at(3));

    // The signal may already have come while waitForLine() spun the loop. wait() notices new
    // signals only, so without the count check it would run into its timeout.
    QVERIFY(availability.count() > 0 || availability.wait(10000));
    // Exactly one signal: becoming available is announced once, not once for the watcher and again
    // for the host.
    QCOMPARE(availability.count(), 1);
    QCOMPARE(availability.at(0).at(0).toBool(), true);
    QVERIFY(item->isAvailable());
    QVERIFY(item->hasWatcher());
}

// Two items in one process must not share a name, or the tray could not tell them apart. Both
// become available although the fake's commands reach just the last one registered.
void TestStatusItem::eachItemHasItsOwnName()
{
    QVERIFY(m_watcher.start());
    auto first = makeItem();
    auto second = makeItem();
    QVERIFY(first->serviceName() != second->serviceName());
    QVERIFY(m_watcher.waitForLine(QStringLiteral("registered ") + first->serviceName()));
    QVERIFY(m_watcher.waitForLine(QStringLiteral("registered ") + second->serviceName()));
    QVERIFY(waitUntil([&] { return first->isAvailable() && second->isAvailable(); }));
}

// Each row gets a fake and an item of its own. The values follow from makeItem() and from an item
// without a menu.
void TestStatusItem::servesTheItemProperties_data()
{
    QTest::addColumn<QString>("property");
    QTest::addColumn<QString>("expected"); // signature and value, as the fake prints them

    QTest::newRow("Category") << "Category" << "s \"ApplicationStatus\"";
    QTest::newRow("Id") << "Id" << "s \"papernest-test\"";
    QTest::newRow("Title") << "Title" << "s \"Papernest\"";
    QTest::newRow("Status") << "Status" << "s \"Active\"";
    QTest::newRow("WindowId") << "WindowId" << "i 0";
    // An empty name tells the host to use the pixmaps.
    QTest::newRow("IconName: the theme does not have it") << "IconName" << "s \"\"";
    QTest::newRow("IconThemePath") << "IconThemePath" << "s \"\"";
    QTest::newRow("OverlayIconName") << "OverlayIconName" << "s \"\"";
    QTest::newRow("AttentionIconName") << "AttentionIconName" << "s \"\"";
    // The title given to setToolTip() is served twice, here and as Title; the brackets are the
    // tooltip's empty image list.
    QTest::newRow("ToolTip") << "ToolTip" << "(sa(iiay)ss) \"\" [] \"Papernest\" \"New file from template\"";
    QTest::newRow("ItemIsMenu") << "ItemIsMenu" << "b false";
    QTest::newRow("Menu: none, so a right click activates") << "Menu" << "o /NO_DBUSMENU";
}

void TestStatusItem::servesTheItemProperties()
{
    QFETCH(QString, property);
    QFETCH(QString, expected);
    QVERIFY(m_watcher.start());
    auto item = registeredItem(m_watcher);
    QVERIFY(item);
    // request() cuts off "reply ", so the expected text begins with the signature.
    QCOMPARE(m_watcher.request(QStringLiteral("get ") + property), expected);
}

void TestStatusItem::listsEveryPropertyWithItsType()
{
    // Hosts read the item with one GetAll: a property that fails to marshal empties the answer.
    QVERIFY(m_watcher.start());
    auto item = registeredItem(m_watcher);
    QVERIFY(item);
    // Listed in the fake's sorted order, so a property that is missing, added or sent with another
    // type changes the comparison.
    const QStringList expected{
        QStringLiteral("AttentionIconName:s"), QStringLiteral("AttentionIconPixmap:a(iiay)"),
        QStringLiteral("AttentionMovieName:s"), QStringLiteral("Category:s"),
        QStringLiteral("IconName:s"), QStringLiteral("IconPixmap:a(iiay)"),
        QStringLiteral("IconThemePath:s"), QStringLiteral("Id:s"),
        QStringLiteral("ItemIsMenu:b"), QStringLiteral("Menu:o"),
        QStringLiteral("OverlayIconName:s"), QStringLiteral("OverlayIconPixmap:a(iiay)"),
        QStringLiteral("Status:s"), QStringLiteral("Title:s"),
        QStringLiteral("ToolTip:(sa(iiay)ss)"), QStringLiteral("WindowId:i"),
    };
    QCOMPARE(m_watcher.request(QStringLiteral("getall")).split(QLatin1Char(' ')), expected);
}

void TestStatusItem::iconPixmapIsANetworkOrderTemplate()
{
    QVERIFY(m_watcher.start());
    auto item = registeredItem(m_watcher);
    QVERIFY(item);
    const QString reply = m_watcher.request(QStringLiteral("get IconPixmap"));
    QVERIFY2(reply.startsWith(QLatin1String("a(iiay) ")), qPrintable(reply));
    // Skips the eight characters of the signature and the blank after it; the rest is one entry
    // per image.
    const QStringList pixmaps = reply.mid(8).split(QLatin1Char(','));
    QCOMPARE(pixmaps.size(), 4);
    // The order counts: entry i is compared with size i, so the item must list its images from
    // small to large.
    const QList<int> sizes{16, 22, 32, 48};
    for (int i = 0; i < sizes.size(); ++i) {
        const QStringList fields = pixmaps.at(i).split(QLatin1Char(':'));
        QCOMPARE(fields.size(), 4);
        const int size = sizes.at(i);
        QCOMPARE(fields.at(0), QStringLiteral("%1x%1").arg(size));
        // Four bytes a pixel without row padding: 1024 for size 16 and 9216 for size 48.
        QCOMPARE(fields.at(1).toInt(), size * size * 4);
        // The glyph is drawn, and is not a filled square.
        const int opaque = fields.at(2).toInt();
        // For size 16 the count must lie above 16 and below 128, which rules out both an empty
        // image and a solid block.
        QVERIFY2(opaque > size && opaque < size * size / 2, qPrintable(pixmaps.at(i)));
        // Alpha first, then the template grey: ARGB in network byte order.
        QCOMPARE(fields.at(3), QStringLiteral("ffbebebe"));
    }
}

// Name and drawing are independent: the name is served if the theme has it, and the four pixmaps
// are served if the SVG can be drawn. The missing-file row has the first without the second.
void TestStatusItem::icon_data()
{
    QTest::addColumn<QString>("themeName");
    QTest::addColumn<QString>("svgPath");
    QTest::addColumn<QString>("iconName");
    QTest::addColumn<int>("pixmapCount");

    const QString notSvg =
        TestEnvironment::writeFile(m_themeRoot.filePath(QStringLiteral("not-an-icon.svg")), "this is not SVG\n");
    QTest::newRow("the theme has the name") << knownThemeIcon << QStringLiteral(PN_TEST_ICON) << knownThemeIcon << 4;
    QTest::newRow("the theme lacks the name") << unknownThemeIcon << QStringLiteral(PN_TEST_ICON) << QString() << 4;
    QTest::newRow("no name") << QString() << QStringLiteral(PN_TEST_ICON) << QString() << 4;
    QTest::newRow("missing file") << knownThemeIcon << QStringLiteral("/nonexistent/icon.svg") << knownThemeIcon << 0;
    QTest::newRow("not an SVG") << unknownThemeIcon << notSvg << QString() << 0;
}

void TestStatusItem::icon()
{
    QFETCH(QString, themeName);
    QFETCH(QString, svgPath);
    QFETCH(QString, iconName);
    QFETCH(int, pixmapCount);
    QVERIFY(m_watcher.start());
    auto item = registeredItem(m_watcher);
    QVERIFY(item);
    // Must be set before setIcon() gives the warning. QtTest also fails the case if the message
    // does not come, so this checks the warning as well.
    if (pixmapCount == 0)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot draw the tray icon")));
    // The item already had a drawable icon from makeItem(), so a count of 0 also shows that the
    // old pixmaps were dropped.
    item->setIcon(themeName, svgPath);
    QCOMPARE(m_watcher.request(QStringLiteral("get IconName")), QStringLiteral("s \"%1\"").arg(iconName));
    const QString pixmaps = m_watcher.request(QStringLiteral("get IconPixmap"));
    // Compared without a trailing blank: for an empty list the fake's line ends after the
    // signature once it is trimmed, and mid(8) then gives an empty text.
    QVERIFY2(pixmaps.startsWith(QLatin1String("a(iiay)")), qPrintable(pixmaps));
    const QString list = pixmaps.mid(8);
    // Entries are separated by commas, so three commas mean four images; an empty list needs its
    // own case or it would count as one.
    QCOMPARE(list.isEmpty() ? 0 : int(list.count(QLatin1Char(',')) + 1), pixmapCount);
}

void TestStatusItem::announcesChanges()
{
    QVERIFY(m_watcher.start());
    auto item = registeredItem(m_watcher);
    QVERIFY(item);
    // Throws away signals sent during start-up so that the lists below hold just what the next
    // change causes.
    m_watcher.settleSignals();

    item->setToolTip(QStringLiteral("Papernest 2"), QStringLiteral("Three templates"));
    // The one call changes two properties, as the title is also the item's Title, and the signals
    // must come in this order.
    QCOMPARE(m_watcher.settleSignals(), QStringList({QStringLiteral("NewTitle"), QStringLiteral("NewToolTip")}));
    QCOMPARE(m_watcher.request(QStringLiteral("get Title")), QStringLiteral("s \"Papernest 2\""));
    QCOMPARE(m_watcher.request(QStringLiteral("get ToolTip")),
             QStringLiteral("(sa(iiay)ss) \"\" [] \"Papernest 2\" \"Three templates\""));

    // Only the text: the title stays, so hosts need not re-read it.
    item->setToolTip(QStringLiteral("Papernest 2"), QStringLiteral("Two templates"));
    QCOMPARE(m_watcher.settleSignals(), QStringList{QStringLiteral("NewToolTip")});

    item->setIcon(knownThemeIcon, QStringLiteral(PN_TEST_ICON));
    // No tooltip signal comes along: a new icon leaves the tooltip as it was.
    QCOMPARE(m_watcher.settleSignals(), QStringList{QStringLiteral("NewIcon")});
    QCOMPARE(m_watcher.request(QStringLiteral("get IconName")), QStringLiteral("s \"%1\"").arg(knownThemeIcon));
}

// The host speaks in display pixels and the item reports Qt coordinates, so the rows depend on the
// build's scale factor.
void TestStatusItem::activationReportsThePosition_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QPoint>("host"); // in the display's pixels
    QTest::addColumn<QPoint>("expected");

    // The offscreen screen is 800 × 600 pixels at the origin.
    if (PN_SCALE_FACTOR == 1) {
        QTest::newRow("click") << "Activate" << QPoint(120, 30) << QPoint(120, 30);
        // A zero in one coordinate is still a real place; just (0, 0) stands for unknown.
        QTest::newRow("on the left edge") << "Activate" << QPoint(0, 30) << QPoint(0, 30);
        QTest::newRow("on a screen left of the primary") << "Activate" << QPoint(-1500, 20) << QPoint(-1500, 20);
        QTest::newRow("right click, no menu") << "ContextMenu" << QPoint(200, 10) << QPoint(200, 10);
        QTest::newRow("middle click") << "SecondaryActivate" << QPoint(640, 590) << QPoint(640, 590);
    } else {
        // Display pixels are divided by the factor: 120 / 2 = 60 and 30 / 2 = 15.
        QTest::newRow("click, scaled") << "Activate" << QPoint(120, 30) << QPoint(60, 15);
        QTest::newRow("far corner, scaled") << "Activate" << QPoint(700, 500) << QPoint(350, 250);
        QTest::newRow("right click, scaled") << "ContextMenu" << QPoint(200, 10) << QPoint(100, 5);
        // A point on no screen has no screen to take a scale from, so it comes through as sent.
        QTest::newRow("off every screen, unchanged") << "Activate" << QPoint(-1500, 20) << QPoint(-1500, 20);
    }
    // GNOME's tray gives no position.
    QTest::newRow("unknown position") << "Activate" << QPoint(0, 0) << QPoint();
    QTest::newRow("unknown position, right click") << "ContextMenu" << QPoint(0, 0) << QPoint();
}

// The three methods a host can call all end in the same activated signal, because this item has no
// menu.
void TestStatusItem::activationReportsThePosition()
{
    QFETCH(QString, method);
    QFETCH(QPoint, host);
    QFETCH(QPoint, expected);
    QVERIFY(m_watcher.start());
    auto item = registeredItem(m_watcher);
    QVERIFY(item);
    QSignalSpy activated(item.get(), &StatusItem::activated);

    // "ok" means that the item returned from the call; the signal is waited for separately.
    QCOMPARE(m_watcher.request(QStringLiteral("call %1 %2 %3").arg(method).arg(host.x()).arg(host.y())),
             QStringLiteral("ok"));
    QVERIFY(activated.count() > 0 || activated.wait(10000));
    QCOMPARE(activated.count(), 1);
    const QPoint position = activated.at(0).at(0).toPoint();
    QCOMPARE(position, expected);
    // The unknown rows expect a null point, which is how a receiver tells that it has no place to
    // open at.
    QCOMPARE(StatusItem::isUnknownPosition(position), host == QPoint(0, 0));
}

void TestStatusItem::positionsInsideTheIconAreUnknown()
{
    // waybar sends where in the icon the click was: that is no place on the screen.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // The item goes by the name of the host's process, so a copy of the fake called waybar passes
    // for that host.
    const QString waybar = folder.filePath(QStringLiteral("waybar"));
    QVERIFY(QFile::copy(QCoreApplication::applicationDirPath() + QStringLiteral("/pn-fakewatcher"), waybar));
    QVERIFY(m_watcher.start({}, waybar));
    auto item = registeredItem(m_watcher);
    QVERIFY(item);
    QSignalSpy activated(item.get(), &StatusItem::activated);
    QCOMPARE(m_watcher.request(QStringLiteral("call Activate 8 12")), QStringLiteral("ok"));
    QVERIFY(activated.count() > 0 || activated.wait(10000));
    // The click at (8, 12) is not zero, so it is the host's name that makes it unknown, not its
    // value.
    QVERIFY(StatusItem::isUnknownPosition(activated.at(0).at(0).toPoint()));

    // The rule by itself, for hosts that are not played here.
    QVERIFY(StatusNotifierItem::givesScreenPositions(QStringLiteral("plasmashell")));
    QVERIFY(StatusNotifierItem::givesScreenPositions(QStringLiteral("gnome-shell")));
    QVERIFY(!StatusNotifierItem::givesScreenPositions(QStringLiteral("waybar")));
}

void TestStatusItem::scrollIsAnsweredAndIgnored()
{
    QVERIFY(m_watcher.start());
    auto item = registeredItem(m_watcher);
    QVERIFY(item);
    QSignalSpy activated(item.get(), &StatusItem::activated);
    // A host may send wheel turns at any time, so the method must exist and return; otherwise this
    // would be an error reply.
    QCOMPARE(m_watcher.request(QStringLiteral("scroll 120 vertical")), QStringLiteral("ok"));
    QCOMPARE(m_watcher.request(QStringLiteral("call Activate 10 10")), QStringLiteral("ok"));
    QVERIFY(activated.count() > 0 || activated.wait(10000));
    // The click was sent after the scroll, so an activation caused by the scroll would have been
    // counted by now.
    QCOMPARE(activated.count(), 1);
    // The scaled build expects (5, 5) here.
    QCOMPARE(activated.at(0).at(0).toPoint(), QPoint(10, 10) / PN_SCALE_FACTOR);
}

void TestStatusItem::registersAgainAfterWatcherRestart()
{
    QVERIFY(m_watcher.start());
    auto item = registeredItem(m_watcher);
    QVERIFY(item);
    QSignalSpy availability(item.get(), &StatusItem::availabilityChanged);
    QSignalSpy watcher(item.get(), &StatusNotifierItem::watcherChanged);

    // Kills the fake, so the item learns of it through the bus name losing its owner, not through
    // a farewell.
    m_watcher.stop();
    QVERIFY(waitUntil([&] { return !item->isAvailable(); }));
    QCOMPARE(availability.count(), 1);
    QCOMPARE(availability.at(0).at(0).toBool(), false);
    QVERIFY(!item->hasWatcher());

    QVERIFY(m_watcher.start());
    // start() emptied the collected lines, so this is a new registration, made by the same item
    // under the same name.
    QVERIFY(m_watcher.waitForLine(QStringLiteral("registered ") + item->serviceName()));
    QVERIFY(waitUntil([&] { return item->isAvailable(); }));
    // One signal for the loss and one for the return, with no flicker in between; the watcher's
    // own signal below has the same two steps.
    QCOMPARE(availability.count(), 2);
    QCOMPARE(availability.at(1).at(0).toBool(), true);
    QCOMPARE(watcher.count(), 2);

    // The new host reaches the item as well.
    QSignalSpy activated(item.get(), &StatusItem::activated);
    QCOMPARE(m_watcher.request(QStringLiteral("call Activate 0 0")), QStringLiteral("ok"));
    QVERIFY(activated.count() > 0 || activated.wait(10000));
}

void TestStatusItem::availabilityFollowsTheHost()
{
    QVERIFY(m_watcher.start({QStringLiteral("--no-host")}));
    auto item = makeItem();
    QSignalSpy availability(item.get(), &StatusItem::availabilityChanged);
    QVERIFY(m_watcher.waitForLine(QStringLiteral("registered ") + item->serviceName()));
    // Printed after the fake sent its answer, so the item has been told by now that there is no
    // host.
    QVERIFY(m_watcher.waitForLine(QStringLiteral("asked IsStatusNotifierHostRegistered")));
    // A call that the item answers after the host answer it received first.
    QCOMPARE(m_watcher.request(QStringLiteral("get Status")), QStringLiteral("s \"Active\""));
    // Delivers what is still queued in this process; checking for something that must not happen
    // needs the queue empty first.
    QCoreApplication::processEvents();
    QVERIFY(!item->isAvailable());
    QCOMPARE(availability.count(), 0);

    // The fake announces the change by signal, and the item must become available without
    // registering again.
    QCOMPARE(m_watcher.request(QStringLiteral("host on")), QStringLiteral("ok"));
    QVERIFY(waitUntil([&] { return item->isAvailable(); }));
    QCOMPARE(availability.count(), 1);

    // The watcher stays on the bus the whole time; losing the host alone makes the item
    // unavailable.
    QCOMPARE(m_watcher.request(QStringLiteral("host off")), QStringLiteral("ok"));
    QVERIFY(waitUntil([&] { return !item->isAvailable(); }));
    QCOMPARE(availability.count(), 2);
    QCOMPARE(availability.at(1).at(0).toBool(), false);
}

void TestStatusItem::refusedRegistrationLeavesItUnavailable()
{
    // A count far above the attempts made during this case, so no retry gets through.
    QVERIFY(m_watcher.start({QStringLiteral("--refuse"), QStringLiteral("1000")}));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("did not register the tray icon")));
    auto item = makeItem();
    QSignalSpy availability(item.get(), &StatusItem::availabilityChanged);
    QVERIFY(m_watcher.waitForLine(QStringLiteral("refused ") + item->serviceName()));
    // A host appearing does not show an item the watcher turned down. Each request makes the
    // item answer a call sent after what came before it, so by then it has handled both.
    QCOMPARE(m_watcher.request(QStringLiteral("host on")), QStringLiteral("ok"));
    QCOMPARE(m_watcher.request(QStringLiteral("get Status")), QStringLiteral("s \"Active\""));
    QCoreApplication::processEvents();
    QVERIFY(!item->isAvailable());
    QCOMPARE(availability.count(), 0);
    // A refused item does not even ask for the host. has() only looks and leaves the lines in
    // place.
    QVERIFY(!m_watcher.has(QStringLiteral("asked ")));
}

void TestStatusItem::failedRegistrationIsTriedAgain()
{
    // Some watchers own their name before they serve their object: the first call fails.
    QVERIFY(m_watcher.start({QStringLiteral("--refuse"), QStringLiteral("2")}));
    // Each call covers one message, so the two refusals need two of them.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("did not register the tray icon")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("did not register the tray icon")));
    auto item = makeItem();
    QVERIFY(m_watcher.waitForLine(QStringLiteral("refused ") + item->serviceName()));
    // waitForLine() removes the line it finds, so this one needs a second refusal and the next
    // line shows the third attempt succeeding.
    QVERIFY(m_watcher.waitForLine(QStringLiteral("refused ") + item->serviceName()));
    QVERIFY(m_watcher.waitForLine(QStringLiteral("registered ") + item->serviceName()));
    QVERIFY(waitUntil([&] { return item->isAvailable(); }));
}

void TestStatusItem::destroyingTheItemLeavesTheBus()
{
    QVERIFY(m_watcher.start());
    auto item = registeredItem(m_watcher);
    QVERIFY(item);
    // Copied because the item is gone when the name is looked up again.
    const QString name = item->serviceName();
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    QVERIFY(bus->isServiceRegistered(name));
    // No waiting follows: the name must have been given up by the time the destructor returns.
    item.reset();
    // Hosts drop an icon when its name goes: a name left behind is a dead icon in the tray.
    QVERIFY(!bus->isServiceRegistered(name));
    // The fake still holds the old name and calls it. Just the first word is compared, as the
    // error's name follows it.
    QCOMPARE(m_watcher.request(QStringLiteral("call Activate 1 1")).section(QLatin1Char(' '), 0, 0),
             QStringLiteral("error"));
}

void TestStatusItem::withoutAnyTrayNothingIsAvailable()
{
    // No watcher, and the offscreen platform has no XEmbed tray.
    auto item = createStatusItem(testId);
    QSignalSpy availability(item.get(), &StatusItem::availabilityChanged);
    item->setIcon(unknownThemeIcon, QStringLiteral(PN_TEST_ICON));
    item->setToolTip(QStringLiteral("Papernest"));
    QCoreApplication::processEvents();
    QVERIFY(!item->isAvailable());
    QCOMPARE(availability.count(), 0);
}

void TestStatusItem::withoutASessionBusNothingIsAvailable()
{
    // A session without a bus (a remote login): the bus address is read once per process, so
    // this case runs in a child started without one.
    if (!qEnvironmentVariableIsSet("PN_TEST_NO_BUS")) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PN_TEST_NO_BUS"), QStringLiteral("1"));
        // An address that leads nowhere makes the connection fail, where an unset one could let
        // the library look for a bus itself.
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        // Passing the function's name makes the child run this case alone, and the variable set
        // above sends it past this block.
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(QTest::currentTestFunction())});
        QVERIFY(child.waitForFinished(60000));
        // A crash is checked apart from the exit code, which says something just for a normal end.
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        return;
    }
    // Two warnings are expected, with one item built directly and one made by the factory. Both
    // must be announced before the constructors run.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("no session bus")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("no session bus")));
    auto item = std::make_unique<StatusNotifierItem>(testId);
    auto chosen = createStatusItem(testId);
    // The setters are called on purpose: they try to announce changes and must cope with having no
    // connection.
    item->setIcon(unknownThemeIcon, QStringLiteral(PN_TEST_ICON));
    item->setToolTip(QStringLiteral("Papernest"));
    chosen->setIcon(unknownThemeIcon, QStringLiteral(PN_TEST_ICON));
    chosen->setToolTip(QStringLiteral("Papernest"));
    QCoreApplication::processEvents();
    QVERIFY(item->serviceName().isEmpty());
    QVERIFY(!item->hasWatcher());
    QVERIFY(!item->isAvailable());
    QVERIFY(!chosen->isAvailable());
}

// The caller keeps one object throughout: the spies are attached before a watcher exists and must
// still work once it does.
void TestStatusItem::factorySwitchesToAWatcherThatAppearsLater()
{
    auto item = createStatusItem(testId);
    item->setIcon(unknownThemeIcon, QStringLiteral(PN_TEST_ICON));
    item->setToolTip(QStringLiteral("Papernest"), QStringLiteral("New file from template"));
    QSignalSpy availability(item.get(), &StatusItem::availabilityChanged);
    QSignalSpy activated(item.get(), &StatusItem::activated);
    QVERIFY(!item->isAvailable());

    QVERIFY(m_watcher.start());
    // Only the fixed part of the name is matched, as this case has no StatusNotifierItem to ask
    // for the rest.
    QVERIFY(m_watcher.waitForLine(QStringLiteral("registered org.kde.StatusNotifierItem-")));
    QVERIFY(waitUntil([&] { return item->isAvailable(); }));
    QCOMPARE(availability.count(), 1);
    // What was set before the watcher came is what the host reads.
    QCOMPARE(m_watcher.request(QStringLiteral("get Title")), QStringLiteral("s \"Papernest\""));
    // The first image is 16 x 16 with 1024 bytes; the rest of the entry is left open.
    QVERIFY(m_watcher.request(QStringLiteral("get IconPixmap")).startsWith(QLatin1String("a(iiay) 16x16:1024:")));

    QCOMPARE(m_watcher.request(QStringLiteral("call Activate 240 12")), QStringLiteral("ok"));
    QVERIFY(activated.count() > 0 || activated.wait(10000));
    // (240, 12) becomes (120, 6) in the scaled build.
    QCOMPARE(activated.at(0).at(0).toPoint(), QPoint(240, 12) / PN_SCALE_FACTOR);

    // When the watcher goes there is no other tray to fall back on, so the item must report itself
    // unavailable.
    m_watcher.stop();
    QVERIFY(waitUntil([&] { return !item->isAvailable(); }));
    QCOMPARE(availability.count(), 2);
    QCOMPARE(availability.at(1).at(0).toBool(), false);
}

namespace {

// Open, a separator, a name with an underscore, a disabled item, a ticked switch, a submenu.
struct SampleMenu {
    // Members are initialised in the order they are declared, so menu comes first and the others
    // fill it from top to bottom. That order gives the ids 1 to 6 and, for the submenu's entry, 7,
    // which the cases below use as numbers.
    QMenu menu;
    QAction *open = menu.addAction(QStringLiteral("&Open Papernest"));
    QAction *separator = menu.addSeparator();
    QAction *report = menu.addAction(QStringLiteral("New DOCX file - my_report.docx"));
    // In Qt a doubled ampersand is a literal one, while the single one in the first entry marks a
    // shortcut letter.
    QAction *off = menu.addAction(QStringLiteral("Nothing && more"));
    QAction *login = menu.addAction(QStringLiteral("Launch at login"));
    QMenu *more = menu.addMenu(QStringLiteral("More"));
    QAction *inner = more->addAction(QStringLiteral("Inner"));

    // Sets the states that the layout must carry as "disabled" and "checked"; the other entries
    // keep their defaults.
    SampleMenu()
    {
        off->setEnabled(false);
        login->setCheckable(true);
        login->setChecked(true);
    }
};

// Shows the translation of labels: the shortcut's ampersand becomes an underscore, a real
// underscore is doubled so it is not taken for a shortcut, and the doubled ampersand becomes one.
const QString sampleLayout = QStringLiteral(
    "1:_Open Papernest | 2:--- | 3:New DOCX file - my__report.docx | 4:Nothing & more [disabled] | "
    "5:Launch at login [checked] | 6:More { 7:Inner }");

} // namespace

void TestStatusItem::menuIsServedWithItsItems()
{
    QVERIFY(m_watcher.start());
    // Declared before the item, so it is destroyed after it and the item's menu pointer stays
    // valid.
    SampleMenu sample;
    auto item = makeItem();
    item->setMenu(&sample.menu);
    QVERIFY(m_watcher.waitForLine(QStringLiteral("registered ") + item->serviceName()));
    QCOMPARE(m_watcher.request(QStringLiteral("get Menu")), QStringLiteral("o /MenuBar"));
    // The menu belongs to the right click; a true value here would have hosts open it on the left
    // click as well.
    QCOMPARE(m_watcher.request(QStringLiteral("get ItemIsMenu")), QStringLiteral("b false"));
    // The leading 1 is the revision of the first layout.
    QCOMPARE(m_watcher.request(QStringLiteral("menu layout")), QStringLiteral("1 ") + sampleLayout);
    // Every call and signal of the protocol is there: hosts call what their library calls.
    QCOMPARE(m_watcher.request(QStringLiteral("menu members")),
             QStringLiteral("AboutToShow AboutToShowGroup Event EventGroup GetGroupProperties GetLayout GetProperty "
                            "ItemActivationRequested ItemsPropertiesUpdated LayoutUpdated"));

    // Taking the menu away: hosts that read the item afresh find none.
    item->setMenu(nullptr);
    QCOMPARE(m_watcher.request(QStringLiteral("get Menu")), QStringLiteral("o /NO_DBUSMENU"));
}

// An accepted call and a triggered action are separate matters: a disabled entry and an unknown id
// answer "ok" to Event and run nothing. EventGroup differs in that it lists the ids it did not
// find.
void TestStatusItem::menuClickTriggersTheAction_data()
{
    QTest::addColumn<QString>("how");  // Event, or EventGroup (libdbusmenu: waybar, GNOME)
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("action"); // the one that must run, or empty
    QTest::addColumn<QString>("reply");

    QTest::newRow("first item") << "click" << 1 << "open" << "ok";
    QTest::newRow("first item, in a group") << "group" << 1 << "open" << "ok -";
    QTest::newRow("in a submenu") << "click" << 7 << "inner" << "ok";
    QTest::newRow("disabled") << "click" << 4 << "" << "ok";
    QTest::newRow("disabled, in a group") << "group" << 4 << "" << "ok -";
    QTest::newRow("the submenu itself") << "click" << 6 << "" << "ok";
    QTest::newRow("unknown id") << "click" << 99 << "" << "ok";
    QTest::newRow("unknown id, in a group") << "group" << 99 << "" << "ok 99";
}

void TestStatusItem::menuClickTriggersTheAction()
{
    QFETCH(QString, how);
    QFETCH(int, id);
    QFETCH(QString, action);
    QFETCH(QString, reply);
    QVERIFY(m_watcher.start());
    SampleMenu sample;
    auto item = makeItem();
    item->setMenu(&sample.menu);
    QVERIFY(m_watcher.waitForLine(QStringLiteral("registered ") + item->serviceName()));
    QSignalSpy activated(item.get(), &StatusItem::activated);
    QStringList triggered;
    // Listens to every plain entry, not just the expected one, so a click that lands on a wrong
    // action shows up in the list.
    for (QAction *each : {sample.open, sample.report, sample.off, sample.login, sample.inner}) {
        const QString name = each == sample.open ? QStringLiteral("open")
            : each == sample.inner               ? QStringLiteral("inner")
                                                 : each->text();
        // The name is captured by value because it is a local of one loop turn, while the list is
        // shared by reference.
        connect(each, &QAction::triggered, this, [&triggered, name] { triggered << name; });
    }
    // Reads the layout before clicking, as a host does to learn the ids.
    QCOMPARE(m_watcher.request(QStringLiteral("menu layout")).section(QLatin1Char(' '), 0, 0), QStringLiteral("1"));

    QCOMPARE(m_watcher.request(QStringLiteral("menu %1 %2").arg(how).arg(id)), reply);
    // The click is handled once the host has its answer; one more call lets it through.
    m_watcher.request(QStringLiteral("get Status"));
    // Leaves a little time for an action that should not run, so the rows expecting none do not
    // pass too early.
    QTest::qWait(20);
    QCOMPARE(triggered, action.isEmpty() ? QStringList() : QStringList{action});
    // A menu choice is not a click on the icon.
    QCOMPARE(activated.count(), 0);
}

void TestStatusItem::menuLayoutFollowsChanges()
{
    QVERIFY(m_watcher.start());
    SampleMenu sample;
    auto item = makeItem();
    item->setMenu(&sample.menu);
    QVERIFY(m_watcher.waitForLine(QStringLiteral("registered ") + item->serviceName()));
    QCOMPARE(m_watcher.request(QStringLiteral("menu layout")), QStringLiteral("1 ") + sampleLayout);
    // Clears the start-up signals, so that the next list holds the announcements of the edits
    // alone.
    m_watcher.settleSignals();

    // Several changes in one turn of the event loop: one new revision.
    delete sample.report;
    sample.open->setText(QStringLiteral("Show"));
    QAction *added = sample.menu.addAction(QStringLiteral("Quit"));
    QCOMPARE(m_watcher.settleSignals(), QStringList{QStringLiteral("LayoutUpdated 2")});
    // Entries keep their ids when a neighbour goes: 3 is left as a gap, and the new one gets 8
    // rather than the free number.
    QCOMPARE(m_watcher.request(QStringLiteral("menu layout")),
             QStringLiteral("2 1:Show | 2:--- | 4:Nothing & more [disabled] | 5:Launch at login [checked] | "
                            "6:More { 7:Inner } | 8:Quit"));

    // The removed item's id is gone for good: a late click on it reaches nothing.
    QSignalSpy quit(added, &QAction::triggered);
    QCOMPARE(m_watcher.request(QStringLiteral("menu click 3")), QStringLiteral("ok"));
    // Sent after the stale click, so once this one has triggered, the other has been handled too.
    QCOMPARE(m_watcher.request(QStringLiteral("menu click 8")), QStringLiteral("ok"));
    QVERIFY(quit.count() > 0 || quit.wait(5000));
    QCOMPARE(quit.count(), 1);

    // Unchecking and disabling are layout changes too.
    sample.login->setChecked(false);
    sample.inner->setVisible(false);
    // The two changes are again joined into one announcement, and the revision goes from 2 to 3.
    QCOMPARE(m_watcher.settleSignals(), QStringList{QStringLiteral("LayoutUpdated 3")});
    const QString layout = m_watcher.request(QStringLiteral("menu layout"));
    // A hidden entry stays in the layout with its id and is marked, unlike the deleted one above.
    QVERIFY2(layout.contains(QLatin1String("5:Launch at login [unchecked] | 6:More { 7:Inner [hidden] }")),
             qPrintable(layout));
}

void TestStatusItem::aboutToShowLetsTheOwnerRefresh()
{
    QVERIFY(m_watcher.start());
    SampleMenu sample;
    auto item = makeItem();
    item->setMenu(&sample.menu);
    QVERIFY(m_watcher.waitForLine(QStringLiteral("registered ") + item->serviceName()));
    QCOMPARE(m_watcher.request(QStringLiteral("menu layout")).section(QLatin1Char(' '), 0, 0), QStringLiteral("1"));
    // Id 0 is the whole menu. Nothing changes as it opens, so the host may use the layout it has.
    QCOMPARE(m_watcher.request(QStringLiteral("menu show 0")), QStringLiteral("false"));

    // An owner that changes the menu as it opens tells the host to read it again.
    int shown = 0;
    // Adds an entry on each opening, so the number of entries also shows how often the menu was
    // opened.
    connect(&sample.menu, &QMenu::aboutToShow, this, [&] {
        ++shown;
        sample.menu.addAction(QStringLiteral("Fresh"));
    });
    // The slot must have run before the item answers, or the change could not be part of this
    // reply.
    QCOMPARE(m_watcher.request(QStringLiteral("menu show 0")), QStringLiteral("true"));
    QCOMPARE(shown, 1);
    // The fresh entry is already in the next layout, under the first id after 7.
    QVERIFY(m_watcher.request(QStringLiteral("menu layout")).endsWith(QLatin1String("| 8:Fresh")));
}

int main(int argc, char **argv)
{
    // Qt reads the variable while the application object is built, so it has to be set before
    // that. At factor 1 the environment stays as it is.
    if (PN_SCALE_FACTOR != 1)
        qputenv("QT_SCALE_FACTOR", QByteArray::number(PN_SCALE_FACTOR));
    // A QApplication rather than a QGuiApplication, because QMenu is a widget.
    QApplication app(argc, argv);
    TestStatusItem test;
    // The arguments are passed on so that single cases can be named, which the run without a bus
    // relies on.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_statusitem.moc"
