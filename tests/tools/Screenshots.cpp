// Takes the README's pictures of the real windows: run under an X server (scripts/screenshots.sh
// starts Xvfb), in a throw-away HOME. Writes PNG files into the folder given as argument.
#include "AppDelegate.h"
#include "Popover.h"

#include "Constants.h"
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
    return ok ? 0 : 1;
}
