// The desktop's light/dark switch reaching the running application the way it does on a
// desktop: the real appearance backend and event centre, a stand-in portal (or xfconfd) on this
// run's private bus, and the delegate's own start-up. Nothing here registers D-Bus types or
// installs an appearance double: whatever the start-up path misses, this test misses too.
#include "AppDelegate.h"
#include "Popover.h"

#include "GeneralPreferencesViewController.h"
#include "HelpPreferencesViewController.h"
#include "PreferencesWindowController.h"

#include "Environment.h"
#include "Preferences.h"

#include "Panels.h"
#include "ScriptedPanels.h"
#include "locale/Languages.h"

#include "AppPalette.h"
#include "Doubles.h"
#include "Platform.h"
#include "TestEnvironment.h"
#include "fakedesktop/FakeDesktopProcess.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QtTest>

// Each data row plays one scenario: a fake desktop starts out light, the delegate opens its
// popover and Preferences window, and then a dark and a light command are sent while both stay
// open. After each command the test reads label colours, window palettes and the help document's
// name. The doubles set in initTestCase serve the whole run, while the desktop and the delegate
// are built anew for each row.
class TestAppearanceLive : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void openWindowsFollowTheDesktop_data();
    void openWindowsFollowTheDesktop();
};

void TestAppearanceLive::initTestCase()
{
    // A failure here makes Qt Test skip the data rows, so no scenario runs outside the sealed
    // environment.
    QVERIFY(TestEnvironment::isSealed());
    Platform::setWorkspace(std::make_unique<RecordingWorkspace>());
    Platform::setSound(std::make_unique<RecordingSound>());
    PanelsRegistry::setPanels(std::make_unique<ScriptedPanels>());
    Translations::install({QStringLiteral("en-US")});
}

void TestAppearanceLive::openWindowsFollowTheDesktop_data()
{
    QTest::addColumn<QStringList>("desktopArguments");
    QTest::addColumn<QByteArray>("toDark");
    QTest::addColumn<QByteArray>("toLight");
    // Starts at 2 (light), so the first checks see black text; "change 1" then asks for dark and
    // "change 2" returns to light.
    QTest::newRow("portal color-scheme") << QStringList{QStringLiteral("--portal-color-scheme"), QStringLiteral("2")}
                                         << QByteArray("change 1") << QByteArray("change 2");
    // Here only the theme name carries the change: Greybird, Greybird-dark, then Greybird again.
    QTest::newRow("Xfce theme name") << QStringList{QStringLiteral("--xfconf-theme"), QStringLiteral("Greybird")}
                                     << QByteArray("theme Greybird-dark") << QByteArray("theme Greybird");
}

void TestAppearanceLive::openWindowsFollowTheDesktop()
{
    QFETCH(QStringList, desktopArguments);
    QFETCH(QByteArray, toDark);
    QFETCH(QByteArray, toLight);
    TestEnvironment::resetUserState();
    // Declared before the delegate, so it is destroyed after it, and started first so that
    // start-up already finds the light setting.
    FakeDesktop desktop;
    QVERIFY(desktop.start(desktopArguments));

    Preferences::runFirstStart();
    Preferences::setPopUpBehaviour(2); // stays open while the Preferences window is used
    AppDelegate delegate;
    delegate.awakeFromNib();
    delegate.showPreferences();
    auto *general = qobject_cast<GeneralPreferencesViewController *>(delegate.preferencesWindowController()->panes().constFirst());
    auto *help = qobject_cast<HelpPreferencesViewController *>(delegate.preferencesWindowController()->panes().constLast());
    // A cast gives null if the first or last pane is of another type, so reordering the panes
    // stops the test here.
    QVERIFY(general && help);
    delegate.togglePopover(QPoint(100, 10));
    Popover *popup = delegate.controller();
    QVERIFY(popup->isShown());

    const auto textColour = [](QWidget *widget) { return widget->palette().color(QPalette::WindowText); };
    QVERIFY(!popup->hasDarkAppearance());
    QCOMPARE(textColour(delegate.checkBox()), QColor(Qt::black));
    QCOMPARE(textColour(general->systemPrefesLabel()), QColor(Qt::black));
    QCOMPARE(help->currentDocumentName(), QStringLiteral("help"));

    desktop.send(toDark);
    // The change comes from outside the test, so this runs the event loop until the popover turns
    // dark. The plain comparisons after it do not wait: labels and help document must have
    // switched by then.
    QTRY_VERIFY(popup->hasDarkAppearance());
    QVERIFY(popup->isShown());
    QCOMPARE(textColour(delegate.checkBox()), QColor(Qt::white));
    QCOMPARE(textColour(general->systemPrefesLabel()), QColor(Qt::white));
    QCOMPARE(help->currentDocumentName(), QStringLiteral("help_dark"));
    QCOMPARE(popup->palette().color(QPalette::Window), AppPalette::dark().color(QPalette::Window));
    // Retried, unlike the popover's palette, so this window may follow slightly later.
    QTRY_COMPARE(delegate.preferencesWindow()->palette().color(QPalette::Window), AppPalette::dark().color(QPalette::Window));

    // The way back proves that dark values are replaced, not left behind.
    desktop.send(toLight);
    QTRY_VERIFY(!popup->hasDarkAppearance());
    QCOMPARE(textColour(delegate.checkBox()), QColor(Qt::black));
    QCOMPARE(textColour(general->systemPrefesLabel()), QColor(Qt::black));
    QCOMPARE(help->currentDocumentName(), QStringLiteral("help"));
    QTRY_COMPARE(delegate.preferencesWindow()->palette().color(QPalette::Window), AppPalette::light().color(QPalette::Window));
}

QTEST_MAIN(TestAppearanceLive)
#include "tst_appearancelive.moc"
