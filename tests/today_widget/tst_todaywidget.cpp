#include "TodayViewController.h"
#include "UtilsExtension.h"

#include "Geometry.h"

#include "Constants.h"
#include "Events.h"
#include "FileManager.h"
#include "Preferences.h"

#include "PromisedFileDrag.h"
#include "ScriptedDrag.h"
#include "bundle/Bundle.h"
#include "locale/Languages.h"

#include "Doubles.h"
#include "TestEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QWindow>
#include <QTemporaryDir>
#include "AppPalette.h"

#include <QtTest>

namespace {

ScriptedDrag *drag = nullptr;

QVariantMap entry(const QString &name, const QVariant &active, const QVariant &enabled)
{
    return {{QStringLiteral("templateColumn"), name},
            {QStringLiteral("active"), active},
            {QStringLiteral("enableColumn"), enabled}};
}

void useTable(const QStringList &names)
{
    QVariantList table;
    for (const QString &name : names)
        table.append(Preferences::makeTemplateEntry(name));
    QVERIFY(Preferences::saveTemplatesTablePreferences(table));
}

QStringList actions()
{
    return ActionLog::instance().entries().filter(QRegularExpression(QStringLiteral("^(open|reveal|sound):")));
}

// A controller whose view has the width a host gives it, shown once.
std::unique_ptr<TodayViewController> appearedController(int width = 360)
{
    auto controller = std::make_unique<TodayViewController>();
    controller->view()->resize(width, TodayViewController::contentHeight);
    controller->viewWillAppear();
    return controller;
}

} // namespace

Q_DECLARE_METATYPE(QVariantList)

class TestTodayWidget : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void listing_data();
    void listing();
    void missingTableIsCreatedFromTheBuiltIns();
    void rowTexts_data();
    void rowTexts();
    void untranslatedLabelIsEmpty();
    void layoutRowsAndColours();
    void rowsPastAShortListAreBlank();
    void followsTheDesktopIntoTheDark();
    void onlyTheFirstTenNamesAreShown();
    void categoriesShowHeadingsInTheTenRows();
    void updateHookAnswersWhetherTheTableExists();
    void eventBeforeTheTableChangesNothing();
    void eventAfterTheTableReloads();
    void oneRegistrationAfterSeveralAppearances();
    void dropOntoFolderHoldingTheName();
    void dropActions_data();
    void dropActions();
    void stagedDropOpensNothing();
    void dragGestureOnARowDragsThatRow();
    void filesDroppedOntoTheWidgetAreRefused();
};

void TestTodayWidget::initTestCase()
{
    QVERIFY(TestEnvironment::isSealed());
    TestDoubles::install(true);
    auto scripted = std::make_unique<ScriptedDrag>();
    drag = scripted.get();
    PromisedFileDrag::setInstance(std::move(scripted));
    QVERIFY(Translations::install({QStringLiteral("en-US")}));
}

void TestTodayWidget::init()
{
    TestEnvironment::resetUserState();
    Preferences::sharedDefaults().synchronize();
    ActionLog::instance().clear();
    TestDoubles::distributedCenter()->posted.clear();
    drag->cancelDrops();
}

void TestTodayWidget::listing_data()
{
    QTest::addColumn<QVariantList>("table");
    QTest::addColumn<QStringList>("listed");

    const QVariant yes(true), no(false), one(qint64(1)), zero(qint64(0));
    QTest::newRow("inactive and not enabled left out, stored order")
        << QVariantList{entry("Zeta.txt", yes, yes), entry("Off.txt", no, yes), entry("Hidden.md", yes, no),
                        entry("Alpha.csv", one, one), entry("Neither.odt", zero, zero), entry("Beta.rtf", yes, one)}
        << QStringList{"Zeta.txt", "Alpha.csv", "Beta.rtf"};
    QTest::newRow("empty table") << QVariantList{} << QStringList{};
    QTest::newRow("a name that is not a plain file name is never offered")
        << QVariantList{entry("../escape.txt", yes, yes), entry("sub/dir.txt", yes, yes), entry("Kept.txt", yes, yes)}
        << QStringList{"Kept.txt"};
}

void TestTodayWidget::listing()
{
    QFETCH(QVariantList, table);
    QFETCH(QStringList, listed);
    QVERIFY(Preferences::saveTemplatesTablePreferences(table));
    const QByteArray stored = TestEnvironment::readFile(Preferences::templatesTablePath());
    QVERIFY(!stored.isEmpty());

    QCOMPARE(UtilsExtension::extractFiles(), listed);
    auto controller = appearedController();
    QCOMPARE(controller->dataFiles(), listed);
    QCOMPARE(controller->model()->names(), listed);
    // Loading never rewrites the table.
    QCOMPARE(TestEnvironment::readFile(Preferences::templatesTablePath()), stored);
}

void TestTodayWidget::missingTableIsCreatedFromTheBuiltIns()
{
    QVERIFY(!QFileInfo::exists(Preferences::templatesTablePath()));
    auto controller = appearedController();
    QCOMPARE(controller->dataFiles(), FileManager::builtInTemplateNames());
    QVERIFY(QFileInfo::exists(Preferences::templatesTablePath()));
    QVERIFY(QFileInfo::exists(Preferences::appSettingsPath()));
}

void TestTodayWidget::rowTexts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("iconType");
    QTest::addColumn<QStringList>("promised");

    QTest::newRow("report.txt") << "report.txt" << "New TXT file - report.txt" << "txt" << QStringList{"TXT"};
    QTest::newRow("first piece after the dot") << "archive.tar.gz" << "New TAR file - archive.tar.gz" << "tar"
                                               << QStringList{"TAR"};
    QTest::newRow("a.b.c") << "a.b.c" << "New B file - a.b.c" << "b" << QStringList{"B"};
    QTest::newRow("no dot: sh, lower case") << "Makefile" << "New sh file - Makefile" << "sh" << QStringList{"sh"};
    QTest::newRow("empty first piece") << ".profile" << "New PROFILE file - .profile" << "profile"
                                       << QStringList{"PROFILE"};
    QTest::newRow("ends in a dot: empty word, nothing promised") << "notes." << "New  file - notes." << ""
                                                                 << QStringList{};
}

void TestTodayWidget::rowTexts()
{
    QFETCH(QString, name);
    QFETCH(QString, label);
    QFETCH(QString, iconType);
    QFETCH(QStringList, promised);

    TodayListModel model;
    model.setNames({QStringLiteral("first.odt"), name});
    const QModelIndex row = model.index(1);
    QCOMPARE(model.data(row, Qt::DisplayRole).toString(), label);
    QCOMPARE(model.data(row, TodayListModel::IconTypeRole).toString(), iconType);
    QCOMPARE(model.data(row, Qt::UserRole).toString(), name);
    QCOMPARE(model.data(row, Qt::ForegroundRole).value<QColor>(), QColor(Qt::black));
    QCOMPARE(TodayViewController::promisedTypeWords({name}), promised);
    // A drag of several rows promises the words in row order, the empty ones left out.
    QCOMPARE(TodayViewController::promisedTypeWords({QStringLiteral("first.odt"), name}),
             QStringList{QStringLiteral("ODT")} + promised);
}

void TestTodayWidget::untranslatedLabelIsEmpty()
{
    QTemporaryDir noResources;
    Bundle::setResourcePath(noResources.path());
    const bool installed = Translations::install({QStringLiteral("en-US")});
    const QString label = TodayListModel::labelForName(QStringLiteral("report.txt"));
    Bundle::setResourcePath(QString());
    QVERIFY(Translations::install({QStringLiteral("en-US")}));
    QVERIFY(!installed);
    QCOMPARE(label, QString());
    QCOMPARE(TodayListModel::labelForName(QStringLiteral("report.txt")), QStringLiteral("New TXT file - report.txt"));
}

void TestTodayWidget::layoutRowsAndColours()
{
    useTable({QStringLiteral("Text.txt"), QStringLiteral("Table.csv"), QStringLiteral("Markdown.md")});
    auto controller = appearedController(360);
    QWidget *view = controller->view();
    PNScrollView *table = controller->table();
    QVERIFY(table);
    QCOMPARE(controller->preferredContentSize(), QSize(360, 520));
    QCOMPARE(controller->widgetMarginInsets(QMargins(8, 9, 10, 11)), QMargins(0, 0, 0, 0));

    view->setFixedSize(controller->preferredContentSize());
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view));
    QCOMPARE(Geometry::toBottomLeft(table->geometry(), view->height()), QRect(0, 0, 360, 500));
    QCOMPARE(table->selectionMode(), QAbstractItemView::NoSelection);
    QCOMPARE(table->model()->rowCount(), 10);
    for (int row = 0; row < 10; ++row)
        QCOMPARE(table->visualRect(table->model()->index(row, 0)), QRect(0, row * 50, 360, 50));

    // What is painted: even rows grey 224 (row 0 included), odd rows white, down all ten rows,
    // the blank ones too. Sampled right of the label, where only the background is.
    const QImage image = table->grab().toImage();
    const qreal scale = image.devicePixelRatio();
    for (int row = 0; row < 10; ++row) {
        const QColor expected = row % 2 == 0 ? QColor(224, 224, 224) : QColor(255, 255, 255);
        QCOMPARE(table->model()->data(table->model()->index(row, 0), Qt::BackgroundRole).value<QColor>(), expected);
        const QPoint sample(int(355 * scale), int((row * 50 + 25) * scale));
        QCOMPARE(image.pixelColor(sample).rgb(), expected.rgb());
    }

    // The table keeps to the bottom of a taller view.
    view->setFixedSize(360, 600);
    QCOMPARE(Geometry::toBottomLeft(table->geometry(), view->height()), QRect(0, 0, 360, 500));
}

void TestTodayWidget::followsTheDesktopIntoTheDark()
{
    useTable({QStringLiteral("Text.txt"), QStringLiteral("Table.csv")});
    auto controller = appearedController(360);
    PNScrollView *table = controller->table();
    const auto background = [&](int row) {
        return table->model()->data(table->model()->index(row, 0), Qt::BackgroundRole).value<QColor>();
    };
    QCOMPARE(background(0), QColor(224, 224, 224));
    TestDoubles::appearance().setDark(true);
    QTRY_VERIFY(AppPalette::isDark());
    // Two dark shades, still alternating, white text: readable on both.
    QVERIFY(background(0) != background(1));
    for (int row = 0; row < 2; ++row) {
        const QColor text = table->model()->data(table->model()->index(row, 0), Qt::ForegroundRole).value<QColor>();
        QCOMPARE(text, QColor(Qt::white));
        QVERIFY(AppPalette::contrastRatio(text, background(row)) >= 4.5);
        QVERIFY(background(row).lightness() < 80);
    }
    QCOMPARE(controller->view()->palette().color(QPalette::Window), AppPalette::dark().color(QPalette::Window));
    TestDoubles::appearance().setDark(false);
    QTRY_VERIFY(!AppPalette::isDark());
    QCOMPARE(background(0), QColor(224, 224, 224));
}

void TestTodayWidget::rowsPastAShortListAreBlank()
{
    useTable({QStringLiteral("Text.txt"), QStringLiteral("Table.csv")});
    auto controller = appearedController();
    TodayListModel *model = controller->model();
    QCOMPARE(model->rowCount(), 10);
    QVERIFY(model->flags(model->index(1)) & Qt::ItemIsDragEnabled);
    for (int row = 2; row < 10; ++row) {
        const QModelIndex index = model->index(row);
        for (int role : {int(Qt::DisplayRole), int(Qt::DecorationRole), int(Qt::UserRole), TodayListModel::IconTypeRole})
            QVERIFY2(!model->data(index, role).isValid(), qPrintable(QStringLiteral("row %1 role %2").arg(row).arg(role)));
        QVERIFY(!(model->flags(index) & Qt::ItemIsDragEnabled));
    }
    // Dragging a blank row starts nothing; a blank row among dragged ones is skipped.
    QTemporaryDir target;
    drag->setDrop(target.path(), DropKind::Folder);
    const int drags = drag->dragCount();
    controller->table()->onDragRows({5});
    QCOMPARE(drag->dragCount(), drags);
    QStringList written;
    QCOMPARE(controller->namesOfPromisedFilesDroppedAtDestination(target.path(), {1, 7}, &written),
             QStringList{QStringLiteral("Table.csv")});
    QCOMPARE(written, QStringList{target.filePath(QStringLiteral("Table.csv"))});
}

void TestTodayWidget::onlyTheFirstTenNamesAreShown()
{
    QStringList names;
    for (int i = 0; i < 12; ++i)
        names << QStringLiteral("File%1.txt").arg(i);
    useTable(names);
    auto controller = appearedController();
    QCOMPARE(controller->dataFiles(), names);
    QCOMPARE(controller->model()->rowCount(), 10);
    QCOMPARE(controller->model()->data(controller->model()->index(9), Qt::UserRole).toString(),
             QStringLiteral("File9.txt"));
}

void TestTodayWidget::categoriesShowHeadingsInTheTenRows()
{
    // Names 0-8 in "Work", 9-11 in none: the ungrouped ones come first, so a name from the end
    // of the list is shown and the last names of the category fall past the ten rows.
    QVariantList table;
    QStringList names;
    for (int i = 0; i < 12; ++i) {
        names << QStringLiteral("File%1.txt").arg(i);
        QVariantMap row = Preferences::makeTemplateEntry(names.last());
        if (i < 9)
            row.insert(Preferences::categoryKey, QStringLiteral("Work"));
        table.append(row);
    }
    QVERIFY(Preferences::saveTemplatesTablePreferences(table));
    auto controller = appearedController();
    TodayListModel *model = controller->model();
    QCOMPARE(model->rowCount(), 10);
    QStringList shown;
    for (int row = 0; row < 10; ++row) {
        const QModelIndex index = model->index(row);
        shown << (index.data(TemplateListModel::HeadingRole).toBool()
                      ? QStringLiteral("# ") + index.data(Qt::DisplayRole).toString()
                      : index.data(Qt::UserRole).toString());
    }
    QCOMPARE(shown, (QStringList{"File9.txt", "File10.txt", "File11.txt", "# Work", "File0.txt", "File1.txt",
                                 "File2.txt", "File3.txt", "File4.txt", "File5.txt"}));
    const QModelIndex heading = model->index(3);
    QCOMPARE(model->flags(heading), Qt::NoItemFlags);
    QVERIFY(model->data(heading, TodayListModel::IconTypeRole).isNull());
    QCOMPARE(model->data(model->index(0), TodayListModel::IconTypeRole).toString(), QStringLiteral("txt"));

    // A drop takes the names the rows show, wherever they stand in the list, and skips those
    // that fell past the ten rows.
    QTemporaryDir target;
    QCOMPARE(controller->namesOfPromisedFilesDroppedAtDestination(target.path(), {11, 7, 0, 9}),
             (QStringList{"File0.txt", "File9.txt", "File11.txt"}));

    // A press-and-move on the heading drags nothing; on the row below it, that row's name.
    QWidget *view = controller->view();
    view->setFixedSize(controller->preferredContentSize());
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view));
    drag->setDrop(target.path(), DropKind::Folder);
    QWidget *viewport = controller->table()->viewport();
    const auto pressAndMove = [&](int row) {
        const QPoint start(150, row * 50 + 25);
        QTest::mousePress(viewport, Qt::LeftButton, {}, start);
        for (int step = 1; step <= 4; ++step)
            QTest::mouseMove(viewport, start + QPoint(step * 10, step * 5));
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, start + QPoint(40, 20));
    };
    const int drags = drag->dragCount();
    pressAndMove(3);
    QCOMPARE(drag->dragCount(), drags);
    pressAndMove(4);
    QCOMPARE(drag->dragCount(), drags + 1);
    QCOMPARE(drag->proposedNames(), QStringList{QStringLiteral("File0.txt")});
}

void TestTodayWidget::updateHookAnswersWhetherTheTableExists()
{
    useTable({QStringLiteral("Text.txt")});
    TodayViewController controller;
    controller.view()->resize(360, 520);
    QList<TodayViewController::UpdateResult> answers;
    auto record = [&answers](TodayViewController::UpdateResult result) { answers.append(result); };
    controller.widgetPerformUpdate(record);
    QVERIFY(controller.dataFiles().isEmpty()); // it loads nothing itself
    controller.viewWillAppear();
    controller.widgetPerformUpdate(record);
    QCOMPARE(answers, (QList<TodayViewController::UpdateResult>{TodayViewController::UpdateResult::NoData,
                                                                TodayViewController::UpdateResult::NewData}));
    QCOMPARE(int(TodayViewController::UpdateResult::NewData), 0);
    QCOMPARE(int(TodayViewController::UpdateResult::NoData), 1);
}

void TestTodayWidget::eventBeforeTheTableChangesNothing()
{
    useTable({QStringLiteral("Text.txt")});
    TodayViewController controller;
    controller.reloadTimerTable();
    postDistributedEvent(Papernest::eventUpdateTodayWidget);
    QCoreApplication::processEvents();
    QCOMPARE(controller.dataFiles(), QStringList());
    QVERIFY(!controller.table());
    QVERIFY(!controller.model());
    QVERIFY(!controller.preferredContentSize().isValid());
}

void TestTodayWidget::eventAfterTheTableReloads()
{
    useTable({QStringLiteral("Text.txt")});
    auto controller = appearedController();
    QCOMPARE(controller->dataFiles(), QStringList{QStringLiteral("Text.txt")});
    PNScrollView *table = controller->table();

    useTable({QStringLiteral("Table.csv"), QStringLiteral("Text.txt")});
    postDistributedEvent(Papernest::eventUpdateTodayWidget);
    QTRY_COMPARE(controller->dataFiles(), (QStringList{QStringLiteral("Table.csv"), QStringLiteral("Text.txt")}));
    QCOMPARE(controller->model()->data(controller->model()->index(1), Qt::UserRole).toString(),
             QStringLiteral("Text.txt"));
    QCOMPARE(controller->table(), table); // built once, kept
    // The widget only listens: it posts nothing of its own.
    QCOMPARE(TestDoubles::distributedCenter()->posted, QStringList{Papernest::eventUpdateTodayWidget});
}

void TestTodayWidget::oneRegistrationAfterSeveralAppearances()
{
    useTable({QStringLiteral("Text.txt")});
    auto controller = appearedController();
    controller->viewWillAppear();
    controller->viewWillAppear();
    QCOMPARE(controller->dataFiles(), QStringList{QStringLiteral("Text.txt")});

    QSignalSpy reloads(controller->model(), &QAbstractItemModel::modelReset);
    postDistributedEvent(Papernest::eventUpdateTodayWidget);
    QTRY_COMPARE(reloads.count(), 1);
    QCoreApplication::processEvents();
    QCOMPARE(reloads.count(), 1);
}

void TestTodayWidget::dropOntoFolderHoldingTheName()
{
    useTable({QStringLiteral("Text.txt")});
    auto controller = appearedController();
    QTemporaryDir target;
    TestEnvironment::writeFile(target.filePath(QStringLiteral("Text.txt")), "mine\n");
    const QByteArray templateBytes = TestEnvironment::readFile(FileManager::templatePath(QStringLiteral("Text.txt")));

    drag->setDrop(target.path(), DropKind::Folder);
    controller->table()->onDragRows({0});
    QCOMPARE(drag->proposedNames(), QStringList{QStringLiteral("Text.txt")});
    QCOMPARE(drag->writtenPaths(), QStringList{target.filePath(QStringLiteral("Text-1.txt"))});
    QCOMPARE(TestEnvironment::readFile(target.filePath(QStringLiteral("Text-1.txt"))), templateBytes);
    QCOMPARE(TestEnvironment::readFile(target.filePath(QStringLiteral("Text.txt"))), QByteArray("mine\n"));

    QStringList written;
    QCOMPARE(controller->namesOfPromisedFilesDroppedAtDestination(target.path(), {0}, &written),
             QStringList{QStringLiteral("Text.txt")});
    QCOMPARE(written, QStringList{target.filePath(QStringLiteral("Text-2.txt"))});
    QCOMPARE(TestEnvironment::readFile(target.filePath(QStringLiteral("Text.txt"))), QByteArray("mine\n"));
}

void TestTodayWidget::dropActions_data()
{
    QTest::addColumn<bool>("throughDrag");
    QTest::addColumn<bool>("sound");
    QTest::addColumn<bool>("open");
    QTest::addColumn<bool>("reveal");
    for (bool throughDrag : {true, false}) {
        const char *way = throughDrag ? "drag" : "direct";
        QTest::addRow("%s: all on", way) << throughDrag << true << true << true;
        QTest::addRow("%s: sound only", way) << throughDrag << true << false << false;
        QTest::addRow("%s: open, no sound", way) << throughDrag << false << true << false;
        QTest::addRow("%s: reveal only", way) << throughDrag << false << false << true;
    }
}

void TestTodayWidget::dropActions()
{
    QFETCH(bool, throughDrag);
    QFETCH(bool, sound);
    QFETCH(bool, open);
    QFETCH(bool, reveal);
    useTable({QStringLiteral("Text.txt"), QStringLiteral("Missing.txt"), QStringLiteral("Table.csv")});
    auto controller = appearedController();
    // Read at the moment of the drop, not when the widget appeared; the popup's own switch has
    // nothing to close here.
    Preferences::setActiveSound(sound);
    Preferences::setOpenFileWhenCreated(open);
    Preferences::setRevealInFinder(reveal);
    Preferences::setEnableHidePopup(true);
    ActionLog::instance().clear();

    QTemporaryDir target;
    QStringList names;
    if (throughDrag) {
        drag->setDrop(target.path(), DropKind::Folder);
        controller->table()->onDragRows({2, 0, 1});
        names = drag->proposedNames();
    } else {
        names = controller->namesOfPromisedFilesDroppedAtDestination(target.path(), {2, 0, 1});
    }
    QCOMPARE(names, (QStringList{QStringLiteral("Text.txt"), QStringLiteral("Missing.txt"), QStringLiteral("Table.csv")}));

    QStringList expected;
    for (const QString &name : std::as_const(names)) {
        const bool copied = name != QStringLiteral("Missing.txt");
        const QString path = target.filePath(name);
        QCOMPARE(QFileInfo::exists(path), copied);
        if (copied && open)
            expected << QStringLiteral("open:") + path;
        if (copied && reveal)
            expected << QStringLiteral("reveal:") + path;
        if (sound)
            expected << QStringLiteral("sound:dropped");
    }
    QCOMPARE(actions(), expected);
}

void TestTodayWidget::stagedDropOpensNothing()
{
    useTable({QStringLiteral("Text.txt"), QStringLiteral("Table.csv")});
    auto controller = appearedController();
    Preferences::setActiveSound(true);
    Preferences::setOpenFileWhenCreated(true);
    Preferences::setRevealInFinder(true);
    ActionLog::instance().clear();
    QTemporaryDir staging;
    drag->setDrop(staging.path(), DropKind::Staged);
    controller->table()->onDragRows({0, 1});
    QCOMPARE(drag->writtenPaths().size(), 2);
    QCOMPARE(actions(), (QStringList{QStringLiteral("sound:dropped"), QStringLiteral("sound:dropped")}));
}

void TestTodayWidget::dragGestureOnARowDragsThatRow()
{
    useTable({QStringLiteral("Text.txt"), QStringLiteral("Table.csv")});
    auto controller = appearedController();
    QWidget *view = controller->view();
    view->setFixedSize(controller->preferredContentSize());
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view));
    QTemporaryDir target;
    drag->setDrop(target.path(), DropKind::Folder);
    QWidget *viewport = controller->table()->viewport();

    const int drags = drag->dragCount();
    const QPoint start(150, 75); // row 1
    QTest::mousePress(viewport, Qt::LeftButton, {}, start);
    for (int step = 1; step <= 4; ++step)
        QTest::mouseMove(viewport, start + QPoint(step * 10, step * 5));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, start + QPoint(40, 20));
    QCOMPARE(drag->dragCount(), drags + 1);
    QCOMPARE(drag->proposedNames(), QStringList{QStringLiteral("Table.csv")});
    QVERIFY(QFileInfo::exists(target.filePath(QStringLiteral("Table.csv"))));

    // A click creates nothing.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(150, 25));
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, QPoint(150, 25));
    QCOMPARE(drag->dragCount(), drags + 1);
    QVERIFY(!QFileInfo::exists(target.filePath(QStringLiteral("Text.txt"))));
}

void TestTodayWidget::filesDroppedOntoTheWidgetAreRefused()
{
    useTable({QStringLiteral("Text.txt")});
    auto controller = appearedController();
    QWidget *view = controller->view();
    view->setFixedSize(controller->preferredContentSize());
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view));
    const QStringList before = FileManager::userTemplateNames();
    const QByteArray table = TestEnvironment::readFile(Preferences::templatesTablePath());

    QTemporaryDir outside;
    const QString file = TestEnvironment::writeFile(outside.filePath(QStringLiteral("Dropped.txt")), "x\n");
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(file)});
    // As the window system hands a drag to the window: between rows (where the popup's list
    // takes files), on a row, and above the table.
    QWindow *window = view->windowHandle();
    QVERIFY(window);
    for (const QPoint position : {QPoint(100, 70), QPoint(100, 45), QPoint(100, 10)}) {
        QDragEnterEvent enter(position, Qt::CopyAction, &mime, Qt::LeftButton, {});
        QCoreApplication::sendEvent(window, &enter);
        QVERIFY2(!enter.isAccepted(), qPrintable(QStringLiteral("at %1,%2").arg(position.x()).arg(position.y())));
        QDropEvent drop(QPointF(position), Qt::CopyAction, &mime, Qt::LeftButton, {});
        QCoreApplication::sendEvent(window, &drop);
        QVERIFY(!drop.isAccepted());
    }
    QCoreApplication::processEvents();
    QCOMPARE(FileManager::userTemplateNames(), before);
    QCOMPARE(TestEnvironment::readFile(Preferences::templatesTablePath()), table);
    QCOMPARE(controller->dataFiles(), QStringList{QStringLiteral("Text.txt")});
}

QTEST_MAIN(TestTodayWidget)
#include "tst_todaywidget.moc"
