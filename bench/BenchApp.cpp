// Process-level harnesses for the tray application's figures.
//   pn-bench-app start     the delegate's start-up until its popup is on screen, then exit
//   pn-bench-app text      context: a window drawing the built-in templates' names
//   pn-bench-app empty     the reference: an empty widget shown until exposed, then exit
//   pn-bench-app idle      the reference for idle memory: an empty widget, left running
//   pn-bench-app popup N   prints the milliseconds of building and painting the popup with N rows
//   pn-bench-app start N   the start figure with N templates (and the strip) in a home of its own
//   pn-bench-app idle N    the same, left running with its popup shown (for its memory)

#include "Bench.h"

#include "AppDelegate.h"
#include "Popover.h"

#include "Constants.h"
#include "FileManager.h"
#include "Preferences.h"

#include "Platform.h"
#include "bundle/Bundle.h"
#include "locale/Languages.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QVBoxLayout>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QWidget>
#include <QWindow>

#include <cstdio>

namespace {

bool waitExposed(QWidget *widget)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (widget->windowHandle() && widget->windowHandle()->isExposed())
            return true;
    }
    return false;
}

void identify()
{
    QApplication::setApplicationName(QStringLiteral("Papernest"));
    QApplication::setDesktopFileName(Papernest::appBundleIdentifier);
    Bundle::setIdentifier(Papernest::appBundleIdentifier);
    QLoggingCategory::setFilterRules(QStringLiteral("papernest.debug=false"));
}

QVariantList tableOf(int rows)
{
    const QString folder = FileManager::appDirectory();
    QVariantList table;
    for (int i = 0; i < rows; ++i) {
        const QString name = QStringLiteral("Row %1.txt").arg(i, 4, 10, QLatin1Char('0'));
        const QString path = folder + QLatin1Char('/') + name;
        if (!QFile::exists(path)) {
            QFile f(path);
            if (f.open(QIODevice::WriteOnly))
                f.write("text\n");
        }
        table.append(Preferences::makeTemplateEntry(name));
    }
    return table;
}

} // namespace

// A home of its own for the table of `rows` templates, laid out once and kept for later runs
// of the same size (the figure times the start, not the making of 10,000 files).
void useHomeFor(int rows)
{
    const QByteArray base = qgetenv("XDG_CACHE_HOME") + "/bench-scale-" + QByteArray::number(rows);
    qputenv("XDG_DATA_HOME", base + "/data");
    qputenv("XDG_CONFIG_HOME", base + "/config");
    QDir().mkpath(QString::fromLocal8Bit(base + "/data"));
    QDir().mkpath(QString::fromLocal8Bit(base + "/config"));
}

bool seedTable(int rows)
{
    const QString marker = FileManager::appDirectory() + QStringLiteral("/.bench-seeded");
    if (QFile::exists(marker))
        return true;
    Preferences::runFirstStart();
    if (!Preferences::saveTemplatesTablePreferences(tableOf(rows)))
        return false;
    QFile file(marker);
    return file.open(QIODevice::WriteOnly);
}

int main(int argc, char **argv)
{
    const QByteArray sizedMode = argc > 2 ? QByteArray(argv[1]) : QByteArray();
    const bool sized = sizedMode == "start" || sizedMode == "idle";
    if (sized)
        useHomeFor(QByteArray(argv[2]).toInt());
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const QString mode = args.value(1);

    if (mode == QLatin1String("text")) {
        // Context for the start figure: a window of the popup's size drawing the built-in
        // templates' names, nothing else.
        QWidget widget;
        widget.resize(Popover::contentWidth, Popover::contentHeight);
        auto *layout = new QVBoxLayout(&widget);
        for (const QString &name : QDir(Bundle::resourcePath() + QStringLiteral("/Templates")).entryList(QDir::Files))
            layout->addWidget(new QLabel(name, &widget));
        widget.show();
        return waitExposed(&widget) ? 0 : 1;
    }

    if (mode == QLatin1String("empty") || (mode == QLatin1String("idle") && !sized)) {
        QWidget widget;
        widget.resize(Popover::contentWidth, Popover::contentHeight);
        widget.show();
        if (mode == QLatin1String("idle"))
            return app.exec();
        return waitExposed(&widget) ? 0 : 1;
    }

    identify();
    Translations::install(Platform::languages().preferredLanguages());

    if (sized) {
        identify();
        if (!seedTable(args.value(2).toInt()))
            return 1;
        // The program's own start: the delegate, the strip at launch, the popup shown.
        AppDelegate delegate;
        delegate.awakeFromNib();
        delegate.applicationDidFinishLaunching();
        delegate.showPopover(QPoint());
        if (!waitExposed(delegate.controller()))
            return 1;
        if (mode != QLatin1String("idle"))
            return 0;
        Platform::releaseStartupMemoryWhenIdle(); // as the program's main() does
        return app.exec();
    }

    if (mode == QLatin1String("start")) {
        AppDelegate delegate;
        delegate.awakeFromNib();
        delegate.showPopover(QPoint());
        return waitExposed(delegate.controller()) ? 0 : 1;
    }

    if (mode == QLatin1String("popup")) {
        const int rows = args.value(2, QStringLiteral("10")).toInt();
        const QVariantList table = tableOf(rows);
        Preferences::saveTemplatesTablePreferences(table);
        AppDelegate delegate;
        delegate.awakeFromNib();
        // A first start seeds its own table; put ours back.
        Preferences::saveTemplatesTablePreferences(table);
        delegate.eventUpdateTableFromPreferences();
        QCoreApplication::processEvents();
        if (delegate.templates().size() != rows) {
            std::fprintf(stderr, "the popup lists %lld rows, not %d\n", qint64(delegate.templates().size()), rows);
            return 1;
        }

        const double t0 = Bench::nowMs();
        QWidget *view = delegate.makePopoverView();
        const QPixmap picture = view->grab();
        const double elapsed = Bench::nowMs() - t0;
        delete view;
        if (picture.isNull())
            return 1;
        std::printf("%.3f\n", elapsed);
        return 0;
    }

    std::fprintf(stderr, "usage: pn-bench-app start [N]|empty|idle [N]|text|popup N\n");
    return 2;
}
