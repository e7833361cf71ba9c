// The save panel against a file chooser portal of our own on the test's private bus: what the
// panel asks the desktop's dialog, and how it takes each answer (OK, cancel, error, no portal).
#include "DesktopSavePanel.h"
#include "PortalFileChooser.h"
#include "QtPanels.h"

#include <QApplication>
#include <QAbstractButton>
#include <QComboBox>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

// This list and types below are matched by index, and the same index is the chooser's item and, as
// text, the option id in the portal's choice: "2" means the PDF title and "pdf". Keep both in the
// same order.
const QStringList titles = {QStringLiteral("New .DOCX file - Document.docx"), QStringLiteral("New .XLSX file - Spreadsheet.xlsx"),
                            QStringLiteral("New .PDF file - Form.pdf")};
const QStringList types = {QStringLiteral("docx"), QStringLiteral("xlsx"), QStringLiteral("pdf")};

// What the fake portal does with the next SaveFile.
struct Answer {
    // Response returns a request handle and signals the result later. ErrorReply fails the
    // SaveFile call itself, and no signal follows.
    enum Kind { Response, ErrorReply } kind = Response;
    uint code = 0;        // 0 OK, 1 cancelled, 2 ended otherwise
    QString uri;          // the chosen file
    QString choice;       // the chosen option of "type"; empty to send no choices
    int delayMs = 20;     // how long the user takes
};

// org.freedesktop.portal.FileChooser's SaveFile on a connection of its own, owning the
// portal's name. It records each call and answers from its queue, as the portal does: the
// request handle at once, the Response signal on it a moment later.
class FakeFileChooser : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.FileChooser")
public:
    // The arguments of one SaveFile call. The choices are unpacked while the call is handled, so
    // tests can compare them as plain structs; the other options stay as they arrived.
    struct Call {
        QString parentWindow;
        QString title;
        QVariantMap options;
        QList<PortalChoice> choices;
    };

    explicit FakeFileChooser(QDBusConnection bus)
        : m_bus(std::move(bus))
    {
    }

    QList<Call> calls;
    // Taken from the front, one per call. With none left, a call is answered as cancelled, so a
    // test needs to queue only the answers it cares about.
    QList<Answer> answers;

public Q_SLOTS:
    // Exported by name through ExportAllSlots, so the name and argument types are the D-Bus
    // interface. QtDBus fills in the trailing QDBusMessage itself; it is not an argument the
    // caller sends.
    QDBusObjectPath SaveFile(const QString &parentWindow, const QString &title, const QVariantMap &options,
                             const QDBusMessage &message)
    {
        Call call{parentWindow, title, options, {}};
        const QVariant choices = options.value(QStringLiteral("choices"));
        // A nested D-Bus type inside a variant map arrives as an unread QDBusArgument. Without a
        // "choices" option the variant is invalid, the test is false and call.choices stays empty.
        if (choices.canConvert<QDBusArgument>())
            choices.value<QDBusArgument>() >> call.choices;
        // Recorded before the answer is picked, so calls that end in an error count too.
        calls.append(call);
        const Answer answer = answers.isEmpty() ? Answer{Answer::Response, 1, {}, {}} : answers.takeFirst();
        if (answer.kind == Answer::ErrorReply) {
            // Keeps QtDBus from sending the slot's return value as a reply; the error sent by hand
            // is then the only one, and the empty path returned below goes nowhere.
            message.setDelayedReply(true);
            m_bus.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
                                                QStringLiteral("No such interface")));
            return {};
        }
        // A unique bus name such as ":1.42" becomes "1_42": the colon is dropped and dots turn
        // into underscores. With the caller's handle_token appended, the caller can work out the
        // same path and listen on it before the reply arrives.
        QString sender = message.service().mid(1).replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString handle = QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender + QLatin1Char('/')
            + options.value(QStringLiteral("handle_token")).toString();
        // With this as context, a pending answer is dropped when the fake is destroyed. The handle
        // and answer are captured by copy because the slot has returned by the time the timer
        // fires.
        QTimer::singleShot(answer.delayMs, this, [this, handle, answer] {
            QVariantMap results;
            // Results carry only what the answer sets, so a cancelled answer sends an empty map.
            if (!answer.uri.isEmpty())
                results.insert(QStringLiteral("uris"), QStringList{answer.uri});
            if (!answer.choice.isEmpty())
                results.insert(QStringLiteral("choices"),
                               QVariant::fromValue(QList<PortalChoiceOption>{{QStringLiteral("type"), answer.choice}}));
            QDBusMessage signal = QDBusMessage::createSignal(handle, QStringLiteral("org.freedesktop.portal.Request"),
                                                             QStringLiteral("Response"));
            signal << answer.code << results;
            m_bus.send(signal);
        });
        return QDBusObjectPath(handle);
    }

private:
    QDBusConnection m_bus;
};

// The accessory the application installs, wired as the application wires it: picking a type
// restricts the panel to it and proposes "NewFile." + its extension.
QWidget *makeAccessory(SavePanel *panel, QComboBox **chooserOut, int *activations)
{
    // Has no parent, so the caller owns it; the layout, label and chooser belong to it and go with
    // it.
    auto *view = new QWidget;
    auto *row = new QHBoxLayout(view);
    row->addWidget(new QLabel(QStringLiteral("Select a file type:"), view));
    auto *chooser = new QComboBox(view);
    chooser->addItems(titles);
    // Item 1 is xlsx, which agrees with the NewFile.xlsx that makePanel() proposes. The connection
    // is made only afterwards, and setCurrentIndex() does not emit activated anyway.
    chooser->setCurrentIndex(1);
    row->addWidget(chooser);
    // activated stands for a pick by the user and is not emitted when code changes the index, so
    // the count shows whether the panel passed a pick on to the application. The panel and the
    // counter are captured as raw pointers and must be alive whenever it is emitted.
    QObject::connect(chooser, &QComboBox::activated, view, [panel, activations](int index) {
        ++*activations;
        panel->setAllowedFileTypes({types.at(index)});
        // Picking item 2 allows only "pdf" and proposes "NewFile.pdf".
        panel->setNameFieldStringValue(QStringLiteral("NewFile.") + types.at(index));
    });
    *chooserOut = chooser;
    return view;
}

// Finds the first visible top-level window that is a T or derives from it, or returns null. Hidden
// windows are skipped, since a closed dialog may still exist.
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

} // namespace

// Each test queues answers on m_portal, builds a panel with makePanel(), starts it and lets the
// event loop carry the call and its answer across the bus. It then checks the panel's result, the
// calls the fake recorded and the state of the accessory. init() and cleanup() put the fake on the
// bus and take it off again around every test and data row.
class TestPortalPanels : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void requestCarriesTheSetUp();
    void answers_data();
    void answers();
    void takenNameAfterTypeChangeAsks_data();
    void takenNameAfterTypeChangeAsks();
    void runModalWaitsForTheAnswer();
    void failureFallsBackToOwnDialog_data();
    void failureFallsBackToOwnDialog();
    void destroyedPanelNeverCompletes();

private:
    std::unique_ptr<SavePanel> makePanel();
    // The panel reports files as paths while the portal answers with URIs; path() and uri() give
    // both forms of the same file.
    QString path(const QString &name) const { return m_dir.filePath(name); }
    QString uri(const QString &name) const { return QUrl::fromLocalFile(path(name)).toString(); }

    QTemporaryDir m_dir;
    std::unique_ptr<FakeFileChooser> m_portal;
    std::unique_ptr<QWidget> m_accessory;
    // Belongs to m_accessory, so it is valid only until that is reset.
    QComboBox *m_chooser = nullptr;
    int m_activations = 0;
};

void TestPortalPanels::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(QDBusConnection::sessionBus().isConnected());
    // QtDBus can marshal structs of our own only once they are registered, so this comes before
    // any message is sent.
    PortalFileChooser::registerTypes();
}

void TestPortalPanels::init()
{
    // A named connection has its own unique name on the bus, apart from sessionBus(). It stays
    // open between tests, and connecting again under the same name returns the existing one.
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-portal"));
    QVERIFY(bus.isConnected());
    m_portal = std::make_unique<FakeFileChooser>(bus);
    // The object goes up before the service name, so that a caller who finds the name also finds
    // the object.
    QVERIFY(bus.registerObject(PortalFileChooser::objectPath, m_portal.get(), QDBusConnection::ExportAllSlots));
    QVERIFY(bus.registerService(PortalFileChooser::service));
    m_activations = 0;
}

void TestPortalPanels::cleanup()
{
    // Looks up the connection init() opened, by name; it does not open another.
    QDBusConnection bus(QStringLiteral("fake-portal"));
    // One row of failureFallsBackToOwnDialog has already given the name up; releasing it again
    // just returns false.
    bus.unregisterService(PortalFileChooser::service);
    bus.unregisterObject(PortalFileChooser::objectPath);
    m_portal.reset();
    m_accessory.reset();
    // reject() hides the dialog, so the next look finds another one or ends the loop.
    while (QDialog *dialog = shownWindow<QDialog>())
        dialog->reject();
    // Carries out pending deleteLater() calls now, so that no widget of this test lives on into
    // the next.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The directory serves all tests. A NewFile.pdf left in it would be a taken name for a later
    // one and bring up the replace question.
    for (const QString &name : QDir(m_dir.path()).entryList(QDir::Files))
        QFile::remove(path(name));
}

std::unique_ptr<SavePanel> TestPortalPanels::makePanel()
{
    std::unique_ptr<SavePanel> panel = QtPanels().makeSavePanel();
    // The accessory's handler keeps this raw panel pointer. It stays good after the return,
    // because moving a unique_ptr does not move the panel itself.
    m_accessory.reset(makeAccessory(panel.get(), &m_chooser, &m_activations));
    panel->setNameFieldStringValue(QStringLiteral("NewFile.xlsx"));
    panel->setTitle(QStringLiteral("Save new file as..."));
    panel->setAccessoryView(m_accessory.get());
    // An empty list means no restriction; requestCarriesTheSetUp() checks that no filters are sent
    // for it.
    panel->setAllowedFileTypes({});
    panel->setDirectory(m_dir.path());
    return panel;
}

// Queues no answers, so both requests end with the fake's default, cancelled.
void TestPortalPanels::requestCarriesTheSetUp()
{
    std::unique_ptr<SavePanel> panel = makePanel();
    // Neither OK (1) nor Cancel (0), so the comparison below can succeed only once the handler has
    // run.
    int response = -1;
    panel->beginWithCompletionHandler([&response](int r) { response = r; });
    // The call returns before the answer is in, and the panel counts as visible while the request
    // is pending.
    QVERIFY(panel->isVisible());
    QTRY_COMPARE(response, int(SavePanel::Cancel));
    QVERIFY(!panel->isVisible());
    // A cancel is a final answer and must not bring up Qt's own dialog as a failure does.
    QVERIFY(!shownWindow<QFileDialog>());

    QCOMPARE(m_portal->calls.size(), 1);
    const FakeFileChooser::Call call = m_portal->calls.constFirst();
    QCOMPARE(call.title, QStringLiteral("Save new file as..."));
    QCOMPARE(call.parentWindow, QString()); // offscreen: no X11 window to name
    QCOMPARE(call.options.value(QStringLiteral("modal")), QVariant(false));
    QCOMPARE(call.options.value(QStringLiteral("current_name")).toString(), QStringLiteral("NewFile.xlsx"));
    // The portal takes the folder as bytes in the file system's encoding with a closing zero byte,
    // not as a string.
    QCOMPARE(call.options.value(QStringLiteral("current_folder")).toByteArray(), QFile::encodeName(m_dir.path()) + '\0');
    QVERIFY(!call.options.value(QStringLiteral("handle_token")).toString().isEmpty());
    QVERIFY(!call.options.contains(QStringLiteral("filters"))); // any type may be typed

    // The type chooser as one combo of the titles, the accessory's item preselected.
    QCOMPARE(call.choices.size(), 1);
    const PortalChoice choice = call.choices.constFirst();
    QCOMPARE(choice.id, QStringLiteral("type"));
    QCOMPARE(choice.label, QStringLiteral("Select a file type:"));
    // The accessory's current index as text, as set in makeAccessory().
    QCOMPARE(choice.initial, QStringLiteral("1"));
    QCOMPARE(choice.options.size(), titles.size());
    for (int item = 0; item < titles.size(); ++item) {
        QCOMPARE(choice.options.at(item).id, QString::number(item));
        QCOMPARE(choice.options.at(item).label, titles.at(item));
    }

    // A panel restricted to a type sends it as the current filter.
    panel->setAllowedFileTypes({QStringLiteral("docx")});
    // Without the reset, the Cancel from the first round would satisfy the wait before the second
    // answer came.
    response = -1;
    panel->beginWithCompletionHandler([&response](int r) { response = r; });
    QTRY_COMPARE(response, int(SavePanel::Cancel));
    QCOMPARE(m_portal->calls.size(), 2);
    QList<PortalFilter> filters;
    m_portal->calls.at(1).options.value(QStringLiteral("filters")).value<QDBusArgument>() >> filters;
    QCOMPARE(filters.size(), 1);
    QCOMPARE(filters.constFirst().rules.size(), 1);
    // In a portal filter rule, kind 0 marks a glob pattern.
    QCOMPARE(filters.constFirst().rules.constFirst().kind, 0u);
    QCOMPARE(filters.constFirst().rules.constFirst().pattern, QStringLiteral("*.docx"));
    QVERIFY(m_portal->calls.at(1).options.contains(QStringLiteral("current_filter")));
}

// An empty chosenName sends no URI, an empty choice sends no choices, and an empty written expects
// an empty url(). The chooser starts at index 1, so a row that ends there expects no change of
// type.
void TestPortalPanels::answers_data()
{
    QTest::addColumn<uint>("code");
    QTest::addColumn<QString>("chosenName");
    QTest::addColumn<QString>("choice");
    QTest::addColumn<int>("response");
    QTest::addColumn<QString>("written");
    QTest::addColumn<int>("chooserIndex");

    QTest::newRow("OK, same type") << 0u << "NewFile.xlsx" << "1" << 1 << "NewFile.xlsx" << 1;
    QTest::newRow("OK, no choices in the answer") << 0u << "Budget.xlsx" << "" << 1 << "Budget.xlsx" << 1;
    QTest::newRow("OK, other type, proposed name kept: it follows the type")
        << 0u << "NewFile.xlsx" << "2" << 1 << "NewFile.pdf" << 2;
    // Choice "0" is docx, and the typed name has no extension, so Budget becomes Budget.docx. The
    // next row already has the extension, which must not be added twice.
    QTest::newRow("OK, other type, typed name gets the type") << 0u << "Budget" << "0" << 1 << "Budget.docx" << 0;
    QTest::newRow("OK, other type, typed name with it") << 0u << "Budget.docx" << "0" << 1 << "Budget.docx" << 0;
    // The chooser has only items 0 to 2, so "7" matches none and the type stays xlsx.
    QTest::newRow("OK, unknown choice ignored") << 0u << "NewFile.xlsx" << "7" << 1 << "NewFile.xlsx" << 1;
    QTest::newRow("cancelled") << 1u << "" << "" << 0 << "" << 1;
}

void TestPortalPanels::answers()
{
    QFETCH(uint, code);
    QFETCH(QString, chosenName);
    QFETCH(QString, choice);
    QFETCH(int, response);
    QFETCH(QString, written);
    QFETCH(int, chooserIndex);

    // An empty name must stay empty here, since uri() would turn it into the URL of the directory
    // itself.
    m_portal->answers.append({Answer::Response, code, chosenName.isEmpty() ? QString() : uri(chosenName), choice});
    std::unique_ptr<SavePanel> panel = makePanel();
    int answered = -1;
    panel->beginWithCompletionHandler([&answered](int r) { answered = r; });
    QTRY_COMPARE(answered, response);
    QCOMPARE(panel->url(), written.isEmpty() ? QString() : path(written));
    QCOMPARE(m_chooser->currentIndex(), chooserIndex);
    // The application heard of the pick as of one in the accessory, once.
    QCOMPARE(m_activations, chooserIndex == 1 ? 0 : 1);
    QVERIFY(!shownWindow<QFileDialog>());
    QCOMPARE(m_portal->calls.size(), 1);
}

void TestPortalPanels::takenNameAfterTypeChangeAsks_data()
{
    QTest::addColumn<bool>("replace");
    QTest::newRow("replace") << true;
    QTest::newRow("keep: the dialog opens again on the new name") << false;
}

void TestPortalPanels::takenNameAfterTypeChangeAsks()
{
    QFETCH(bool, replace);
    // The portal returns NewFile.xlsx with choice "2", which turns the name into NewFile.pdf. That
    // file exists, but the user never confirmed it in the portal's dialog, so the panel has to
    // ask.
    QFile taken(path(QStringLiteral("NewFile.pdf")));
    QVERIFY(taken.open(QIODevice::WriteOnly));
    taken.close();
    m_portal->answers.append({Answer::Response, 0, uri(QStringLiteral("NewFile.xlsx")), QStringLiteral("2")});
    // Used up only when the user keeps the file and the dialog opens a second time; it ends that
    // round with a cancel.
    m_portal->answers.append({Answer::Response, 1, {}, {}});
    std::unique_ptr<SavePanel> panel = makePanel();

    QString question;
    QTimer poll;
    // The box appears at some point while the event loop runs, possibly inside a nested loop, so a
    // timer looks for it and clicks.
    connect(&poll, &QTimer::timeout, this, [&] {
        auto *box = shownWindow<QMessageBox>();
        if (!box)
            return;
        // Stopped before the click so that the question is answered only once.
        poll.stop();
        question = box->text();
        box->button(replace ? QMessageBox::Yes : QMessageBox::No)->click();
    });
    poll.start(10);
    int answered = -1;
    panel->beginWithCompletionHandler([&answered](int r) { answered = r; });
    QTRY_VERIFY(answered != -1);
    QVERIFY2(question.contains(QStringLiteral("NewFile.pdf")), qPrintable(question));
    if (replace) {
        QCOMPARE(answered, int(SavePanel::OK));
        QCOMPARE(panel->url(), path(QStringLiteral("NewFile.pdf")));
        QCOMPARE(m_portal->calls.size(), 1);
        return;
    }
    // The Cancel comes from the second dialog; the "No" alone does not finish the panel.
    QCOMPARE(answered, int(SavePanel::Cancel));
    QCOMPARE(m_portal->calls.size(), 2);
    const FakeFileChooser::Call again = m_portal->calls.at(1);
    // The second request starts from the changed name and type, not from the original NewFile.xlsx
    // and "1".
    QCOMPARE(again.options.value(QStringLiteral("current_name")).toString(), QStringLiteral("NewFile.pdf"));
    QCOMPARE(again.choices.constFirst().initial, QStringLiteral("2"));
}

void TestPortalPanels::runModalWaitsForTheAnswer()
{
    m_portal->answers.append({Answer::Response, 0, uri(QStringLiteral("Report.xlsx")), QStringLiteral("1")});
    std::unique_ptr<SavePanel> panel = makePanel();
    // Blocks until the answer is in. The fake lives in this same thread, so its slot and timer run
    // only because the panel keeps events going meanwhile; the answer must be queued beforehand.
    QCOMPARE(panel->runModal(), int(SavePanel::OK));
    QCOMPARE(panel->url(), path(QStringLiteral("Report.xlsx")));
    QCOMPARE(m_portal->calls.constFirst().options.value(QStringLiteral("modal")), QVariant(true));
    QVERIFY(!panel->isVisible());

    m_portal->answers.append({Answer::Response, 1, {}, {}});
    QCOMPARE(panel->runModal(), int(SavePanel::Cancel));
    // The same panel is run again, and a cancel must not leave the Report.xlsx of the first run in
    // url().
    QCOMPARE(panel->url(), QString());
}

void TestPortalPanels::failureFallsBackToOwnDialog_data()
{
    QTest::addColumn<int>("failure");
    QTest::addColumn<bool>("modal");
    QTest::newRow("error reply") << 0 << false;
    QTest::newRow("error reply, modal") << 0 << true;
    QTest::newRow("ended otherwise") << 1 << false;
    QTest::newRow("not a local file") << 2 << false;
    QTest::newRow("no portal on the bus") << 3 << false;
    QTest::newRow("no portal on the bus, modal") << 3 << true;
}

void TestPortalPanels::failureFallsBackToOwnDialog()
{
    QFETCH(int, failure);
    QFETCH(bool, modal);
    // Failures 0 to 2 queue an answer the panel can't use: an error, code 2, or a URI that is not
    // a local file. Failure 3 takes the service name off the bus, so no call reaches the fake.
    if (failure == 0)
        m_portal->answers.append({Answer::ErrorReply, 0, {}, {}});
    else if (failure == 1)
        m_portal->answers.append({Answer::Response, 2, {}, {}});
    else if (failure == 2)
        m_portal->answers.append({Answer::Response, 0, QStringLiteral("https://example.org/NewFile.xlsx"), {}});
    else
        QVERIFY(QDBusConnection(QStringLiteral("fake-portal")).unregisterService(PortalFileChooser::service));

    std::unique_ptr<SavePanel> panel = makePanel();
    // Set up and started before the panel, because runModal() does not return until someone has
    // accepted the dialog.
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        auto *dialog = shownWindow<QFileDialog>();
        if (!dialog)
            return;
        poll.stop();
        // Qt's dialog with the same set-up, the type chooser inside it.
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Save new file as..."));
        // fileNameEdit is the object name Qt's own file dialog gives its name field; a native
        // dialog would have no such child.
        QCOMPARE(dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->text(), QStringLiteral("NewFile.xlsx"));
        // window() gives the top-level ancestor, so this holds only if the accessory was placed
        // inside the dialog.
        QCOMPARE(m_accessory->window(), dialog);
        // QFileDialog declares accept() protected, while QDialog has it public. The call is
        // virtual, so QFileDialog's version still runs.
        static_cast<QDialog *>(dialog)->accept();
    });
    poll.start(10);
    int answered = -1;
    if (modal)
        answered = panel->runModal();
    else
        panel->beginWithCompletionHandler([&answered](int r) { answered = r; });
    // A modal run already has its answer here and passes at once; the other kind waits for the
    // handler.
    QTRY_COMPARE(answered, int(SavePanel::OK));
    QCOMPARE(panel->url(), path(QStringLiteral("NewFile.xlsx")));
    // With the portal off the bus nothing arrives; in the other failures it was asked once and not
    // again.
    QCOMPARE(m_portal->calls.size(), failure == 3 ? 0 : 1);
    QCOMPARE(static_cast<DesktopSavePanel *>(panel.get())->usedPortal(), false);
}

void TestPortalPanels::destroyedPanelNeverCompletes()
{
    // Answered only after the panel is gone (the look at the calls spins the event loop).
    m_portal->answers.append({Answer::Response, 0, uri(QStringLiteral("NewFile.xlsx")), {}, 500});
    std::unique_ptr<SavePanel> panel = makePanel();
    bool called = false;
    panel->beginWithCompletionHandler([&called](int) { called = true; });
    // Makes sure the request is really out before the panel goes; the answer's 500 ms leave time
    // for that.
    QTRY_COMPARE(m_portal->calls.size(), 1);
    panel.reset();
    // Longer than the 500 ms delay, so the Response is sent while this waits and a late completion
    // would show up in called.
    QTest::qWait(700);
    QVERIFY(!called);
}

QTEST_MAIN(TestPortalPanels)
#include "tst_portalpanels.moc"
