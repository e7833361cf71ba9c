// Takes the README's pictures of the real windows: run under an X server (scripts/screenshots.sh
// starts Xvfb and a window manager), in a throw-away HOME. Writes PNG files into the folder given
// as first argument, each name ending in the second argument ("" or "@2x").
#include "AppDelegate.h"
#include "Popover.h"
#include "PreferencesWindowController.h"
#include "TouchBar.h"

#include "Constants.h"
#include "Environment.h"
#include "Events.h"
#include "Preferences.h"

#include "Platform.h"
#include "appearance/Appearance.h"
#include "bundle/Bundle.h"
#include "locale/Languages.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWindow>

namespace {

class FixedAppearance final : public Appearance
{
public:
    bool prefersDark() override { return dark; }
    void set(bool value)
    {
        dark = value;
        Q_EMIT changed();
    }
    bool dark = false;
};

bool grab(QWidget *window, const QString &path)
{
    window->raise();
    QTest::qWait(400);
    QScreen *screen = window->screen();
    const QRect frame = window->frameGeometry();
    const QPixmap shot = screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    return !shot.isNull() && shot.save(path);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor"))
        QIcon::setThemeName(QStringLiteral("Adwaita"));
    const QString folder = app.arguments().value(1, QStringLiteral("."));
    const QString suffix = app.arguments().value(2) + QStringLiteral(".png");
    const auto file = [&](const char *name) { return folder + QLatin1Char('/') + QLatin1String(name) + suffix; };
    QDir().mkpath(folder);
    Bundle::setIdentifier(Papernest::appBundleIdentifier);
    Translations::install({QStringLiteral("en-US")});
    auto appearance = std::make_unique<FixedAppearance>();
    FixedAppearance *look = appearance.get();
    Platform::setAppearance(std::move(appearance));

    AppDelegate delegate;
    delegate.awakeFromNib();
    bool ok = true;
    QWidget *welcome = delegate.helpWindowExtension();
    if (welcome && welcome->isVisible()) {
        ok = grab(welcome, file("welcome")) && ok;
        welcome->hide();
    }
    Preferences::setPopUpBehaviour(2); // stays open while we take its picture
    delegate.showPopover(QPoint(700, 8));
    ok = grab(delegate.controller(), file("popup-light")) && ok;
    // Typed into the list: the filter line and the rows that hold the letters.
    QTest::keyClicks(delegate.table(), QStringLiteral("doc"));
    ok = grab(delegate.controller(), file("popup-filter")) && ok;
    QTest::keyClick(delegate.table(), Qt::Key_Escape);
    look->set(true);
    QTest::qWait(200);
    ok = grab(delegate.controller(), file("popup-dark")) && ok;
    delegate.hidePopover();

    // The General pane in the dark.
    delegate.openPreferencesWindow();
    delegate.preferencesWindowController()->selectPaneWithIdentifier(localizedString(QStringLiteral("general")));
    QTest::qWait(300);
    ok = grab(delegate.preferencesWindow(), file("preferences-general-dark")) && ok;
    delegate.preferencesWindow()->hide();
    look->set(false);
    QTest::qWait(200);
    Preferences::setPopUpBehaviour(0); // the Preferences pictures show the default

    // The Preferences window, one picture per pane.
    delegate.openPreferencesWindow();
    PreferencesWindowController *preferences = delegate.preferencesWindowController();
    const QList<std::pair<QString, const char *>> panes = {
        {localizedString(QStringLiteral("general")), "preferences-general"},
        {localizedString(QStringLiteral("advanced")), "preferences-templates"},
        {localizedString(QStringLiteral("icloud")), "preferences-cloud"},
        {QStringLiteral("touchbar-preferences"), "preferences-strip"},
        {localizedString(QStringLiteral("help")), "preferences-help"},
    };
    for (const auto &[identifier, name] : panes) {
        if (!preferences->selectPaneWithIdentifier(identifier))
            continue;
        QTest::qWait(300);
        ok = grab(preferences->window(), file(name)) && ok;
    }

    // The template strip docked below the Preferences window (which has the focus), without its
    // fade so the picture is not caught half-way: the bottom of the screen, strip and all.
    Preferences::setFadeTouchBar(false);
    preferences->window()->move(40, 40);
    preferences->window()->raise();
    preferences->window()->activateWindow();
    delegate.setupTouchBar();
    if (TouchBar *strip = delegate.touchBar()) {
        strip->applicationStateChanged(Qt::ApplicationActive);
        if (strip->stripWindow() && strip->stripWindow()->isVisible()) {
            QTest::qWait(800);
            // The window manager keeps the window out of the strip's place: put it as low as it
            // may go, right above the strip.
            QScreen *screen = strip->stripWindow()->screen();
            QWidget *window = preferences->window();
            const QRect available = screen->availableGeometry();
            window->move(40, available.bottom() + 1 - window->frameGeometry().height());
            QTest::qWait(500);
            const QRect area = screen->geometry();
            const int height = strip->stripWindow()->height() + 160;
            const QPixmap shot = screen->grabWindow(0, area.x(), area.bottom() + 1 - height, area.width(), height);
            ok = !shot.isNull() && shot.save(file("strip")) && ok;
        }
    }
    preferences->window()->hide();
    return ok ? 0 : 1;
}
