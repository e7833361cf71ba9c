// Publishing the offered templates into the desktop's Templates folders (the XDG one and KDE's)
// and taking them away again: only files we made, and only while they hold what we wrote.

#include "DesktopTemplates.h"
#include "Doubles.h"
#include "FileManager.h"
#include "Preferences.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest/QTest>

namespace {

// Must match the line that init writes to user-dirs.dirs. The name differs from the fallback
// ~/Templates, so the two can't be mixed up.
QString xdgFolder()
{
    return QDir::homePath() + QStringLiteral("/Vorlagen");
}

// Depends on XDG_DATA_HOME being set before the tests run, as an unset variable would leave just
// /templates.
QString kdeFolder()
{
    return qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/templates");
}

// By default only files are listed, hidden ones included, so a subfolder such as .source doesn't
// appear. Pass QDir::AllEntries to see folders too. A missing folder gives an empty list.
QStringList names(const QString &folder, QDir::Filters filters = QDir::Files | QDir::Hidden)
{
    return QDir(folder).entryList(filters | QDir::NoDotAndDotDot, QDir::Name);
}

// The given line follows an unrelated desktop entry, so the reader has to pick out the right key.
// "$HOME" is written literally and left for the reader to expand; an empty line means no templates
// entry at all.
void writeUserDirs(const QString &line)
{
    TestEnvironment::writeFile(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/user-dirs.dirs"),
        "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n" + line.toUtf8() + "\n");
}

// A table of exactly these offered names (user templates with a line of text each).
void offerOnly(const QStringList &templates)
{
    QVariantList table;
    for (const QString &name : templates) {
        // A template that can already be found keeps its content. A second call with A.txt
        // therefore doesn't change its text, and a test that wants new text must write it itself.
        if (!QFileInfo::exists(FileManager::templatePath(name)))
            TestEnvironment::writeFile(
                FileManager::appDirectory() + QLatin1Char('/') + name, "text of " + name.toUtf8());
        table.append(QVariantMap { { QStringLiteral("templateColumn"), name },
            { QStringLiteral("enableColumn"), qint64(1) }, { QStringLiteral("active"), qint64(1) } });
    }
    // Saves the whole table, so a name from an earlier call that isn't listed again is no longer
    // offered, though its file stays. A failing QVERIFY leaves only this helper: the test is
    // marked as failed, but the caller carries on.
    QVERIFY(Preferences::saveTemplatesTablePreferences(table));
}

} // namespace

// Most tests offer templates through the table, publish or sync them, and compare both target
// folders. The XDG folder gets the file itself; KDE's gets a copy in .source and a .desktop entry
// that links to it. The record behind published() carries over from one call to the next and tells
// our files from the user's, so init clears the user state and both folders before each test and
// data row.
class TestDesktopTemplates : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void folders_data();
    void folders();
    void publishThenUnpublishTouchesOnlyOurs();
    void syncFollowsTheTableAndTheSwitch();
    void changedFilesAreLeftToTheUser();
    void categoriesAreSubfolders();
    void notPublished();
    void importOffersOnlyTheUsersFiles();
};

void TestDesktopTemplates::initTestCase()
{
    // Checked before anything else because init deletes whole folders below HOME and
    // XDG_DATA_HOME; if it fails, Qt Test runs none of the tests.
    QVERIFY(TestEnvironment::isSealed());
    TestDoubles::install();
}

void TestDesktopTemplates::init()
{
    TestEnvironment::resetUserState();
    QDir(xdgFolder()).removeRecursively();
    QDir(kdeFolder()).removeRecursively();
    // The fallback depends on whether this folder exists, so one left by an earlier row would
    // change the result of the next.
    QDir(QDir::homePath() + QStringLiteral("/Templates")).removeRecursively();
    QFile::remove(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/user-dirs.dirs"));
    // A row of folders() sets this variable for the whole process, so it has to be unset before
    // the next one.
    qunsetenv("XDG_TEMPLATES_DIR");
    // The usual starting point for the tests: the XDG folder is the one xdgFolder() names.
    writeUserDirs(QStringLiteral("XDG_TEMPLATES_DIR=\"$HOME/Vorlagen\""));
}

void TestDesktopTemplates::folders_data()
{
    QTest::addColumn<QString>("userDirsLine");
    QTest::addColumn<QString>("environment");
    QTest::addColumn<bool>("homeTemplatesExists");
    QTest::addColumn<QString>("expected"); // "~" stands for HOME

    // The entry in user-dirs.dirs wins even though ~/Templates exists.
    QTest::newRow("user-dirs") << "XDG_TEMPLATES_DIR=\"$HOME/Vorlagen\""
                               << "" << true << "~/Vorlagen";
    QTest::newRow("user-dirs absolute") << "XDG_TEMPLATES_DIR=\"/tmp/pn-t\""
                                        << "" << false << "/tmp/pn-t";
    // An entry that points at HOME itself means there is no templates folder. The existing
    // ~/Templates must not be used instead, so the result is empty.
    QTest::newRow("turned off: HOME") << "XDG_TEMPLATES_DIR=\"$HOME/\""
                                      << "" << true << "";
    // Without an entry in the file, the environment variable is used.
    QTest::newRow("environment") << ""
                                 << "/tmp/pn-env" << false << "/tmp/pn-env";
    // The last resort, taken only if the folder is there; the next row has the same input without
    // the folder and expects nothing.
    QTest::newRow("~/Templates when it exists") << ""
                                                << "" << true << "~/Templates";
    QTest::newRow("nothing") << ""
                             << "" << false << "";
}

void TestDesktopTemplates::folders()
{
    QFETCH(QString, userDirsLine);
    QFETCH(QString, environment);
    QFETCH(bool, homeTemplatesExists);
    QFETCH(QString, expected);
    // Takes the place of the line written by init, so that each row starts from its own setting.
    writeUserDirs(userDirsLine);
    if (!environment.isEmpty())
        qputenv("XDG_TEMPLATES_DIR", environment.toUtf8());
    if (homeTemplatesExists)
        QVERIFY(QDir().mkpath(QDir::homePath() + QStringLiteral("/Templates")));
    // QFETCH made a local copy, so replacing in place leaves the row's data alone. An empty
    // expectation holds no "~" and stays empty.
    QCOMPARE(DesktopTemplates::folders().xdg, expected.replace(QLatin1Char('~'), QDir::homePath()));
    // KDE's folder must be the same in every row, whatever the XDG settings say.
    QCOMPARE(DesktopTemplates::folders().kde, kdeFolder());
}

void TestDesktopTemplates::publishThenUnpublishTouchesOnlyOurs()
{
    offerOnly({ QStringLiteral("Report.md"), QStringLiteral("Sheet.csv") });
    // The user's own files, one of them named like a template.
    TestEnvironment::writeFile(xdgFolder() + QStringLiteral("/Letter.odt"), "the user's letter");
    // The name clashes with an offered template. Publishing must leave this file as it is and
    // report the template as skipped.
    TestEnvironment::writeFile(xdgFolder() + QStringLiteral("/Sheet.csv"), "the user's sheet");
    TestEnvironment::writeFile(kdeFolder() + QStringLiteral("/mine.desktop"), "[Desktop Entry]\nType=Link\n");

    const DesktopTemplates::Outcome outcome = DesktopTemplates::publish();
    QVERIFY2(outcome.ok, qPrintable(outcome.error));
    QCOMPARE(names(xdgFolder()), (QStringList { "Letter.odt", "Report.md", "Sheet.csv" }));
    QCOMPARE(TestEnvironment::readFile(xdgFolder() + QStringLiteral("/Report.md")), QByteArray("text of Report.md"));
    QCOMPARE(TestEnvironment::readFile(xdgFolder() + QStringLiteral("/Sheet.csv")), QByteArray("the user's sheet"));
    // Sheet.csv is skipped only in the XDG folder, where its name was taken. KDE's folder still
    // gets it, as the next checks show.
    QCOMPARE(outcome.skipped.size(), 1);
    QVERIFY(outcome.skipped.constFirst().startsWith(QLatin1String("Sheet.csv")));

    QCOMPARE(names(kdeFolder()),
        (QStringList { "mine.desktop", "papernest-Report.md.desktop", "papernest-Sheet.csv.desktop" }));
    QCOMPARE(names(kdeFolder() + QStringLiteral("/.source")), (QStringList { "Report.md", "Sheet.csv" }));
    const QByteArray entry = TestEnvironment::readFile(kdeFolder() + QStringLiteral("/papernest-Report.md.desktop"));
    // The order of the keys is fixed up to Icon, whose value is left open. Name is the template's
    // name without its extension plus "...", and URL is relative to the folder that holds the
    // entry.
    QVERIFY2(entry.startsWith("[Desktop Entry]\nType=Link\nName=Report...\nURL=.source/Report.md\nIcon="),
        entry.constData());

    const DesktopTemplates::Outcome removed = DesktopTemplates::unpublish();
    QVERIFY2(removed.ok, qPrintable(removed.error));
    QCOMPARE(names(xdgFolder()), (QStringList { "Letter.odt", "Sheet.csv" }));
    QCOMPARE(TestEnvironment::readFile(xdgFolder() + QStringLiteral("/Sheet.csv")), QByteArray("the user's sheet"));
    // Lists folders and hidden entries as well, so a .source folder left behind would show up.
    // Only the user's entry may remain.
    QCOMPARE(names(kdeFolder(), QDir::AllEntries | QDir::Hidden), QStringList { "mine.desktop" });
    QVERIFY(DesktopTemplates::published().isEmpty());
}

void TestDesktopTemplates::syncFollowsTheTableAndTheSwitch()
{
    offerOnly({ QStringLiteral("A.txt"), QStringLiteral("B.txt") });
    DesktopTemplates::sync();
    QVERIFY(!QFileInfo::exists(xdgFolder())); // the switch is off: nothing happens

    // From here on sync publishes; with the switch off it left the folder uncreated.
    QVERIFY(Preferences::setPublishDesktopTemplates(true));
    QVERIFY(DesktopTemplates::sync().ok);
    QCOMPARE(names(xdgFolder()), (QStringList { "A.txt", "B.txt" }));

    // B leaves the table, C comes, A's file changes.
    offerOnly({ QStringLiteral("A.txt"), QStringLiteral("C.txt") });
    // Written separately because offerOnly leaves an existing A.txt alone. The published copy is
    // still as we wrote it, so sync may update it.
    TestEnvironment::writeFile(FileManager::appDirectory() + QStringLiteral("/A.txt"), "new text of A");
    const DesktopTemplates::Outcome outcome = DesktopTemplates::sync();
    QVERIFY(outcome.ok);
    QCOMPARE(names(xdgFolder()), (QStringList { "A.txt", "C.txt" }));
    QCOMPARE(TestEnvironment::readFile(xdgFolder() + QStringLiteral("/A.txt")), QByteArray("new text of A"));
    QCOMPARE(names(kdeFolder() + QStringLiteral("/.source")), (QStringList { "A.txt", "C.txt" }));
    // The outcome gives full paths, not bare names.
    QVERIFY(outcome.removed.contains(xdgFolder() + QStringLiteral("/B.txt")));
    // Two templates in two folders make four. KDE's copy and its .desktop entry count as one,
    // since counting each file would give six.
    QCOMPARE(DesktopTemplates::published().size(), 4);
}

void TestDesktopTemplates::changedFilesAreLeftToTheUser()
{
    offerOnly({ QStringLiteral("A.txt"), QStringLiteral("B.txt") });
    QVERIFY(DesktopTemplates::publish().ok);
    // The user edits the published copy of A.
    TestEnvironment::writeFile(xdgFolder() + QStringLiteral("/A.txt"), "edited by the user");

    // A changes in the table too: the user's edit wins.
    TestEnvironment::writeFile(FileManager::appDirectory() + QStringLiteral("/A.txt"), "template changed");
    // The published copy no longer holds what was written, so it is reported as kept and not
    // overwritten, even though the template has changed too.
    QVERIFY(DesktopTemplates::publish().kept.contains(xdgFolder() + QStringLiteral("/A.txt")));
    QCOMPARE(TestEnvironment::readFile(xdgFolder() + QStringLiteral("/A.txt")), QByteArray("edited by the user"));

    // From now on it is the user's: unpublishing leaves it.
    QVERIFY(DesktopTemplates::unpublish().ok);
    // B.txt was unchanged and is removed; the edited A.txt stays.
    QCOMPARE(names(xdgFolder()), QStringList { "A.txt" });
    QCOMPARE(TestEnvironment::readFile(xdgFolder() + QStringLiteral("/A.txt")), QByteArray("edited by the user"));
}

void TestDesktopTemplates::categoriesAreSubfolders()
{
    offerOnly({ QStringLiteral("Invoice.odt"), QStringLiteral("Letter.odt"), QStringLiteral("Plain.txt") });
    QVariantList table = Preferences::loadTemplatesTable();
    // Only the first two rows get a category: Invoice.odt goes to Office and Letter.odt to
    // Letters. Plain.txt has none and must land in the top folder.
    for (qsizetype i = 0; i < 2; ++i) {
        QVariantMap row = table.at(i).toMap();
        row.insert(Preferences::categoryKey, i == 0 ? QStringLiteral("Office") : QStringLiteral("Letters"));
        // The row taken out above is a copy, so it has to be put back for the category to reach
        // the table.
        table[i] = row;
    }
    QVERIFY(Preferences::saveTemplatesTablePreferences(table));
    // The user already has an (empty) folder named like one category.
    QVERIFY(QDir().mkpath(xdgFolder() + QStringLiteral("/Letters")));

    QVERIFY(DesktopTemplates::publish().ok);
    // Lists folders too: one subfolder for each category, with the existing Letters folder used
    // rather than a second one made.
    QCOMPARE(names(xdgFolder(), QDir::AllEntries), (QStringList { "Letters", "Office", "Plain.txt" }));
    QCOMPARE(names(xdgFolder() + QStringLiteral("/Office")), QStringList { "Invoice.odt" });
    QCOMPARE(names(xdgFolder() + QStringLiteral("/Letters")), QStringList { "Letter.odt" });
    // KDE's folder has no submenus: flat.
    QCOMPARE(
        names(kdeFolder() + QStringLiteral("/.source")), (QStringList { "Invoice.odt", "Letter.odt", "Plain.txt" }));
    // Import never takes our own files back in, wherever they are.
    QCOMPARE(DesktopTemplates::importCandidates(), QStringList());

    QVERIFY(DesktopTemplates::unpublish().ok);
    // Our folder goes with its last file; the user's stays.
    QCOMPARE(names(xdgFolder(), QDir::AllEntries), QStringList { "Letters" });
}

void TestDesktopTemplates::notPublished()
{
    offerOnly({ QStringLiteral("Minutes $YYYY.md"), QStringLiteral("Plain.txt") });
    // A template that is a folder, not a file. Its row is added by hand to the two that offerOnly
    // saved.
    QVERIFY(QDir().mkpath(FileManager::appDirectory() + QStringLiteral("/Skeleton/src")));
    QVariantList table = Preferences::loadTemplatesTable();
    table.append(QVariantMap { { QStringLiteral("templateColumn"), QStringLiteral("Skeleton") },
        { QStringLiteral("enableColumn"), qint64(1) }, { QStringLiteral("active"), qint64(1) } });
    QVERIFY(Preferences::saveTemplatesTablePreferences(table));

    const DesktopTemplates::Outcome outcome = DesktopTemplates::publish();
    QCOMPARE(names(xdgFolder(), QDir::AllEntries), QStringList { "Plain.txt" });
    // Two templates are left out: the one with "$YYYY" in its name and the folder. Each is
    // reported once, not once for each target folder.
    QCOMPARE(outcome.skipped.size(), 2);
}

void TestDesktopTemplates::importOffersOnlyTheUsersFiles()
{
    offerOnly({ QStringLiteral("Ours.txt") });
    QVERIFY(DesktopTemplates::publish().ok);
    TestEnvironment::writeFile(xdgFolder() + QStringLiteral("/Theirs.odt"), "odt");
    // Set up the way KDE stores a template: the file in .source and, beside that folder, an entry
    // whose relative URL leads to it.
    TestEnvironment::writeFile(kdeFolder() + QStringLiteral("/.source/Drawing.svg"), "<svg/>");
    TestEnvironment::writeFile(kdeFolder() + QStringLiteral("/drawing.desktop"),
        "[Desktop Entry]\nType=Link\nName=Drawing...\nURL=.source/Drawing.svg\nIcon=image-svg\n");
    // An entry whose target doesn't exist; it must not be offered.
    TestEnvironment::writeFile(kdeFolder() + QStringLiteral("/folder.desktop"),
        "[Desktop Entry]\nType=Link\nName=Folder...\nURL=/nonexistent\n");
    // The XDG folder's files come before KDE's. For KDE the linked file is offered, not the
    // .desktop entry, and our own Ours.txt is missing from both.
    QCOMPARE(DesktopTemplates::importCandidates(),
        (QStringList {
            xdgFolder() + QStringLiteral("/Theirs.odt"), kdeFolder() + QStringLiteral("/.source/Drawing.svg") }));
}

// No display is needed here either, as the tests work on files and settings only.
QTEST_GUILESS_MAIN(TestDesktopTemplates)
#include "tst_desktoptemplates.moc"
