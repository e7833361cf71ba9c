#include "FilesPreferencesViewController.h"
#include "PNAttachedWindow.h"

#include "Constants.h"
#include "DesktopTemplates.h"
#include "Environment.h"
#include "FileCreation.h"
#include "Events.h"
#include "FileManager.h"
#include "Preferences.h"
#include "TemplatesTable.h"

#include "Panels.h"
#include "ScriptedPanels.h"
#include "locale/Languages.h"

#include "Doubles.h"
#include "TestEnvironment.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QWindow>
#include <QtTest>

#include <cmath>

namespace {

ScriptedPanels *panels = nullptr;

const QString enableKey = QStringLiteral("enableColumn");
const QString activeKey = QStringLiteral("active");
const QString nameKey = QStringLiteral("templateColumn");

QVariantMap entry(const QVariant &name, const QVariant &enabled = qint64(1), const QVariant &active = qint64(1))
{
    return QVariantMap{{nameKey, name}, {enableKey, enabled}, {activeKey, active}};
}

// `enabled` enabled rows, then `disabled` disabled ones, then `removedEnabled` removed rows
// that still say "enabled".
QVariantList tableWith(int enabled, int disabled, int removedEnabled = 0)
{
    QVariantList table;
    int number = 0;
    const auto name = [&number] { return QStringLiteral("T%1.txt").arg(++number, 2, 10, QLatin1Char('0')); };
    for (int i = 0; i < enabled; ++i)
        table.append(entry(name()));
    for (int i = 0; i < disabled; ++i)
        table.append(entry(name(), qint64(0)));
    for (int i = 0; i < removedEnabled; ++i)
        table.append(entry(name(), qint64(1), qint64(0)));
    return table;
}

QVariantList lettersTable(const QString &letters)
{
    QVariantList table;
    for (QChar letter : letters) {
        if (letter == QLatin1Char('x'))
            table.append(entry(QStringLiteral("X"), qint64(1), qint64(0)));
        else
            table.append(entry(QString(letter)));
    }
    return table;
}

QStringList namesOf(const QVariantList &rows)
{
    QStringList names;
    for (const QVariant &row : rows)
        names.append(Preferences::templateName(row));
    return names;
}

QStringList tableNames()
{
    return namesOf(Preferences::loadTemplatesTablePreferences());
}

QVariantMap tableEntry(const QString &name)
{
    for (const QVariant &row : Preferences::loadTemplatesTablePreferences()) {
        if (Preferences::templateName(row) == name)
            return row.toMap();
    }
    return {};
}

QStringList confirmations()
{
    QStringList found;
    for (const QString &line : panels->log()) {
        if (line.startsWith(QLatin1String("confirm:")))
            found.append(line);
    }
    return found;
}

// Where the desktop's Trash keeps a file and its record.
QString trashed(const QString &name)
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash/files/") + name;
}

QString trashInfo(const QString &name)
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash/info/") + name
        + QStringLiteral(".trashinfo");
}

QStringList alerts()
{
    QStringList found;
    for (const QString &line : panels->log()) {
        if (line.startsWith(QLatin1String("alert:")))
            found.append(line);
    }
    return found;
}

QString duplicateAlert()
{
    return QStringLiteral("alert:") + localizedString(QStringLiteral("warning")) + QLatin1Char('|')
        + localizedString(QStringLiteral("templateExists"));
}

// Lets queued posts and zero timers run.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

QMimeData *filesMime(const QStringList &paths)
{
    auto *data = new QMimeData;
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls.append(QUrl::fromLocalFile(path));
    data->setUrls(urls);
    return data;
}

} // namespace

class TableEventCounter : public QObject
{
    Q_OBJECT
public:
    TableEventCounter()
    {
        observeEvent(this, "eventUpdateTableFromPreferences", Papernest::eventUpdateTableFromPreferences);
    }
    int count = 0;

public Q_SLOTS:
    void eventUpdateTableFromPreferences() { ++count; }
};

class TestTemplatesPane : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void paneValuesLabelsAndShownRows();
    void cellValues_data();
    void cellValues();
    void minimumRule_data();
    void minimumRule();
    void secondUntickIsRefused();
    void reorder_data();
    void reorder();
    void dropsOntoARowAreRefusedInTheView();
    void fileDropsAddInOrderAndPostOnce();
    void duplicatesAreRefusedWithOneAlert_data();
    void duplicatesAreRefusedWithOneAlert();
    void openPanelAddsSeveralInOrder();
    void removingABuiltInKeepsItsRow();
    void removingAUserTemplateDeletesItsFile();
    void resetRestoresTheBuiltInsAndDeletesFiles();
    void reloadRowsIsSilent();
    void resetDeclinedChangesNothing();
    void resetWithoutAddedFilesAsksNothing();
    void removeWithoutSelectionSaysSo();
    void builtInNamesFollowTheLanguage_data();
    void builtInNamesFollowTheLanguage();
    void helpButtonsTellThemselvesApart();
    void addPanelConfirmsWithAdd();
    void helpButtonOpensTheHelpPane();
    void helpBubbleToggles();
    void bubbleGeometry_data();
    void bubbleGeometry();
    void selectedRowTakesACategory();
    void selectedRowFillsInContentVariables();
    void importTakesTheDesktopsTemplatesIn();
    void droppedFoldersFollowTheSwitch_data();
    void droppedFoldersFollowTheSwitch();

private:
    QString makeFile(const QString &name);
    void untickOrTick(int row);
    void removeRow(int row);
    void showPane();

    std::unique_ptr<FilesPreferencesViewController> m_pane;
    std::unique_ptr<TableEventCounter> m_events;
    std::unique_ptr<QTemporaryDir> m_files;
    int m_helpOpened = 0;
};

void TestTemplatesPane::initTestCase()
{
    QVERIFY(TestEnvironment::isSealed());
    TestDoubles::install();
    auto scripted = std::make_unique<ScriptedPanels>();
    panels = scripted.get();
    PanelsRegistry::setPanels(std::move(scripted));
    Translations::install({QStringLiteral("en-US")});
    QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
    m_events = std::make_unique<TableEventCounter>();
}

void TestTemplatesPane::init()
{
    TestEnvironment::resetUserState();
    Preferences::sharedDefaults().synchronize();
    Preferences::runFirstStart();
    QCOMPARE(Preferences::loadTemplatesTablePreferences().size(), qsizetype(15));
    panels->clear();
    m_files = std::make_unique<QTemporaryDir>(QDir::homePath() + QStringLiteral("/files-XXXXXX"));
    QVERIFY(m_files->isValid());
    m_helpOpened = 0;
    m_pane = std::make_unique<FilesPreferencesViewController>([this] { ++m_helpOpened; });
    settle();
    m_events->count = 0;
}

void TestTemplatesPane::cleanup()
{
    m_pane.reset();
    settle();
}

QString TestTemplatesPane::makeFile(const QString &name)
{
    return TestEnvironment::writeFile(m_files->filePath(name), name.toUtf8());
}

void TestTemplatesPane::untickOrTick(int row)
{
    // The keyboard toggles the box through the item delegate, as a click does.
    m_pane->table()->setCurrentIndex(m_pane->model()->index(row, TemplatesTableModel::EnableColumn));
    QTest::keyClick(m_pane->table(), Qt::Key_Space);
}

void TestTemplatesPane::removeRow(int row)
{
    m_pane->table()->selectRow(row);
    m_pane->removeTemplateButton()->click();
}

void TestTemplatesPane::showPane()
{
    m_pane->resize(600, 520);
    m_pane->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_pane.get()));
}

void TestTemplatesPane::paneValuesLabelsAndShownRows()
{
    QCOMPARE(m_pane->identifier(), localizedString(QStringLiteral("advanced")));
    QCOMPARE(m_pane->toolbarItemLabel(), localizedString(QStringLiteral("advanced")));
    QVERIFY(!m_pane->toolbarItemImage().isNull());

    TemplatesTableModel *model = m_pane->model();
    QCOMPARE(model->columnCount(), 3);
    const QStringList headers{QStringLiteral("enable"), QStringLiteral("icon"), QStringLiteral("template")};
    for (int column = 0; column < 3; ++column)
        QCOMPARE(model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString(), localizedString(headers.at(column)));
    QCOMPARE(m_pane->titleFilesLabel()->text(), localizedString(QStringLiteral("titleFilesLabel")));
    QCOMPARE(m_pane->tipCustomTemplates()->text(), localizedString(QStringLiteral("tipCustomTemplates")));
    QCOMPARE(m_pane->resetDefaultsButton()->text(), localizedString(QStringLiteral("resetDefaultsTemplate")));

    QCOMPARE(namesOf(m_pane->dataArray()), FileManager::builtInTemplateNames());
    QCOMPARE(model->rowCount(), 15);

    // Removed rows are not shown; the others keep table order.
    Preferences::saveTemplatesTablePreferences(
        {entry(QStringLiteral("B.md")), entry(QStringLiteral("gone.txt"), qint64(1), false),
         entry(QStringLiteral("A.txt"), false, true), entry(QStringLiteral("C.csv"), qint64(0), qint64(0))});
    m_pane->reloadRows();
    QCOMPARE(namesOf(m_pane->dataArray()), (QStringList{QStringLiteral("B.md"), QStringLiteral("A.txt")}));
    QCOMPARE(model->rowCount(), 2);
    QCOMPARE(model->data(model->index(1, TemplatesTableModel::TemplateColumn), Qt::DisplayRole).toString(),
             QStringLiteral("A.txt"));
}

void TestTemplatesPane::cellValues_data()
{
    QTest::addColumn<QVariant>("name");
    QTest::addColumn<QVariant>("enabled");
    QTest::addColumn<QVariant>("shownName");
    QTest::addColumn<QString>("iconType");
    QTest::addColumn<int>("check");

    QTest::newRow("Report.docx, integer 1") << QVariant(QStringLiteral("Report.docx")) << QVariant(qint64(1))
                                            << QVariant(QStringLiteral("Report.docx")) << "docx" << int(Qt::Checked);
    QTest::newRow("a.b.c, integer 0") << QVariant(QStringLiteral("a.b.c")) << QVariant(qint64(0))
                                      << QVariant(QStringLiteral("a.b.c")) << "b" << int(Qt::Unchecked);
    QTest::newRow("Makefile, true") << QVariant(QStringLiteral("Makefile")) << QVariant(true)
                                    << QVariant(QStringLiteral("Makefile")) << "sh" << int(Qt::Checked);
    QTest::newRow(".bashrc, false") << QVariant(QStringLiteral(".bashrc")) << QVariant(false)
                                    << QVariant(QStringLiteral(".bashrc")) << "bashrc" << int(Qt::Unchecked);
    QTest::newRow("a number as name") << QVariant(qint64(42)) << QVariant(qint64(1)) << QVariant() << "sh"
                                      << int(Qt::Checked);
}

void TestTemplatesPane::cellValues()
{
    QFETCH(QVariant, name);
    QFETCH(QVariant, enabled);
    QFETCH(QVariant, shownName);
    QFETCH(QString, iconType);
    QFETCH(int, check);

    Preferences::saveTemplatesTablePreferences({entry(name, enabled)});
    m_pane->reloadRows();
    TemplatesTableModel *model = m_pane->model();
    QCOMPARE(model->rowCount(), 1);
    QCOMPARE(model->data(model->index(0, TemplatesTableModel::TemplateColumn), Qt::DisplayRole), shownName);
    QCOMPARE(model->data(model->index(0, TemplatesTableModel::EnableColumn), Qt::CheckStateRole).toInt(), check);
    QVERIFY(model->flags(model->index(0, TemplatesTableModel::EnableColumn)) & Qt::ItemIsUserCheckable);
    QCOMPARE(TemplatesTableModel::iconTypeForName(Preferences::templateName(m_pane->dataArray().first())), iconType);
    const QVariant icon = model->data(model->index(0, TemplatesTableModel::IconColumn), Qt::DecorationRole);
    QCOMPARE(icon.typeId(), QMetaType::QIcon);
}

void TestTemplatesPane::minimumRule_data()
{
    QTest::addColumn<QVariantList>("table");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("changes");

    QTest::newRow("10 of 15 enabled: untick refused") << tableWith(10, 5) << 0 << "toggle" << false;
    QTest::newRow("10 of 15 enabled: remove an enabled one refused") << tableWith(10, 5) << 4 << "remove" << false;
    QTest::newRow("10 of 15 enabled: remove a disabled one") << tableWith(10, 5) << 12 << "remove" << true;
    QTest::newRow("10 of 15 enabled: tick a disabled one") << tableWith(10, 5) << 10 << "toggle" << true;
    QTest::newRow("11 of 11 enabled: untick") << tableWith(11, 0) << 3 << "toggle" << true;
    QTest::newRow("11 of 11 enabled: remove an enabled one") << tableWith(11, 0) << 3 << "remove" << true;
    QTest::newRow("10 shown + 2 removed still flagged: untick refused") << tableWith(10, 0, 2) << 0 << "toggle"
                                                                       << false;
    QTest::newRow("10 shown + 2 removed still flagged: remove refused") << tableWith(10, 0, 2) << 0 << "remove"
                                                                       << false;
}

void TestTemplatesPane::minimumRule()
{
    QFETCH(QVariantList, table);
    QFETCH(int, row);
    QFETCH(QString, action);
    QFETCH(bool, changes);

    Preferences::saveTemplatesTablePreferences(table);
    m_pane->reloadRows();
    const QVariantList before = Preferences::loadTemplatesTablePreferences();
    const QVariantList shownBefore = m_pane->dataArray();
    const QVariantMap target = shownBefore.at(row).toMap();
    const bool wasEnabled = target.value(enableKey).toBool();

    if (action == QLatin1String("toggle"))
        untickOrTick(row);
    else
        removeRow(row);

    if (!changes) {
        settle();
        QCOMPARE(Preferences::loadTemplatesTablePreferences(), before);
        QCOMPARE(m_pane->dataArray(), shownBefore);
        QCOMPARE(m_pane->model()->data(m_pane->model()->index(row, 0), Qt::CheckStateRole).toInt(), int(Qt::Checked));
        QVERIFY(alerts().isEmpty());
        QCOMPARE(m_events->count, 0);
        // Refused, but not without a word: the status line and the box's tooltip say why.
        QVERIFY(!m_pane->statusLabel()->isHidden());
        QCOMPARE(m_pane->statusLabel()->text(), localizedString(QStringLiteral("minimunTemplatesShow")));
        QCOMPARE(m_pane->model()->data(m_pane->model()->index(row, 0), Qt::ToolTipRole).toString(),
                 localizedString(QStringLiteral("minimunTemplatesShow")));
        return;
    }
    QVERIFY(m_pane->statusLabel()->isHidden() || action != QLatin1String("toggle"));

    QTRY_COMPARE(m_events->count, 1);
    settle();
    QCOMPARE(m_events->count, 1);
    const QVariantMap stored = tableEntry(target.value(nameKey).toString());
    QCOMPARE(Preferences::loadTemplatesTablePreferences().size(), before.size());
    if (action == QLatin1String("toggle")) {
        // A toggled row is rewritten with booleans.
        QCOMPARE(stored.value(enableKey).typeId(), QMetaType::Bool);
        QCOMPARE(stored.value(enableKey).toBool(), !wasEnabled);
        QCOMPARE(stored.value(activeKey).typeId(), QMetaType::Bool);
        QCOMPARE(m_pane->model()->data(m_pane->model()->index(row, 0), Qt::CheckStateRole).toInt(),
                 int(wasEnabled ? Qt::Unchecked : Qt::Checked));
        QCOMPARE(m_pane->dataArray().size(), shownBefore.size());
    } else {
        QCOMPARE(stored.value(activeKey).typeId(), QMetaType::LongLong);
        QCOMPARE(stored.value(activeKey).toLongLong(), 0);
        QVERIFY(!namesOf(m_pane->dataArray()).contains(target.value(nameKey).toString()));
        QCOMPARE(m_pane->dataArray().size(), shownBefore.size() - 1);
    }
}

void TestTemplatesPane::secondUntickIsRefused()
{
    Preferences::saveTemplatesTablePreferences(tableWith(11, 0));
    m_pane->reloadRows();
    untickOrTick(0);
    QTRY_COMPARE(m_events->count, 1);
    QVERIFY(!tableEntry(QStringLiteral("T01.txt")).value(enableKey).toBool());

    const QVariantList afterFirst = Preferences::loadTemplatesTablePreferences();
    untickOrTick(1);
    settle();
    QCOMPARE(m_events->count, 1);
    QCOMPARE(Preferences::loadTemplatesTablePreferences(), afterFirst);
    QCOMPARE(m_pane->model()->data(m_pane->model()->index(1, 0), Qt::CheckStateRole).toInt(), int(Qt::Checked));
    QVERIFY(!TemplatesTable::canDisableTemplate());
}

void TestTemplatesPane::reorder_data()
{
    QTest::addColumn<QString>("letters"); // "x" is a removed row
    QTest::addColumn<QList<int>>("indices");
    QTest::addColumn<int>("dropRow"); // -1: below the last row
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("table");

    QTest::newRow("row 0 above row 3") << "ABCD" << QList<int>{0} << 3 << "BCAD" << "BCAD";
    QTest::newRow("row 3 above row 1") << "ABCD" << QList<int>{3} << 1 << "ADBC" << "ADBC";
    QTest::newRow("row 1 below the last") << "ABCD" << QList<int>{1} << -1 << "ACDB" << "ACDB";
    QTest::newRow("rows 0 and 1 above row 3") << "ABCD" << QList<int>{0, 1} << 3 << "CABD" << "CABD";
    QTest::newRow("row 1 onto its own gap") << "ABCD" << QList<int>{1} << 1 << "ABCD" << "ABCD";
    QTest::newRow("down past a removed row") << "AxBCD" << QList<int>{0} << 3 << "BCAD" << "XBCAD";
    QTest::newRow("up past a removed row") << "AxBCD" << QList<int>{3} << 1 << "ADBC" << "AXDBC";
    QTest::newRow("removed row at the end") << "ABCDx" << QList<int>{0} << -1 << "BCDA" << "BCDAX";
}

void TestTemplatesPane::reorder()
{
    QFETCH(QString, letters);
    QFETCH(QList<int>, indices);
    QFETCH(int, dropRow);
    QFETCH(QString, shown);
    QFETCH(QString, table);

    Preferences::saveTemplatesTablePreferences(lettersTable(letters));
    m_pane->reloadRows();
    TemplatesTableModel *model = m_pane->model();
    QModelIndexList dragged;
    for (int index : indices)
        dragged.append(model->index(index, TemplatesTableModel::TemplateColumn));
    std::unique_ptr<QMimeData> data(model->mimeData(dragged));
    QVERIFY(data);
    QCOMPARE(TemplatesTableModel::rowIndicesFrom(data.get()), indices);

    QVERIFY(model->canDropMimeData(data.get(), Qt::MoveAction, dropRow, 0, QModelIndex()));
    QVERIFY(model->dropMimeData(data.get(), Qt::MoveAction, dropRow, 0, QModelIndex()));
    QCOMPARE(namesOf(m_pane->dataArray()).join(QString()), shown);
    QCOMPARE(tableNames().join(QString()), table);
    QCOMPARE(namesOf(TemplatesTable::loadActiveRows()).join(QString()), shown);
    QTRY_COMPARE(m_events->count, 1);
    settle();
    QCOMPARE(m_events->count, 1);
}

void TestTemplatesPane::dropsOntoARowAreRefusedInTheView()
{
    Preferences::saveTemplatesTablePreferences(lettersTable(QStringLiteral("ABCD")));
    m_pane->reloadRows();
    showPane();
    TemplatesTableView *view = m_pane->table();
    TemplatesTableModel *model = m_pane->model();
    QWindow *window = m_pane->windowHandle();
    QVERIFY(window);

    std::unique_ptr<QMimeData> rows(model->mimeData({model->index(0, 2)}));
    std::unique_ptr<QMimeData> files(filesMime({makeFile(QStringLiteral("new.txt"))}));
    const auto inWindow = [view](const QPoint &viewportPoint) {
        return view->viewport()->mapTo(view->window(), viewportPoint);
    };
    const QRect row1 = view->visualRect(model->index(1, TemplatesTableModel::TemplateColumn));
    const QRect row3 = view->visualRect(model->index(3, TemplatesTableModel::TemplateColumn));
    const QPoint middleOf1 = inWindow(row1.center());
    const QPoint gapAbove3 = inWindow(QPoint(row3.center().x(), row3.top() + 1));

    // The window system's order: enter, move, then leave or drop; the window hands them to
    // the widget under the pointer.
    const auto hover = [window](const QPoint &at, const QMimeData *data, Qt::DropActions actions,
                                Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QDragEnterEvent enter(at, actions, data, Qt::LeftButton, modifiers);
        QCoreApplication::sendEvent(window, &enter);
        QDragMoveEvent move(at, actions, data, Qt::LeftButton, modifiers);
        QCoreApplication::sendEvent(window, &move);
        return std::pair<bool, Qt::DropAction>(move.isAccepted(), move.dropAction());
    };
    const auto leave = [window] {
        QDragLeaveEvent event;
        QCoreApplication::sendEvent(window, &event);
    };

    // Onto the middle of a row: refused for rows and files.
    QVERIFY(!hover(middleOf1, rows.get(), Qt::MoveAction).first);
    leave();
    QVERIFY(!hover(middleOf1, files.get(), Qt::CopyAction | Qt::MoveAction).first);
    // The refusal is shown while the files hover there, and goes with them.
    QVERIFY(!m_pane->statusLabel()->isHidden());
    QCOMPARE(m_pane->statusLabel()->text(), localizedString(QStringLiteral("dropBetweenRows")));
    leave();
    QVERIFY(m_pane->statusLabel()->isHidden());
    QVERIFY(!model->canDropMimeData(rows.get(), Qt::MoveAction, -1, -1, model->index(1, 0)));
    QVERIFY(!model->dropMimeData(files.get(), Qt::CopyAction, -1, -1, model->index(1, 2)));

    // Between rows: taken; files are always copied, even when the user asks for a move (Shift),
    // and a source that only moves is turned away.
    QCOMPARE(hover(gapAbove3, files.get(), Qt::MoveAction | Qt::CopyAction, Qt::ShiftModifier),
             std::make_pair(true, Qt::CopyAction));
    leave();
    QVERIFY(!hover(gapAbove3, files.get(), Qt::MoveAction).first);
    leave();
    QCOMPARE(hover(gapAbove3, rows.get(), Qt::MoveAction), std::make_pair(true, Qt::MoveAction));
    settle();
    QCOMPARE(m_events->count, 0);
    QCOMPARE(tableNames().join(QString()), QStringLiteral("ABCD"));

    QDropEvent drop(gapAbove3, Qt::MoveAction, rows.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &drop);
    QVERIFY(drop.isAccepted());
    QCOMPARE(namesOf(m_pane->dataArray()).join(QString()), QStringLiteral("BCAD"));
    QCOMPARE(tableNames().join(QString()), QStringLiteral("BCAD"));
    QTRY_COMPARE(m_events->count, 1);
    settle();
    QCOMPARE(m_events->count, 1);
}

void TestTemplatesPane::fileDropsAddInOrderAndPostOnce()
{
    const QString c = makeFile(QStringLiteral("c.txt"));
    const QString folder = m_files->filePath(QStringLiteral("folder.txt"));
    QVERIFY(QDir().mkpath(folder));
    const QString duplicate = makeFile(QStringLiteral("TEXT.txt"));
    const QString d = makeFile(QStringLiteral("d.csv"));
    TemplatesTableModel *model = m_pane->model();

    // Onto a row, or nothing local: refused, nothing added.
    std::unique_ptr<QMimeData> onto(filesMime({c}));
    QVERIFY(!model->dropMimeData(onto.get(), Qt::CopyAction, -1, -1, model->index(2, 0)));
    auto remote = std::make_unique<QMimeData>();
    remote->setUrls({QUrl(QStringLiteral("https://example.org/c.txt"))});
    QVERIFY(!model->canDropMimeData(remote.get(), Qt::CopyAction, 2, 0, QModelIndex()));
    settle();
    QCOMPARE(m_events->count, 0);
    QCOMPARE(m_pane->dataArray().size(), qsizetype(15));

    std::unique_ptr<QMimeData> data(filesMime({c, folder, duplicate, d}));
    QVERIFY(model->dropMimeData(data.get(), Qt::CopyAction, 2, 0, QModelIndex()));
    QTRY_COMPARE(m_events->count, 1);
    settle();
    QCOMPARE(m_events->count, 1);
    QCOMPARE(alerts(), QStringList{duplicateAlert()});
    const QStringList shown = namesOf(m_pane->dataArray());
    QCOMPARE(shown.size(), 17);
    QCOMPARE(shown.mid(15), (QStringList{QStringLiteral("c.txt"), QStringLiteral("d.csv")}));
    QCOMPARE(FileManager::userTemplateNames().size(), 2);
    QVERIFY(!tableNames().contains(QStringLiteral("folder.txt")));
}

void TestTemplatesPane::duplicatesAreRefusedWithOneAlert_data()
{
    QTest::addColumn<QString>("existing"); // a user template added first; empty for none
    QTest::addColumn<QString>("chosen");
    QTest::newRow("built-in in other letters") << QString() << "DOCUMENT.DOCX";
    QTest::newRow("user template in other letters") << "report.docx" << "Report.DOCX";
}

void TestTemplatesPane::duplicatesAreRefusedWithOneAlert()
{
    QFETCH(QString, existing);
    QFETCH(QString, chosen);
    if (!existing.isEmpty()) {
        QTemporaryDir other(QDir::homePath() + QStringLiteral("/other-XXXXXX"));
        QCOMPARE(TemplatesTable::add(TestEnvironment::writeFile(other.filePath(existing), "first")),
                 TemplateIntake::Result::Added);
        m_pane->reloadRows();
    }
    const QVariantList before = Preferences::loadTemplatesTablePreferences();
    const QStringList filesBefore = FileManager::userTemplateNames();

    panels->queueOpenAnswer({makeFile(chosen)});
    m_pane->addTemplateButton()->click();
    QTRY_VERIFY(panels->log().contains(QStringLiteral("openPanel:Saving as...")));
    settle();
    QCOMPARE(alerts(), QStringList{duplicateAlert()});
    QCOMPARE(Preferences::loadTemplatesTablePreferences(), before);
    QCOMPARE(FileManager::userTemplateNames(), filesBefore);
    QCOMPARE(m_events->count, 0);
}

void TestTemplatesPane::openPanelAddsSeveralInOrder()
{
    // A cancelled panel adds nothing.
    panels->queueOpenAnswer({});
    m_pane->addTemplateButton()->click();
    QTRY_COMPARE(panels->log().size(), 1);
    settle();
    QCOMPARE(m_events->count, 0);

    const OpenPanelRequest request = panels->lastOpenRequest();
    QCOMPARE(request.title, QStringLiteral("Saving as..."));
    QCOMPARE(request.message, localizedString(QStringLiteral("selectFileTemplate")));
    QCOMPARE(request.directory, QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
    QVERIFY(request.allowsMultipleSelection);
    QVERIFY(request.canChooseFiles);
    QVERIFY(!request.canChooseDirectories);
    QVERIFY(!request.canCreateDirectories);

    const QString folder = m_files->filePath(QStringLiteral("Folder"));
    QVERIFY(QDir().mkpath(folder));
    panels->queueOpenAnswer({makeFile(QStringLiteral("zeta.txt")), folder, makeFile(QStringLiteral("text.TXT")),
                             makeFile(QStringLiteral("alpha.md")), makeFile(QStringLiteral("Data.JSON"))});
    m_pane->addTemplateButton()->click();
    QTRY_COMPARE(m_events->count, 2);
    settle();
    QCOMPARE(m_events->count, 2); // one per added file
    QCOMPARE(alerts(), (QStringList{duplicateAlert(), duplicateAlert()}));
    QCOMPARE(namesOf(m_pane->dataArray()).mid(15), (QStringList{QStringLiteral("zeta.txt"), QStringLiteral("alpha.md")}));
    QCOMPARE(tableNames().mid(15), (QStringList{QStringLiteral("zeta.txt"), QStringLiteral("alpha.md")}));
    const QVariantMap added = tableEntry(QStringLiteral("alpha.md"));
    QCOMPARE(added.value(enableKey), QVariant(qint64(1)));
    QCOMPARE(added.value(activeKey).typeId(), QMetaType::LongLong);
    QVERIFY(QFileInfo::exists(FileManager::appDirectory() + QStringLiteral("/zeta.txt")));
    QVERIFY(!QFileInfo::exists(FileManager::appDirectory() + QStringLiteral("/Folder")));
}

void TestTemplatesPane::removingABuiltInKeepsItsRow()
{
    // Without a selection the button does nothing.
    m_pane->table()->clearSelection();
    m_pane->removeTemplateButton()->click();
    settle();
    QCOMPARE(m_events->count, 0);
    QCOMPARE(m_pane->dataArray().size(), qsizetype(15));

    const int row = int(namesOf(m_pane->dataArray()).indexOf(QStringLiteral("Text.txt")));
    QVERIFY(row >= 0);
    removeRow(row);
    QTRY_COMPARE(m_events->count, 1);
    QVERIFY(!namesOf(m_pane->dataArray()).contains(QStringLiteral("Text.txt")));
    QCOMPARE(tableNames(), FileManager::builtInTemplateNames());
    const QVariant active = tableEntry(QStringLiteral("Text.txt")).value(activeKey);
    QCOMPARE(active.typeId(), QMetaType::LongLong);
    QCOMPARE(active.toLongLong(), 0);
    QVERIFY(!Preferences::offeredTemplateNames(Preferences::loadTemplatesTablePreferences())
                 .contains(QStringLiteral("Text.txt")));

    const QVariantList before = Preferences::loadTemplatesTablePreferences();
    QCOMPARE(m_pane->addTemplateFile(makeFile(QStringLiteral("text.TXT"))), TemplateIntake::Result::Duplicate);
    QCOMPARE(alerts(), QStringList{duplicateAlert()});
    QCOMPARE(Preferences::loadTemplatesTablePreferences(), before);
    settle();
    QCOMPARE(m_events->count, 1);
}

void TestTemplatesPane::removingAUserTemplateDeletesItsFile()
{
    QCOMPARE(m_pane->addTemplateFile(makeFile(QStringLiteral("Notes.md"))), TemplateIntake::Result::Added);
    const QString file = FileManager::appDirectory() + QStringLiteral("/Notes.md");
    QVERIFY(QFileInfo::exists(file));
    QTRY_COMPARE(m_events->count, 1);

    removeRow(int(m_pane->dataArray().size()) - 1);
    QTRY_COMPARE(m_events->count, 2);
    QVERIFY(!QFileInfo::exists(file));
    // Not lost: the file waits in the Trash, and the pane says so.
    QVERIFY(QFileInfo::exists(trashed(QStringLiteral("Notes.md"))));
    QVERIFY(QFileInfo::exists(trashInfo(QStringLiteral("Notes.md"))));
    QCOMPARE(m_pane->statusLabel()->text(), localizedString(QStringLiteral("templateMovedToTrash")).arg(QStringLiteral("Notes.md")));
    QVERIFY(!panels->log().join(QLatin1Char('\n')).contains(QLatin1String("confirm:")));
    QCOMPARE(tableEntry(QStringLiteral("Notes.md")).value(activeKey), QVariant(qint64(0)));
    QCOMPARE(tableNames().size(), 16);
    QCOMPARE(m_pane->dataArray().size(), qsizetype(15));
}

void TestTemplatesPane::resetRestoresTheBuiltInsAndDeletesFiles()
{
    m_pane->addTemplateFile(makeFile(QStringLiteral("one.txt")));
    m_pane->addTemplateFile(makeFile(QStringLiteral("two.md")));
    removeRow(0);
    untickOrTick(0);
    QTRY_COMPARE(m_events->count, 4);
    QCOMPARE(FileManager::userTemplateNames().size(), 2);

    // One question, naming how many files go; the files go to the Trash.
    panels->queueConfirmationAnswer(true);
    m_pane->resetDefaultsButton()->click();
    QTRY_COMPARE(m_events->count, 5);
    settle();
    QCOMPARE(m_events->count, 5);
    QVERIFY(alerts().isEmpty());
    QCOMPARE(confirmations(), QStringList{QStringLiteral("confirm:") + localizedString(QStringLiteral("resetDefaultsQuestion"))
                                          + QLatin1Char('|') + localizedString(QStringLiteral("resetDefaultsInformative")).arg(2)
                                          + QLatin1Char('|') + localizedString(QStringLiteral("resetDefaultsTemplate"))
                                          + QLatin1Char('|') + localizedString(QStringLiteral("cancel"))});
    QVERIFY(FileManager::userTemplateNames().isEmpty());
    QVERIFY(QFileInfo::exists(trashed(QStringLiteral("one.txt"))));
    QVERIFY(QFileInfo::exists(trashed(QStringLiteral("two.md"))));
    QVariantList expected;
    for (const QString &name : FileManager::builtInTemplateNames())
        expected.append(Preferences::makeTemplateEntry(name));
    QCOMPARE(Preferences::loadTemplatesTablePreferences(), expected);
    QCOMPARE(m_pane->dataArray(), expected);
}

void TestTemplatesPane::reloadRowsIsSilent()
{
    QCOMPARE(TemplatesTable::add(makeFile(QStringLiteral("outside.txt"))), TemplateIntake::Result::Added);
    QVERIFY(!namesOf(m_pane->dataArray()).contains(QStringLiteral("outside.txt")));
    m_pane->reloadRows();
    QCOMPARE(namesOf(m_pane->dataArray()).last(), QStringLiteral("outside.txt"));
    QCOMPARE(m_pane->model()->rowCount(), 16);

    QCOMPARE(TemplatesTable::add(makeFile(QStringLiteral("restored.txt"))), TemplateIntake::Result::Added);
    QVERIFY(QMetaObject::invokeMethod(m_pane.get(), "eventUpdateSettingsCloud"));
    QCOMPARE(namesOf(m_pane->dataArray()).last(), QStringLiteral("restored.txt"));
    settle();
    QCOMPARE(m_events->count, 0);
}

void TestTemplatesPane::helpButtonOpensTheHelpPane()
{
    m_pane->helpTemplatesButton()->click();
    QCOMPARE(m_helpOpened, 1);
    QVERIFY(!m_pane->attachedWindowHelp());
}

void TestTemplatesPane::helpBubbleToggles()
{
    showPane();
    QToolButton *button = m_pane->helpEnoughtButton();
    QVERIFY(!m_pane->attachedWindowHelp());

    button->click();
    QPointer<PNAttachedWindow> bubble = m_pane->attachedWindowHelp();
    QVERIFY(bubble);
    QVERIFY(bubble->isVisible());
    QVERIFY(bubble->isWindow());
    QVERIFY(bubble->windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(bubble->testAttribute(Qt::WA_TranslucentBackground));
    QTRY_COMPARE(bubble->windowOpacity(), 1.0);

    const QString text = localizedString(QStringLiteral("minimunTemplatesShow"));
    auto *label = qobject_cast<QLabel *>(bubble->view());
    QVERIFY(label);
    QCOMPARE(label->text(), text);
    const QRectF measured = PNAttachedWindow::helpTextRect(text);
    QCOMPARE(label->size(), QSize(int(std::ceil(measured.width())), int(std::ceil(measured.height()))));

    // Pointing at the button: its top-left corner + (4, 15), the tip 25 to the right.
    const PNAttachedWindow::Layout layout = bubble->layout();
    const QPoint anchor = button->mapToGlobal(QPoint(4, 15));
    QCOMPARE(FilesPreferencesViewController::helpAnchorFor(button), button->mapTo(m_pane.get(), QPoint(4, 15)));
    QCOMPARE(bubble->geometry(), layout.frame);
    QCOMPARE(layout.frame.topLeft() + layout.arrowTip, anchor + QPoint(25, 0));
    QCOMPARE(label->geometry(), layout.view);

    // It follows its window.
    m_pane->move(m_pane->pos() + QPoint(30, 20));
    QTRY_COMPARE(bubble->geometry().topLeft() + bubble->layout().arrowTip, button->mapToGlobal(QPoint(4, 15)) + QPoint(25, 0));

    // The second press forgets it at once; it goes away once faded.
    button->click();
    QVERIFY(!m_pane->attachedWindowHelp());
    QTRY_VERIFY(bubble.isNull());

    button->click();
    bubble = m_pane->attachedWindowHelp();
    QVERIFY(bubble);
    // Leaving the pane takes it away too.
    m_pane->hide();
    QVERIFY(!m_pane->attachedWindowHelp());
    QTRY_VERIFY(bubble.isNull());
}

void TestTemplatesPane::bubbleGeometry_data()
{
    QTest::addColumn<QPoint>("anchor");
    QTest::addColumn<QSize>("viewSize");
    QTest::newRow("help text") << QPoint(100, 200) << QSize(200, 96);
    QTest::newRow("one short line") << QPoint(10, 10) << QSize(120, 20);
    QTest::newRow("odd height, off-screen anchor") << QPoint(-50, -7) << QSize(181, 77);
}

void TestTemplatesPane::bubbleGeometry()
{
    QFETCH(QPoint, anchor);
    QFETCH(QSize, viewSize);
    const PNAttachedWindow::Style style;
    const PNAttachedWindow::Layout layout = PNAttachedWindow::layoutFor(anchor, viewSize, style);

    QCOMPARE(layout.frame.topLeft() + layout.arrowTip, anchor + QPoint(25, 0));
    QCOMPARE(layout.body.left() - layout.arrowTip.x(), 15);
    QVERIFY(std::abs(layout.body.center().y() - layout.arrowTip.y()) <= 1);
    QCOMPARE(layout.body.width(), viewSize.width() + 20);
    QCOMPARE(layout.body.height(), std::max(viewSize.height() + 20, 35 + 2 * 8));
    QCOMPARE(layout.view.size(), viewSize);
    QCOMPARE(layout.view.left() - layout.body.left(), 10);
    QCOMPARE(layout.body.right() - layout.view.right(), 10);
    QVERIFY(layout.view.top() - layout.body.top() >= 10);
    QVERIFY(std::abs((layout.view.top() - layout.body.top()) - (layout.body.bottom() - layout.view.bottom())) <= 1);
    const QRect window(QPoint(0, 0), layout.frame.size());
    QVERIFY(window.contains(layout.body));
    QVERIFY(window.contains(layout.arrowTip));

    // One shape: the arrow reaches the tip, the corners are rounded, nothing above the arrow.
    const QPainterPath outline = PNAttachedWindow::outlineFor(layout, style);
    QVERIFY(outline.contains(QPointF(layout.arrowTip) + QPointF(3, 0.5)));
    QVERIFY(outline.contains(QPointF(layout.body.center())));
    QVERIFY(!outline.contains(QPointF(layout.body.topLeft()) + QPointF(1, 1)));
    QVERIFY(!outline.contains(QPointF(layout.arrowTip.x() + 3, layout.body.top() + 1)));
}

void TestTemplatesPane::resetDeclinedChangesNothing()
{
    m_pane->addTemplateFile(makeFile(QStringLiteral("keep.txt")));
    untickOrTick(0);
    QTRY_COMPARE(m_events->count, 2);
    const QVariantList before = Preferences::loadTemplatesTablePreferences();
    panels->queueConfirmationAnswer(false);
    m_pane->resetDefaultsButton()->click();
    settle();
    QCOMPARE(m_events->count, 2);
    QCOMPARE(confirmations().size(), 1);
    QVERIFY(confirmations().constFirst().contains(localizedString(QStringLiteral("resetDefaultsInformativeOne"))));
    QCOMPARE(Preferences::loadTemplatesTablePreferences(), before);
    QCOMPARE(FileManager::userTemplateNames(), QStringList{QStringLiteral("keep.txt")});
    QVERIFY(!QFileInfo::exists(trashed(QStringLiteral("keep.txt"))));
}

void TestTemplatesPane::resetWithoutAddedFilesAsksNothing()
{
    untickOrTick(0);
    QTRY_COMPARE(m_events->count, 1);
    m_pane->resetDefaultsButton()->click();
    QTRY_COMPARE(m_events->count, 2);
    QVERIFY(confirmations().isEmpty());
    QCOMPARE(m_pane->model()->data(m_pane->model()->index(0, 0), Qt::CheckStateRole).toInt(), int(Qt::Checked));
}

void TestTemplatesPane::removeWithoutSelectionSaysSo()
{
    m_pane->table()->clearSelection();
    const QVariantList before = Preferences::loadTemplatesTablePreferences();
    m_pane->removeTemplateButton()->click();
    settle();
    QCOMPARE(Preferences::loadTemplatesTablePreferences(), before);
    QCOMPARE(m_events->count, 0);
    QVERIFY(!m_pane->statusLabel()->isHidden());
    QCOMPARE(m_pane->statusLabel()->text(), localizedString(QStringLiteral("selectTemplateToRemove")));
}

void TestTemplatesPane::builtInNamesFollowTheLanguage_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("shown");
    QTest::newRow("es-ES") << QStringLiteral("es-ES") << QStringLiteral("Documento.docx");
    QTest::newRow("es") << QStringLiteral("es") << QStringLiteral("Documento.docx");
    QTest::newRow("es-MX") << QStringLiteral("es-MX") << QStringLiteral("Document.docx");
    QTest::newRow("en-US") << QStringLiteral("en-US") << QStringLiteral("Document.docx");
}

void TestTemplatesPane::builtInNamesFollowTheLanguage()
{
    QFETCH(QString, language);
    QFETCH(QString, shown);
    TestDoubles::languages().list = {language};
    m_pane->addTemplateFile(makeFile(QStringLiteral("Invoice.docx")));
    int documentRow = -1;
    for (int row = 0; row < m_pane->dataArray().size(); ++row) {
        if (Preferences::templateName(m_pane->dataArray().at(row)) == QLatin1String("Document.docx"))
            documentRow = row;
    }
    QVERIFY(documentRow >= 0);
    const QModelIndex name = m_pane->model()->index(documentRow, TemplatesTableModel::TemplateColumn);
    QCOMPARE(name.data(Qt::DisplayRole).toString(), shown);
    // The file on disk keeps its name, and the tooltip names it.
    QCOMPARE(name.data(Qt::ToolTipRole).toString(), QStringLiteral("Document.docx"));
    const QModelIndex added = m_pane->model()->index(int(m_pane->dataArray().size()) - 1, TemplatesTableModel::TemplateColumn);
    QCOMPARE(added.data(Qt::DisplayRole).toString(), QStringLiteral("Invoice.docx"));
    TestDoubles::languages().list = {QStringLiteral("en-US")};
}

void TestTemplatesPane::helpButtonsTellThemselvesApart()
{
    QToolButton *minimum = m_pane->helpEnoughtButton();
    QToolButton *help = m_pane->helpTemplatesButton();
    QVERIFY(minimum->text() != help->text());
    QCOMPARE(help->text(), localizedString(QStringLiteral("openHelp")));
    QVERIFY(!minimum->toolTip().isEmpty());
    QVERIFY(!help->toolTip().isEmpty());
    QVERIFY(minimum->toolTip() != help->toolTip());
}

void TestTemplatesPane::addPanelConfirmsWithAdd()
{
    panels->queueOpenAnswer({});
    m_pane->addButtonAction();
    QTRY_VERIFY(panels->log().contains(QStringLiteral("openPanel:Saving as...")));
    QCOMPARE(panels->lastOpenRequest().prompt, localizedString(QStringLiteral("addTemplatePrompt")));
}

QTEST_MAIN(TestTemplatesPane)
void TestTemplatesPane::selectedRowTakesACategory()
{
    QComboBox *field = m_pane->categoryField();
    QVERIFY(!field->isEnabled()); // nothing selected
    const QString second = Preferences::templateName(m_pane->dataArray().at(1));
    const QString fifth = Preferences::templateName(m_pane->dataArray().at(4));
    m_pane->table()->selectRow(1);
    QVERIFY(field->isEnabled());
    QCOMPARE(field->currentText(), QString());

    // Typed and confirmed with Enter: saved at once, announced once, offered to the other rows.
    field->lineEdit()->selectAll();
    QTest::keyClicks(field->lineEdit(), QStringLiteral(" Work "));
    QTest::keyClick(field->lineEdit(), Qt::Key_Return);
    QCOMPARE(tableEntry(second).value(Preferences::categoryKey), QVariant(QStringLiteral("Work")));
    settle();
    QCOMPARE(m_events->count, 1);
    m_pane->table()->selectRow(4);
    QCOMPARE(field->currentText(), QString());
    QCOMPARE(field->findText(QStringLiteral("Work")), 0);

    // Typed, then another row clicked without Enter: the typed row gets it, not the new one.
    QTest::keyClicks(field->lineEdit(), QStringLiteral("Home"));
    m_pane->table()->selectRow(1);
    QCOMPARE(tableEntry(fifth).value(Preferences::categoryKey), QVariant(QStringLiteral("Home")));
    QCOMPARE(tableEntry(second).value(Preferences::categoryKey), QVariant(QStringLiteral("Work")));
    QCOMPARE(field->currentText(), QStringLiteral("Work"));
    settle();
    QCOMPARE(m_events->count, 2);

    // Control characters are refused and said so; the row keeps its category.
    QVERIFY(!m_pane->setRowCategory(1, QStringLiteral("Bad\tName")));
    QCOMPARE(m_pane->statusLabel()->text(), localizedString(QStringLiteral("categoryRefused")));
    QCOMPARE(tableEntry(second).value(Preferences::categoryKey), QVariant(QStringLiteral("Work")));
    settle();
    QCOMPARE(m_events->count, 2);

    // An empty field takes the row out of its category: no key left behind.
    field->lineEdit()->selectAll();
    QTest::keyClick(field->lineEdit(), Qt::Key_Backspace);
    QTest::keyClick(field->lineEdit(), Qt::Key_Return);
    QVERIFY(!tableEntry(second).contains(Preferences::categoryKey));
    settle();
    QCOMPARE(m_events->count, 3);
    QCOMPARE(tableNames().size(), qsizetype(15)); // no row added or lost on the way
}

void TestTemplatesPane::selectedRowFillsInContentVariables()
{
    QCheckBox *box = m_pane->expandContentBox();
    QVERIFY(!box->isEnabled());
    const QString name = Preferences::templateName(m_pane->dataArray().at(2));
    QVERIFY(TemplatesTable::setCategory(m_pane->dataArray().at(2).toMap(), QStringLiteral("Work"))
            == TemplatesTable::Outcome::Done);
    m_pane->reloadRows();
    m_pane->table()->selectRow(2);
    QVERIFY(box->isEnabled());
    QVERIFY(!box->isChecked());
    QVERIFY(!FileCreation::expandsContent(name));

    box->click();
    QCOMPARE(tableEntry(name).value(FileCreation::expandContentKey), QVariant(true));
    QVERIFY(FileCreation::expandsContent(name));
    // The row's other keys stay.
    QCOMPARE(tableEntry(name).value(Preferences::categoryKey), QVariant(QStringLiteral("Work")));
    settle();
    QCOMPARE(m_events->count, 1);
    m_pane->table()->selectRow(3);
    QVERIFY(!box->isChecked());
    m_pane->table()->selectRow(2);
    QVERIFY(box->isChecked());

    box->click();
    QVERIFY(!tableEntry(name).contains(FileCreation::expandContentKey));
    QVERIFY(!FileCreation::expandsContent(name));
    settle();
    QCOMPARE(m_events->count, 2);

    // The table's context menu holds the same switch, for its own row.
    QVERIFY(!m_pane->rowContextMenu(int(m_pane->dataArray().size())));
    std::unique_ptr<QMenu> menu(m_pane->rowContextMenu(2));
    QAction *action = menu->findChild<QAction *>(QStringLiteral("expandContentAction"));
    QVERIFY(action && action->isCheckable() && !action->isChecked());
    m_pane->table()->selectRow(5); // the menu's row is the one it was opened on
    action->trigger();
    QCOMPARE(tableEntry(name).value(FileCreation::expandContentKey), QVariant(true));
    QVERIFY(!tableEntry(Preferences::templateName(m_pane->dataArray().at(5))).contains(FileCreation::expandContentKey));
    std::unique_ptr<QMenu> again(m_pane->rowContextMenu(2));
    QVERIFY(again->findChild<QAction *>(QStringLiteral("expandContentAction"))->isChecked());
    settle();
    QCOMPARE(m_events->count, 3);
}

void TestTemplatesPane::importTakesTheDesktopsTemplatesIn()
{
    if (DesktopTemplates::folders().xdg.isEmpty())
        QDir().mkpath(QDir::homePath() + QStringLiteral("/Templates"));
    const QString xdg = DesktopTemplates::folders().xdg;
    QVERIFY(!xdg.isEmpty());

    m_pane->importDesktopTemplatesButton()->click();
    QCOMPARE(m_pane->statusLabel()->text(), localizedString(QStringLiteral("noDesktopTemplates")));
    settle();
    QCOMPARE(m_events->count, 0);

    TestEnvironment::writeFile(xdg + QStringLiteral("/Memo.txt"), "memo\n");
    TestEnvironment::writeFile(xdg + QStringLiteral("/Work/Letter.odt"), "odt");
    TestEnvironment::writeFile(xdg + QStringLiteral("/Text.txt"), "taken name\n");
    m_pane->importDesktopTemplatesButton()->click();
    const QStringList names = tableNames();
    QCOMPARE(names.size(), qsizetype(17));
    QVERIFY(names.contains(QStringLiteral("Memo.txt")));
    QVERIFY(names.contains(QStringLiteral("Letter.odt")));
    QVERIFY(!tableEntry(QStringLiteral("Memo.txt")).contains(Preferences::categoryKey));
    QCOMPARE(tableEntry(QStringLiteral("Letter.odt")).value(Preferences::categoryKey), QVariant(QStringLiteral("Work")));
    QCOMPARE(TestEnvironment::readFile(FileManager::templatePath(QStringLiteral("Memo.txt"))), QByteArray("memo\n"));
    // One status line for the whole import, no alert per taken name, one announcement.
    QVERIFY(alerts().isEmpty());
    QCOMPARE(m_pane->statusLabel()->text(),
             localizedString(QStringLiteral("importedDesktopTemplates")).arg(2) + QLatin1Char(' ')
                 + localizedString(QStringLiteral("importAlreadyTemplates")).arg(QStringLiteral("Text.txt")));
    settle();
    QCOMPARE(m_events->count, 1);
    QCOMPARE(m_pane->dataArray().size(), qsizetype(17));

    // Again: everything is there already; nothing changes and nothing is announced.
    m_pane->importDesktopTemplatesButton()->click();
    QCOMPARE(tableNames().size(), qsizetype(17));
    QVERIFY(alerts().isEmpty());
    settle();
    QCOMPARE(m_events->count, 1);
}

void TestTemplatesPane::droppedFoldersFollowTheSwitch_data()
{
    QTest::addColumn<bool>("accept");
    QTest::newRow("switch off: skipped as before") << false;
    QTest::newRow("switch on: taken in with its tree") << true;
}

void TestTemplatesPane::droppedFoldersFollowTheSwitch()
{
    QFETCH(bool, accept);
    QVERIFY(Preferences::setAcceptFoldersAsTemplates(accept));
    TestEnvironment::writeFile(m_files->filePath(QStringLiteral("Project/notes/README.md")), "# readme\n");
    const QString c = makeFile(QStringLiteral("c.txt"));
    std::unique_ptr<QMimeData> data(filesMime({m_files->filePath(QStringLiteral("Project")), c}));
    TemplatesTableModel *model = m_pane->model();
    QVERIFY(model->dropMimeData(data.get(), Qt::CopyAction, -1, -1, QModelIndex()));
    QTRY_COMPARE(m_events->count, 1);
    const QStringList added = namesOf(m_pane->dataArray()).mid(15);
    QCOMPARE(added, accept ? (QStringList{QStringLiteral("Project"), QStringLiteral("c.txt")}) : QStringList{QStringLiteral("c.txt")});
    QCOMPARE(TestEnvironment::readFile(FileManager::templatePath(QStringLiteral("Project")) + QStringLiteral("/notes/README.md")),
             accept ? QByteArray("# readme\n") : QByteArray());
    QVERIFY(alerts().isEmpty());
}

#include "tst_templatespane.moc"
