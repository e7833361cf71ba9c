/*
 * Builds save and open panels on QFileDialog, alerts and confirmations on QMessageBox.
 * PanelFileDialog adapts Qt's dialog by finding its child widgets by object name, with a fallback
 * or no action where a lookup gives null. QtSavePanel keeps one such dialog for its whole life and
 * maps the SavePanel interface onto it; each run clears the stored path, and the dialog's finished
 * signal fills it in and passes the result on. Open panels, alerts and confirmations are built on
 * the stack and block in exec() until answered. Both kinds of file panel take their sidebar from
 * desktopPlaces().
 */
#include "QtPanels.h"

#include "DesktopSavePanel.h"

#include <QAbstractItemView>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSplitter>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTimer>
#include <QUrl>

#include <utility>

namespace {

// The screen under the pointer wins over the one the window was assigned to. The frame geometry is
// used because move() positions the window including its decorations.
void centreOnScreen(QWidget *window)
{
    QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = window->screen();
    if (!screen)
        return;
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

// QFileDialog's filter parser takes "label (patterns)" only for plain pattern characters; any
// other extension goes in without a label so that it is still read as a pattern.
QStringList nameFiltersFor(const QStringList &types)
{
    if (types.isEmpty())
        return {QFileDialog::tr("All Files (*)")};
    // Inside the brackets "$" and "^" are ordinary characters, and so is the final "-".
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_.,+#@~=%&!$^-]+$"));
    QStringList patterns;
    QStringList comments;
    bool labelled = true;
    const QMimeDatabase mimes;
    for (const QString &type : types) {
        patterns.append(QStringLiteral("*.") + type);
        // One extension outside the plain set takes the label away from the whole filter, since
        // all patterns share it.
        labelled = labelled && plain.match(type).hasMatch();
        // Matching goes by name alone, so "file.docx" need not exist. Extensions that share a
        // description, such as jpg and jpeg, put it into the label once.
        const QList<QMimeType> matches = mimes.mimeTypesForFileName(QStringLiteral("file.") + type);
        const QString comment = matches.isEmpty() ? QString() : matches.constFirst().comment();
        if (!comment.isEmpty() && !comments.contains(comment))
            comments.append(comment);
    }
    const QString pattern = patterns.join(QLatin1Char(' '));
    if (!labelled)
        return {pattern};
    // With no known description the patterns serve as their own label: type "abc" would give
    // "*.abc (*.abc)".
    const QString label = comments.isEmpty() ? pattern : comments.join(QStringLiteral(", "));
    return {label + QStringLiteral(" (") + pattern + QLatin1Char(')')};
}

// QFileDialog with what the panels need on top: the allowed type is appended before Qt's own
// checks run (so the overwrite question names the file that will really be written), and in
// the open modes a selected directory can be the answer instead of being entered.
class PanelFileDialog final : public QFileDialog
{
public:
    PanelFileDialog()
    {
        // Comes first because the lookups by object name below and in the helpers need Qt's own
        // widgets, which a native dialog does not have.
        setOption(DontUseNativeDialog);
        setSidebarUrls(QtPanels::desktopPlaces());
        // Qt's default leaves the places and the columns cut short.
        resize(820, 520);
        // The two widths add up to the dialog's 820. If the splitter is not found, Qt's
        // proportions stay.
        if (auto *splitter = findChild<QSplitter *>(QStringLiteral("splitter")))
            splitter->setSizes({190, 630});
    }

    // The object name is internal to Qt, so the result can be null and callers check it.
    QLineEdit *nameEdit() const { return findChild<QLineEdit *>(QStringLiteral("fileNameEdit")); }
    QGridLayout *grid() const { return qobject_cast<QGridLayout *>(layout()); }

    // A stale selection in the list would win over the typed name: drop it first.
    void setNameText(const QString &text)
    {
        if (auto *view = findChild<QAbstractItemView *>(QStringLiteral("listView")); view && view->selectionModel())
            view->selectionModel()->clearSelection();
        // A hidden dialog gets its stem selected by showEvent, so it is done here only when
        // already visible. Without a name field, selectFile is the other way to propose a name.
        if (QLineEdit *edit = nameEdit()) {
            edit->setText(text);
            if (isVisible())
                selectStem();
        } else if (!text.isEmpty()) {
            selectFile(text);
        }
    }

    // Selects the name without its extension, so typing replaces only that part.
    void selectStem()
    {
        // Does nothing in the open modes, where a typed name is not being edited for saving.
        QLineEdit *edit = nameEdit();
        if (!edit || acceptMode() != AcceptSave)
            return;
        // For "report.docx" the length is 6, which leaves ".docx" unselected.
        const qsizetype length = QtPanels::stemLength(edit->text());
        edit->setFocus(Qt::OtherFocusReason);
        edit->setSelection(0, int(length));
    }

    // Gives absolute paths with "." and ".." and doubled slashes folded away, in the order Qt
    // reports them. Symbolic links are not resolved.
    QStringList chosenPaths() const
    {
        QStringList paths;
        const QStringList files = selectedFiles();
        for (const QString &file : files)
            paths.append(QDir::cleanPath(QFileInfo(file).absoluteFilePath()));
        return paths;
    }

    // Saving completes the name and then runs Qt's checks. Opening with directories allowed
    // decides here when everything selected exists; otherwise Qt's accept() runs, which also
    // covers Directory mode, where a folder is already a valid answer.
    void accept() override
    {
        if (acceptMode() == AcceptSave) {
            appendAllowedType();
        } else if (takesDirectories && fileMode() != Directory) {
            const QStringList files = selectedFiles();
            bool exist = !files.isEmpty();
            bool allowed = true;
            for (const QString &file : files) {
                const QFileInfo info(file);
                // One missing entry is enough to hand the whole selection to Qt, which deals with
                // names that do not exist.
                exist = exist && info.exists();
                allowed = allowed && (info.isDir() || takesFiles);
            }
            if (exist) {
                // If a file is among the selection while only directories are allowed, nothing is
                // accepted and the dialog stays open.
                if (allowed)
                    QDialog::accept(); // NOLINT(bugprone-parent-virtual-call): QFileDialog's enters the folder
                return;
            }
        }
        QFileDialog::accept();
    }

    // Used to complete a typed name on accept; empty means no restriction.
    QStringList allowedTypes;
    // This flag and the next steer accept() in the open modes and have no effect when saving.
    bool takesFiles = true;
    bool takesDirectories = false;
    // Set when centring is asked for before the dialog is shown; used up by the next showEvent.
    bool centreOnShow = false;

protected:
    void showEvent(QShowEvent *event) override
    {
        QFileDialog::showEvent(event);
        // The exchange resets the flag, so showing the dialog again leaves it where the user moved
        // it.
        if (std::exchange(centreOnShow, false))
            centreOnScreen(this);
        // After the dialog's own focus handling, which selects the whole name.
        QTimer::singleShot(0, this, [this] { selectStem(); });
    }

private:
    // Leaves an empty name alone, since there is nothing to extend, and a name that denotes an
    // existing folder, since accepting it means navigating there.
    void appendAllowedType()
    {
        QLineEdit *edit = nameEdit();
        if (!edit || allowedTypes.isEmpty() || edit->text().isEmpty())
            return;
        const QStringList files = selectedFiles();
        if (!files.isEmpty() && QFileInfo(files.constFirst()).isDir())
            return; // Qt enters the folder
        const QString typed = edit->text();
        const QString named = SavePanel::fileNameWithAllowedType(typed, allowedTypes);
        // Rewriting only on a change keeps the user's list selection. When the name does change,
        // setNameText clears that selection so that selectedFiles() follows the new text.
        if (named != typed)
            setNameText(named);
    }
};

// A full-width row above the dialog's own rows.
void addTopRow(QGridLayout *grid, QWidget *widget)
{
    struct Cell {
        QLayoutItem *item;
        int row, column, rowSpan, columnSpan;
    };
    // QGridLayout cannot insert a row, so every item is taken out with its position and put back
    // one row lower, which frees row 0.
    QList<Cell> cells;
    while (grid->count() > 0) {
        Cell cell{nullptr, 0, 0, 0, 0};
        // The position must be read before takeAt removes the item. Index 0 is used each time
        // because the remaining items move up.
        grid->getItemPosition(0, &cell.row, &cell.column, &cell.rowSpan, &cell.columnSpan);
        cell.item = grid->takeAt(0);
        cells.append(cell);
    }
    for (const Cell &cell : std::as_const(cells))
        grid->addItem(cell.item, cell.row + 1, cell.column, cell.rowSpan, cell.columnSpan, cell.item->alignment());
    grid->addWidget(widget, 0, 0, 1, grid->columnCount());
}

// Owns a parentless PanelFileDialog and keeps the name, the allowed types and the hidden extension
// consistent with each other. The name field may show less than the real name: displayedName
// strips the extension and nameFieldStringValue puts it back.
class QtSavePanel final : public SavePanel
{
public:
    QtSavePanel()
        : m_dialog(new PanelFileDialog)
    {
        m_dialog->setAcceptMode(QFileDialog::AcceptSave);
        m_dialog->setFileMode(QFileDialog::AnyFile);
        m_dialog->setOption(QFileDialog::DontConfirmOverwrite, false);
        m_dialog->setNameFilters(nameFiltersFor({}));
        // Read once, before any accessory is added. The grid does not shrink when a view is
        // removed, so asking again later would push each new accessory further down.
        if (QGridLayout *grid = m_dialog->grid())
            m_accessoryRow = grid->rowCount();
        connect(m_dialog, &QDialog::finished, this, &QtSavePanel::finished);
    }

    ~QtSavePanel() override
    {
        // The accessory belongs to the caller and must leave the dialog first, or it would be
        // deleted as the dialog's child.
        releaseAccessory();
        if (m_dialog) {
            // Disconnected before hiding, so that no finished signal reaches a half-destroyed
            // panel. Hiding also ends a running exec().
            m_dialog->disconnect(this);
            m_dialog->hide();
            // Later, not now: this may run inside a signal of the dialog's own widgets.
            m_dialog->deleteLater();
        }
    }

    void setNameFieldStringValue(const QString &name) override { m_dialog->setNameText(displayedName(name)); }

    QString nameFieldStringValue() const override
    {
        // Without a name field the name is taken from the first selected file; value(0) gives an
        // empty string when there is none.
        const QLineEdit *edit = m_dialog->nameEdit();
        const QString text = edit ? edit->text() : QFileInfo(m_dialog->selectedFiles().value(0)).fileName();
        return m_extensionHidden ? fileNameWithAllowedType(text, m_dialog->allowedTypes) : text;
    }

    void setTitle(const QString &title) override { m_dialog->setWindowTitle(title); }
    void setDirectory(const QString &path) override { m_dialog->setDirectory(path); }

    // Qt swaps the name's extension when the filter changes; the name is this panel's to set.
    void setAllowedFileTypes(const QStringList &types) override
    {
        // Read before the types change: a hidden extension has to be restored from the old types.
        const QString name = nameFieldStringValue();
        m_dialog->allowedTypes = normalizedFileTypes(types);
        m_dialog->setNameFilters(nameFiltersFor(m_dialog->allowedTypes));
        const QString shown = displayedName(name);
        const QLineEdit *edit = m_dialog->nameEdit();
        // The text is set only if the filter change altered it or the extension now displays
        // differently, so an untouched field keeps its cursor and selection.
        if (!edit || edit->text() != shown)
            m_dialog->setNameText(shown);
    }

    QStringList allowedFileTypes() const override { return m_dialog->allowedTypes; }
    // The option is the inverse of the argument, and it also turns off renaming and deleting in
    // the list.
    void setCanCreateDirectories(bool canCreate) override { m_dialog->setOption(QFileDialog::ReadOnly, !canCreate); }

    void setShowsHiddenFiles(bool shows) override
    {
        // Only the Hidden bit changes; the other filter bits are kept.
        const QDir::Filters filter = m_dialog->filter();
        m_dialog->setFilter(shows ? filter | QDir::Hidden : filter & ~QDir::Hidden);
    }

    // Takes the view on loan: it is reparented into the dialog and returned to its former parent
    // when replaced, cleared with null, or when the panel is destroyed. Passing the current view
    // again changes nothing.
    void setAccessoryView(QWidget *view) override
    {
        if (view == m_accessory)
            return;
        releaseAccessory();
        if (!view)
            return;
        m_accessory = view;
        // Must be noted before the layout takes the view, because that changes its parent.
        m_accessoryParent = view->parentWidget();
        if (QGridLayout *grid = m_dialog->grid())
            grid->addWidget(view, m_accessoryRow, 0, 1, grid->columnCount());
        else if (m_dialog->layout())
            m_dialog->layout()->addWidget(view);
        else
            view->setParent(m_dialog);
        // Needed because releaseAccessory hides a view on its way out, so one used before would
        // otherwise stay invisible.
        view->show();
    }

    void setExtensionHidden(bool hidden) override
    {
        if (hidden == m_extensionHidden)
            return;
        // The full name is read under the old setting and written back under the new one, so
        // toggling changes only what is displayed.
        const QString name = nameFieldStringValue();
        m_extensionHidden = hidden;
        setNameFieldStringValue(name);
    }

    // A dialog that is not visible yet has no final frame size, so centring waits for showEvent.
    void center() override
    {
        if (m_dialog->isVisible())
            centreOnScreen(m_dialog);
        else
            m_dialog->centreOnShow = true;
    }

    int runModal() override
    {
        // A second run while the dialog is up returns Cancel and leaves the first run's handler
        // and result untouched.
        if (m_dialog->isVisible())
            return Cancel;
        m_url.clear();
        m_handler = nullptr;
        m_dialog->setWindowModality(Qt::ApplicationModal);
        // The nested event loop may destroy this panel. The guard is on the stack, so it can be
        // checked before a member is touched.
        const QPointer<QtSavePanel> self(this);
        // finished() has already run when exec() returns, so url() is up to date for the caller.
        const int result = m_dialog->exec();
        if (!self)
            return Cancel;
        return result == QDialog::Accepted ? OK : Cancel;
    }

    void beginWithCompletionHandler(std::function<void(int)> handler) override
    {
        // A handler passed while the dialog is visible is dropped without being called.
        if (m_dialog->isVisible())
            return;
        m_url.clear();
        m_handler = std::move(handler);
        // Returns at once; the result arrives through finished().
        m_dialog->open();
    }

    void orderFront() override
    {
        if (!m_dialog->isVisible())
            return;
        // Raising a minimised window does not restore it, so that comes first.
        if (m_dialog->isMinimized())
            m_dialog->showNormal();
        m_dialog->raise();
        m_dialog->activateWindow();
    }

    QString url() const override { return m_url; }
    bool isVisible() const override { return m_dialog->isVisible(); }

private:
    // Runs for both ways of showing the dialog. The path is stored before the handler is
    // scheduled, so the handler can read url(). The handler is moved out first, so it is called at
    // most once per run.
    void finished(int result)
    {
        const bool accepted = result == QDialog::Accepted;
        m_url = accepted ? m_dialog->chosenPaths().value(0) : QString();
        std::function<void(int)> handler = std::exchange(m_handler, nullptr);
        if (!handler)
            return;
        const int response = accepted ? OK : Cancel;
        // Queued, so the handler may destroy this panel or run it again.
        QMetaObject::invokeMethod(
            this, [handler, response] { handler(response); }, Qt::QueuedConnection);
    }

    QString displayedName(const QString &name) const
    {
        if (!m_extensionHidden)
            return name;
        for (const QString &type : std::as_const(m_dialog->allowedTypes)) {
            const QString suffix = QLatin1Char('.') + type;
            // The first matching type in list order is removed, whatever its case: with "docx"
            // allowed, "Report.DOCX" shows as "Report". A name that is only ".docx" is kept, since
            // nothing would be left of it.
            if (name.size() > suffix.size() && name.endsWith(suffix, Qt::CaseInsensitive))
                return name.chopped(suffix.size());
        }
        return name;
    }

    void releaseAccessory()
    {
        // Both pointers go null by themselves if their widget is destroyed. A destroyed view ends
        // the work here; a destroyed parent leaves the view without one.
        QWidget *view = std::exchange(m_accessory, nullptr);
        QWidget *formerParent = std::exchange(m_accessoryParent, nullptr);
        if (!view)
            return;
        if (m_dialog && m_dialog->layout())
            m_dialog->layout()->removeWidget(view);
        view->hide();
        view->setParent(formerParent);
    }

    // Has no parent, so the destructor deletes it; the guarded pointer covers a dialog that is
    // already gone.
    QPointer<PanelFileDialog> m_dialog;
    QPointer<QWidget> m_accessory;
    QPointer<QWidget> m_accessoryParent;
    int m_accessoryRow = 0;
    bool m_extensionHidden = false;
    // Empty from the start of a run until the dialog is accepted, and again after a cancel.
    QString m_url;
    std::function<void(int)> m_handler;
};

} // namespace

std::unique_ptr<SavePanel> QtPanels::makeSavePanel()
{
    // The widget panel is passed in as an owned object, so it lives no longer than the panel that
    // receives it.
    return std::make_unique<DesktopSavePanel>(makeWidgetSavePanel(), QDBusConnection::sessionBus());
}

std::unique_ptr<SavePanel> QtPanels::makeWidgetSavePanel()
{
    return std::make_unique<QtSavePanel>();
}

qsizetype QtPanels::stemLength(const QString &name)
{
    // The dot must lie beyond index 0: ".profile" has it at 0 and "NewFile" gives -1, so both
    // count whole. "archive.tar.gz" gives 11, which keeps ".tar" in the stem.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? dot : name.size();
}

namespace {

// Skips empty paths and anything that is not an existing directory. Cleaning first makes
// "/media/disk/" and "/media/disk" the same entry; two links to one folder still count as two.
void addPlace(QList<QUrl> &places, const QString &path)
{
    if (path.isEmpty() || !QFileInfo(path).isDir())
        return;
    const QUrl url = QUrl::fromLocalFile(QDir::cleanPath(path));
    if (!places.contains(url))
        places.append(url);
}

// "file:///path Label" lines of the GTK bookmarks file; other schemes are not local.
void addGtkBookmarks(QList<QUrl> &places, const QString &file)
{
    // A missing or unreadable file just adds no places.
    QFile bookmarks(file);
    if (!bookmarks.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    while (!bookmarks.atEnd()) {
        const QString line = QString::fromUtf8(bookmarks.readLine()).trimmed();
        const QUrl url(line.section(QLatin1Char(' '), 0, 0));
        if (url.isLocalFile())
            addPlace(places, url.toLocalFile());
    }
}

} // namespace

QList<QUrl> QtPanels::desktopPlaces()
{
    QList<QUrl> places;
    const QString home = QDir::homePath();
    addPlace(places, home);
    const QStandardPaths::StandardLocation folders[] = {
        QStandardPaths::DesktopLocation, QStandardPaths::DocumentsLocation, QStandardPaths::DownloadLocation,
        QStandardPaths::MusicLocation,   QStandardPaths::PicturesLocation,  QStandardPaths::MoviesLocation,
    };
    for (QStandardPaths::StandardLocation folder : folders) {
        const QString path = QStandardPaths::writableLocation(folder);
        // Unset user folders point at home, which is already there.
        if (QDir::cleanPath(path) != QDir::cleanPath(home))
            addPlace(places, path);
    }
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    addGtkBookmarks(places, config + QStringLiteral("/gtk-3.0/bookmarks"));
    // Removable media mounted by the desktop.
    const QList<QStorageInfo> volumes = QStorageInfo::mountedVolumes();
    for (const QStorageInfo &volume : volumes) {
        const QString root = volume.rootPath();
        // The trailing slashes limit this to mounts below those folders.
        if (volume.isValid() && volume.isReady()
            && (root.startsWith(QStringLiteral("/media/")) || root.startsWith(QStringLiteral("/run/media/"))))
            addPlace(places, root);
    }
    // Appended directly, because this URL has no local path and addPlace would reject it.
    places.append(QUrl(QStringLiteral("file:"))); // the whole computer
    return places;
}

QStringList QtPanels::runOpenPanel(const OpenPanelRequest &request)
{
    PanelFileDialog dialog;
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.takesDirectories = request.canChooseDirectories;
    // A request that allows neither files nor directories is treated as one for files.
    dialog.takesFiles = request.canChooseFiles || !request.canChooseDirectories;
    if (dialog.takesFiles) {
        dialog.setFileMode(request.allowsMultipleSelection ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    } else {
        // Directory mode returns a single folder, so several need ExistingFiles, with
        // PanelFileDialog::accept() turning files away.
        dialog.setFileMode(request.allowsMultipleSelection ? QFileDialog::ExistingFiles : QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
    }
    if (!request.title.isEmpty())
        dialog.setWindowTitle(request.title);
    if (!request.directory.isEmpty())
        dialog.setDirectory(request.directory);
    dialog.setOption(QFileDialog::ReadOnly, !request.canCreateDirectories);
    if (request.showsHiddenFiles)
        dialog.setFilter(dialog.filter() | QDir::Hidden);
    if (!request.prompt.isEmpty())
        dialog.setLabelText(QFileDialog::Accept, request.prompt);
    if (!request.message.isEmpty()) {
        auto *label = new QLabel(request.message, &dialog);
        label->setObjectName(QStringLiteral("messageLabel"));
        // Shows characters such as "<" in the message as they are instead of reading them as
        // markup.
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        if (QGridLayout *grid = dialog.grid())
            addTopRow(grid, label);
        else if (dialog.layout())
            dialog.layout()->addWidget(label);
    }
    dialog.setWindowModality(Qt::ApplicationModal);
    // Cancelling gives an empty list, so callers need no separate status.
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.chosenPaths();
}

void QtPanels::showWarningAlert(const QString &message, const QString &informative)
{
    QMessageBox box(QMessageBox::Warning, QGuiApplication::applicationDisplayName(), message);
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(informative);
    // The informative label guesses its format on its own; file names are not markup.
    if (auto *label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
        label->setTextFormat(Qt::PlainText);
    QPushButton *ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    // The single button is both default and escape button, so Enter, Escape and closing the window
    // all dismiss the alert.
    box.setEscapeButton(ok);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

bool QtPanels::runConfirmation(const ConfirmationRequest &request)
{
    // The destructive flag changes only the icon; the buttons and their roles stay the same.
    QMessageBox box(request.destructive ? QMessageBox::Warning : QMessageBox::Question,
                    QGuiApplication::applicationDisplayName(), request.message);
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(request.informative);
    if (auto *label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
        label->setTextFormat(Qt::PlainText);
    QPushButton *confirm = box.addButton(request.confirm, QMessageBox::DestructiveRole);
    QPushButton *cancel = box.addButton(request.cancel, QMessageBox::RejectRole);
    // Enter and Escape both land on cancel, so confirming takes a deliberate choice.
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
    // The clicked button is compared because exec() returns no standard button value for custom
    // buttons.
    return box.clickedButton() == confirm;
}
