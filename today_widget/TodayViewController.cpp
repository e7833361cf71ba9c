#include "TodayViewController.h"

#include "UtilsExtension.h"

#include "Constants.h"
#include "Environment.h"
#include "Events.h"
#include "FileCreation.h"
#include "PNLog.h"
#include "Preferences.h"
#include "TemplateNaming.h"

#include "AppPalette.h"
#include "FileTypeIcon.h"
#include "Geometry.h"

#include "PromisedFileDrag.h"

#include "locale/Languages.h"
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QIcon>
#include <QMouseEvent>
#include <QWidget>

#include <algorithm>

namespace {

const QString labelKey = QStringLiteral("newFileMask");

// The two halves of a drop. They capture names, never the controller: targets ask for the
// files after the drag has returned.
QStringList writeTemplates(const QStringList &names, const QString &folder)
{
    QStringList written;
    for (const QString &name : names)
        written.append(FileCreation::copyTemplateIntoFolder(name, folder));
    return written;
}

void runDropActions(const QStringList &paths, DropKind kind)
{
    // A staged copy is only the source of the target's own copy: nothing to open or reveal.
    for (const QString &path : paths)
        FileCreation::runDropActions(path, kind == DropKind::Folder && !path.isEmpty(), {});
}

} // namespace

int TodayListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : numberOfRows;
}

QString TodayListModel::labelForName(const QString &name)
{
    const QString mask = localizedString(labelKey);
    if (mask == labelKey)
        return {};
    const QString label = mask.arg(TemplateNaming::typeWord(name), TemplateDisplayNames::displayName(name, isSpanishUser()));
    return label == labelKey ? QString() : label;
}

QString TodayListModel::iconTypeForName(const QString &name)
{
    return TemplateNaming::hasExtension(name) ? TemplateNaming::extension(name) : QStringLiteral("sh");
}

QVariant TodayListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= numberOfRows)
        return {};
    if (isHeadingRow(index.row()))
        return TemplateListModel::data(index, role);
    if (role == Qt::BackgroundRole)
        return backgroundForRow(index.row());
    const int position = sourceRow(index.row());
    if (position < 0)
        return {};
    const QString name = names().at(position);
    switch (role) {
    case Qt::DisplayRole:
        return labelForName(name);
    case Qt::DecorationRole:
        return iconForFileType(iconTypeForName(name));
    case IconTypeRole:
        return iconTypeForName(name);
    case Qt::ForegroundRole:
        return textColour();
    case Qt::UserRole:
        return name;
    default:
        return {};
    }
}

Qt::ItemFlags TodayListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid() || isHeadingRow(index.row()))
        return Qt::NoItemFlags;
    if (sourceRow(index.row()) < 0)
        return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsDragEnabled;
}

Qt::DropActions TodayListModel::supportedDropActions() const
{
    return Qt::IgnoreAction;
}

TodayTableView::TodayTableView(QWidget *parent)
    : PNScrollView(parent)
{
    setDragDropMode(QAbstractItemView::DragOnly);
    setAcceptDrops(false);
    viewport()->setAcceptDrops(false);
    setDropIndicatorShown(false);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void TodayTableView::dragEnterEvent(QDragEnterEvent *event)
{
    event->ignore();
}

void TodayTableView::dragMoveEvent(QDragMoveEvent *event)
{
    event->ignore();
}

void TodayTableView::dropEvent(QDropEvent *event)
{
    PNLog("drop onto the widget refused");
    event->ignore();
}

TodayViewController::TodayViewController(QObject *parent)
    : QObject(parent)
    , m_view(new QWidget)
{
    m_view->setObjectName(QStringLiteral("TodayViewController"));
    m_view->installEventFilter(this);
}

TodayViewController::~TodayViewController()
{
    delete m_view.data();
}

void TodayViewController::viewWillAppear()
{
    m_dataFiles = UtilsExtension::extractFiles(&m_dataCategories);
    m_appSettings = Preferences::loadAppSettings();
    if (m_table)
        m_model->setNames(m_dataFiles, m_dataCategories);
    else
        buildTable();
    observeDistributedEvent(this, "reloadTimerTable", Papernest::eventUpdateTodayWidget);
    AppPalette::apply(isDarkMode());
    observeDistributedEvent(this, "eventNotifyDarkModeChanged", Papernest::eventAppearanceChanged);
}

void TodayViewController::eventNotifyDarkModeChanged()
{
    AppPalette::apply(isDarkMode());
    if (m_table)
        m_table->viewport()->update();
}

void TodayViewController::buildTable()
{
    if (!m_view)
        return;
    const int width = m_view->width();
    m_table = new TodayTableView(m_view);
    m_table->setObjectName(QStringLiteral("table"));
    m_model = new TodayListModel(m_table);
    m_model->setNames(m_dataFiles, m_dataCategories);
    m_table->setModel(m_model);
    m_table->resize(width, tableHeight);
    layoutTable();
    m_table->onDragRows = [this](const QList<int> &rows) { startDragOut(rows); };
    m_table->show();
    m_preferredContentSize = QSize(m_table->width(), contentHeight);
    Q_EMIT preferredContentSizeChanged(m_preferredContentSize);
}

void TodayViewController::layoutTable()
{
    if (!m_table || !m_view)
        return;
    m_table->setGeometry(Geometry::fromBottomLeft(0, 0, m_table->width(), tableHeight, m_view->height()));
}

bool TodayViewController::eventFilter(QObject *watched, QEvent *event)
{
    // The table keeps its place at the bottom of the view, whatever height the host gives it.
    if (watched == m_view && event->type() == QEvent::Resize)
        layoutTable();
    return QObject::eventFilter(watched, event);
}

void TodayViewController::reloadTimerTable()
{
    if (!m_table)
        return;
    m_dataFiles = UtilsExtension::extractFiles(&m_dataCategories);
    m_model->setNames(m_dataFiles, m_dataCategories);
}

void TodayViewController::widgetPerformUpdate(const std::function<void(UpdateResult)> &completionHandler)
{
    if (completionHandler)
        completionHandler(m_table ? UpdateResult::NewData : UpdateResult::NoData);
}

QMargins TodayViewController::widgetMarginInsets(const QMargins &) const
{
    return QMargins(0, 0, 0, 0);
}

QStringList TodayViewController::promisedTypeWords(const QStringList &names)
{
    QStringList words;
    for (const QString &name : names) {
        const QString word = TemplateNaming::typeWord(name);
        if (!word.isEmpty())
            words.append(word);
    }
    return words;
}

QStringList TodayViewController::draggedNames(const QList<int> &rows) const
{
    QList<int> ordered = rows;
    std::sort(ordered.begin(), ordered.end());
    ordered.erase(std::unique(ordered.begin(), ordered.end()), ordered.end());
    // The names the ten rows show; grouped, a shown name may lie further down the list.
    TemplateListModel shownRows;
    shownRows.setNames(m_dataFiles, m_dataCategories);
    QStringList names;
    for (int row : std::as_const(ordered)) {
        const int shownAt = shownRows.rowOfSource(row);
        if (row >= 0 && row < m_dataFiles.size() && shownAt >= 0 && shownAt < TodayListModel::numberOfRows)
            names.append(m_dataFiles.at(row));
    }
    return names;
}

QStringList TodayViewController::namesOfPromisedFilesDroppedAtDestination(const QString &folder,
                                                                          const QList<int> &rows, QStringList *written)
{
    const QStringList names = draggedNames(rows);
    for (const QString &name : names) {
        const QString path = FileCreation::dropTemplate(name, folder);
        if (written)
            written->append(path);
    }
    return names;
}

void TodayViewController::startDragOut(const QList<int> &rows)
{
    const QStringList names = draggedNames(rows);
    if (names.isEmpty() || !m_table)
        return;
    PNLog("promised types", promisedTypeWords(names));
    auto write = [names](const QString &folder) { return writeTemplates(names, folder); };
    auto delivered = [](const QStringList &paths, DropKind kind) { runDropActions(paths, kind); };
    const QPixmap pixmap = iconForFileType(TodayListModel::iconTypeForName(names.constFirst())).pixmap(48, 48);
    PromisedFileDrag::instance().exec(m_table, names, pixmap, write, delivered);
}
