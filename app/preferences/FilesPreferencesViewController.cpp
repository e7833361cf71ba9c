#include "FilesPreferencesViewController.h"

#include "PNAttachedWindow.h"

#include "Constants.h"
#include "DesktopTemplates.h"
#include "Environment.h"
#include "Events.h"
#include "FileCreation.h"
#include "FileManager.h"
#include "PNLog.h"
#include "Preferences.h"
#include "TemplatesTable.h"

#include "Panels.h"
#include "defaults/Defaults.h"
#include "locale/Languages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStandardPaths>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

const QString keyTemplate = QStringLiteral("templateColumn");
const QString keyEnabled = QStringLiteral("enableColumn");

QString text(const char *key)
{
    return localizedString(QString::fromLatin1(key));
}

bool isRowDrag(const QMimeData *data)
{
    return data && data->hasFormat(TemplatesTableModel::rowsMimeType);
}

QStringList localFilesOf(const QMimeData *data)
{
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl &url : data->urls()) {
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            paths.append(url.toLocalFile());
    }
    return paths;
}

QIcon themeIcon(const QString &name, const QIcon &fallback)
{
    return QIcon::fromTheme(name, fallback);
}

} // namespace

// ---------------------------------------------------------------------------------------------

const QString TemplatesTableModel::rowsMimeType = QStringLiteral("application/x-papernest-row");

TemplatesTableModel::TemplatesTableModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

void TemplatesTableModel::setRows(const QVariantList &rows)
{
    if (rows.size() != m_rows.size()) {
        beginResetModel();
        m_rows = rows;
        endResetModel();
        return;
    }
    m_rows = rows;
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0, 0), index(int(m_rows.size()) - 1, columnCount() - 1));
}

QString TemplatesTableModel::iconTypeForName(const QString &name)
{
    const QStringList pieces = name.split(QLatin1Char('.'));
    return pieces.size() >= 2 ? pieces.at(1) : QStringLiteral("sh");
}

QIcon TemplatesTableModel::iconForType(const QString &type)
{
    static QMimeDatabase database;
    static QHash<QString, QIcon> cache;
    const auto cached = cache.constFind(type);
    if (cached != cache.constEnd())
        return *cached;
    const QMimeType mime = database.mimeTypeForFile(QStringLiteral("x.") + type, QMimeDatabase::MatchExtension);
    QIcon icon = QIcon::fromTheme(mime.iconName(), QIcon::fromTheme(mime.genericIconName()));
    if (icon.isNull())
        icon = QIcon::fromTheme(QStringLiteral("text-x-generic"));
    cache.insert(type, icon);
    return icon;
}

int TemplatesTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int TemplatesTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 3;
}

QVariant TemplatesTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const QVariantMap row = m_rows.at(index.row()).toMap();
    switch (index.column()) {
    case EnableColumn:
        if (role == Qt::CheckStateRole)
            return variantAsBool(row.value(keyEnabled)) ? Qt::Checked : Qt::Unchecked;
        // A box that cannot be unticked says why before the user tries.
        if (role == Qt::ToolTipRole && variantAsBool(row.value(keyEnabled)) && !TemplatesTable::canDisableTemplate())
            return text("minimunTemplatesShow");
        return {};
    case IconColumn:
        if (role == Qt::DecorationRole)
            return iconForType(iconTypeForName(Preferences::templateName(row)));
        return {};
    case TemplateColumn: {
        const QVariant name = row.value(keyTemplate);
        if (name.typeId() != QMetaType::QString)
            return {};
        // Built-in templates read in the user's language; the tooltip names the file itself.
        if (role == Qt::DisplayRole)
            return TemplateDisplayNames::displayName(name.toString(), isSpanishUser());
        if (role == Qt::ToolTipRole)
            return name;
        return {};
    }
    default:
        return {};
    }
}

bool TemplatesTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || index.column() != EnableColumn || role != Qt::CheckStateRole || !onSetEnabled)
        return false;
    return onSetEnabled(index.row(), value.toInt() == Qt::Checked);
}

QVariant TemplatesTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case EnableColumn:
        return text("enable");
    case IconColumn:
        return text("icon");
    case TemplateColumn:
        return text("template");
    default:
        return {};
    }
}

Qt::ItemFlags TemplatesTableModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    // Rows are drop-enabled so that the view tells "onto a row" from "between rows"; the
    // former is then refused in canDropMimeData.
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled
        | Qt::ItemNeverHasChildren;
    if (index.column() == EnableColumn)
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

Qt::DropActions TemplatesTableModel::supportedDragActions() const
{
    return Qt::MoveAction;
}

Qt::DropActions TemplatesTableModel::supportedDropActions() const
{
    return Qt::MoveAction | Qt::CopyAction;
}

QStringList TemplatesTableModel::mimeTypes() const
{
    return {rowsMimeType, QStringLiteral("text/uri-list")};
}

QMimeData *TemplatesTableModel::mimeData(const QModelIndexList &indexes) const
{
    QList<int> rows;
    for (const QModelIndex &index : indexes) {
        if (index.isValid() && !rows.contains(index.row()))
            rows.append(index.row());
    }
    if (rows.isEmpty())
        return nullptr;
    QByteArray payload;
    for (int row : rows)
        payload += QByteArray::number(row) + '\n';
    auto *data = new QMimeData;
    data->setData(rowsMimeType, payload);
    return data;
}

QList<int> TemplatesTableModel::rowIndicesFrom(const QMimeData *data)
{
    QList<int> indices;
    if (!isRowDrag(data))
        return indices;
    const QList<QByteArray> lines = data->data(rowsMimeType).split('\n');
    for (const QByteArray &line : lines) {
        bool ok = false;
        const int value = line.trimmed().toInt(&ok, 10);
        if (ok)
            indices.append(value);
    }
    return indices;
}

bool TemplatesTableModel::canDropMimeData(const QMimeData *data, Qt::DropAction action, int, int,
                                          const QModelIndex &parent) const
{
    if (parent.isValid() || !(action & supportedDropActions()))
        return false;
    if (isRowDrag(data))
        return !rowIndicesFrom(data).isEmpty();
    return !localFilesOf(data).isEmpty();
}

bool TemplatesTableModel::dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                                       const QModelIndex &parent)
{
    if (!canDropMimeData(data, action, row, column, parent) || !onDrop)
        return false;
    const int dropRow = row < 0 || row > rowCount() ? rowCount() : row;
    return onDrop(data, dropRow);
}

// ---------------------------------------------------------------------------------------------

TemplatesTableView::TemplatesTableView(QWidget *parent)
    : QTableView(parent)
{
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    // A table view overwrites items by default; rows go between rows here.
    setDragDropOverwriteMode(false);
    setDefaultDropAction(Qt::MoveAction);
    setShowGrid(false);
    setAlternatingRowColors(true);
    setWordWrap(false);
    setIconSize(QSize(20, 20));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(26);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setStretchLastSection(true);
}

void TemplatesTableView::startDrag(Qt::DropActions)
{
    // The base class would also ask the model to remove the dragged rows after a move; the
    // pane moves them itself when they land.
    const QModelIndexList rows = selectionModel() ? selectionModel()->selectedRows() : QModelIndexList();
    if (rows.isEmpty() || !model())
        return;
    QMimeData *data = model()->mimeData(rows);
    if (!data)
        return;
    QRect area;
    for (const QModelIndex &row : rows) {
        for (int column = 0; column < model()->columnCount(); ++column)
            area |= visualRect(row.sibling(row.row(), column));
    }
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    area &= viewport()->rect();
    if (!area.isEmpty()) {
        drag->setPixmap(viewport()->grab(area));
        drag->setHotSpot(viewport()->mapFromGlobal(QCursor::pos()) - area.topLeft());
    }
    drag->exec(Qt::MoveAction, Qt::MoveAction);
}

void TemplatesTableView::dragMoveEvent(QDragMoveEvent *event)
{
    // Files are copied in, never moved: a file manager told "move" deletes the original, maybe
    // before it has been read. A source that offers no copy is turned away.
    const bool files = !isRowDrag(event->mimeData());
    if (files && !(event->possibleActions() & Qt::CopyAction)) {
        event->ignore();
        return;
    }
    QTableView::dragMoveEvent(event);
    Q_EMIT dropOntoRowRefused(!event->isAccepted() && dropIndicatorPosition() == OnItem);
    if (files && event->isAccepted()) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }
}

void TemplatesTableView::dragLeaveEvent(QDragLeaveEvent *event)
{
    QTableView::dragLeaveEvent(event);
    Q_EMIT dropOntoRowRefused(false);
}

void TemplatesTableView::dropEvent(QDropEvent *event)
{
    Q_EMIT dropOntoRowRefused(false);
    const bool files = !isRowDrag(event->mimeData());
    if (files) {
        if (!(event->possibleActions() & Qt::CopyAction)) {
            event->ignore();
            return;
        }
        event->setDropAction(Qt::CopyAction);
    }
    QTableView::dropEvent(event);
    if (files && event->isAccepted())
        event->setDropAction(Qt::CopyAction);
}

// ---------------------------------------------------------------------------------------------

FilesPreferencesViewController::FilesPreferencesViewController(std::function<void()> openHelp, QWidget *parent)
    : PreferencePane(parent)
    , m_openHelp(std::move(openHelp))
{
    m_titleFilesLabel = new QLabel(text("titleFilesLabel"), this);
    m_titleFilesLabel->setObjectName(QStringLiteral("titleFilesLabel"));
    QFont titleFont = m_titleFilesLabel->font();
    titleFont.setBold(true);
    m_titleFilesLabel->setFont(titleFont);
    m_titleFilesLabel->setWordWrap(true);

    m_model = new TemplatesTableModel(this);
    m_model->onSetEnabled = [this](int row, bool enabled) { return setRowEnabled(row, enabled); };
    m_model->onDrop = [this](const QMimeData *data, int dropRow) { return acceptDrop(data, dropRow); };

    m_table = new TemplatesTableView(this);
    m_table->setObjectName(QStringLiteral("table"));
    m_table->setModel(m_model);
    QHeaderView *header = m_table->horizontalHeader();
    header->setSectionResizeMode(TemplatesTableModel::EnableColumn, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(TemplatesTableModel::IconColumn, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(TemplatesTableModel::TemplateColumn, QHeaderView::Stretch);

    m_addTemplateButton = new QPushButton(this);
    m_addTemplateButton->setObjectName(QStringLiteral("addTemplateButton"));
    const QIcon addIcon = themeIcon(QStringLiteral("list-add"), QIcon());
    m_addTemplateButton->setIcon(addIcon);
    if (addIcon.isNull())
        m_addTemplateButton->setText(QStringLiteral("+"));

    m_removeTemplateButton = new QPushButton(this);
    m_removeTemplateButton->setObjectName(QStringLiteral("removeTemplateButton"));
    const QIcon removeIcon = themeIcon(QStringLiteral("list-remove"), QIcon());
    m_removeTemplateButton->setIcon(removeIcon);
    if (removeIcon.isNull())
        m_removeTemplateButton->setText(QStringLiteral("\u2212"));
    for (QPushButton *button : {m_addTemplateButton, m_removeTemplateButton})
        button->setFixedSize(36, 28);

    m_helpEnoughtButton = new QToolButton(this);
    m_helpEnoughtButton->setObjectName(QStringLiteral("helpEnoughtTemplates"));
    m_helpEnoughtButton->setText(QStringLiteral("?"));
    m_helpEnoughtButton->setToolTip(text("minimumHelpTip"));
    m_helpEnoughtButton->setAccessibleName(text("minimumHelpTip"));

    m_resetDefaultsButton = new QPushButton(text("resetDefaultsTemplate"), this);
    m_resetDefaultsButton->setObjectName(QStringLiteral("resetDefaultsButton"));

    m_tipCustomTemplates = new QLabel(text("tipCustomTemplates"), this);
    m_tipCustomTemplates->setObjectName(QStringLiteral("tipCustomTemplates"));
    m_tipCustomTemplates->setWordWrap(true);

    m_helpTemplatesButton = new QToolButton(this);
    m_helpTemplatesButton->setObjectName(QStringLiteral("helpTemplatesAction"));
    // Not a second "?": this one opens the help, the other explains the minimum.
    m_helpTemplatesButton->setText(text("openHelp"));
    m_helpTemplatesButton->setIcon(themeIcon(QStringLiteral("help-contents"), QIcon()));
    m_helpTemplatesButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_helpTemplatesButton->setToolTip(text("openHelpTip"));
    m_helpTemplatesButton->setFixedHeight(28);
    m_helpEnoughtButton->setFixedSize(28, 28);

    m_importDesktopTemplatesButton = new QPushButton(text("importDesktopTemplates"), this);
    m_importDesktopTemplatesButton->setObjectName(QStringLiteral("importDesktopTemplatesButton"));

    auto *categoryLabel = new QLabel(text("templateCategory"), this);
    m_categoryField = new QComboBox(this);
    m_categoryField->setObjectName(QStringLiteral("categoryField"));
    m_categoryField->setEditable(true);
    m_categoryField->setInsertPolicy(QComboBox::NoInsert);
    m_categoryField->lineEdit()->setPlaceholderText(text("noCategory"));
    m_categoryField->setAccessibleName(text("templateCategory"));
    m_categoryField->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    categoryLabel->setBuddy(m_categoryField);
    m_expandContentBox = new QCheckBox(text("expandContentTitle"), this);
    m_expandContentBox->setObjectName(QStringLiteral("expandContentBox"));
    m_expandContentBox->setToolTip(text("expandContentTip"));

    m_statusLabel = new QLabel(this);
    m_statusLabel->setObjectName(QStringLiteral("statusLabel"));
    m_statusLabel->setTextFormat(Qt::PlainText);
    m_statusLabel->setWordWrap(true);
    m_statusLabel->setAccessibleName(QStringLiteral("status"));
    m_statusLabel->hide();

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(4);
    buttons->addWidget(m_addTemplateButton);
    buttons->addWidget(m_removeTemplateButton);
    buttons->addSpacing(8);
    // The bubble opens to the right of this button, over the free space before "reset".
    buttons->addWidget(m_helpEnoughtButton);
    buttons->addStretch(1);
    buttons->addWidget(m_resetDefaultsButton);

    auto *details = new QHBoxLayout;
    details->setSpacing(6);
    details->addWidget(categoryLabel);
    details->addWidget(m_categoryField, 1);
    details->addSpacing(8);
    details->addWidget(m_expandContentBox);

    auto *import = new QHBoxLayout;
    import->addWidget(m_importDesktopTemplatesButton);
    import->addStretch(1);

    auto *tip = new QHBoxLayout;
    tip->addWidget(m_tipCustomTemplates, 1);
    tip->addWidget(m_helpTemplatesButton, 0, Qt::AlignTop);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->addWidget(m_titleFilesLabel);
    layout->addWidget(m_table, 1);
    layout->addWidget(m_statusLabel);
    layout->addLayout(details);
    layout->addLayout(buttons);
    layout->addLayout(import);
    layout->addSpacing(6);
    layout->addLayout(tip);
    setMinimumSize(480, 420);

    connect(m_addTemplateButton, &QPushButton::clicked, this, &FilesPreferencesViewController::addButtonAction);
    connect(m_removeTemplateButton, &QPushButton::clicked, this,
            &FilesPreferencesViewController::removeTemplateAction);
    connect(m_resetDefaultsButton, &QPushButton::clicked, this, &FilesPreferencesViewController::resetDefaults);
    connect(m_importDesktopTemplatesButton, &QPushButton::clicked, this,
            &FilesPreferencesViewController::importDesktopTemplates);
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        // A category typed but not yet confirmed belongs to the row it was typed for.
        if (m_categoryField->lineEdit()->isModified())
            commitCategoryField();
        showRowDetails();
    });
    connect(m_categoryField->lineEdit(), &QLineEdit::editingFinished, this,
            &FilesPreferencesViewController::commitCategoryField);
    connect(m_categoryField, &QComboBox::activated, this, &FilesPreferencesViewController::commitCategoryField);
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_table, &QWidget::customContextMenuRequested, this, [this](const QPoint &position) {
        const QModelIndex index = m_table->indexAt(position);
        if (!index.isValid())
            return;
        m_table->selectRow(index.row());
        QMenu *menu = rowContextMenu(index.row());
        if (!menu)
            return;
        menu->exec(m_table->viewport()->mapToGlobal(position));
        delete menu;
    });
    connect(m_expandContentBox, &QCheckBox::clicked, this, [this](bool on) {
        if (!setRowExpandsContent(selectedRow(), on))
            showRowDetails();
    });
    connect(m_helpEnoughtButton, &QToolButton::clicked, this,
            [this] { helpEnoughtTemplates(m_helpEnoughtButton); });
    connect(m_helpTemplatesButton, &QToolButton::clicked, this,
            &FilesPreferencesViewController::helpTemplatesAction);
    connect(m_table, &TemplatesTableView::dropOntoRowRefused, this, [this](bool refused) {
        const QString hint = text("dropBetweenRows");
        if (refused)
            showStatus(hint);
        else if (m_statusLabel->text() == hint)
            showStatus(QString());
    });

    reloadRows();
}

FilesPreferencesViewController::~FilesPreferencesViewController()
{
    delete m_attachedWindowHelp.data();
}

QString FilesPreferencesViewController::identifier() const
{
    return text("advanced");
}

QString FilesPreferencesViewController::toolbarItemLabel() const
{
    return text("advanced");
}

QIcon FilesPreferencesViewController::toolbarItemImage() const
{
    return themeIcon(QStringLiteral("document-properties"),
                     themeIcon(QStringLiteral("preferences-other"), style()->standardIcon(QStyle::SP_FileDialogDetailedView)));
}

void FilesPreferencesViewController::reloadRows()
{
    m_dataArray = TemplatesTable::loadActiveRows();
    m_model->setRows(m_dataArray);
    showRowDetails();
}

int FilesPreferencesViewController::selectedRow() const
{
    const QModelIndexList selected = m_table->selectionModel()->selectedRows();
    const int row = selected.isEmpty() ? -1 : selected.first().row();
    return row >= 0 && row < m_dataArray.size() ? row : -1;
}

void FilesPreferencesViewController::showRowDetails()
{
    const int row = selectedRow();
    m_detailsRow = row;
    const QSignalBlocker blockCategory(m_categoryField);
    const QSignalBlocker blockLine(m_categoryField->lineEdit());
    const QSignalBlocker blockBox(m_expandContentBox);
    // The categories in use, in table order, to pick from.
    QStringList categories;
    for (const QVariant &entry : std::as_const(m_dataArray)) {
        const QString category = Preferences::templateCategory(entry);
        if (!category.isEmpty() && !categories.contains(category))
            categories.append(category);
    }
    m_categoryField->clear();
    m_categoryField->addItems(categories);
    m_categoryField->setCurrentIndex(-1);
    m_categoryField->setEditText(row >= 0 ? Preferences::templateCategory(m_dataArray.at(row)) : QString());
    m_categoryField->setEnabled(row >= 0);
    const QVariant expand = row >= 0 ? m_dataArray.at(row).toMap().value(FileCreation::expandContentKey) : QVariant();
    m_expandContentBox->setChecked(Preferences::appSettingIsOn({{FileCreation::expandContentKey, expand}},
                                                               FileCreation::expandContentKey));
    m_expandContentBox->setEnabled(row >= 0);
}

void FilesPreferencesViewController::commitCategoryField()
{
    const int row = m_detailsRow;
    if (row < 0 || row >= m_dataArray.size())
        return;
    const QString wanted = m_categoryField->currentText().trimmed();
    if (wanted == Preferences::templateCategory(m_dataArray.at(row)))
        return;
    const bool stillSelected = selectedRow() == row;
    setRowCategory(row, wanted);
    // The edit ended by a click on another row: that row's details, not the edited one's.
    if (!stillSelected)
        showRowDetails();
}

bool FilesPreferencesViewController::setRowCategory(int row, const QString &category)
{
    if (row < 0 || row >= m_dataArray.size())
        return false;
    const TemplatesTable::Outcome outcome = TemplatesTable::setCategory(m_dataArray.at(row).toMap(), category);
    if (outcome == TemplatesTable::Outcome::Refused) {
        showStatus(text("categoryRefused"));
        showRowDetails();
        return false;
    }
    showStatus(outcome == TemplatesTable::Outcome::SaveFailed ? Preferences::lastSaveError() : QString());
    reloadRows();
    if (outcome != TemplatesTable::Outcome::Done)
        return false;
    announce();
    return true;
}

bool FilesPreferencesViewController::setRowExpandsContent(int row, bool on)
{
    if (row < 0 || row >= m_dataArray.size())
        return false;
    const QVariant wanted = m_dataArray.at(row);
    bool changed = false;
    const bool saved = Preferences::updateTemplatesTable([&](QVariantList &table) {
        for (QVariant &entry : table) {
            if (!TemplatesTable::entriesEqual(entry, wanted))
                continue;
            QVariantMap map = entry.toMap();
            // Off is the key's absence, as for every row written before the switch existed.
            if (on)
                map.insert(FileCreation::expandContentKey, true);
            else
                map.remove(FileCreation::expandContentKey);
            entry = map;
            changed = true;
            return Preferences::TableChange::Save;
        }
        return Preferences::TableChange::None;
    });
    showStatus(saved ? QString() : Preferences::lastSaveError());
    reloadRows();
    if (!saved || !changed)
        return false;
    announce();
    return true;
}

QMenu *FilesPreferencesViewController::rowContextMenu(int row)
{
    if (row < 0 || row >= m_dataArray.size())
        return nullptr;
    auto *menu = new QMenu(this);
    QAction *expand = menu->addAction(text("expandContentTitle"));
    expand->setObjectName(QStringLiteral("expandContentAction"));
    expand->setCheckable(true);
    const QVariant value = m_dataArray.at(row).toMap().value(FileCreation::expandContentKey);
    expand->setChecked(Preferences::appSettingIsOn({{FileCreation::expandContentKey, value}},
                                                   FileCreation::expandContentKey));
    expand->setToolTip(text("expandContentTip"));
    // The row is named by its entry: a reload under the open menu may move it.
    const QVariant entry = m_dataArray.at(row);
    connect(expand, &QAction::triggered, this, [this, entry](bool on) {
        for (qsizetype shown = 0; shown < m_dataArray.size(); ++shown) {
            if (TemplatesTable::entriesEqual(m_dataArray.at(shown), entry)) {
                setRowExpandsContent(int(shown), on);
                return;
            }
        }
    });
    return menu;
}

void FilesPreferencesViewController::importDesktopTemplates()
{
    const QStringList candidates = DesktopTemplates::importCandidates();
    if (candidates.isEmpty()) {
        showStatus(text("noDesktopTemplates"));
        return;
    }
    const QString xdg = DesktopTemplates::folders().xdg;
    int added = 0;
    QStringList taken;
    for (const QString &path : candidates) {
        const TemplateIntake::Result result = intakeFile(path, false);
        if (result == TemplateIntake::Result::Duplicate)
            taken.append(QFileInfo(path).fileName());
        if (result != TemplateIntake::Result::Added)
            continue;
        ++added;
        // The desktop's menus show a subfolder as a submenu: here it is the category.
        if (xdg.isEmpty())
            continue;
        const QString folder = QDir(xdg).relativeFilePath(QFileInfo(path).path());
        const std::optional<QVariantMap> row = TemplatesTable::findShownRow(QFileInfo(path).fileName());
        if (row && folder != QLatin1String(".") && !folder.startsWith(QLatin1String(".."))
            && !QDir::isAbsolutePath(folder))
            TemplatesTable::setCategory(*row, folder);
    }
    reloadRows();
    QString status = text("importedDesktopTemplates").arg(added);
    if (!taken.isEmpty())
        status += QLatin1Char(' ') + text("importAlreadyTemplates").arg(taken.join(QStringLiteral(", ")));
    showStatus(status);
    if (added > 0)
        announce();
}

void FilesPreferencesViewController::eventUpdateSettingsCloud()
{
    reloadRows();
}

void FilesPreferencesViewController::announce()
{
    postEvent(Papernest::eventUpdateTableFromPreferences);
}

void FilesPreferencesViewController::showStatus(const QString &message)
{
    m_statusLabel->setText(message);
    m_statusLabel->setVisible(!message.isEmpty());
}

QString FilesPreferencesViewController::userFileOf(const QString &templateName)
{
    const QString wanted = templateName.toLower();
    const QStringList names = FileManager::userTemplateNames();
    for (const QString &name : names) {
        if (name.toLower() == wanted)
            return FileManager::appDirectory() + QLatin1Char('/') + name;
    }
    return {};
}

bool FilesPreferencesViewController::trashUserFiles(const QStringList &paths)
{
    QStringList refused;
    for (const QString &path : paths) {
        if (!QFile::moveToTrash(path)) {
            PNLog("not moved to the Trash:", path);
            refused.append(QFileInfo(path).fileName());
        }
    }
    if (refused.isEmpty())
        return true;
    ConfirmationRequest request;
    request.message = text("trashFailedQuestion");
    request.informative = text("trashFailedInformative").arg(refused.join(QStringLiteral(", ")));
    request.confirm = text("deletePermanently");
    request.cancel = text("cancel");
    request.destructive = true;
    return PanelsRegistry::panels().runConfirmation(request);
}

bool FilesPreferencesViewController::setRowEnabled(int row, bool enabled)
{
    if (row < 0 || row >= m_dataArray.size())
        return false;
    const TemplatesTable::Outcome outcome = TemplatesTable::setEnabled(m_dataArray.at(row).toMap(), enabled);
    if (outcome == TemplatesTable::Outcome::Refused) {
        showStatus(text("minimunTemplatesShow"));
        return false;
    }
    showStatus(QString());
    reloadRows();
    if (outcome != TemplatesTable::Outcome::Done)
        return false;
    announce();
    return true;
}

void FilesPreferencesViewController::removeTemplateAction()
{
    const QModelIndexList selected = m_table->selectionModel()->selectedRows();
    const int row = selected.isEmpty() ? -1 : selected.first().row();
    if (row < 0 || row >= m_dataArray.size()) {
        showStatus(text("selectTemplateToRemove"));
        return;
    }
    const QVariantMap entry = m_dataArray.at(row).toMap();
    if (variantAsBool(entry.value(keyEnabled)) && !TemplatesTable::canDisableTemplate()) {
        showStatus(text("minimunTemplatesShow"));
        return;
    }
    // The file goes to the Trash first; the table's own deletion then finds nothing to delete.
    const QString file = userFileOf(Preferences::templateName(entry));
    if (!file.isEmpty() && !trashUserFiles({file}))
        return;
    const TemplatesTable::Outcome outcome = TemplatesTable::remove(entry);
    if (outcome == TemplatesTable::Outcome::Refused) {
        showStatus(text("minimunTemplatesShow"));
        return;
    }
    showStatus(!file.isEmpty() && !QFileInfo::exists(file) && QFileInfo::exists(QFileInfo(file).path())
                   ? text("templateMovedToTrash").arg(QFileInfo(file).fileName())
                   : QString());
    reloadRows();
    if (outcome == TemplatesTable::Outcome::Done)
        announce();
}

void FilesPreferencesViewController::resetDefaults()
{
    QStringList files;
    const QString folder = FileManager::appDirectory();
    for (const QString &name : FileManager::userTemplateNames())
        files.append(folder + QLatin1Char('/') + name);
    if (!files.isEmpty()) {
        ConfirmationRequest request;
        request.message = text("resetDefaultsQuestion");
        request.informative = files.size() == 1 ? text("resetDefaultsInformativeOne")
                                                : text("resetDefaultsInformative").arg(files.size());
        request.confirm = text("resetDefaultsTemplate");
        request.cancel = text("cancel");
        if (!PanelsRegistry::panels().runConfirmation(request))
            return;
        if (!trashUserFiles(files)) {
            reloadRows();
            return;
        }
    }
    showStatus(QString());
    TemplatesTable::reset();
    reloadRows();
    announce();
}

void FilesPreferencesViewController::addButtonAction()
{
    QTimer::singleShot(0, this, [this] {
        QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        if (desktop.isEmpty() || !QFileInfo(desktop).isDir())
            desktop = QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
        OpenPanelRequest request;
        request.title = QStringLiteral("Saving as...");
        request.message = text("selectFileTemplate");
        request.directory = desktop;
        request.allowsMultipleSelection = true;
        request.canChooseFiles = true;
        request.canChooseDirectories = false;
        request.canCreateDirectories = false;
        request.prompt = text("addTemplatePrompt");
        const QStringList chosen = PanelsRegistry::panels().runOpenPanel(request);
        for (const QString &path : chosen) {
            if (QFileInfo(path).isDir())
                continue;
            addTemplateFile(path);
        }
    });
}

TemplateIntake::Result FilesPreferencesViewController::intakeFile(const QString &path, bool alertWhenTaken)
{
    const TemplateIntake::Result result = TemplatesTable::add(path);
    switch (result) {
    case TemplateIntake::Result::Duplicate:
        if (alertWhenTaken)
            PanelsRegistry::panels().showWarningAlert(text("warning"), text("templateExists"));
        break;
    case TemplateIntake::Result::Added:
        reloadRows();
        if (!m_dataArray.isEmpty())
            m_table->scrollTo(m_model->index(int(m_dataArray.size()) - 1, TemplatesTableModel::TemplateColumn));
        break;
    default:
        PNLog("not added as a template:", path);
        break;
    }
    return result;
}

TemplateIntake::Result FilesPreferencesViewController::addTemplateFile(const QString &path)
{
    const TemplateIntake::Result result = intakeFile(path);
    if (result == TemplateIntake::Result::Added)
        announce();
    return result;
}

bool FilesPreferencesViewController::acceptDrop(const QMimeData *data, int dropRow)
{
    if (isRowDrag(data)) {
        QList<int> indices;
        for (int index : TemplatesTableModel::rowIndicesFrom(data)) {
            if (index >= 0 && index < m_dataArray.size())
                indices.append(index);
        }
        if (indices.isEmpty())
            return false;
        const QVariant first = m_dataArray.at(indices.first());
        m_dataArray = TemplatesTable::moveRows(m_dataArray, indices, dropRow);
        m_model->setRows(m_dataArray);
        for (qsizetype row = 0; row < m_dataArray.size(); ++row) {
            if (TemplatesTable::entriesEqual(m_dataArray.at(row), first)) {
                m_table->selectRow(int(row));
                break;
            }
        }
        announce();
        return true;
    }
    const QStringList paths = localFilesOf(data);
    if (paths.isEmpty())
        return false;
    // Taken in after the drop has been answered: a warning alert inside the drop would keep
    // the file manager waiting for it.
    QTimer::singleShot(0, this, [this, paths] { addDroppedFiles(paths); });
    return true;
}

void FilesPreferencesViewController::addDroppedFiles(const QStringList &paths)
{
    // Folders are templates only while "accept folders as templates" is on.
    const bool folders = Preferences::acceptFoldersAsTemplates();
    for (const QString &path : paths) {
        if (!folders && QFileInfo(path).isDir())
            continue;
        intakeFile(path);
    }
    reloadRows();
    announce();
}

QPoint FilesPreferencesViewController::helpAnchorFor(const QWidget *button)
{
    const QWidget *window = button->window();
    return button->mapTo(window, QPoint(0, 0)) + QPoint(4, 15);
}

void FilesPreferencesViewController::helpEnoughtTemplates(QWidget *sender)
{
    if (m_attachedWindowHelp) {
        hideHelpBubble();
        return;
    }
    QWidget *anchorWidget = sender ? sender : m_helpEnoughtButton;
    auto *bubble = new PNAttachedWindow(PNAttachedWindow::helpTextView(text("minimunTemplatesShow")),
                                        helpAnchorFor(anchorWidget), anchorWidget->window());
    m_attachedWindowHelp = bubble;
    connect(bubble, &PNAttachedWindow::closing, this, [this, bubble] {
        if (m_attachedWindowHelp == bubble)
            m_attachedWindowHelp = nullptr;
    });
    bubble->fadeIn();
}

void FilesPreferencesViewController::hideHelpBubble()
{
    PNAttachedWindow *bubble = m_attachedWindowHelp.data();
    m_attachedWindowHelp = nullptr;
    if (bubble)
        bubble->fadeOut();
}

void FilesPreferencesViewController::helpTemplatesAction()
{
    if (m_openHelp)
        m_openHelp();
}

void FilesPreferencesViewController::hideEvent(QHideEvent *event)
{
    hideHelpBubble();
    PreferencePane::hideEvent(event);
}
