#pragma once

#include <QAbstractListModel>
#include <QListView>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QVariantList>

#include <functional>

// The rows of the popup's list: one per name of `dataFiles`, with the file type's icon and the
// label "newFileMask" filled with the type word and the name. Even rows grey (224), odd white,
// black text; in the dark palette two dark shades with white text.
//
// Names may be put in categories. While any name has one, the rows are grouped: the names of no
// category first, without a heading, then a heading row per category followed by its names, the
// categories in the order of their first name. A heading row stands for no template: it cannot
// be activated or dragged (sourceRow() answers -1 for it) and keyboard moves pass over it.
class TemplateListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    // True on a heading row; its DisplayRole is the category.
    static constexpr int HeadingRole = Qt::UserRole + 2;

    explicit TemplateListModel(QObject *parent = nullptr);

    // `categories` runs beside `names`: the category of each name, empty for none (a shorter or
    // empty list leaves the remaining names ungrouped).
    void setNames(const QStringList &names, const QStringList &categories = {});
    QStringList names() const { return m_names; }
    // Beside names() while the names are grouped; empty otherwise.
    QStringList categories() const { return m_categories; }
    bool isGrouped() const { return m_grouped; }

    // The categories of `names` as the table gives them: the category of the first offered row of
    // each name, empty where there is none; an empty list when no row of the table has one.
    static QStringList categoriesFromTable(const QStringList &names, const QVariantList &table);

    // Shows only the names that hold `text`, compared without case and accents ("resume"
    // finds "Résumé.docx"); an empty text shows every name. Rows are then positions among the
    // shown names: sourceRow() turns one back into a position in names().
    void setFilterText(const QString &text);
    QString filterText() const { return m_filterText; }
    int sourceRow(int row) const;
    // Whether a row is a category heading, and the row that shows name `position` (-1 when
    // filtered out).
    bool isHeadingRow(int row) const;
    int rowOfSource(int position) const;
    // The first row at or after `row` that shows a name; -1 when there is none.
    int firstTemplateRow(int from = 0) const;
    // The form names are compared in: case-folded, accents dropped.
    static QString foldedForFilter(const QString &text);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    Qt::DropActions supportedDropActions() const override;
    QStringList mimeTypes() const override;

    // The row texts and colours, for the delegate and for tests.
    static QString labelForName(const QString &name);
    static QString iconTypeForName(const QString &name);
    static QColor backgroundForRow(int row);
    static QColor headingBackground();
    static QColor textColour();

private:
    void applyFilter();

    QStringList m_names;
    QStringList m_categories; // beside m_names, padded to its size; empty when not grouped
    bool m_grouped = false;
    QString m_filterText;
    QStringList m_folded;   // m_names folded, built on first filter
    QList<int> m_shown;     // positions in m_names, while a filter is set or the names are grouped
    QStringList m_headings; // beside m_shown: the category of a heading row, where m_shown holds -1
};

// Paints a row the way the list lays it out: icon at x 10 (50 x 50), label at x 80, y 12
// (270 x 20), in a 50-point-high row.
class TemplateRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    static constexpr int rowHeight = 50;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The icon and label frames of a row of the given width, in the row's lower-left coordinates.
    static QRect iconFrame();
    static QRect labelFrame();
};

// The list itself (the scroll view and its table in one): no selection highlight, no header,
// a double-click signal, drags of rows out and drops of files in.
class PNScrollView : public QListView
{
    Q_OBJECT
public:
    explicit PNScrollView(QWidget *parent = nullptr);

    // Rows being dragged out; the delegate runs the drag.
    std::function<void(const QList<int> &rows)> onDragRows;
    // Files dropped between rows (never onto a row); answers whether it took them.
    std::function<bool(const QList<QUrl> &urls)> onDropFiles;

    // The popup's keyboard: typed text filters the rows (Backspace takes a letter back), Enter
    // activates the current row, Escape clears the filter or, without one, asks to close.
    void setTypeToFilter(bool on) { m_typeToFilter = on; }
    // The model's row position of a row of this view (the same unless a filter is set or the
    // names are grouped); -1 for a heading row.
    int sourceRowOf(const QModelIndex &index) const;

Q_SIGNALS:
    // Rows are positions in the model's names().
    void rowDoubleClicked(int row);
    void rowActivated(int row);
    void filterTextChanged(const QString &text);
    void escapeWithoutFilter();

protected:
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    // Nothing is ever selected, and an item view starts drags only from a selection: a press on
    // a row and a move past the drag distance start the drag of that row here.
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void setFilter(const QString &text);

    bool m_typeToFilter = false;
    int m_pressedRow = -1;
    QPoint m_pressPosition;

public:
    // Whether a drop at this position may add files: between rows or below the last, not on a row.
    bool acceptsDropAt(const QPoint &position) const;
};
