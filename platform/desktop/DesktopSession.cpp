#include "DesktopSession.h"

#include "SwayIpc.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QIcon>
#include <QJsonArray>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcDesktop, "papernest.desktop")

namespace {

constexpr int placeAttempts = 40;
constexpr int placeRetryMs = 25;
constexpr int gap = 4;

bool onX11()
{
    return QGuiApplication::platformName().compare(QLatin1String("xcb"), Qt::CaseInsensitive) == 0;
}

QRect jsonRect(const QJsonValue &value)
{
    const QJsonObject rect = value.toObject();
    return { rect.value(QLatin1String("x")).toInt(), rect.value(QLatin1String("y")).toInt(),
        rect.value(QLatin1String("width")).toInt(), rect.value(QLatin1String("height")).toInt() };
}

qint64 findFloatingContainer(const QJsonObject &node, qint64 pid, const QSize &size, bool floating)
{
    if (floating && node.value(QLatin1String("pid")).toInteger() == pid
        && jsonRect(node.value(QLatin1String("window_rect"))).size() == size)
        return node.value(QLatin1String("id")).toInteger();
    for (const char *key : { "nodes", "floating_nodes" }) {
        const bool inFloating = floating || qstrcmp(key, "floating_nodes") == 0;
        const QJsonArray children = node.value(QLatin1String(key)).toArray();
        for (const QJsonValue &child : children) {
            if (const qint64 id = findFloatingContainer(child.toObject(), pid, size, inFloating))
                return id;
        }
    }
    return 0;
}

void placeOnSway(const QPointer<QWidget> &window, const QPoint &topLeft, int attempt)
{
    if (!window || !window->isVisible())
        return;
    const auto tree = SwayIpc::request(SwayIpc::Message::GetTree);
    const qint64 id = tree ? DesktopSession::swayFloatingWindow(tree->object(), ::getpid(), window->size()) : 0;
    if (id != 0) {
        if (!SwayIpc::runCommand(QStringLiteral("[con_id=%1] border none, move absolute position %2 %3")
                                     .arg(id)
                                     .arg(topLeft.x())
                                     .arg(topLeft.y())))
            qCWarning(lcDesktop) << "sway did not move the window to" << topLeft;
        return;
    }
    // Mapped a moment after show(): ask again shortly.
    if (attempt + 1 < placeAttempts) {
        QTimer::singleShot(
            placeRetryMs, window, [window, topLeft, attempt] { placeOnSway(window, topLeft, attempt + 1); });
        return;
    }
    qCWarning(lcDesktop) << "sway never showed the window: left where sway put it";
}

} // namespace

namespace DesktopSession {

qint64 swayFloatingWindow(const QJsonObject &tree, qint64 pid, const QSize &size)
{
    return findFloatingContainer(tree, pid, size, false);
}

bool isWayland()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"), Qt::CaseInsensitive);
}

QString trayApplicationPlatform(const QStringList &environment)
{
    QHash<QString, QString> variables;
    for (const QString &entry : environment) {
        const qsizetype equals = entry.indexOf(QLatin1Char('='));
        if (equals > 0)
            variables.insert(entry.left(equals), entry.mid(equals + 1));
    }
    if (!variables.value(QStringLiteral("QT_QPA_PLATFORM")).isEmpty())
        return QString();
    if (variables.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty()
        || variables.value(QStringLiteral("DISPLAY")).isEmpty())
        return QString();
    const QStringList desktops = variables.value(QStringLiteral("XDG_CURRENT_DESKTOP")).split(QLatin1Char(':'));
    if (!desktops.contains(QLatin1String("GNOME"), Qt::CaseInsensitive))
        return QString();
    return QStringLiteral("xcb;wayland");
}

bool isXwaylandOnGnome()
{
    return onX11() && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariable("XDG_CURRENT_DESKTOP")
               .split(QLatin1Char(':'))
               .contains(QLatin1String("GNOME"), Qt::CaseInsensitive);
}

bool pointerPositionKnown()
{
    return !isWayland() && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

bool canPlaceWindows()
{
    return onX11() || (isWayland() && SwayIpc::isAvailable());
}

QRect workArea(const QPoint &point)
{
    if (isWayland() && SwayIpc::isAvailable()) {
        if (const auto workspaces = SwayIpc::request(SwayIpc::Message::GetWorkspaces)) {
            const QJsonArray list = workspaces->array();
            for (const QJsonValue &workspace : list) {
                if (workspace.toObject().value(QLatin1String("focused")).toBool())
                    return jsonRect(workspace.toObject().value(QLatin1String("rect")));
            }
        }
    }
    QScreen *screen = point.isNull() ? nullptr : QGuiApplication::screenAt(point);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

bool placeWindow(QWidget *window, const QPoint &topLeft)
{
    if (!window)
        return false;
    if (!isWayland()) {
        window->move(topLeft);
        return onX11();
    }
    if (!SwayIpc::isAvailable())
        return false;
    placeOnSway(QPointer<QWidget>(window), topLeft, 0);
    return true;
}

QPoint topRightPlacement(const QSize &size, const QRect &workArea)
{
    const int x = std::max(workArea.left(), workArea.right() + 1 - size.width() - gap);
    return { x, workArea.top() + gap };
}

void ensureFullIconTheme()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    // No theme at all is no desktop (offscreen, minimal): nothing to match.
    if (QIcon::themeName() != QLatin1String("hicolor"))
        return;
    // The themes of the desktops we know, each with icons for file types.
    const QStringList full { QStringLiteral("Adwaita"), QStringLiteral("breeze"), QStringLiteral("elementary-xfce"),
        QStringLiteral("Papirus"), QStringLiteral("Tango"), QStringLiteral("gnome") };
    QStringList paths = QIcon::themeSearchPaths();
    // Qt looks in the data folders only with a platform theme: look there too.
    const QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share"));
    for (const QString &dir : dataDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        const QString icons = dir + QStringLiteral("/icons");
        if (!paths.contains(icons) && QFileInfo(icons).isDir())
            paths.append(icons);
    }
    for (const QString &theme : full) {
        for (const QString &path : std::as_const(paths)) {
            if (!QFileInfo::exists(path + QLatin1Char('/') + theme + QStringLiteral("/index.theme")))
                continue;
            QIcon::setThemeSearchPaths(paths);
            QIcon::setFallbackThemeName(theme);
            qCDebug(lcDesktop) << "icons from" << theme << "under" << path;
            return;
        }
    }
}

} // namespace DesktopSession
