/*
 * Runs the command-line program as a child process and checks its exit code, its output and the
 * files and settings it leaves behind. A test prepares the state on disk through Preferences,
 * FileManager and TestEnvironment, lets the child work on it, then reads it back in this process.
 * Exit code 0 is success, 1 a command that was understood but refused, 2 a wrong command line.
 * Most tests use cli(), which blocks until the child ends; those that play the tray application on
 * the session bus use cliServing(), which keeps handling events so the child's calls get answered.
 * Within a test the commands build on each other, so their order matters.
 */
#include "Constants.h"
#include "Events.h"
#include "FileManager.h"
#include "Preferences.h"
#include "TemplateHandOver.h"

#include "plist/PropertyList.h"
#include "defaults/Defaults.h"

#include "Doubles.h"
#include "TestEnvironment.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

struct Run {
    // Stays -1 when the program timed out or crashed. No test expects -1, so either case fails its
    // comparison.
    int code = -1;
    QString out;
    QString err;
};

// Starts the CLI and waits without running an event loop, so D-Bus objects living in this process
// cannot answer the child meanwhile; cliServing() is for that. Without a working directory the
// child inherits the one of this process.
Run cli(const QStringList &arguments, const QString &workingDirectory = QString())
{
    QProcess process;
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    process.start(QStringLiteral(PN_CLI_PROGRAM), arguments);
    Run run;
    // A child that hangs is killed after 30 seconds and waited for, so none is left running. What
    // it printed is dropped and the code stays -1.
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    // After a crash exitCode() means nothing, so it must not be mistaken for a real status.
    run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

} // namespace

class TestCli : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void listAndTemplatesFollowTheTable();
    void newCopiesUnderAFreeName();
    void newAsReplacesOnlyAfterSuccess();
    void pathAnswersTheTemplateFile();
    void addTakesFilesInAndRefusesDuplicates();
    void addReportsTheRunningAppsAnswer_data();
    void addReportsTheRunningAppsAnswer();
    void tableCommandsKeepTheMinimum();
    void moveFollowsTheListOrder_data();
    void moveFollowsTheListOrder();
    void removeAndReset();
    void tableChangesReachTheAppOrTheWidget();
    void getAndSetGoThroughTheSettings();
    void refusalsAndUsageErrors_data();
    void refusalsAndUsageErrors();
    void actionsRunOnlyWhenAsked();
    void firstAddOnAFreshAccountThenRemove();
    void storesThatArePipesDoNotHang();
    void withoutAHomeNothingIsWritten();
    void newFillsInVariablesAndCopiesFolders();
    void addFolderAlwaysTakesFolders();
    void desktopTemplatesPublishFollowAndUnpublish();
    void listLongPrintsCategories();
};

void TestCli::initTestCase()
{
    // The tests write, remove and reset files below the home folder. If the environment is not
    // sealed, this failure makes QtTest run none of them.
    QVERIFY(TestEnvironment::isSealed());
    TestDoubles::install();
}

// QtTest calls this before each test function and again before each data row, so no table, setting
// or template carries over from one to the next.
void TestCli::init()
{
    TestEnvironment::resetUserState();
    // Done after the reset, not before, so that the settings held in this process and those the
    // CLI reads start the test alike.
    Preferences::sharedDefaults().synchronize();
}

void TestCli::listAndTemplatesFollowTheTable()
{
    // The middle row is active but not enabled: `list` must leave it out, while `templates` must
    // still print it.
    QVariantList table{
        Preferences::makeTemplateEntry(QStringLiteral("Text.txt")),
        QVariantMap{{QStringLiteral("templateColumn"), QStringLiteral("Table.csv")},
                    {QStringLiteral("enableColumn"), false},
                    {QStringLiteral("active"), true}},
        Preferences::makeTemplateEntry(QStringLiteral("Document.docx")),
    };
    QVERIFY(Preferences::saveTemplatesTablePreferences(table));
    Run run = cli({QStringLiteral("list")});
    QCOMPARE(run.code, 0);
    QCOMPARE(run.out, QStringLiteral("Text.txt\nDocument.docx\n"));
    run = cli({QStringLiteral("templates")});
    QCOMPARE(run.code, 0);
    // The columns are name, enabled and active, each printed in its stored type. Rows from
    // makeTemplateEntry() hold integers and show 1; the hand-made row holds booleans and shows
    // false and true.
    QCOMPARE(run.out, QStringLiteral("Text.txt\t1\t1\nTable.csv\tfalse\ttrue\nDocument.docx\t1\t1\n"));
    QVERIFY(run.err.isEmpty());
}

void TestCli::newCopiesUnderAFreeName()
{
    QTemporaryDir dir;
    Run run = cli({QStringLiteral("new"), QStringLiteral("Text.txt"), dir.path()});
    QCOMPARE(run.code, 0);
    QCOMPARE(run.out.trimmed(), dir.filePath(QStringLiteral("Text.txt")));
    // The first copy gets other contents, so that an overwrite by the second run would show. As
    // Text.txt is now taken, that run has to choose Text-1.txt.
    TestEnvironment::writeFile(dir.filePath(QStringLiteral("Text.txt")), "keep me\n");
    // Case-insensitive template name, default folder: the current one.
    run = cli({QStringLiteral("new"), QStringLiteral("text.TXT")}, dir.path());
    QCOMPARE(run.code, 0);
    QCOMPARE(run.out.trimmed(), dir.filePath(QStringLiteral("Text-1.txt")));
    QCOMPARE(TestEnvironment::readFile(dir.filePath(QStringLiteral("Text.txt"))), QByteArray("keep me\n"));
    // Compared with the template itself rather than with fixed bytes, so a change to the built-in
    // template does not break the test.
    QCOMPARE(TestEnvironment::readFile(dir.filePath(QStringLiteral("Text-1.txt"))),
             TestEnvironment::readFile(FileManager::templatePath(QStringLiteral("Text.txt"))));
}

void TestCli::newAsReplacesOnlyAfterSuccess()
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("Notes.docx"));
    TestEnvironment::writeFile(target, "old\n");
    // `--as` names the exact file to write, so an existing one is replaced and no "-1" name is
    // chosen.
    Run run = cli({QStringLiteral("new"), QStringLiteral("Document.docx"), QStringLiteral("--as"), target});
    QCOMPARE(run.code, 0);
    QCOMPARE(run.out.trimmed(), target);
    QCOMPARE(TestEnvironment::readFile(target),
             TestEnvironment::readFile(FileManager::templatePath(QStringLiteral("Document.docx"))));

    // The template's file vanished: the user's file stays as it was.
    const QString userTemplate = TestEnvironment::writeFile(QDir::homePath() + QStringLiteral("/Gone.txt"), "x\n");
    QCOMPARE(cli({QStringLiteral("add"), userTemplate}).code, 0);
    // Only the file goes; the row stays in the table. The command therefore still knows the
    // template and fails later, when there is nothing to copy.
    QFile::remove(FileManager::templatePath(QStringLiteral("Gone.txt")));
    TestEnvironment::writeFile(target, "precious\n");
    run = cli({QStringLiteral("new"), QStringLiteral("Gone.txt"), QStringLiteral("--as"), target});
    QCOMPARE(run.code, 1);
    // One line break means one line of explanation, the form the tests here expect of a refusal.
    QCOMPARE(run.err.count(QLatin1Char('\n')), 1);
    QCOMPARE(TestEnvironment::readFile(target), QByteArray("precious\n"));
}

void TestCli::pathAnswersTheTemplateFile()
{
    Run run = cli({QStringLiteral("path"), QStringLiteral("Text.txt")});
    QCOMPARE(run.code, 0);
    QCOMPARE(run.out.trimmed(), FileManager::builtInTemplatesPath() + QStringLiteral("/Text.txt"));
    // The argument is a template's name, not a path to follow, so one with folders in it is
    // refused like an unknown name.
    run = cli({QStringLiteral("path"), QStringLiteral("../etc/passwd")});
    QCOMPARE(run.code, 1);
}

void TestCli::addTakesFilesInAndRefusesDuplicates()
{
    const QString home = QDir::homePath();
    const QString a = TestEnvironment::writeFile(home + QStringLiteral("/in/Invoice.PDF"), "%PDF-1.4\n");
    const QString b = TestEnvironment::writeFile(home + QStringLiteral("/in/Budget.ods"), "b");
    // Differs from Invoice.PDF in case, folder and contents. It must still be refused, since the
    // names are compared without regard to case.
    const QString dup = TestEnvironment::writeFile(home + QStringLiteral("/other/invoice.pdf"), "other");
    Run run = cli({QStringLiteral("add"), a, b});
    QCOMPARE(run.code, 0);
    QCOMPARE(run.out, QStringLiteral("Invoice.PDF\nBudget.ods\n"));
    const QStringList offered = Preferences::offeredTemplateNames(Preferences::loadTemplatesTable());
    // New templates go to the end of the table, in the order of the arguments.
    QCOMPARE(offered.mid(offered.size() - 2), (QStringList{QStringLiteral("Invoice.PDF"), QStringLiteral("Budget.ods")}));

    const QVariantList before = Preferences::loadTemplatesTable();
    run = cli({QStringLiteral("add"), dup});
    QCOMPARE(run.code, 1);
    QCOMPARE(run.err.count(QLatin1Char('\n')), 1);
    // The message has to name the file it refuses, as one command can be given several.
    QVERIFY(run.err.contains(dup));
    QCOMPARE(Preferences::loadTemplatesTable().size(), before.size());
    // The refused file must not have replaced the contents taken in first.
    QCOMPARE(TestEnvironment::readFile(TestEnvironment::templatesFolder() + QStringLiteral("/Invoice.PDF")),
             QByteArray("%PDF-1.4\n"));
}

namespace {
// Plays the running tray application's AddTemplates with a scripted answer.
class FakeIntakeApplication : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.tamberlin.papernest.Application")
public:
    // One entry for each call received, so a test sees both how often the CLI called and with
    // which paths.
    QList<QStringList> calls;
    QStringList added;
    // Handed back as the second part of the reply: a path and a reason for each file not taken.
    TemplateHandOver::Refusals refusals;
    // When set, the call is answered with this D-Bus error instead of the two lists.
    QString errorName;
public Q_SLOTS:
    // QtDBus sends the return value as the first output of the call and the non-const reference as
    // the second. The list type of `refused` has to be registered with QtDBus before a call comes
    // in.
    Q_SCRIPTABLE QStringList AddTemplates(const QStringList &paths, QList<TemplateHandOver::Refusal> &refused)
    {
        calls.append(paths);
        if (!errorName.isEmpty()) {
            // The error is the whole reply. The empty list returned after it is not sent.
            sendErrorReply(errorName, QStringLiteral("scripted failure"));
            return {};
        }
        refused = refusals;
        return added;
    }
};

// Declared ahead because the next test uses it before its definition further down. Unnamed
// namespaces in one source file are the same namespace, so both name one function; the default
// arguments stand only here.
int cliServing(const QStringList &arguments, QString *out = nullptr, QString *err = nullptr);
} // namespace

void TestCli::addReportsTheRunningAppsAnswer_data()
{
    // `added` and `refused` hold bare file names, which the test turns into absolute paths for the
    // scripted answer. `errorLine` is a part of the expected message, not all of it.
    QTest::addColumn<QStringList>("added");
    QTest::addColumn<QStringList>("refused");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("errorName");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("errorLine");

    // By its name TEXT.txt would be a duplicate of the built-in Text.txt. It is reported as added
    // all the same, because the application's answer decides and not a check by the CLI.
    QTest::newRow("both taken") << QStringList{QStringLiteral("Offer.odt"), QStringLiteral("TEXT.txt")} << QStringList()
                                << QString() << QString() << 0 << QStringLiteral("Offer.odt\nTEXT.txt\n") << QString();
    // A partial success prints what was taken and still exits with 1.
    QTest::newRow("one refused") << QStringList{QStringLiteral("Offer.odt")} << QStringList{QStringLiteral("TEXT.txt")}
                                 << QStringLiteral("duplicate") << QString() << 1 << QStringLiteral("Offer.odt\n")
                                 << QStringLiteral("TEXT.txt: ");
    // A reason the CLI has no wording for is shown as it came, so an application newer than the
    // CLI still gets its answer across.
    QTest::newRow("reason unknown here") << QStringList() << QStringList{QStringLiteral("TEXT.txt")}
                                         << QStringLiteral("fromANewerVersion") << QString() << 1 << QString()
                                         << QStringLiteral("refused (fromANewerVersion)");
    // An answer with nothing added and nothing refused counts as a failure, not as silent success.
    QTest::newRow("empty answer") << QStringList() << QStringList() << QString() << QString() << 1 << QString()
                                  << QStringLiteral("nothing was added");
    QTest::newRow("application fails") << QStringList() << QStringList() << QString()
                                       << QStringLiteral("org.freedesktop.DBus.Error.NoReply") << 1 << QString()
                                       << QStringLiteral("did not take the files in");
}

// With the tray application running (this test owns its bus name and plays it), the table is
// left to the application: the CLI hands it the absolute paths and reports its answer.
void TestCli::addReportsTheRunningAppsAnswer()
{
    QFETCH(QStringList, added);
    QFETCH(QStringList, refused);
    QFETCH(QString, reason);
    QFETCH(QString, errorName);
    QFETCH(int, code);
    QFETCH(QString, out);
    QFETCH(QString, errorLine);

    // Has to come before the object is registered and called, since QtDBus can pass only types it
    // knows.
    TemplateHandOver::registerTypes();
    const QString home = QDir::homePath();
    const QString a = TestEnvironment::writeFile(home + QStringLiteral("/give/Offer.odt"), "odt");
    const QString b = TestEnvironment::writeFile(home + QStringLiteral("/give/TEXT.txt"), "dup");
    FakeIntakeApplication app;
    // The application answers with absolute paths, while the expected output has the names alone:
    // ".../give/Offer.odt" is printed as "Offer.odt".
    for (const QString &name : added)
        app.added.append(home + QStringLiteral("/give/") + name);
    for (const QString &name : refused)
        app.refusals.append({home + QStringLiteral("/give/") + name, reason});
    app.errorName = errorName;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The object goes first and the name second. Once the name is on the bus, a caller must find
    // the object behind it.
    QVERIFY(bus.registerObject(QStringLiteral("/com/tamberlin/papernest"), &app, QDBusConnection::ExportScriptableSlots));
    QVERIFY(bus.registerService(Papernest::appBundleIdentifier));

    // Kept byte for byte, to show afterwards that the CLI did not even rewrite the table with
    // equal contents.
    const QByteArray tableBefore = TestEnvironment::readFile(Preferences::templatesTablePath());
    QString stdOut;
    QString stdErr;
    // Relative to the CLI's folder: the application gets absolute paths.
    QDir::setCurrent(home);
    // Needs cliServing(), because AddTemplates runs in this very process. One path is given
    // relative and one absolute, and both must arrive absolute.
    const int status = cliServing({QStringLiteral("add"), QStringLiteral("give/Offer.odt"), b}, &stdOut, &stdErr);
    // Taken off the bus before the first comparison. A failed QCOMPARE returns at once, and the
    // name would otherwise stay taken for the following tests.
    bus.unregisterService(Papernest::appBundleIdentifier);
    bus.unregisterObject(QStringLiteral("/com/tamberlin/papernest"));

    QCOMPARE(status, code);
    // Both files travel in a single call, in the order of the arguments.
    QCOMPARE(app.calls, QList<QStringList>{(QStringList{a, b})});
    QCOMPARE(stdOut, out);
    // Our lines only: QtDBus may warn while a program that failed fast is exiting.
    QVERIFY2(stdErr.count(QLatin1String("papernest-cli: ")) == (errorLine.isEmpty() ? 0 : 1), qPrintable(stdErr));
    QVERIFY2(stdErr.contains(errorLine), qPrintable(stdErr));
    // The CLI wrote nothing itself, and the hand-over list of the settings is left alone.
    QCOMPARE(TestEnvironment::readFile(Preferences::templatesTablePath()), tableBefore);
    QVERIFY(!QFileInfo::exists(TestEnvironment::templatesFolder() + QStringLiteral("/Offer.odt")));
    QVERIFY(Preferences::filesSelectionFinder().isEmpty());
}

namespace {
// Names of all the given rows, removed ones included; shownNames() leaves those out.
QStringList names(const QVariantList &rows)
{
    QStringList list;
    for (const QVariant &row : rows)
        list.append(Preferences::templateName(row));
    return list;
}

// The names of the active rows in table order, whether enabled or not. The flag goes through
// variantAsBool() because tables hold it as an integer or as a boolean.
QStringList shownNames()
{
    QStringList list;
    for (const QVariant &row : Preferences::loadTemplatesTable()) {
        if (variantAsBool(row.toMap().value(QStringLiteral("active"))))
            list.append(Preferences::templateName(row));
    }
    return list;
}
} // namespace

// At least ten templates have to stay enabled. With 12 built-ins, `spare` is 2: the first two can
// be disabled, the third is refused. Removing the first and enabling the second again then leaves
// 11 offered.
void TestCli::tableCommandsKeepTheMinimum()
{
    Preferences::runFirstStart();
    const QStringList builtIn = FileManager::builtInTemplateNames();
    QVERIFY(builtIn.size() >= 11);
    const int spare = int(builtIn.size()) - 10;
    for (int i = 0; i < spare; ++i)
        QCOMPARE(cli({QStringLiteral("disable"), builtIn.at(i)}).code, 0);
    Run run = cli({QStringLiteral("disable"), builtIn.at(spare)});
    QCOMPARE(run.code, 1);
    QCOMPARE(run.err.count(QLatin1Char('\n')), 1);
    // An enabled template cannot be removed either; a disabled one can; enabling always works.
    QCOMPARE(cli({QStringLiteral("remove"), builtIn.at(spare)}).code, 1);
    QCOMPARE(cli({QStringLiteral("remove"), builtIn.at(0)}).code, 0);
    QCOMPARE(cli({QStringLiteral("enable"), builtIn.at(1)}).code, 0);
    QCOMPARE(Preferences::offeredTemplateNames(Preferences::loadTemplatesTable()).size(), 11);
    // An unknown name is a refusal and not a usage error, hence 1 and not 2.
    QCOMPARE(cli({QStringLiteral("disable"), QStringLiteral("No such.txt")}).code, 1);
}

// The number is the place the template has afterwards, counted from 1 among the shown rows. Moving
// A.txt to 3 in A, B, C, D gives B, C, A, D.
void TestCli::moveFollowsTheListOrder_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("down") << QStringList{QStringLiteral("A.txt"), QStringLiteral("3")}
                          << QStringList{QStringLiteral("B.txt"), QStringLiteral("C.txt"), QStringLiteral("A.txt"), QStringLiteral("D.txt")};
    QTest::newRow("up") << QStringList{QStringLiteral("D.txt"), QStringLiteral("2")}
                        << QStringList{QStringLiteral("A.txt"), QStringLiteral("D.txt"), QStringLiteral("B.txt"), QStringLiteral("C.txt")};
    // The lower-case name also checks that the template is found without regard to case.
    QTest::newRow("to the end") << QStringList{QStringLiteral("a.TXT"), QStringLiteral("4")}
                                << QStringList{QStringLiteral("B.txt"), QStringLiteral("C.txt"), QStringLiteral("D.txt"), QStringLiteral("A.txt")};
    // A move that changes nothing is a success, not a refusal.
    QTest::newRow("same place") << QStringList{QStringLiteral("B.txt"), QStringLiteral("2")}
                                << QStringList{QStringLiteral("A.txt"), QStringLiteral("B.txt"), QStringLiteral("C.txt"), QStringLiteral("D.txt")};
}

void TestCli::moveFollowsTheListOrder()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, expected);
    // A removed row between the shown ones keeps its place.
    QVariantMap removed = Preferences::makeTemplateEntry(QStringLiteral("X.txt"));
    // Active 0 is how the table keeps a removed template. The row must not count when places are
    // numbered, or "3" would mean another row.
    removed.insert(QStringLiteral("active"), qint64(0));
    Preferences::saveTemplatesTablePreferences({Preferences::makeTemplateEntry(QStringLiteral("A.txt")), removed,
                                                Preferences::makeTemplateEntry(QStringLiteral("B.txt")),
                                                Preferences::makeTemplateEntry(QStringLiteral("C.txt")),
                                                Preferences::makeTemplateEntry(QStringLiteral("D.txt"))});
    QCOMPARE(cli(QStringList{QStringLiteral("move")} + arguments).code, 0);
    QCOMPARE(shownNames(), expected);
    // Four shown rows and the removed X.txt: the move must not drop the hidden one.
    QCOMPARE(names(Preferences::loadTemplatesTable()).size(), 5);
    // Only four rows are shown, so place 9 does not exist. It is refused rather than taken as the
    // end.
    QCOMPARE(cli({QStringLiteral("move"), QStringLiteral("A.txt"), QStringLiteral("9")}).code, 1);
}

void TestCli::removeAndReset()
{
    Preferences::runFirstStart();
    const QString mine = TestEnvironment::writeFile(QDir::homePath() + QStringLiteral("/Mine.txt"), "mine");
    QCOMPARE(cli({QStringLiteral("add"), mine}).code, 0);
    const QString file = TestEnvironment::templatesFolder() + QStringLiteral("/Mine.txt");
    QVERIFY(QFileInfo::exists(file));
    // Removing a template the user added also deletes its copy in the templates folder. The
    // original in the home folder is not touched and is added again below.
    QCOMPARE(cli({QStringLiteral("remove"), QStringLiteral("Mine.txt")}).code, 0);
    QVERIFY(!QFileInfo::exists(file));
    const QString builtIn = FileManager::builtInTemplateNames().constFirst();
    QCOMPARE(cli({QStringLiteral("remove"), builtIn}).code, 0);
    // A removed built-in stays in the table as "active" 0, and its name stays taken.
    bool kept = false;
    for (const QVariant &row : Preferences::loadTemplatesTable()) {
        // Compared as an integer, since the stored type matters as well as the value.
        if (Preferences::templateName(row) == builtIn)
            kept = row.toMap().value(QStringLiteral("active")) == QVariant(qint64(0));
    }
    QVERIFY(kept);
    // The same name from another folder. It is refused although the built-in is no longer shown,
    // because its row is still in the table.
    const QString again = TestEnvironment::writeFile(QDir::homePath() + QStringLiteral("/again/") + builtIn, "x");
    QCOMPARE(cli({QStringLiteral("add"), again}).code, 1);
    // Unlike the built-in, the user's own template left no row that blocks its name.
    QCOMPARE(cli({QStringLiteral("add"), mine}).code, 0);
    // A reset deletes the user's template file once more and brings back the built-in removed
    // above, so the list equals the built-in names in their order.
    QCOMPARE(cli({QStringLiteral("reset")}).code, 0);
    QVERIFY(!QFileInfo::exists(file));
    QCOMPARE(shownNames(), FileManager::builtInTemplateNames());
}

namespace {
// Plays the running tray application's side of the table-change call.
class FakeApplication : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.tamberlin.papernest.Application")
public:
    int tableChanges = 0;
public Q_SLOTS:
    Q_SCRIPTABLE void TableChanged() { ++tableChanges; }
};

// Stands in for the widget. observeDistributedEvent() is given the slot by its name as a string,
// so renaming the slot means changing that string too.
class WidgetListener : public QObject
{
    Q_OBJECT
public:
    int heard = 0;
public Q_SLOTS:
    void reloadTimerTable() { ++heard; }
};

// Runs the CLI while this process keeps serving its bus objects.
int cliServing(const QStringList &arguments, QString *out, QString *err)
{
    // The loop handles D-Bus calls and the child's own state changes alike, in turns of at most 20
    // ms, and gives up after 30 seconds. waitForFinished() would block here: the CLI would wait
    // for an answer this process never gets to send.
    QProcess process;
    process.start(QStringLiteral(PN_CLI_PROGRAM), arguments);
    QDeadlineTimer deadline(30000);
    while (process.state() != QProcess::NotRunning && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Both outputs are optional; callers that only need the exit code pass neither.
    if (out)
        *out = QString::fromUtf8(process.readAllStandardOutput());
    if (err)
        *err = QString::fromUtf8(process.readAllStandardError());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}
} // namespace

void TestCli::tableChangesReachTheAppOrTheWidget()
{
    Preferences::runFirstStart();
    WidgetListener widget;
    observeDistributedEvent(&widget, "reloadTimerTable", Papernest::eventUpdateTodayWidget);
    // The subscription has to be in place before the CLI runs, or its event could go by unheard.
    flushDistributedEvents();
    const QString name = FileManager::builtInTemplateNames().constFirst();
    // No application: the widget is told directly.
    QCOMPARE(cliServing({QStringLiteral("disable"), name}), 0);
    // Waits for the event, which may be delivered after the CLI has already exited.
    QTRY_COMPARE(widget.heard, 1);

    // The application runs: it is told, and tells the widget itself.
    QDBusConnection bus = QDBusConnection::sessionBus();
    FakeApplication app;
    QVERIFY(bus.registerObject(QStringLiteral("/com/tamberlin/papernest"), &app, QDBusConnection::ExportScriptableSlots));
    QVERIFY(bus.registerService(Papernest::appBundleIdentifier));
    QCOMPARE(cliServing({QStringLiteral("enable"), name}), 0);
    // No waiting needed: the slot runs inside cliServing(), while the CLI is still alive.
    QCOMPARE(app.tableChanges, 1);
    // Leaves time for an event that should not come. Checked at once, the count could still be 1
    // with a second event on its way.
    QTest::qWait(100);
    QCOMPARE(widget.heard, 1);
    // The name is released so that later tests find no application running and the CLI changes the
    // table itself.
    bus.unregisterService(Papernest::appBundleIdentifier);
    bus.unregisterObject(QStringLiteral("/com/tamberlin/papernest"));
}

void TestCli::getAndSetGoThroughTheSettings()
{
    // Nothing has set this key since the reset, so the answer is its default.
    QCOMPARE(cli({QStringLiteral("get"), QStringLiteral("fadeTouchBar")}).out, QStringLiteral("true\n"));
    // "on" is accepted as a boolean. AppSettings is to hold it as the integer 1, which is checked
    // below in that type.
    QCOMPARE(cli({QStringLiteral("set"), QStringLiteral("enableHidePopup"), QStringLiteral("on")}).code, 0);
    QVERIFY(Preferences::enableHidePopup());
    // The setter's side effect: AppSettings follows.
    QCOMPARE(PropertyList::readFile(Preferences::appSettingsPath())->toMap().value(QStringLiteral("enableHidePopup")),
             QVariant(qint64(1)));
    QCOMPARE(cli({QStringLiteral("set"), QStringLiteral("pop-up-behaviour"), QStringLiteral("2")}).code, 0);
    QCOMPARE(Preferences::popUpBehaviour(), qint64(2));
    QCOMPARE(cli({QStringLiteral("get"), QStringLiteral("pop-up-behaviour")}).out, QStringLiteral("2\n"));
    // Several values after the key are stored as one list, and `get` prints it with one entry per
    // line.
    QCOMPARE(cli({QStringLiteral("set"), QStringLiteral("array-files-selection-finder"), QStringLiteral("/a"),
                  QStringLiteral("/b")})
                 .code,
             0);
    QCOMPARE(cli({QStringLiteral("get"), QStringLiteral("array-files-selection-finder")}).out,
             QStringLiteral("/a\n/b\n"));
}

// Code 2 is for a command line that makes no sense by itself, and code 1 for one that is well
// formed but cannot be carried out, such as a missing file or a name already taken.
void TestCli::refusalsAndUsageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("code");
    QTest::newRow("no command") << QStringList{} << 2;
    QTest::newRow("unknown command") << QStringList{QStringLiteral("frobnicate")} << 2;
    QTest::newRow("new without template") << QStringList{QStringLiteral("new")} << 2;
    QTest::newRow("--as without path") << QStringList{QStringLiteral("new"), QStringLiteral("Text.txt"), QStringLiteral("--as")} << 2;
    QTest::newRow("unknown key") << QStringList{QStringLiteral("get"), QStringLiteral("nope")} << 2;
    QTest::newRow("bad boolean") << QStringList{QStringLiteral("set"), QStringLiteral("activeSound"), QStringLiteral("maybe")} << 2;
    // The table has commands of its own. Its key is turned down by `set` as a usage error.
    QTest::newRow("table through set") << QStringList{QStringLiteral("set"), QStringLiteral("templatesTablePreferences"), QStringLiteral("x")} << 2;
    QTest::newRow("unknown template") << QStringList{QStringLiteral("new"), QStringLiteral("Nope.xyz"), QStringLiteral("/tmp")} << 1;
    QTest::newRow("folder missing") << QStringList{QStringLiteral("new"), QStringLiteral("Text.txt"), QStringLiteral("/no/such/folder")} << 1;
    QTest::newRow("missing file to add") << QStringList{QStringLiteral("add"), QStringLiteral("/no/such/file.txt")} << 1;
    // The file exists, so it is its name that gets it refused: the built-in Text.txt already has
    // it.
    QTest::newRow("built-in duplicate") << QStringList{QStringLiteral("add"), QStringLiteral(PN_SOURCE_TEMPLATES "/Text.txt")} << 1;
    // An empty path is no path: nothing lands in the current folder.
    QTest::newRow("--as an empty path") << QStringList{QStringLiteral("new"), QStringLiteral("Text.txt"), QStringLiteral("--as"), QString()} << 2;
    QTest::newRow("an empty folder") << QStringList{QStringLiteral("new"), QStringLiteral("Text.txt"), QString()} << 2;
}

void TestCli::refusalsAndUsageErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, code);
    // An empty folder as the current one: whatever a refused command created by mistake would show
    // up in it.
    QTemporaryDir here;
    const Run run = cli(arguments, here.path());
    QCOMPARE(run.code, code);
    // Hidden entries count too, so a leftover temporary file with a leading dot would also be
    // found.
    QCOMPARE(QDir(here.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    QVERIFY(!run.err.isEmpty());
    // A refusal is one line. Usage errors may print more, so for them only some message is
    // required.
    if (code == 1)
        QCOMPARE(run.err.count(QLatin1Char('\n')), 1);
    // Messages go to the error output alone, so a script that reads the output never takes an
    // error for a result.
    QVERIFY(run.out.isEmpty());
}

// The CLI runs the real desktop services; a stand-in xdg-open on PATH records what it is asked
// to open (the file, and the folder that reveal falls back to without a file manager).
void TestCli::actionsRunOnlyWhenAsked()
{
    QTemporaryDir bin;
    const QString record = bin.filePath(QStringLiteral("opened"));
    // The script appends its first argument to the record, one line per call, so the record shows
    // the order of the calls as well as their number.
    const QString opener = TestEnvironment::writeFile(
        bin.filePath(QStringLiteral("xdg-open")),
        QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1'\n").arg(record).toUtf8());
    // Without the execute permission the search along PATH would pass over the script.
    QFile::setPermissions(opener, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Both settings are on, to show that `new` does not follow them by itself and waits for
    // `--actions`.
    Preferences::setOpenFileWhenCreated(true);
    Preferences::setRevealInFinder(true);

    QTemporaryDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PATH"), bin.path() + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
    auto runWithOpener = [&](const QStringList &arguments) {
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(PN_CLI_PROGRAM), arguments);
        process.waitForFinished(30000);
        return process.exitCode();
    };
    QCOMPARE(runWithOpener({QStringLiteral("new"), QStringLiteral("Text.txt"), dir.path()}), 0);
    // An opener started by the CLI could still be running after the CLI has exited, so its record
    // gets time to appear before it is said to be missing.
    QTest::qWait(300);
    QVERIFY(!QFileInfo::exists(record));

    QCOMPARE(runWithOpener({QStringLiteral("new"), QStringLiteral("Text.txt"), dir.path(), QStringLiteral("--actions")}),
             0);
    // The first run already made Text.txt in this folder, so the second one creates, and opens,
    // Text-1.txt.
    const QString created = QUrl::fromLocalFile(dir.filePath(QStringLiteral("Text-1.txt"))).toString(QUrl::FullyEncoded);
    const QString folder = QUrl::fromLocalFile(dir.path()).toString(QUrl::FullyEncoded);
    // The file is opened first, then its folder, both passed as encoded file URLs. The record is
    // polled because the opener may finish after the CLI.
    QTRY_COMPARE(QString::fromUtf8(TestEnvironment::readFile(record)), created + QLatin1Char('\n') + folder + QLatin1Char('\n'));
    // `list` creates nothing to act on, so the option is a usage error there.
    QCOMPARE(cli({QStringLiteral("list"), QStringLiteral("--actions")}).code, 2);
}

// The first add of a new account makes the table on the way; the file is listed once, and
// removed, it is no longer listed at all.
void TestCli::firstAddOnAFreshAccountThenRemove()
{
    // Makes sure there really is no table yet, otherwise the case would not be tested.
    QVERIFY(!QFileInfo::exists(TestEnvironment::templatesFolder() + QStringLiteral("/templates_prefs.plist")));
    const QString mine = TestEnvironment::writeFile(QDir::homePath() + QStringLiteral("/in/Mine.txt"), "m");
    QCOMPARE(cli({QStringLiteral("add"), mine}).code, 0);
    // Counts whole lines equal to the name. A file that was entered both while the table was made
    // and by the add itself would give 2.
    QCOMPARE(cli({QStringLiteral("list")}).out.split(QLatin1Char('\n')).count(QStringLiteral("Mine.txt")), 1);
    QCOMPARE(cli({QStringLiteral("remove"), QStringLiteral("Mine.txt")}).code, 0);
    QVERIFY(!cli({QStringLiteral("list")}).out.split(QLatin1Char('\n')).contains(QStringLiteral("Mine.txt")));
    // Adding the file again shows that the removal left no row behind that would make it a
    // duplicate.
    QCOMPARE(cli({QStringLiteral("add"), mine}).code, 0);
    QCOMPARE(cli({QStringLiteral("list")}).out.split(QLatin1Char('\n')).count(QStringLiteral("Mine.txt")), 1);
}

// A table or settings path that is a pipe is read by nobody (opening it would wait for a writer):
// the table is rebuilt, the pipe set aside.
void TestCli::storesThatArePipesDoNotHang()
{
    QCOMPARE(cli({QStringLiteral("list")}).code, 0);
    const QString table = TestEnvironment::templatesFolder() + QStringLiteral("/templates_prefs.plist");
    const QString settings = TestEnvironment::sharedDefaultsFile();
    for (const QString &path : {table, settings}) {
        // mkfifo() fails on a path that exists, so the regular file has to go first.
        QFile::remove(path);
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    }
    // If the CLI opened one of the pipes for reading it would wait for a writer. cli() would then
    // kill it after 30 seconds and return -1.
    const Run run = cli({QStringLiteral("list")});
    QCOMPARE(run.code, 0);
    QVERIFY(run.out.contains(QLatin1String("Text.txt")));
    // isFile() is false for a pipe, so this shows that a regular file now stands in its place.
    QVERIFY(QFileInfo(table).isFile());
}

// With HOME and the XDG folders unset, the paths would start at "/": refused, with a reason.
void TestCli::withoutAHomeNothingIsWritten()
{
    QProcess process;
    // Starts out empty instead of as a copy of this process's environment. Only PATH and the bus
    // address are put in, so HOME and the XDG variables are really unset for the child.
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), QProcessEnvironment::systemEnvironment().value(QStringLiteral("PATH")));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QProcessEnvironment::systemEnvironment().value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(PN_CLI_PROGRAM), {QStringLiteral("set"), QStringLiteral("activeSound"), QStringLiteral("on")});
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), 1);
    QVERIFY(QString::fromUtf8(process.readAllStandardError()).contains(QLatin1String("HOME")));
    // These are the paths an empty home would lead to, with the folder names put straight after
    // the root.
    QVERIFY(!QFileInfo::exists(QStringLiteral("//.config/Q7V4T1M8XW.com.tamberlin.papernest")));
    QVERIFY(!QFileInfo::exists(QStringLiteral("/.local/share/Q7V4T1M8XW.com.tamberlin.papernest")));
}

void TestCli::newFillsInVariablesAndCopiesFolders()
{
    QTemporaryDir dir;
    const QString project = dir.filePath(QStringLiteral("Acme"));
    QVERIFY(QDir().mkpath(project));
    const QString source = dir.filePath(QStringLiteral("src"));
    // The variable stands in the template's own name here and deep inside a folder template below,
    // to cover both places.
    TestEnvironment::writeFile(source + QStringLiteral("/$PARENT_FOLDER_NAME notes.txt"), "notes");
    TestEnvironment::writeFile(source + QStringLiteral("/Kit $$/docs/$PARENT_FOLDER_NAME.md"), "docs");
    Run run = cli({QStringLiteral("add"), source + QStringLiteral("/$PARENT_FOLDER_NAME notes.txt")});
    QCOMPARE(run.code, 0);
    // A folder is taken in only with `--folder`; without it the add is refused.
    run = cli({QStringLiteral("add"), QStringLiteral("--folder"), source + QStringLiteral("/Kit $$")});
    QCOMPARE(run.code, 0);

    run = cli({QStringLiteral("new"), QStringLiteral("$PARENT_FOLDER_NAME notes.txt"), project});
    QCOMPARE(run.code, 0);
    // The variable becomes the name of the folder the file is created in, here Acme.
    QCOMPARE(run.out.trimmed(), project + QStringLiteral("/Acme notes.txt"));
    run = cli({QStringLiteral("new"), QStringLiteral("$PARENT_FOLDER_NAME notes.txt"), project});
    // The free name is looked for after the variable is filled in, and the number goes before the
    // extension.
    QCOMPARE(run.out.trimmed(), project + QStringLiteral("/Acme notes-1.txt"));

    run = cli({QStringLiteral("new"), QStringLiteral("Kit $$"), project});
    QCOMPARE(run.code, 0);
    // "$$" stands for one plain dollar sign, so "Kit $$" becomes "Kit $".
    QCOMPARE(run.out.trimmed(), project + QStringLiteral("/Kit $"));
    // Inside a copied folder the variable means the folder directly around the file. The file in
    // "docs" becomes docs.md, not Acme.md.
    QCOMPARE(TestEnvironment::readFile(project + QStringLiteral("/Kit $/docs/docs.md")), QByteArray("docs"));

    // A name that fills in to nothing is refused with the reason, before anything is written.
    TestEnvironment::writeFile(source + QStringLiteral("/$PARENT_FOLDER_NAME"), "x");
    QCOMPARE(cli({QStringLiteral("add"), source + QStringLiteral("/$PARENT_FOLDER_NAME")}).code, 0);
    // The root folder has no name, so the variable fills in to nothing and the whole file name
    // would be empty.
    run = cli({QStringLiteral("new"), QStringLiteral("$PARENT_FOLDER_NAME"), QStringLiteral("/")});
    QCOMPARE(run.code, 1);
    QVERIFY2(run.err.contains(QLatin1String("empty name")), qPrintable(run.err));
}

void TestCli::addFolderAlwaysTakesFolders()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("Skeleton"));
    TestEnvironment::writeFile(folder + QStringLiteral("/src/main.c"), "int main;");
    Run run = cli({QStringLiteral("add"), folder});
    // A folder given without `--folder` is refused, and the message names it.
    QCOMPARE(run.code, 1);
    QVERIFY2(run.err.contains(QLatin1String("Skeleton")), qPrintable(run.err));
    run = cli({QStringLiteral("add"), QStringLiteral("--folder"), folder});
    QCOMPARE(run.code, 0);
    QCOMPARE(run.out, QStringLiteral("Skeleton\n"));
    // The folder is copied with everything below it, not just its top level.
    QVERIFY(QFileInfo(FileManager::appDirectory() + QStringLiteral("/Skeleton/src/main.c")).isFile());
    QVERIFY(cli({QStringLiteral("list")}).out.contains(QLatin1String("Skeleton\n")));
}

void TestCli::desktopTemplatesPublishFollowAndUnpublish()
{
    const QString xdg = QDir::homePath() + QStringLiteral("/Modelos");
    const QString kde = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/templates");
    // The desktop's templates folder is read from this file, so the test can point it at a folder
    // with another name. "$HOME" in it has to be expanded.
    TestEnvironment::writeFile(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/user-dirs.dirs"),
                               "XDG_TEMPLATES_DIR=\"$HOME/Modelos\"\n");
    // A file the user already had there. It must come through publish, import and unpublish
    // unchanged.
    TestEnvironment::writeFile(xdg + QStringLiteral("/Mine.odt"), "the user's");
    // Runs on every way out, also when a failed comparison returns early, so the next test does
    // not find these folders or the redirected templates folder.
    const auto cleanUp = qScopeGuard([&] {
        QDir(xdg).removeRecursively();
        QDir(kde).removeRecursively();
        QFile::remove(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/user-dirs.dirs"));
    });

    Run run = cli({QStringLiteral("desktop-templates"), QStringLiteral("publish")});
    QCOMPARE(run.code, 0);
    // The setting has to be stored as well, since later changes of the table depend on it to
    // update the folders.
    QVERIFY(Preferences::publishDesktopTemplates());
    const QStringList offered = Preferences::offeredTemplateNames(Preferences::loadTemplatesTable());
    QVERIFY(offered.contains(QStringLiteral("Text.txt")));
    QVERIFY(QFileInfo(xdg + QStringLiteral("/Text.txt")).isFile());
    // Each of the two folders gets its own form: the template under its own name in the first, a
    // .desktop entry with a "papernest-" prefix in the second.
    QVERIFY(QFileInfo(kde + QStringLiteral("/papernest-Text.txt.desktop")).isFile());

    // A change of the table through the command line reaches the folders.
    run = cli({QStringLiteral("disable"), QStringLiteral("Text.txt")});
    QCOMPARE(run.code, 0);
    QVERIFY(!QFileInfo::exists(xdg + QStringLiteral("/Text.txt")));
    QVERIFY(!QFileInfo::exists(kde + QStringLiteral("/papernest-Text.txt.desktop")));

    run = cli({QStringLiteral("desktop-templates"), QStringLiteral("status")});
    QCOMPARE(run.code, 0);
    // The setting and the two folders come first, one per line, with a tab between name and value.
    QVERIFY(run.out.startsWith(QStringLiteral("publishDesktopTemplates\ttrue\nxdg\t") + xdg + QStringLiteral("\nkde\t") + kde));
    QVERIFY(!run.out.contains(QLatin1String("Text.txt")));
    // The user's own file was not published from here, so it does not belong in the status.
    QVERIFY(!run.out.contains(QLatin1String("Mine.odt")));

    run = cli({QStringLiteral("desktop-templates"), QStringLiteral("import")});
    QCOMPARE(run.code, 0);
    // Only the user's file is imported. The templates published into the same folder must not come
    // back in as new ones.
    QCOMPARE(run.out, QStringLiteral("Mine.odt\n"));
    QVERIFY(QFileInfo(xdg + QStringLiteral("/Mine.odt")).isFile()); // taken in, not taken away

    run = cli({QStringLiteral("desktop-templates"), QStringLiteral("unpublish")});
    QCOMPARE(run.code, 0);
    QVERIFY(!Preferences::publishDesktopTemplates());
    // Mine.odt is offered now but was never ours to publish there: the user's file stays.
    QCOMPARE(QDir(xdg).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"Mine.odt"});
    QCOMPARE(TestEnvironment::readFile(xdg + QStringLiteral("/Mine.odt")), QByteArray("the user's"));
    QCOMPARE(QDir(kde).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

void TestCli::listLongPrintsCategories()
{
    QVERIFY(Preferences::saveTemplatesTablePreferences({Preferences::makeTemplateEntry(QStringLiteral("Text.txt")),
                                                        Preferences::makeTemplateEntry(QStringLiteral("Table.csv"))}));
    // Ungrouped: as without --long.
    QCOMPARE(cli({QStringLiteral("list"), QStringLiteral("--long")}).out, QStringLiteral("Text.txt\nTable.csv\n"));
    QCOMPARE(cli({QStringLiteral("category"), QStringLiteral("Table.csv"), QStringLiteral("Office")}).code, 0);
    // As soon as one template has a category, each line begins with a category column. It is empty
    // for Text.txt, whose line therefore starts with the tab.
    QCOMPARE(cli({QStringLiteral("list"), QStringLiteral("--long")}).out, QStringLiteral("\tText.txt\nOffice\tTable.csv\n"));
    // Plain `list` keeps its format whatever the categories are, so scripts reading it are not
    // disturbed.
    QCOMPARE(cli({QStringLiteral("list")}).out, QStringLiteral("Text.txt\nTable.csv\n"));
    // Without a category name the command takes the category away, and the long listing falls back
    // to bare names.
    QCOMPARE(cli({QStringLiteral("category"), QStringLiteral("Table.csv")}).code, 0);
    QCOMPARE(cli({QStringLiteral("list"), QStringLiteral("--long")}).out, QStringLiteral("Text.txt\nTable.csv\n"));
    QCOMPARE(cli({QStringLiteral("list"), QStringLiteral("--wide")}).code, 2);
}

// No windows are used here, so a QCoreApplication without a display is enough. It still provides
// the event handling that cliServing() and the bus objects need.
QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
