#pragma once

#include "PNAttachedWindow.h"
#include "PreferencePane.h"

#include "TemplateIntake.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QTableView>
#include <QVariantList>

#include <functional>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QToolButton;

// The rows of the Templates pane, one per shown TemplateEntry, in three columns: the check box
// ("enableColumn" as a boolean), the file type's icon, and the name ("templateColumn"; nothing
// when it is not a text). Header texts: keys "enable", "icon", "template".
//
// Rows are dragged as "application/x-papernest-row" (decimal row indices, one a line, in drag
// order). Drops are taken only between rows or below the last, never onto a row, for rows and
// files alike. What a tick or a drop does is the pane's: the model hands them to its hooks.
class TemplatesTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { EnableColumn = 0, IconColumn = 1, TemplateColumn = 2 };
    static const QString rowsMimeType;

    explicit TemplatesTableModel(QObject *parent = nullptr);

    // Replaces the rows: a reset when their number changes, a plain redraw otherwise (the
    // selection then stays where it was).
    void setRows(const QVariantList &rows);
    QVariantList rows() const { return m_rows; }

    // The user ticked (true) or unticked a row's box; answers whether the change was made.
    std::function<bool(int row, bool enabled)> onSetEnabled;
    // A drop in the gap above row `dropRow` (the row count for the end); answers whether taken.
    std::function<bool(const QMimeData *data, int dropRow)> onDrop;

    // The type word whose icon a name shows: its second "."-separated piece ("a.b.c" -> "b"),
    // "sh" for a name without ".".
    static QString iconTypeForName(const QString &name);
    // The icon theme's icon for a file type (the type's MIME icon, else its generic icon).
    static QIcon iconForType(const QString &type);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    Qt::DropActions supportedDragActions() const override;
    Qt::DropActions supportedDropActions() const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    // `parent` valid means onto a row: refused. `row` -1 with no parent is below the last row.
    bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                         const QModelIndex &parent) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override;

    // The row indices a drag carries, in drag order (unparsable lines are left out).
    static QList<int> rowIndicesFrom(const QMimeData *data);

private:
    QVariantList m_rows;
};

// The table of the pane: rows selected whole, one at a time, dragged within the table; files
// dropped from a file manager are always copied, never moved.
class TemplatesTableView : public QTableView
{
    Q_OBJECT
public:
    explicit TemplatesTableView(QWidget *parent = nullptr);

Q_SIGNALS:
    // While something is dragged over the table: whether it is over a row, where nothing can
    // be dropped (true), or somewhere it can (false); false again when the drag leaves or lands.
    void dropOntoRowRefused(bool refused);

protected:
    void startDrag(Qt::DropActions supportedActions) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
};

// The Templates pane of the Preferences window: the templates table with check boxes, add,
// remove, reset, drag to reorder and file drops, and the minimum-templates help bubble. Below
// the table, the selected row's category (an editable list of the categories in use) and its
// "fill in variables in the text" box, and a button taking in the user's templates from the
// desktop's own Templates folders.
//
// Every change goes through TemplatesTable (which saves it at once); the pane then rebuilds
// `dataArray` from the table and posts one local "update-table-from-preferences" per change.
// A refused change (the minimum of ten enabled templates, a drop onto a row) changes nothing
// and says why in the status line below the table; a box that cannot be unticked says so in
// its tooltip. Files of the user's that go (removing a template, the reset) are moved to the
// desktop's Trash, where they can be restored; the reset first asks, naming how many go; a
// file the Trash refuses is deleted only after the user agreed. Files
// chosen in the open panel are announced one by one as they are added; files dropped on the
// table are taken in just after the drop has been answered (an alert must not hold up the file
// manager) and announced once for the whole drop.
//
// Wiring by the Preferences window: call reloadRows() on "update-table-from-preferences" and
// register eventUpdateSettingsCloud() for "update-settings-icloud".
class FilesPreferencesViewController : public PreferencePane
{
    Q_OBJECT
public:
    // `openHelp` opens the Preferences window on its Help pane (the second help button).
    explicit FilesPreferencesViewController(std::function<void()> openHelp, QWidget *parent = nullptr);
    ~FilesPreferencesViewController() override;

    // Both the text of key "advanced".
    QString identifier() const override;
    QString toolbarItemLabel() const override;
    QIcon toolbarItemImage() const override;

    // The shown rows: the entries of the templates table whose "active" is true, in table order.
    QVariantList dataArray() const { return m_dataArray; }
    // Adds one file as a template. A taken name shows the warning alert ("warning",
    // "templateExists"); a new template is shown, scrolled to, and announced.
    TemplateIntake::Result addTemplateFile(const QString &path);

    // The help bubble while it is shown; null otherwise.
    PNAttachedWindow *attachedWindowHelp() const { return m_attachedWindowHelp; }
    // Where a help bubble points for a button, in its window's coordinates: the button's
    // top-left corner moved 4 right and 15 down. The rule is written for lower-left frames as
    // "frame origin + (4, 15)"; it is applied here to Qt's top-left origin, so in lower-left
    // terms the point is (x + 4, y + height - 15): 15 below the button's top edge instead of
    // 15 above its bottom edge, the same point for a 30-high button and in its middle for
    // the 28-high help buttons of this pane.
    static QPoint helpAnchorFor(const QWidget *button);

    TemplatesTableView *table() const { return m_table; }
    TemplatesTableModel *model() const { return m_model; }
    QPushButton *addTemplateButton() const { return m_addTemplateButton; }
    QPushButton *removeTemplateButton() const { return m_removeTemplateButton; }
    QPushButton *resetDefaultsButton() const { return m_resetDefaultsButton; }
    QPushButton *importDesktopTemplatesButton() const { return m_importDesktopTemplatesButton; }
    // The selected row's category and content-variables switch; disabled without a selection.
    QComboBox *categoryField() const { return m_categoryField; }
    QCheckBox *expandContentBox() const { return m_expandContentBox; }
    QToolButton *helpEnoughtButton() const { return m_helpEnoughtButton; }
    QToolButton *helpTemplatesButton() const { return m_helpTemplatesButton; }
    QLabel *titleFilesLabel() const { return m_titleFilesLabel; }
    QLabel *tipCustomTemplates() const { return m_tipCustomTemplates; }
    // Why the last change was refused or what it did; hidden while empty.
    QLabel *statusLabel() const { return m_statusLabel; }

public Q_SLOTS:
    // dataArray = TemplatesTable::loadActiveRows(), then the table redraws. Posts nothing.
    void reloadRows();
    // Opens the open panel on the next turn of the event loop and adds the chosen files in
    // order (folders skipped).
    void addButtonAction();
    // Removes the selected row; nothing without a selection.
    void removeTemplateAction();
    // Back to the built-in templates, after one confirmation naming how many files go to the
    // Trash (none asked when the user added none).
    void resetDefaults();
    // Puts shown row `row` in a category (empty: none); a name with control characters is
    // refused with a word in the status line. Answers whether the table changed.
    bool setRowCategory(int row, const QString &category);
    // Turns variables inside the row's text content on or off ("expandContent": true, or no key).
    bool setRowExpandsContent(int row, bool on);
    // The table's context menu for shown row `row` (null past the rows): the same switch as the
    // box below the table. The caller shows it and deletes it.
    QMenu *rowContextMenu(int row);
    // Takes in the files of the desktop's Templates folders that are not ours, as files chosen
    // in the open panel are, one status line for all (no alert per taken name). A file in a
    // subfolder of the XDG folder goes in the category named after that subfolder.
    void importDesktopTemplates();
    // Shows the minimum-templates help bubble beside `sender`, or hides it when shown.
    void helpEnoughtTemplates(QWidget *sender);
    void helpTemplatesAction();
    // Handler of "update-settings-icloud": reloadRows().
    void eventUpdateSettingsCloud();

protected:
    void hideEvent(QHideEvent *event) override;

private:
    bool setRowEnabled(int row, bool enabled);
    bool acceptDrop(const QMimeData *data, int dropRow);
    void addDroppedFiles(const QStringList &paths);
    TemplateIntake::Result intakeFile(const QString &path, bool alertWhenTaken = true);
    int selectedRow() const;
    // Fills the category field and the content box from the selected row.
    void showRowDetails();
    void commitCategoryField();
    void hideHelpBubble();
    void announce();
    void showStatus(const QString &message);
    // Moves the user's files to the Trash; for any it refuses, asks to delete them for good.
    // Answers false when the user said no (the files the Trash took stay there).
    bool trashUserFiles(const QStringList &paths);
    static QString userFileOf(const QString &templateName);

    std::function<void()> m_openHelp;
    QVariantList m_dataArray;
    TemplatesTableModel *m_model = nullptr;
    TemplatesTableView *m_table = nullptr;
    QPushButton *m_addTemplateButton = nullptr;
    QPushButton *m_removeTemplateButton = nullptr;
    QPushButton *m_resetDefaultsButton = nullptr;
    QPushButton *m_importDesktopTemplatesButton = nullptr;
    QComboBox *m_categoryField = nullptr;
    QCheckBox *m_expandContentBox = nullptr;
    // The row the category field was filled for (a click on another row ends the edit after
    // the selection may have moved).
    int m_detailsRow = -1;
    QToolButton *m_helpEnoughtButton = nullptr;
    QToolButton *m_helpTemplatesButton = nullptr;
    QLabel *m_titleFilesLabel = nullptr;
    QLabel *m_tipCustomTemplates = nullptr;
    QLabel *m_statusLabel = nullptr;
    QPointer<PNAttachedWindow> m_attachedWindowHelp;
};
