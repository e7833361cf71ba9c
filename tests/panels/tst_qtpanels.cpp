/*
 * Drives the save, open and warning dialogs through Qt's own widgets, and checks the file name,
 * sidebar and translation helpers that support them. A test configures a panel, finds the
 * resulting dialog among the application's top-level windows, works its name field and buttons,
 * then compares what the panel reports. Dialogs started with a completion handler return at once
 * and can be inspected inline. Calls that block until the dialog closes need a timer watch
 * registered beforehand, which acts from inside the nested event loop. The tests share one
 * temporary folder and one panel factory, and the setup and cleanup slots keep leftover windows,
 * watches and files from reaching the next test.
 */
#include "QtPanels.h"

#include "locale/Languages.h"

#include "TestEnvironment.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

// Returns a visible top-level window of type T, or null if there is none. The match includes
// subclasses, so asking for QDialog finds file dialogs and message boxes alike. Since the first
// match wins, callers count on one dialog of that type being open.
template <typename T>
T *shownWindow()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        if (auto *found = qobject_cast<T *>(window); found && found->isVisible())
            return found;
    }
    return nullptr;
}

// Owns the watches of whenShown; cleanup() drops those a failed case left behind.
QObject &watches()
{
    // Built on first use and kept until the program ends, so a watch can outlive the test function
    // that started it and still be found by cleanup().
    static QObject owner;
    return owner;
}

// Runs `act` on the first visible window of type T once it shows; for dialogs that block the
// test in a nested event loop. If none shows, closes whatever blocks and fails the test.
template <typename T>
void whenShown(std::function<void(T *)> act)
{
    // The parent gives the timer an owner that cleanup() can empty. A watch that never fired would
    // otherwise run on into the next test with references to locals that no longer exist.
    auto *timer = new QTimer(&watches());
    // The lambda's captures are constant copies, so the counter sits behind a shared pointer to
    // keep its value from one tick to the next.
    auto tries = std::make_shared<int>(0);
    // The timer is also the context object, so deleting it drops the connection and no tick
    // arrives afterwards.
    QObject::connect(timer, &QTimer::timeout, timer, [timer, tries, act] {
        T *window = shownWindow<T>();
        // At 10 ms a tick, the first 999 misses return here and the 1000th falls through as a
        // failure, after roughly ten seconds. A window that turns up on the last tick is still
        // handled.
        if (!window && ++*tries < 1000)
            return;
        // Stop before acting: `act` may click a button that opens another nested event loop, and a
        // running timer would then run `act` a second time. Deletion is deferred because this code
        // is running from the timer's own signal.
        timer->stop();
        timer->deleteLater();
        if (window) {
            act(window);
            return;
        }
        // Closing the modal window lets the blocked call return. The failure is recorded with
        // qFail because a checking macro here would return from the lambda alone, not from the
        // test.
        if (QWidget *modal = QApplication::activeModalWidget())
            modal->close();
        QTest::qFail("the expected window never showed", __FILE__, __LINE__);
    });
    timer->start(10);
}

// Finds the name field by the object name it has in Qt's own widget file dialog. A platform's
// native dialog has no such child, so these tests depend on the widget version being used.
QLineEdit *nameEdit(QFileDialog *dialog)
{
    return dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
}

// Clicks Save / Open as the user would; the dialog's own wiring runs accept().
bool pressAccept(QFileDialog *dialog)
{
    // True means a button was clicked, not that the dialog closed: it may enter a folder or stay
    // open after a refused replacement. The click is synchronous, so a question it raises runs its
    // nested loop before this function returns.
    auto *box = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    if (!box)
        return false;
    const QList<QAbstractButton *> buttons = box->buttons();
    for (QAbstractButton *button : buttons) {
        // Matching by role covers the Save, Open and Choose variants and is independent of the
        // translated text. A disabled button is passed over, since clicking it would do nothing.
        if (box->buttonRole(button) == QDialogButtonBox::AcceptRole && button->isEnabled()) {
            button->click();
            return true;
        }
    }
    return false;
}

// Ends the message box even when it lacks the expected button. Without the fallback the nested
// loop would keep running and the test would hang instead of failing.
void answer(QMessageBox *box, QMessageBox::StandardButton which)
{
    if (QAbstractButton *button = box->button(which))
        button->click();
    else
        box->close();
}

// The kind of row the application installs: a label and a type chooser.
QWidget *makeAccessory(QWidget *parent = nullptr)
{
    // With no parent given, the caller must delete the view unless something else adopts it. The
    // label, chooser and layout belong to the view and go with it.
    auto *view = new QWidget(parent);
    view->setObjectName(QStringLiteral("accessory"));
    auto *row = new QHBoxLayout(view);
    row->addWidget(new QLabel(QStringLiteral("Select a file type:"), view));
    auto *chooser = new QComboBox(view);
    chooser->addItems({QStringLiteral("docx"), QStringLiteral("xlsx")});
    row->addWidget(chooser);
    return view;
}

} // namespace

// The Qt Widgets panels, driven through their dialogs as a user would.
class TestQtPanels : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls the private slots by name: initTestCase() once at the start, init() and
    // cleanup() around each test function and data row. A slot ending in _data supplies the rows
    // for the slot of the same name without the suffix.
    void initTestCase();
    void init();
    void cleanup();

    void begunPanelShowsItsSetUp();
    void settersFollowWhileOpen();
    void confirmReportsAbsolutePath_data();
    void confirmReportsAbsolutePath();
    void cancelAnswersZero();
    void replacingAFileAsksAboutTheNameThatWillBeWritten();
    void runModalBlocksApplicationModal_data();
    void runModalBlocksApplicationModal();
    void hiddenExtensionIsStillSaved();
    void accessoryGoesBackToItsOwner();
    void destroyedPanelNeverCompletes();

    void openPanelShowsRequest();
    void openPanelChoices_data();
    void openPanelChoices();

    void warningAlertHasOneOkButton();

    void stemOfName_data();
    void stemOfName();
    void placesAreTheDesktopsFolders();
    void qtCatalogueFollowsTheLanguage_data();
    void qtCatalogueFollowsTheLanguage();
    void spanishUserReadsSpanishDialogs();
    void builtInNamesShownInSpanish_data();
    void builtInNamesShownInSpanish();

private:
    // Joins without normalising, so a name such as "sub/../Up.txt" keeps its dots until the caller
    // cleans the path.
    QString path(const QString &name) const { return m_dir.path() + QLatin1Char('/') + name; }

    // The folder and its contents are removed when this object is destroyed. It is declared before
    // the panels, so it outlives them.
    QTemporaryDir m_dir;
    QtPanels m_panels;
};

// Checks the environment before writing anything. A failed check returns at once, and Qt Test then
// runs none of the test functions. The two folders and two files made here are the fixed entries
// that the path and open panel rows refer to by name.
void TestQtPanels::initTestCase()
{
    QVERIFY(TestEnvironment::isSealed());
    QVERIFY(m_dir.isValid());
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("sub")));
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("other")));
    TestEnvironment::writeFile(path(QStringLiteral("a.txt")), "a");
    TestEnvironment::writeFile(path(QStringLiteral("b.txt")), "b");
}

void TestQtPanels::init()
{
    // shownWindow() would hand a leftover dialog to the next test as if it were its own, so a test
    // does not start while one is visible.
    QVERIFY(!shownWindow<QDialog>());
}

void TestQtPanels::cleanup()
{
    // A failed case may leave a dialog up or a watch running; the next one must start clean.
    qDeleteAll(watches().children());
    // Rejecting hides a dialog, so the search moves on to the next one and the loop ends when none
    // is visible. Watches are deleted first so none can act on a dialog being closed here.
    while (QDialog *dialog = shownWindow<QDialog>())
        dialog->reject();
    // Deferred deletions normally wait for control to return to an event loop. Delivering them
    // here destroys the old dialogs before the next test looks for windows.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Two tests create this file. If it stayed, saving under that name later would raise the
    // replace question. Removing a file that does not exist just returns false.
    QFile::remove(path(QStringLiteral("Report.docx")));
}

void TestQtPanels::begunPanelShowsItsSetUp()
{
    std::unique_ptr<SavePanel> panel = m_panels.makeSavePanel();
    // The guarded pointer becomes null if the view is deleted, which is how the later check can
    // tell that the panel kept the accessory alive.
    QPointer<QWidget> accessory = makeAccessory();
    panel->setNameFieldStringValue(QStringLiteral("NewFile.docx"));
    panel->setTitle(QStringLiteral("Save new file as..."));
    panel->setDirectory(m_dir.path());
    panel->setAllowedFileTypes({QStringLiteral("docx")});
    panel->setCanCreateDirectories(true);
    panel->setAccessoryView(accessory);
    panel->center();
    // The handler reports 1 for confirm and 0 for cancel, so -1 means that it has not been called
    // yet. The other tests use the same marker.
    int response = -1;
    panel->beginWithCompletionHandler([&response](int r) { response = r; });

    // begin returned with the panel up, and it blocks no other window.
    QVERIFY(panel->isVisible());
    auto *dialog = shownWindow<QFileDialog>();
    QVERIFY(dialog);
    // Window modality blocks only the parent chain. With no parent there is nothing to block,
    // which is why both facts are checked together.
    QCOMPARE(dialog->windowModality(), Qt::WindowModal);
    QVERIFY(!dialog->parentWidget());
    QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Save new file as..."));
    QCOMPARE(dialog->directory().absolutePath(), m_dir.path());
    QCOMPARE(nameEdit(dialog)->text(), QStringLiteral("NewFile.docx"));
    QVERIFY(dialog->selectedNameFilter().contains(QStringLiteral("(*.docx)")));
    QCOMPARE(dialog->nameFilters().size(), 1);
    // Only the stem is selected: typing keeps the extension.
    QTRY_COMPARE(nameEdit(dialog)->selectedText(), QStringLiteral("NewFile"));
    // The sidebar holds the desktop's places, not only the computer and home.
    QCOMPARE(dialog->sidebarUrls(), QtPanels::desktopPlaces());
    QVERIFY(dialog->sidebarUrls().contains(QUrl::fromLocalFile(QDir::homePath())));

    // The accessory is inside the dialog, shown, below the file list.
    QVERIFY(accessory);
    QCOMPARE(accessory->window(), dialog);
    QVERIFY(accessory->isVisible());
    auto *files = dialog->findChild<QSplitter *>(QStringLiteral("splitter"));
    QVERIFY(files);
    // Both positions are mapped into the dialog's coordinates because the widgets may have
    // different parents. The accessory's top edge must lie at or below the splitter's bottom edge.
    QVERIFY(accessory->mapTo(dialog, QPoint(0, 0)).y() >= files->mapTo(dialog, QPoint(0, files->height())).y());
    QCOMPARE(accessory->width(), files->width()); // the full width of the dialog's rows

    dialog->reject();
    QTRY_COMPARE(response, 0);
    // The accessory was created without a parent and belongs to the test, so it is deleted here
    // once the dialog is closed.
    delete accessory;
}

// Changes a panel whose dialog is already up, and checks both sides: what the dialog displays and
// what the panel's getters return.
void TestQtPanels::settersFollowWhileOpen()
{
    std::unique_ptr<SavePanel> panel = m_panels.makeSavePanel();
    panel->setDirectory(m_dir.path());
    panel->setNameFieldStringValue(QStringLiteral("NewFile.docx"));
    panel->setAllowedFileTypes({QStringLiteral("docx")});
    int response = -1;
    panel->beginWithCompletionHandler([&response](int r) { response = r; });
    auto *dialog = shownWindow<QFileDialog>();
    QVERIFY(dialog);

    // What the type chooser does: restrict to the new type, then propose a new name. The
    // dialog would swap the typed extension by itself; the panel keeps the name as it was.
    panel->setAllowedFileTypes({QStringLiteral("xlsx")});
    QCOMPARE(dialog->nameFilters().size(), 1);
    QVERIFY(dialog->selectedNameFilter().contains(QStringLiteral("(*.xlsx)")));
    QCOMPARE(nameEdit(dialog)->text(), QStringLiteral("NewFile.docx"));
    QCOMPARE(panel->allowedFileTypes(), QStringList{QStringLiteral("xlsx")});
    panel->setNameFieldStringValue(QStringLiteral("NewFile.xlsx"));
    QCOMPARE(nameEdit(dialog)->text(), QStringLiteral("NewFile.xlsx"));
    QCOMPARE(panel->nameFieldStringValue(), QStringLiteral("NewFile.xlsx"));

    // A new proposal selects its stem again; the user's typing replaces just that and is
    // what the panel reports.
    QCOMPARE(nameEdit(dialog)->selectedText(), QStringLiteral("NewFile"));
    // With "NewFile" selected in "NewFile.xlsx", the typed text replaces seven characters and
    // leaves the extension, giving "Budget.xlsx". If the selection were lost, the typing would be
    // inserted beside the old stem.
    QTest::keyClicks(nameEdit(dialog), QStringLiteral("Budget"));
    QCOMPARE(panel->nameFieldStringValue(), QStringLiteral("Budget.xlsx"));

    // Back to any type: the dialog's own "everything" filter, nothing appended.
    panel->setAllowedFileTypes({});
    QVERIFY(dialog->selectedNameFilter().contains(QStringLiteral("(*)")));
    panel->setTitle(QStringLiteral("Another title"));
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Another title"));

    // The types were cleared above, so the name must come back exactly as it stands, with the
    // extension that was typed and no second one.
    QVERIFY(pressAccept(dialog));
    QTRY_COMPARE(response, 1);
    QCOMPARE(panel->url(), path(QStringLiteral("Budget.xlsx")));
}

void TestQtPanels::confirmReportsAbsolutePath_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("types");
    QTest::addColumn<QString>("expected");

    const QStringList docx{QStringLiteral("docx")};
    // A name that ends in none of the allowed types gets the first one: "Budget" becomes
    // "Budget.docx", and "notes.txt" becomes "notes.txt.docx" because txt is not allowed.
    // "Budget.DOCX" already matches when case is ignored and keeps its spelling.
    QTest::newRow("type appended") << "Budget" << docx << "Budget.docx";
    QTest::newRow("type already there") << "Budget.docx" << docx << "Budget.docx";
    QTest::newRow("type in other case") << "Budget.DOCX" << docx << "Budget.DOCX";
    QTest::newRow("other extension kept, type appended") << "notes.txt" << docx << "notes.txt.docx";
    QTest::newRow("trailing dot") << "Budget." << docx << "Budget.docx";
    // A match with any listed type is enough, so "Letter.doc" stays although docx comes first.
    // List order matters just when something has to be appended.
    QTest::newRow("any of several") << "Letter.doc" << QStringList{QStringLiteral("docx"), QStringLiteral("doc")}
                                    << "Letter.doc";
    QTest::newRow("first of several") << "Letter" << QStringList{QStringLiteral("docx"), QStringLiteral("doc")}
                                      << "Letter.docx";
    // A type may be given with its leading dot and may contain another. The expected
    // "Backup.tar.gz" shows that the dot is not doubled.
    QTest::newRow("two-part type") << "Backup" << QStringList{QStringLiteral(".tar.gz")} << "Backup.tar.gz";
    QTest::newRow("unrestricted") << "Makefile" << QStringList() << "Makefile";
    QTest::newRow("unrestricted with extension") << "Budget.xlsx" << QStringList() << "Budget.xlsx";
    QTest::newRow("into a subfolder") << "sub/Plan" << QStringList{QStringLiteral("odt")} << "sub/Plan.odt";
    QTest::newRow("relative to the parent") << "sub/../Up.txt" << QStringList() << "Up.txt";
}

// Puts the text straight into the dialog's field, bypassing the panel's own setter, so the result
// depends on how the panel completes what a user typed.
void TestQtPanels::confirmReportsAbsolutePath()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, types);
    QFETCH(QString, expected);

    std::unique_ptr<SavePanel> panel = m_panels.makeSavePanel();
    panel->setDirectory(m_dir.path());
    panel->setAllowedFileTypes(types);
    int response = -1;
    panel->beginWithCompletionHandler([&response](int r) { response = r; });
    auto *dialog = shownWindow<QFileDialog>();
    QVERIFY(dialog);
    nameEdit(dialog)->setText(typed);
    QVERIFY(pressAccept(dialog));
    QTRY_COMPARE(response, 1);
    // The expected path is cleaned too, so that both sides are compared in normal form:
    // "sub/../Up.txt" must be reported as "Up.txt" in the base folder.
    QCOMPARE(panel->url(), QDir::cleanPath(path(expected)));
    QVERIFY(QFileInfo(panel->url()).isAbsolute());
    // This also keeps the rows independent: no row leaves a file that could make another one stop
    // at the replace question, for which no watch is set here.
    QVERIFY(!QFileInfo::exists(panel->url())); // choosing writes nothing
    QVERIFY(!panel->isVisible());
}

void TestQtPanels::cancelAnswersZero()
{
    std::unique_ptr<SavePanel> panel = m_panels.makeSavePanel();
    panel->setDirectory(m_dir.path());
    panel->setNameFieldStringValue(QStringLiteral("First.txt"));
    // A list records how often the handlers ran as well as their answers. A repeated call from the
    // first run would show up as an extra entry.
    QList<int> responses;
    panel->beginWithCompletionHandler([&responses](int r) { responses.append(r); });
    QVERIFY(pressAccept(shownWindow<QFileDialog>()));
    QTRY_COMPARE(responses, QList<int>{1});
    QCOMPARE(panel->url(), path(QStringLiteral("First.txt")));

    // Run again and cancel (closing the window is a cancel too): no path is left over.
    panel->beginWithCompletionHandler([&responses](int r) { responses.append(r); });
    QVERIFY(shownWindow<QFileDialog>());
    shownWindow<QFileDialog>()->close();
    // The extra parentheses keep the comma inside the braces from being read as a separator
    // between macro arguments. The 1 is from the first run, the 0 from this one.
    QTRY_COMPARE(responses, (QList<int>{1, 0}));
    QVERIFY(panel->url().isEmpty());
    QVERIFY(!panel->isVisible());
}

// The field holds "Report" while the file on disk is "Report.docx". A check on the typed text
// would find no such file and replace it without asking, so the question has to be about the
// completed name.
void TestQtPanels::replacingAFileAsksAboutTheNameThatWillBeWritten()
{
    TestEnvironment::writeFile(path(QStringLiteral("Report.docx")), "old");
    std::unique_ptr<SavePanel> panel = m_panels.makeSavePanel();
    panel->setDirectory(m_dir.path());
    panel->setAllowedFileTypes({QStringLiteral("docx")});
    panel->setNameFieldStringValue(QStringLiteral("Report"));
    int response = -1;
    panel->beginWithCompletionHandler([&response](int r) { response = r; });
    auto *dialog = shownWindow<QFileDialog>();
    QVERIFY(dialog);

    QString question;
    // Registered before the click because the question blocks inside it. By the time pressAccept()
    // returns, the watch has answered and `question` is filled.
    whenShown<QMessageBox>([&question](QMessageBox *box) {
        question = box->text();
        answer(box, QMessageBox::No);
    });
    QVERIFY(pressAccept(dialog));
    QVERIFY(question.contains(QStringLiteral("Report.docx")));
    QVERIFY(dialog->isVisible());
    // Gives a completion that was merely queued the chance to arrive, so the unchanged -1 shows
    // that answering No did not finish the panel.
    QCoreApplication::processEvents();
    QCOMPARE(response, -1);

    // A watch serves one window and then stops, so the second question needs its own.
    whenShown<QMessageBox>([](QMessageBox *box) { answer(box, QMessageBox::Yes); });
    QVERIFY(pressAccept(dialog));
    QTRY_COMPARE(response, 1);
    QCOMPARE(panel->url(), path(QStringLiteral("Report.docx")));
    // Agreeing to replace is permission for the caller to write. The panel itself must leave the
    // old content alone.
    QCOMPARE(TestEnvironment::readFile(path(QStringLiteral("Report.docx"))), QByteArray("old"));
}

void TestQtPanels::runModalBlocksApplicationModal_data()
{
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<int>("expected");
    QTest::newRow("OK") << true << 1;
    QTest::newRow("cancel") << false << 0;
}

void TestQtPanels::runModalBlocksApplicationModal()
{
    QFETCH(bool, confirm);
    QFETCH(int, expected);

    std::unique_ptr<SavePanel> panel = m_panels.makeSavePanel();
    panel->setDirectory(m_dir.path());
    panel->setNameFieldStringValue(QStringLiteral("NewFile.txt"));
    panel->center();
    bool wasModal = false;
    bool reportedVisible = false;
    // runModal() does not return until the dialog closes, so state that exists only while it is
    // open is copied to locals here and checked afterwards.
    whenShown<QFileDialog>([&, confirm](QFileDialog *dialog) {
        wasModal = QApplication::activeModalWidget() == dialog && dialog->windowModality() == Qt::ApplicationModal;
        reportedVisible = panel->isVisible();
        // If accepting was asked for but no button could be pressed, the dialog is rejected as
        // well. runModal() then returns 0 and the comparison fails, instead of the test hanging.
        if (!confirm || !pressAccept(dialog))
            dialog->reject();
    });
    QCOMPARE(panel->runModal(), expected);
    QVERIFY(wasModal);
    QVERIFY(reportedVisible);
    QCOMPARE(panel->url(), confirm ? path(QStringLiteral("NewFile.txt")) : QString());
    QVERIFY(!panel->isVisible());
}

void TestQtPanels::hiddenExtensionIsStillSaved()
{
    std::unique_ptr<SavePanel> panel = m_panels.makeSavePanel();
    panel->setDirectory(m_dir.path());
    panel->setAllowedFileTypes({QStringLiteral("docx")});
    panel->setExtensionHidden(true);
    panel->setNameFieldStringValue(QStringLiteral("NewFile.docx"));
    int response = -1;
    panel->beginWithCompletionHandler([&response](int r) { response = r; });
    auto *dialog = shownWindow<QFileDialog>();
    QVERIFY(dialog);
    // Hiding affects the display alone: the field shows "NewFile" while the panel still reports
    // "NewFile.docx". Toggling the setting must restore the full name from the shortened one.
    QCOMPARE(nameEdit(dialog)->text(), QStringLiteral("NewFile"));
    QCOMPARE(panel->nameFieldStringValue(), QStringLiteral("NewFile.docx"));

    panel->setExtensionHidden(false);
    QCOMPARE(nameEdit(dialog)->text(), QStringLiteral("NewFile.docx"));
    panel->setExtensionHidden(true);
    QCOMPARE(nameEdit(dialog)->text(), QStringLiteral("NewFile"));

    // Accepted while the field reads "NewFile", so the extension in the result has to come from
    // the panel.
    QVERIFY(pressAccept(dialog));
    QTRY_COMPARE(response, 1);
    QCOMPARE(panel->url(), path(QStringLiteral("NewFile.docx")));
}

// Covers both kinds of ownership: one accessory has a parent widget before it is installed, the
// other has none. Being installed moves a view into the dialog, and each way of removing it must
// restore the earlier state.
void TestQtPanels::accessoryGoesBackToItsOwner()
{
    QWidget owner;
    QPointer<QWidget> first = makeAccessory(&owner);
    QPointer<QWidget> second = makeAccessory();
    std::unique_ptr<SavePanel> panel = m_panels.makeSavePanel();
    panel->setAccessoryView(first);
    // Installing the second view displaces the first, which must return to its former parent
    // rather than be deleted or left without one.
    panel->setAccessoryView(second);
    QVERIFY(first);
    QCOMPARE(first->parentWidget(), &owner);

    panel->beginWithCompletionHandler([](int) {});
    auto *dialog = shownWindow<QFileDialog>();
    QVERIFY(dialog);
    QCOMPARE(second->window(), dialog);
    // A null view uninstalls the current one. This one had no parent before, so it must have none
    // afterwards, and the test owns it again.
    panel->setAccessoryView(nullptr);
    QVERIFY(second);
    QVERIFY(!second->parentWidget());
    QVERIFY(!dialog->isAncestorOf(second));

    // Deleted by its owner while installed: the panel carries on without it.
    panel->setAccessoryView(first);
    delete first;
    dialog->reject();
    panel->beginWithCompletionHandler([](int) {});
    QVERIFY(shownWindow<QFileDialog>());

    // Destroying the panel hands the accessory back instead of deleting it with the dialog.
    panel->setAccessoryView(second);
    panel.reset();
    // The dialog may be deleted later than the panel. Forcing pending deletions now means the next
    // check sees the accessory after its former window is gone, not while it is merely waiting to
    // go.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(second);
    QVERIFY(!second->parentWidget());
    delete second;
}

void TestQtPanels::destroyedPanelNeverCompletes()
{
    std::unique_ptr<SavePanel> panel = m_panels.makeSavePanel();
    bool called = false;
    panel->beginWithCompletionHandler([&called](int) { called = true; });
    QPointer<QFileDialog> dialog = shownWindow<QFileDialog>();
    QVERIFY(dialog);
    panel.reset();
    // Right after the panel is destroyed its dialog may still await deletion, but it must be off
    // the screen. The strict check that it no longer exists comes after the deferred deletions
    // have run.
    QVERIFY(!dialog || !dialog->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Handles remaining queued events, so a completion posted before the panel was destroyed would
    // be caught by the check on `called`.
    QCoreApplication::processEvents();
    QVERIFY(!dialog);
    QVERIFY(!called);

    // A handler that destroys its own panel (the application replaces panels) is safe.
    panel = m_panels.makeSavePanel();
    panel->setDirectory(m_dir.path());
    panel->setNameFieldStringValue(QStringLiteral("x.txt"));
    int response = -1;
    // The handler captures the owning pointer by reference and empties it while the panel is in
    // the middle of calling it. Code that runs after the handler must therefore not touch the
    // panel's members.
    panel->beginWithCompletionHandler([&panel, &response](int r) {
        response = r;
        panel.reset();
    });
    QVERIFY(pressAccept(shownWindow<QFileDialog>()));
    QTRY_COMPARE(response, 1);
    QVERIFY(!panel);
}

// The values are collected inside the watch and compared after the call returns. A failing check
// inside the lambda would leave it early, skip reject() and keep runOpenPanel() blocked.
void TestQtPanels::openPanelShowsRequest()
{
    OpenPanelRequest request;
    request.title = QStringLiteral("Saving as...");
    request.message = QStringLiteral("Select a file to add as a template");
    request.directory = m_dir.path();
    request.allowsMultipleSelection = true;
    QString title;
    QString directory;
    bool modal = false;
    QString message;
    bool messageShown = false;
    bool rowsInOrder = false;
    whenShown<QFileDialog>([&](QFileDialog *dialog) {
        title = dialog->windowTitle();
        directory = dialog->directory().absolutePath();
        modal = QApplication::activeModalWidget() == dialog && dialog->acceptMode() == QFileDialog::AcceptOpen;
        auto *label = dialog->findChild<QLabel *>(QStringLiteral("messageLabel"));
        auto *files = dialog->findChild<QSplitter *>(QStringLiteral("splitter"));
        // If either widget is missing, the flags keep their false values and the test fails below,
        // after the dialog has been closed normally.
        if (label && files) {
            message = label->text();
            messageShown = label->isVisible();
            // Above the file list, and the dialog's own rows still in order below it.
            rowsInOrder = label->mapTo(dialog, QPoint(0, label->height())).y() <= files->mapTo(dialog, QPoint(0, 0)).y()
                && files->mapTo(dialog, QPoint(0, files->height())).y() <= nameEdit(dialog)->mapTo(dialog, QPoint(0, 0)).y();
        }
        dialog->reject();
    });
    // A cancelled request yields an empty list, even though multiple selection was allowed.
    QCOMPARE(m_panels.runOpenPanel(request), QStringList());
    QCOMPARE(title, request.title);
    QCOMPARE(directory, m_dir.path());
    QVERIFY(modal);
    QCOMPARE(message, request.message);
    QVERIFY(messageShown);
    QVERIFY(rowsInOrder);
}

void TestQtPanels::openPanelChoices_data()
{
    QTest::addColumn<bool>("files");
    QTest::addColumn<bool>("directories");
    QTest::addColumn<bool>("multiple");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("expected"); // empty: the dialog does not take it

    // Typed names are relative to the temporary folder. Several names are written in quotes in the
    // one field, and the expected list keeps the typed order: "b.txt" before "a.txt".
    QTest::newRow("one file") << true << false << false << "a.txt" << QStringList{QStringLiteral("a.txt")};
    QTest::newRow("several files") << true << false << true << "\"b.txt\" \"a.txt\""
                                   << QStringList{QStringLiteral("b.txt"), QStringLiteral("a.txt")};
    // Accepting a folder name when only files may be chosen opens that folder in the dialog. It
    // stays up without a result, so the expected list is empty.
    QTest::newRow("folder entered, not chosen, for files") << true << false << false << "sub" << QStringList();
    QTest::newRow("one folder") << false << true << false << "sub" << QStringList{QStringLiteral("sub")};
    QTest::newRow("several folders") << false << true << true << "\"sub\" \"other\""
                                     << QStringList{QStringLiteral("sub"), QStringLiteral("other")};
    QTest::newRow("file refused for folders") << false << true << true << "a.txt" << QStringList();
    QTest::newRow("file refused for one folder") << false << true << false << "a.txt" << QStringList();
    QTest::newRow("files and folders together") << true << true << true << "\"a.txt\" \"sub\""
                                                << QStringList{QStringLiteral("a.txt"), QStringLiteral("sub")};
    QTest::newRow("a folder where files or folders") << true << true << false << "other"
                                                     << QStringList{QStringLiteral("other")};
    // With both flags off the request still has to be usable, so it behaves as a request for a
    // file.
    QTest::newRow("neither means files") << false << false << false << "b.txt" << QStringList{QStringLiteral("b.txt")};
}

void TestQtPanels::openPanelChoices()
{
    QFETCH(bool, files);
    QFETCH(bool, directories);
    QFETCH(bool, multiple);
    QFETCH(QString, typed);
    QFETCH(QStringList, expected);

    OpenPanelRequest request;
    request.directory = m_dir.path();
    request.canChooseFiles = files;
    request.canChooseDirectories = directories;
    request.allowsMultipleSelection = multiple;
    bool stayedOpen = false;
    whenShown<QFileDialog>([&](QFileDialog *dialog) {
        nameEdit(dialog)->setText(typed);
        // An accepted choice closes the dialog during the click. If it is still visible the input
        // was not taken, and it must be rejected here or runOpenPanel() would not return.
        if (!pressAccept(dialog) || dialog->isVisible()) {
            stayedOpen = true;
            dialog->reject();
        }
    });
    const QStringList chosen = m_panels.runOpenPanel(request);
    QStringList expectedPaths;
    for (const QString &name : std::as_const(expected))
        expectedPaths.append(path(name));
    QCOMPARE(chosen, expectedPaths);
    // Tells the two causes of an empty result apart: the dialog must have stayed open exactly in
    // the rows that expect nothing.
    QCOMPARE(stayedOpen, expected.isEmpty());
}

void TestQtPanels::warningAlertHasOneOkButton()
{
    // Records the order of two events. "pressed" before "returned" shows that the alert blocks its
    // caller until the button is used.
    QStringList events;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttonTitles;
    QString message;
    QString informative;
    // Starts with a value other than the expected one, so the test also fails if the label is not
    // found by its Qt object name.
    Qt::TextFormat informativeFormat = Qt::AutoText;
    bool modal = false;
    whenShown<QMessageBox>([&](QMessageBox *box) {
        icon = box->icon();
        const QList<QAbstractButton *> buttons = box->buttons();
        for (QAbstractButton *button : buttons)
            buttonTitles.append(button->text());
        message = box->text();
        informative = box->informativeText();
        if (auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
            informativeFormat = label->textFormat();
        modal = QApplication::activeModalWidget() == box;
        events.append(QStringLiteral("pressed"));
        // value(0) gives null for an empty list, where indexing would be invalid. Without a button
        // the box is closed, so the alert call can still return.
        if (QAbstractButton *button = buttons.value(0))
            button->click();
        else
            box->close();
    });
    // Template names are shown as typed, never as markup.
    m_panels.showWarningAlert(QStringLiteral("Warning"), QStringLiteral("<b>Report.docx</b> already exists"));
    events.append(QStringLiteral("returned"));

    QCOMPARE(events, (QStringList{QStringLiteral("pressed"), QStringLiteral("returned")}));
    QCOMPARE(icon, QMessageBox::Warning);
    QCOMPARE(buttonTitles, QStringList{QStringLiteral("OK")});
    QCOMPARE(message, QStringLiteral("Warning"));
    QCOMPARE(informative, QStringLiteral("<b>Report.docx</b> already exists"));
    QCOMPARE(informativeFormat, Qt::PlainText);
    QVERIFY(modal);
}


void TestQtPanels::stemOfName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("stem");
    // The cut is at the last dot: "my.report.docx" gives a length of 9, "my.report". A dot in
    // first place starts a hidden file's name and not an extension, so ".profile" keeps its full 8
    // characters.
    QTest::newRow("one extension") << QStringLiteral("NewFile.docx") << QStringLiteral("NewFile");
    QTest::newRow("two dots") << QStringLiteral("my.report.docx") << QStringLiteral("my.report");
    QTest::newRow("no extension") << QStringLiteral("NewFile") << QStringLiteral("NewFile");
    QTest::newRow("hidden file") << QStringLiteral(".profile") << QStringLiteral(".profile");
    QTest::newRow("empty") << QString() << QString();
}

void TestQtPanels::stemOfName()
{
    QFETCH(QString, name);
    QFETCH(QString, stem);
    QCOMPARE(name.left(QtPanels::stemLength(name)), stem);
}

// Creates real folders and a GTK bookmarks file under the home and configuration locations that Qt
// reports, then compares the list built from them. The missing folder "gone" is deliberately not
// created.
void TestQtPanels::placesAreTheDesktopsFolders()
{
    const QString home = QDir::homePath();
    QVERIFY(QDir(home).mkpath(QStringLiteral("Desktop")));
    QVERIFY(QDir(home).mkpath(QStringLiteral("Documents")));
    QVERIFY(QDir(home).mkpath(QStringLiteral("Projects")));
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    QVERIFY(QDir(config).mkpath(QStringLiteral("gtk-3.0")));
    QFile bookmarks(config + QStringLiteral("/gtk-3.0/bookmarks"));
    QVERIFY(bookmarks.open(QIODevice::WriteOnly));
    // A bookmark line is a URL, optionally followed by a space and a label. Of these four only
    // Projects adds an entry: the second is not local, "gone" does not exist and Desktop is
    // already listed.
    bookmarks.write(QUrl::fromLocalFile(home + QStringLiteral("/Projects")).toEncoded() + " Work\n"
                    + "sftp://server/home Server\n"
                    + QUrl::fromLocalFile(home + QStringLiteral("/gone")).toEncoded() + "\n"
                    + QUrl::fromLocalFile(home + QStringLiteral("/Desktop")).toEncoded() + "\n");
    bookmarks.close();

    const QList<QUrl> places = QtPanels::desktopPlaces();
    const QList<QUrl> expected = {QUrl::fromLocalFile(home), QUrl::fromLocalFile(home + QStringLiteral("/Desktop")),
                                  QUrl::fromLocalFile(home + QStringLiteral("/Documents")),
                                  QUrl::fromLocalFile(home + QStringLiteral("/Projects"))};
    // Only the start is compared, because the machine running the test may have mounted drives,
    // which are listed between these entries and the last.
    QCOMPARE(places.mid(0, expected.size()), expected);
    // A remote bookmark, a missing folder and a repeated one are left out; the computer ends it.
    QCOMPARE(places.constLast(), QUrl(QStringLiteral("file:")));
    // Covers what lies between the fixed start and the final entry. With five places the count is
    // 0 and nothing is checked. With four it would be -1, which mid() reads as "to the end", but
    // the previous check has already failed then.
    for (const QUrl &place : places.mid(expected.size(), places.size() - expected.size() - 1))
        QVERIFY2(place.toLocalFile().startsWith(QStringLiteral("/media/")) || place.toLocalFile().startsWith(QStringLiteral("/run/media/")),
                 qPrintable(place.toString()));
}

namespace {
// Translation packages are optional in a Qt installation, so the tests that need them look for the
// compiled file first and skip instead of failing.
bool hasQtCatalogue(const QString &name)
{
    return QFileInfo::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QLatin1Char('/') + name + QStringLiteral(".qm"));
}
} // namespace

void TestQtPanels::qtCatalogueFollowsTheLanguage_data()
{
    QTest::addColumn<QStringList>("languages");
    QTest::addColumn<QString>("catalogue");
    QTest::newRow("es-ES") << QStringList{QStringLiteral("es-ES")} << QStringLiteral("qtbase_es");
    QTest::newRow("es-MX: Qt's texts are Spanish too") << QStringList{QStringLiteral("es-MX")} << QStringLiteral("qtbase_es");
    QTest::newRow("de-DE") << QStringList{QStringLiteral("de-DE")} << QStringLiteral("qtbase_de");
    // No Qt catalogue is expected for the first language, so the search goes on to the next
    // preference.
    QTest::newRow("an unknown language, then Spanish")
        << QStringList{QStringLiteral("tlh"), QStringLiteral("es-ES")} << QStringLiteral("qtbase_es");
    // Qt's built-in texts are English, so English needs no catalogue. Being first, it also ends
    // the search before Spanish is considered.
    QTest::newRow("English first") << QStringList{QStringLiteral("en-US"), QStringLiteral("es-ES")} << QString();
    QTest::newRow("none") << QStringList{} << QString();
}

void TestQtPanels::qtCatalogueFollowsTheLanguage()
{
    QFETCH(QStringList, languages);
    QFETCH(QString, catalogue);
    if (!hasQtCatalogue(QStringLiteral("qtbase_es")) || !hasQtCatalogue(QStringLiteral("qtbase_de")))
        QSKIP("Qt's catalogues are not installed (Debian: qt6-translations-l10n)");
    Translations::install(languages);
    QCOMPARE(Translations::qtCatalogue(), catalogue);
    // Switching to English must remove the catalogue installed before. It also leaves the process
    // in English, since the installed translation is shared by the tests that follow.
    Translations::install({QStringLiteral("en-US")});
    QCOMPARE(Translations::qtCatalogue(), QString());
}

void TestQtPanels::spanishUserReadsSpanishDialogs()
{
    if (!hasQtCatalogue(QStringLiteral("qtbase_es")))
        QSKIP("Qt's catalogues are not installed (Debian: qt6-translations-l10n)");
    // Installed before the panel is made, so the dialog's texts are looked up in Spanish when it
    // is built.
    Translations::install({QStringLiteral("es-ES")});
    std::unique_ptr<SavePanel> panel = m_panels.makeSavePanel();
    panel->setDirectory(m_dir.path());
    panel->setNameFieldStringValue(QStringLiteral("Report.docx"));
    // An empty file is enough, as its existence alone triggers the replace question.
    QFile existing(path(QStringLiteral("Report.docx")));
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.close();
    int response = -1;
    panel->beginWithCompletionHandler([&response](int r) { response = r; });
    auto *dialog = shownWindow<QFileDialog>();
    QVERIFY(dialog);
    auto *box = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    QVERIFY(box);
    // Prefers the standard Save button and falls back to the first one. The "&" marks the keyboard
    // shortcut and is part of the button's text.
    QCOMPARE(box->button(QDialogButtonBox::Save) ? box->button(QDialogButtonBox::Save)->text()
                                                  : box->buttons().constFirst()->text(),
             QStringLiteral("&Guardar"));
    QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("lookInLabel"))->text(), QStringLiteral("Ver en:"));

    // The replace question, and its answer buttons, too.
    QString question;
    QString yes;
    // The texts are copied while the box is open, because it may no longer exist once it has been
    // answered. No keeps the save dialog up, so the test can cancel it afterwards.
    whenShown<QMessageBox>([&](QMessageBox *message) {
        question = message->text();
        yes = message->button(QMessageBox::Yes) ? message->button(QMessageBox::Yes)->text() : QString();
        answer(message, QMessageBox::No);
    });
    QVERIFY(pressAccept(dialog));
    QTRY_VERIFY(!question.isEmpty());
    QVERIFY2(question.contains(QStringLiteral("ya existe")), qPrintable(question));
    QCOMPARE(yes, QStringLiteral("&Sí"));
    dialog->reject();
    QTRY_COMPARE(response, 0);
    Translations::install({QStringLiteral("en-US")});
}

void TestQtPanels::builtInNamesShownInSpanish_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("spanish");
    QTest::addColumn<QString>("shown");
    // Translation applies to the whole built-in name and keeps the extension: "Web Page.html"
    // becomes "Página web.html". The lookup is exact, so "document.docx" counts as a user's file
    // and is shown unchanged.
    QTest::newRow("built-in, Spanish") << QStringLiteral("Document.docx") << true << QStringLiteral("Documento.docx");
    QTest::newRow("built-in with a space") << QStringLiteral("Web Page.html") << true << QStringLiteral("Página web.html");
    QTest::newRow("built-in, English") << QStringLiteral("Document.docx") << false << QStringLiteral("Document.docx");
    QTest::newRow("user's file") << QStringLiteral("Invoice.docx") << true << QStringLiteral("Invoice.docx");
    QTest::newRow("other case is not the built-in") << QStringLiteral("document.docx") << true << QStringLiteral("document.docx");
}

// A plain function of its arguments: the language is passed as a flag, so no translation has to be
// installed and the order of tests does not matter.
void TestQtPanels::builtInNamesShownInSpanish()
{
    QFETCH(QString, name);
    QFETCH(bool, spanish);
    QFETCH(QString, shown);
    QCOMPARE(TemplateDisplayNames::displayName(name, spanish), shown);
}

// Creates the QApplication that the widgets need and runs the slots. The moc output is included
// after it because a class with Q_OBJECT defined in a source file needs its generated code
// compiled in the same unit.
QTEST_MAIN(TestQtPanels)
#include "tst_qtpanels.moc"
