#include "TemplateListView.h"

#include "Environment.h"
#include "PNLog.h"
#include "TemplateNaming.h"

#include "AppPalette.h"
#include "FileTypeIcon.h"
#include "Geometry.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QIcon>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>


TemplateListModel::TemplateListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

void TemplateListModel::setNames(const QStringList &names)
{
    beginResetModel();
    m_names = names;
    endResetModel();
}

int TemplateListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_names.size());
}

QString TemplateListModel::labelForName(const QString &name)
{
    const QString word = name.split(QLatin1Char('.')).size() >= 2 ? TemplateNaming::extension(name).toUpper()
                                                                   : QStringLiteral("sh");
    return localizedString(QStringLiteral("newFileMask")).arg(word, name);
}

QString TemplateListModel::iconTypeForName(const QString &name)
{
    return name.split(QLatin1Char('.')).size() >= 2 ? TemplateNaming::extension(name) : QStringLiteral("svg");
}

QColor TemplateListModel::backgroundForRow(int row)
{
    return AppPalette::rowBackground(row, AppPalette::isDark());
}

QColor TemplateListModel::textColour()
{
    return AppPalette::text(AppPalette::isDark());
}

QVariant TemplateListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_names.size())
        return {};
    const QString name = m_names.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return labelForName(name);
    case Qt::DecorationRole:
        return iconForFileType(iconTypeForName(name));
    case Qt::BackgroundRole:
        return backgroundForRow(index.row());
    case Qt::ForegroundRole:
        return textColour();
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

QRect TemplateRowDelegate::iconFrame()
{
    return Geometry::fromBottomLeft(10, 0, 50, 50, rowHeight);
}

QRect TemplateRowDelegate::labelFrame()
{
    return Geometry::fromBottomLeft(80, 12, 270, 20, rowHeight);
}

QSize TemplateRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return QSize(option.rect.width(), rowHeight);
}

void TemplateRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    painter->save();
    const QRect row = option.rect;
    painter->fillRect(row, index.data(Qt::BackgroundRole).value<QColor>());
    const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
    const QRect iconRect = iconFrame().translated(row.topLeft()).adjusted(5, 5, -5, -5);
    icon.paint(painter, iconRect);
    QFont font = option.font;
    font.setPixelSize(12);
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
    setFocusPolicy(Qt::NoFocus);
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

void PNScrollView::startDrag(Qt::DropActions)
{
    // The row under the press is the one dragged (nothing is ever selected).
    const QModelIndex index = indexAt(viewport()->mapFromGlobal(QCursor::pos()));
    const QModelIndex pressed = index.isValid() ? index : currentIndex();
    if (!pressed.isValid() || !onDragRows)
        return;
    onDragRows({pressed.row()});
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
    for (const QUrl &url : event->mimeData()->urls()) {
        if (url.isLocalFile())
            files.append(url);
    }
    PNLog("count urls: ", files.size());
    if (onDropFiles && onDropFiles(files)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void PNScrollView::mousePressEvent(QMouseEvent *event)
{
    m_pressedRow = -1;
    if (event->button() == Qt::LeftButton) {
        const QModelIndex index = indexAt(event->position().toPoint());
        if (index.isValid() && (index.flags() & Qt::ItemIsDragEnabled)) {
            m_pressedRow = index.row();
            m_pressPosition = event->position().toPoint();
        }
    }
    QListView::mousePressEvent(event);
}

void PNScrollView::mouseMoveEvent(QMouseEvent *event)
{
    if (m_pressedRow >= 0 && (event->buttons() & Qt::LeftButton)
        && (event->position().toPoint() - m_pressPosition).manhattanLength() >= QApplication::startDragDistance()) {
        const int row = m_pressedRow;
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
    m_pressedRow = -1;
    QListView::mouseReleaseEvent(event);
}

void PNScrollView::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    Q_EMIT rowDoubleClicked(index.isValid() ? index.row() : -1);
    event->accept();
}
