// Takes the README's pictures of the real windows: run under an X server (scripts/screenshots.sh
// starts Xvfb), in a throw-away HOME. Writes PNG files into the folder given as argument.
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
        ok = grab(welcome, folder + QStringLiteral("/welcome.png")) && ok;
        welcome->hide();
    }
    Preferences::setPopUpBehaviour(2); // stays open while we take its picture
    delegate.showPopover(QPoint(700, 8));
    ok = grab(delegate.controller(), folder + QStringLiteral("/popup-light.png")) && ok;
    look->set(true);
    QTest::qWait(200);
    ok = grab(delegate.controller(), folder + QStringLiteral("/popup-dark.png")) && ok;
    look->set(false);
    delegate.hidePopover();
    Preferences::setPopUpBehaviour(0); // the Preferences pictures show the default

    // The Preferences window, one picture per pane.
    delegate.openPreferencesWindow();
    PreferencesWindowController *preferences = delegate.preferencesWindowController();
    const QList<std::pair<QString, QString>> panes = {
        {localizedString(QStringLiteral("general")), QStringLiteral("preferences-general.png")},
        {localizedString(QStringLiteral("advanced")), QStringLiteral("preferences-templates.png")},
        {localizedString(QStringLiteral("icloud")), QStringLiteral("preferences-cloud.png")},
        {QStringLiteral("touchbar-preferences"), QStringLiteral("preferences-strip.png")},
        {localizedString(QStringLiteral("help")), QStringLiteral("preferences-help.png")},
    };
    for (const auto &[identifier, file] : panes) {
        if (!preferences->selectPaneWithIdentifier(identifier))
            continue;
        QTest::qWait(300);
        ok = grab(preferences->window(), folder + QLatin1Char('/') + file) && ok;
    }
    preferences->window()->hide();

    // The template strip, without its fade so the picture is not caught half-way.
    Preferences::setFadeTouchBar(false);
    delegate.setupTouchBar();
    if (TouchBar *strip = delegate.touchBar()) {
        strip->applicationStateChanged(Qt::ApplicationActive);
        if (strip->stripWindow() && strip->stripWindow()->isVisible()) {
            QTest::qWait(500);
            ok = strip->stripWindow()->grab().save(folder + QStringLiteral("/strip.png")) && ok;
        }
    }
    return ok ? 0 : 1;
}
