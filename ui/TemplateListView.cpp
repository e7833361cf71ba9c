/*
 * Turns a list of template names into rows, paints them and handles their keyboard, mouse and drag
 * input. The model keeps the names in their given order and maps view rows to name positions
 * through m_shown, which applyFilter() rebuilds when the names or the filter text change. With no
 * filter and no categories that map stays empty and a row number is the position itself. The
 * delegate takes texts, colours and icons from the model's roles. The view translates rows with
 * sourceRowOf() before it emits a row signal or calls onDragRows, so receivers get positions in
 * names().
 */
#include "TemplateListView.h"

#include "Environment.h"
#include "PNLog.h"
#include "Preferences.h"
#include "TemplateNaming.h"

#include "AppPalette.h"
#include "FileTypeIcon.h"
#include "Geometry.h"

#include "locale/Languages.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHash>
#include <QIcon>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>


TemplateListModel::TemplateListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

// The filter text survives a change of names: the new list is filtered by it at once.
void TemplateListModel::setNames(const QStringList &names, const QStringList &categories)
{
    beginResetModel();
    m_names = names;
    // A category list longer than the names is cut: 3 names with 5 categories keep the first 3.
    m_categories = categories.mid(0, names.size());
    m_grouped = std::any_of(m_categories.cbegin(), m_categories.cend(),
                            [](const QString &category) { return !category.isEmpty(); });
    // Ungrouped names keep no list of empty categories beside them.
    if (!m_grouped)
        m_categories.clear();
    // Padding gives each name an entry, so applyFilter() can index m_categories by name position:
    // 4 names with {"A"} become {"A", "", "", ""}.
    while (m_grouped && m_categories.size() < m_names.size())
        m_categories.append(QString());
    // applyFilter() judges this cache by its size alone, so a new list of the same length would
    // otherwise be matched against the old names.
    m_folded.clear();
    applyFilter();
    endResetModel();
}

QStringList TemplateListModel::categoriesFromTable(const QStringList &names, const QVariantList &table)
{
    // Most tables put no row in a category: a look at each row's keys says so, without the
    // checks and the lookup of every name.
    const bool anyCategory = std::any_of(table.cbegin(), table.cend(), [](const QVariant &row) {
        // The type check has to come first: it is what makes the cast of constData() valid. The
        // cast reads the map in place instead of copying it for each row.
        return row.typeId() == QMetaType::QVariantMap
            && static_cast<const QVariantMap *>(row.constData())->contains(Preferences::categoryKey)
            && !Preferences::templateCategory(row).isEmpty();
    });
    if (!anyCategory)
        return {};
    QHash<QString, QString> categoryOf;
    for (const QVariant &row : table) {
        if (!Preferences::isOffered(row))
            continue;
        const QString name = Preferences::templateName(row);
        // The first offered row decides even when its category is empty: offered rows ("a.txt",
        // none) and then ("a.txt", "Work") leave a.txt ungrouped.
        if (!categoryOf.contains(name))
            categoryOf.insert(name, Preferences::templateCategory(row));
    }
    QStringList categories;
    categories.reserve(names.size());
    // A name without an offered row gets an empty string, so the result stays as long as `names`.
    for (const QString &name : names)
        categories.append(categoryOf.value(name));
    return categories;
}

void TemplateListModel::setFilterText(const QString &text)
{
    // A model reset makes the view lose its current row, so an unchanged text must not cause one.
    if (text == m_filterText)
        return;
    beginResetModel();
    m_filterText = text;
    applyFilter();
    endResetModel();
}

// Decomposition has to precede the loop: it splits "é" into "e" and a combining accent, and the
// accent is then dropped as a non-spacing mark. "Résumé" thus becomes "resume". Names and the
// typed text both pass through here, so they are compared in the same form.
QString TemplateListModel::foldedForFilter(const QString &text)
{
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString folded;
    folded.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.category() != QChar::Mark_NonSpacing)
            folded.append(c);
    }
    // Simple case folding keeps "ß"; the full folding's "ss" is what users type.
    return folded.toCaseFolded().replace(QChar(0x00df), QLatin1String("ss"));
}

// Emits no signals itself, so callers must wrap it in beginResetModel() and endResetModel(). When
// grouped, m_shown and m_headings grow in step. For names 0 to 3 with categories "", "X", "Y", "X"
// and no filter, m_shown becomes {0, -1, 1, 3, -1, 2} and m_headings {"", "X", "", "", "Y", ""}.
void TemplateListModel::applyFilter()
{
    m_shown.clear();
    m_headings.clear();
    if (m_filterText.isEmpty() && !m_grouped)
        return;
    QList<int> matching;
    if (m_filterText.isEmpty()) {
        matching.reserve(m_names.size());
        for (int i = 0; i < m_names.size(); ++i)
            matching.append(i);
    } else {
        // Folding happens once per list of names; later keystrokes reuse the result.
        if (m_folded.size() != m_names.size()) {
            m_folded.clear();
            m_folded.reserve(m_names.size());
            for (const QString &name : std::as_const(m_names))
                m_folded.append(foldedForFilter(name));
        }
        // A text made up of combining marks alone folds to an empty string, which every name
        // contains, so all rows stay.
        const QString wanted = foldedForFilter(m_filterText);
        for (int i = 0; i < m_folded.size(); ++i) {
            if (m_folded.at(i).contains(wanted))
                matching.append(i);
        }
    }
    // Ungrouped rows need no headings: m_headings stays empty, and isHeadingRow() answers false
    // before anything reads it.
    if (!m_grouped) {
        m_shown = matching;
        return;
    }
    // The categories keep the order of their first name in the whole list, so typing never
    // reorders the groups; a category left without a shown name loses its heading.
    QStringList order;
    // Holds the matching positions of each category. The keys come from the whole list, so a
    // category can end up with an empty entry here.
    QHash<QString, QList<int>> members;
    for (const QString &category : std::as_const(m_categories)) {
        if (!category.isEmpty() && !members.contains(category)) {
            order.append(category);
            members.insert(category, {});
        }
    }
    // Names without a category go straight into m_shown, which places them ahead of the first
    // heading. The others wait in their group, still in list order.
    for (int position : std::as_const(matching)) {
        const QString &category = m_categories.at(position);
        if (category.isEmpty()) {
            m_shown.append(position);
            m_headings.append(QString());
        } else {
            members[category].append(position);
        }
    }
    for (const QString &category : std::as_const(order)) {
        const QList<int> &positions = members[category];
        if (positions.isEmpty())
            continue;
        m_shown.append(-1);
        m_headings.append(category);
        for (int position : positions) {
            m_shown.append(position);
            m_headings.append(QString());
        }
    }
}

// Answers -1 both for a heading and for a row out of range, so callers need one test for "no
// template here".
int TemplateListModel::sourceRow(int row) const
{
    if (m_filterText.isEmpty() && !m_grouped)
        return row >= 0 && row < m_names.size() ? row : -1;
    return row >= 0 && row < m_shown.size() ? m_shown.at(row) : -1;
}

bool TemplateListModel::isHeadingRow(int row) const
{
    return m_grouped && row >= 0 && row < m_shown.size() && m_shown.at(row) < 0;
}

// The inverse of sourceRow(). The range check also keeps -1 out of the search, which would
// otherwise find the first heading.
int TemplateListModel::rowOfSource(int position) const
{
    if (position < 0 || position >= m_names.size())
        return -1;
    if (m_filterText.isEmpty() && !m_grouped)
        return position;
    return int(m_shown.indexOf(position));
}

int TemplateListModel::firstTemplateRow(int from) const
{
    const int count = TemplateListModel::rowCount();
    for (int row = std::max(0, from); row < count; ++row) {
        if (sourceRow(row) >= 0)
            return row;
    }
    return -1;
}

int TemplateListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: rows have no children, so a valid parent must answer 0.
    if (parent.isValid())
        return 0;
    return m_filterText.isEmpty() && !m_grouped ? int(m_names.size()) : int(m_shown.size());
}

// The type word is the extension in capitals, as in "DOCX" for report.docx, or "sh" for a name
// without a dot. Both arguments go into one arg() call, which fills them in a single pass, so a
// "%1" inside a file name is not taken for a placeholder.
QString TemplateListModel::labelForName(const QString &name)
{
    const QString word = name.split(QLatin1Char('.')).size() >= 2 ? TemplateNaming::extension(name).toUpper()
                                                                   : QStringLiteral("sh");
    // A built-in template is named in the reader's language (its file keeps its name).
    return localizedString(QStringLiteral("newFileMask")).arg(word, TemplateDisplayNames::displayName(name, isSpanishUser()));
}

// Separate from the label's choice of word: a name without a dot is labelled "sh" but takes the
// "svg" icon.
QString TemplateListModel::iconTypeForName(const QString &name)
{
    return name.split(QLatin1Char('.')).size() >= 2 ? TemplateNaming::extension(name) : QStringLiteral("svg");
}

// Takes the row in the view, not the name's position, so the shades keep alternating when a filter
// hides names. Headings count as rows in that alternation.
QColor TemplateListModel::backgroundForRow(int row)
{
    return AppPalette::rowBackground(row, AppPalette::isDark());
}

QColor TemplateListModel::headingBackground()
{
    return AppPalette::isDark() ? QColor(28, 28, 30) : QColor(196, 200, 208);
}

QColor TemplateListModel::textColour()
{
    return AppPalette::text(AppPalette::isDark());
}

// Headings are answered first because sourceRow() gives -1 for them, which further down means no
// data.
QVariant TemplateListModel::data(const QModelIndex &index, int role) const
{
    if (index.isValid() && isHeadingRow(index.row())) {
        switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return m_headings.at(index.row());
        case HeadingRole:
            return true;
        case Qt::BackgroundRole:
            return headingBackground();
        case Qt::ForegroundRole:
            return textColour();
        default:
            return {};
        }
    }
    const int position = index.isValid() ? sourceRow(index.row()) : -1;
    if (position < 0)
        return {};
    const QString name = m_names.at(position);
    switch (role) {
    case Qt::DisplayRole:
        return labelForName(name);
    case Qt::DecorationRole:
        return iconForFileType(iconTypeForName(name));
    case Qt::BackgroundRole:
        return backgroundForRow(index.row());
    case Qt::ForegroundRole:
        return textColour();
    // The plain name as given to setNames(); the display text is localized and cannot stand in for
    // it.
    case Qt::UserRole:
        return name;
    default:
        return {};
    }
}

Qt::ItemFlags TemplateListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    // A heading is not enabled: the view's keyboard moves pass over it.
    if (isHeadingRow(index.row()))
        return Qt::NoItemFlags;
    // Selection is left out on purpose of the flags' meaning: rows are dragged, not selected.
    // mousePressEvent() reads the drag flag to tell names from headings.
    return Qt::ItemIsEnabled | Qt::ItemIsDragEnabled;
}

Qt::DropActions TemplateListModel::supportedDropActions() const
{
    return Qt::CopyAction | Qt::MoveAction;
}

QStringList TemplateListModel::mimeTypes() const
{
    return {QStringLiteral("text/uri-list")};
}

// The frame fills the row's height: the Qt top is 50 - 0 - 50 = 0.
QRect TemplateRowDelegate::iconFrame()
{
    return Geometry::fromBottomLeft(10, 0, 50, 50, rowHeight);
}

// The Qt top of the label is 50 - 12 - 20 = 18, measured down from the row's upper edge.
QRect TemplateRowDelegate::labelFrame()
{
    return Geometry::fromBottomLeft(80, 12, 270, 20, rowHeight);
}

QSize TemplateRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // Headings and names share this height, which the view's uniform item sizes depend on.
    return QSize(option.rect.width(), rowHeight);
}

// Both ways out must call restore(), or the font and pen set here would leak into the next row.
void TemplateRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    painter->save();
    const QRect row = option.rect;
    painter->fillRect(row, index.data(Qt::BackgroundRole).value<QColor>());
    if (index.data(TemplateListModel::HeadingRole).toBool()) {
        // A category heading: its name in bold from the icon's left edge, nothing else.
        QFont font = option.font;
        font.setPixelSize(13);
        font.setBold(true);
        painter->setFont(font);
        painter->setPen(index.data(Qt::ForegroundRole).value<QColor>());
        // The text starts 10 + 4 = 14 pixels in and stops 10 short of the right edge, so a row 400
        // wide leaves 376 for it. Longer names are elided.
        const QRect label = row.adjusted(iconFrame().left() + 4, 0, -10, 0);
        const QString text = painter->fontMetrics().elidedText(index.data(Qt::DisplayRole).toString(),
                                                               Qt::ElideRight, label.width());
        painter->drawText(label, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
        painter->restore();
        return;
    }
    // The keyboard's row: a frame in the highlight colour, leaving the row's shade and text as
    // they are.
    if ((option.state & QStyle::State_HasFocus) && (option.state & QStyle::State_Active)) {
        QPen pen(option.palette.color(QPalette::Highlight));
        pen.setWidth(2);
        painter->setPen(pen);
        // The inset keeps the two-pixel pen within the row; drawRect() outlines one pixel beyond
        // the rectangle's width and height, hence 2 on the far sides.
        painter->drawRect(row.adjusted(1, 1, -2, -2));
    }
    const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
    // Five pixels off each side of the 50 x 50 frame leave a 40 x 40 icon.
    const QRect iconRect = iconFrame().translated(row.topLeft()).adjusted(5, 5, -5, -5);
    icon.paint(painter, iconRect);
    QFont font = option.font;
    font.setPixelSize(12);
    // The font must be set before the text is elided, since fontMetrics() measures with the
    // painter's current font.
    painter->setFont(font);
    painter->setPen(index.data(Qt::ForegroundRole).value<QColor>());
    const QRect label = labelFrame().translated(row.topLeft());
    const QString text = painter->fontMetrics().elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                                           label.width());
    painter->drawText(label, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    painter->restore();
}

PNScrollView::PNScrollView(QWidget *parent)
    : QListView(parent)
{
    setItemDelegate(new TemplateRowDelegate(this));
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::StrongFocus);
    // The view may measure one row and assume the rest are equal, so a delegate with varying
    // heights would break the layout.
    setUniformItemSizes(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::CopyAction);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
}

// With a model of another class the view's row is returned as it is.
int PNScrollView::sourceRowOf(const QModelIndex &index) const
{
    if (!index.isValid())
        return -1;
    if (auto *templates = qobject_cast<const TemplateListModel *>(index.model()))
        return templates->sourceRow(index.row());
    return index.row();
}

void PNScrollView::startDrag(Qt::DropActions)
{
    // The row under the press is the one dragged (nothing is ever selected).
    const QModelIndex index = indexAt(viewport()->mapFromGlobal(QCursor::pos()));
    // The pointer may have left the rows by the time this runs; the current row then stands in. A
    // heading has no source row and starts nothing.
    const QModelIndex pressed = index.isValid() ? index : currentIndex();
    if (!pressed.isValid() || !onDragRows || sourceRowOf(pressed) < 0)
        return;
    onDragRows({sourceRowOf(pressed)});
}

// The order matters: setFilterText() resets the model and with it the current row, so the current
// row is chosen afterwards. Enter then acts on the first match. If row 0 is a heading, row 1
// becomes current; if nothing matches, there is no current row and Enter activates nothing.
void PNScrollView::setFilter(const QString &text)
{
    auto *templates = qobject_cast<TemplateListModel *>(model());
    if (!templates)
        return;
    templates->setFilterText(text);
    if (templates->rowCount() > 0)
        setCurrentIndex(templates->index(std::max(0, templates->firstTemplateRow())));
    // Sent last, so receivers already find the new rows and current row in place.
    Q_EMIT filterTextChanged(text);
}

void PNScrollView::keyPressEvent(QKeyEvent *event)
{
    auto *templates = qobject_cast<TemplateListModel *>(model());
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (currentIndex().isValid() && sourceRowOf(currentIndex()) >= 0)
            Q_EMIT rowActivated(sourceRowOf(currentIndex()));
        // Accepted even when nothing was activated, so that the key does not travel on to a parent
        // widget.
        event->accept();
        return;
    case Qt::Key_Escape:
        // The first Escape clears a filter and a second one asks to close. Without type-to-filter
        // the first already asks to close.
        if (m_typeToFilter && templates && !templates->filterText().isEmpty())
            setFilter(QString());
        else
            Q_EMIT escapeWithoutFilter();
        event->accept();
        return;
    case Qt::Key_Backspace:
        if (m_typeToFilter && templates && !templates->filterText().isEmpty()) {
            setFilter(templates->filterText().chopped(1));
            event->accept();
            return;
        }
        // With no filter to shorten, Backspace goes on to the list view: its text is a control
        // character and does not count as typed below.
        break;
    default:
        break;
    }
    const QString text = event->text();
    // Combinations with Control, Alt or Meta stay available as shortcuts. Shift is allowed, since
    // capitals need it.
    const bool typed = !text.isEmpty() && text.at(0).isPrint()
        && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (m_typeToFilter && templates && typed) {
        setFilter(templates->filterText() + text);
        event->accept();
        return;
    }
    // Read before the base class moves the current row, to tell the direction afterwards; it is -1
    // when there was none.
    const int before = currentIndex().row();
    QListView::keyPressEvent(event);
    // Home, End and the page keys may land on a heading: step on to the nearest name, in the
    // direction of the move.
    if (templates && templates->isHeadingRow(currentIndex().row())) {
        const int row = currentIndex().row();
        int target = row > before ? templates->firstTemplateRow(row) : -1;
        // Runs for a move upwards, or when the search downwards found no name.
        for (int up = row - 1; target < 0 && up >= 0; --up) {
            if (templates->sourceRow(up) >= 0)
                target = up;
        }
        // Reached when no name lies above: Home on a list that starts with a heading lands on row
        // 0, and this picks row 1.
        if (target < 0)
            target = templates->firstTemplateRow(row);
        if (target >= 0)
            setCurrentIndex(templates->index(target));
    }
}

bool PNScrollView::acceptsDropAt(const QPoint &position) const
{
    const QModelIndex index = indexAt(position);
    if (!index.isValid())
        return true; // below the last row
    const QRect rect = visualRect(index);
    // The outer quarter of a row counts as "between rows".
    const int margin = rect.height() / 4;
    return position.y() < rect.top() + margin || position.y() >= rect.bottom() - margin;
}

void PNScrollView::dragEnterEvent(QDragEnterEvent *event)
{
    // Rows of this list cannot be dropped back on it. The position is not tested yet: a drag may
    // enter over the middle of a row and still reach a gap, so dragMoveEvent() decides that at
    // each step.
    if (event->source() == this || !event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
}

void PNScrollView::dragMoveEvent(QDragMoveEvent *event)
{
    if (event->source() == this || !event->mimeData()->hasUrls() || !acceptsDropAt(event->position().toPoint())) {
        event->ignore();
        return;
    }
    // Copy is set whatever the source proposes, because a source told of a move may delete its
    // files.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void PNScrollView::dropEvent(QDropEvent *event)
{
    if (event->source() == this || !event->mimeData()->hasUrls() || !acceptsDropAt(event->position().toPoint())) {
        event->ignore();
        return;
    }
    QList<QUrl> files;
    // Other URLs are left out, so onDropFiles may receive fewer files than were dropped, even an
    // empty list.
    for (const QUrl &url : event->mimeData()->urls()) {
        if (url.isLocalFile())
            files.append(url);
    }
    PNLog("count urls: ", files.size());
    // The drop counts as accepted only if the callback exists and answers true; the source then
    // learns that a copy took place.
    if (onDropFiles && onDropFiles(files)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void PNScrollView::mousePressEvent(QMouseEvent *event)
{
    // Cleared first, so a press on a heading, on empty space or with another button cannot reuse
    // an earlier row.
    m_pressedRow = -1;
    if (event->button() == Qt::LeftButton) {
        const QModelIndex index = indexAt(event->position().toPoint());
        if (index.isValid() && (index.flags() & Qt::ItemIsDragEnabled)) {
            // Stored as a position in names(), ready to be handed to onDragRows.
            m_pressedRow = sourceRowOf(index);
            m_pressPosition = event->position().toPoint();
        }
    }
    QListView::mousePressEvent(event);
}

void PNScrollView::mouseMoveEvent(QMouseEvent *event)
{
    // The distance is the sum of both axes: with a drag distance of 10, a move of 6 across and 4
    // down is enough.
    if (m_pressedRow >= 0 && (event->buttons() & Qt::LeftButton)
        && (event->position().toPoint() - m_pressPosition).manhattanLength() >= QApplication::startDragDistance()) {
        const int row = m_pressedRow;
        // Forgotten before the callback, which may run a whole drag before it returns; moves
        // arriving meanwhile must not start a second one.
        m_pressedRow = -1;
        if (onDragRows)
            onDragRows({row});
        event->accept();
        return;
    }
    QListView::mouseMoveEvent(event);
}

void PNScrollView::mouseReleaseEvent(QMouseEvent *event)
{
    // A release ends the press without a drag, so later moves cannot start one.
    m_pressedRow = -1;
    QListView::mouseReleaseEvent(event);
}

// The base class is not called, so the list view's own doubleClicked signal is not sent; receivers
// use rowDoubleClicked and must expect -1 for empty space.
void PNScrollView::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    // A double-click on a heading creates nothing; below the rows it stays the -1 it always was.
    if (!index.isValid() || sourceRowOf(index) >= 0)
        Q_EMIT rowDoubleClicked(sourceRowOf(index));
    event->accept();
}
