#pragma once

#include "TemplateListView.h"

#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QStringList>
#include <QVariantMap>

#include <functional>

class QWidget;

// The widget's rows: always ten, row N showing name N of the list (the first ten names of a
// longer list; a row past the end of a shorter list is blank: its colour only, no icon, no label,
// nothing to drag). Colours as the popup's rows (even rows grey 224, odd white); the icon is the
// one for the type word, "sh" for a name without "."; the label is "newFileMask" filled with the
// type word and the name, empty when the key has no translation. With categories the ten rows are
// the first ten of the grouped list, headings included.
class TodayListModel : public TemplateListModel
{
    Q_OBJECT
public:
    static constexpr int numberOfRows = 10;
    // The type word whose icon a row shows (text), beside the roles of TemplateListModel.
    static constexpr int IconTypeRole = Qt::UserRole + 1;

    using TemplateListModel::TemplateListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    Qt::DropActions supportedDropActions() const override;

    // The row rules, for the model and for tests.
    static QString labelForName(const QString &name);
    static QString iconTypeForName(const QString &name);
};

// The widget's list view: the popup's list, row painting and row drags (PNScrollView), with
// drops refused (files dragged onto the widget are never taken).
class TodayTableView final : public PNScrollView
{
    Q_OBJECT
public:
    explicit TodayTableView(QWidget *parent = nullptr);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
};

// The widget: a list of the user's offered templates; dragging a row onto a file manager's
// folder creates the file there. It only reads the shared settings and templates (loading
// creates missing settings files, as the core's loads do), posts nothing and never talks to the
// tray application. It refreshes on the distributed event "update-today-widget".
//
// A host shows view() and drives it (WidgetHost is ours):
//   1. place view() and give it its width before the first appearance;
//   2. call viewWillAppear() every time the widget is about to be shown;
//   3. size the view to preferredContentSize() (and on preferredContentSizeChanged);
//   4. apply widgetMarginInsets() around it and call widgetPerformUpdate() when it wants to know
//      whether the widget has something to show.
// Layout of the view (lower-left coordinates): the table at x 0, y 0, the view's width by 500,
// ten rows of 50; the content size asked for is the table's width by 520.
class TodayViewController : public QObject
{
    Q_OBJECT
public:
    enum class UpdateResult { NewData = 0, NoData = 1, Failed = 2 };
    static constexpr int rowHeight = 50;
    static constexpr int tableHeight = 500;
    static constexpr int contentHeight = 520;

    explicit TodayViewController(QObject *parent = nullptr);
    ~TodayViewController() override;

    // The root view, empty until the first appearance builds the table into it. The host may
    // reparent it; the controller deletes it unless someone else already has.
    QWidget *view() const { return m_view; }

    // Reloads the list (and the table when it exists), builds the table on the first call, and
    // keeps one observation of "update-today-widget" however often it runs.
    void viewWillAppear();

    // Calls the handler at once: NewData once the table exists, NoData before. Loads nothing.
    void widgetPerformUpdate(const std::function<void(UpdateResult)> &completionHandler);
    // Zero on all sides, whatever the host proposes.
    QMargins widgetMarginInsets(const QMargins &proposed) const;
    // The size the widget asks its host for: the table's width by 520; invalid before the table
    // exists.
    QSize preferredContentSize() const { return m_preferredContentSize; }

    QStringList dataFiles() const { return m_dataFiles; }
    QStringList dataCategories() const { return m_dataCategories; }
    // Null until the first appearance.
    PNScrollView *table() const { return m_table; }
    TodayListModel *model() const { return m_model; }

    // The type words a drag of these names promises: the extension upper-cased, "sh" for a name
    // without "."; empty words (a name ending in ".") are left out.
    static QStringList promisedTypeWords(const QStringList &names);

    // The drop of dragged rows onto `folder`, as the drag runs it: for each row in row order the
    // template is copied into the folder under its name (a free variant when it is taken); the
    // new file is opened and revealed when "openFileWhenCreated" / "reavealInFinder" are on; the
    // sound plays for every row when "activeSound" is on, copied or not (switches read from
    // SharedDefaults at this moment). Answers the dragged rows' template names, whatever name the
    // copy got; `written` receives the paths, empty for a failed copy. Rows the widget does not
    // show (past the list or past its ten rows) are skipped.
    QStringList namesOfPromisedFilesDroppedAtDestination(const QString &folder, const QList<int> &rows,
                                                         QStringList *written = nullptr);

public Q_SLOTS:
    // The handler of "update-today-widget": reloads the list and the table; nothing before the
    // table exists.
    void reloadTimerTable();
    // Follows the desktop's light or dark preference: the widget's palette and its row shades.
    void eventNotifyDarkModeChanged();

Q_SIGNALS:
    void preferredContentSizeChanged(const QSize &size);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildTable();
    void layoutTable();
    void startDragOut(const QList<int> &rows);
    QStringList draggedNames(const QList<int> &rows) const;

    QPointer<QWidget> m_view;
    QPointer<TodayTableView> m_table;
    QPointer<TodayListModel> m_model;
    QStringList m_dataFiles;
    QStringList m_dataCategories;
    QVariantMap m_appSettings;
    QSize m_preferredContentSize;
};
