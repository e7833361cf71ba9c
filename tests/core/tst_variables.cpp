// Variables in template names and contents, and folder templates: what a creation writes for
// each, on the drag-out rule (copyTemplateIntoFolder), the save-panel rule (writeTemplateFile)
// and the save panel's proposal (defaultFileName).

#include "Doubles.h"
#include "FileCreation.h"
#include "FileManager.h"
#include "Preferences.h"
#include "TemplateIntake.h"
#include "TemplateNaming.h"
#include "TemplateVariables.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest/QTest>

namespace {

// Monday 2026-12-21 09:05:07, local time.
const QDateTime fixedNow(QDate(2026, 12, 21), QTime(9, 5, 7));

// Filled by position: time, language, parent folder name, user. Month 12 and minute 05 differ, so
// $MM and $mm cannot be mixed up unseen, and the one-digit hour, minute and second show whether
// zeros are padded.
TemplateVariables::Context fixedContext(bool spanish)
{
    return { fixedNow, spanish, QStringLiteral("Projects"), QStringLiteral("ana") };
}

// Lists files, folders and hidden entries at every depth, relative to the given folder. An empty
// folder gives an empty list.
QStringList tree(const QString &folder)
{
    QStringList names;
    const QDir root(folder);
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        names.append(root.relativeFilePath(it.next()));
    // QDirIterator promises no order. The sort goes by character code, so "Skeleton-1" comes
    // before "Skeleton/mine.txt" and capitals before small letters. Expected lists have to be
    // written in that order.
    names.sort();
    return names;
}

// Only puts the file in the templates folder. No row is added, so a test that needs keys on the
// row calls addRow() afterwards.
QString userTemplate(const QString &name, const QByteArray &contents)
{
    return TestEnvironment::writeFile(FileManager::appDirectory() + QLatin1Char('/') + name, contents);
}

// Gives `name` an offered row with extra keys (a table built from the folder may have one).
void addRow(const QString &name, const QVariantMap &extra = {})
{
    QVariantList table = Preferences::loadTemplatesTable();
    // Any row of that name goes first, or the table would hold two, and the one without the extra
    // keys could be the one that is found.
    table.removeIf([&](const QVariant &row) { return Preferences::templateName(row) == name; });
    QVariantMap row { { QStringLiteral("templateColumn"), name }, { QStringLiteral("enableColumn"), qint64(1) },
        { QStringLiteral("active"), qint64(1) } };
    // Inserted last, so a key in `extra` replaces the standard value of the same key.
    row.insert(extra);
    table.append(row);
    QVERIFY(Preferences::saveTemplatesTablePreferences(table));
}

} // namespace

class TestVariables : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void expand_data();
    void expand();
    void refusedExpansions_data();
    void refusedExpansions();

    void creation_expandsNameAndTakesFreeName();
    void creation_refusedNameCreatesNothing();
    void proposal_data();
    void proposal();
    void content_data();
    void content();

    void folderTemplate_copiesTreeWithExpandedNames();
    void folderTemplate_takenNameGetsFreeName();
    void folderTemplate_refusedInnerNameLeavesNothing();
    void folderTemplate_packageKeepsItsNames();
    void folderIntake_followsTheSwitch();
};

void TestVariables::initTestCase()
{
    QVERIFY(TestEnvironment::isSealed());
    TestDoubles::install();
}

// Creations take the time and the language from the environment and not from a Context, so both
// are fixed here. They are set after the reset, so that it cannot undo them.
void TestVariables::init()
{
    TestEnvironment::resetUserState();
    TestDoubles::languages().list = { QStringLiteral("en-US") };
    TemplateVariables::setClock([] { return fixedNow; });
}

// QtTest also calls this after a failed test, so the fixed clock does not stay set when a test
// returns early.
void TestVariables::cleanup()
{
    TemplateVariables::setClock({});
}

// Each variable starts with a dollar sign and is matched exactly, including case. Text that
// matches none is kept as it stands.
void TestVariables::expand_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("spanish");
    QTest::addColumn<QString>("expected");

    QTest::newRow("no variable") << "Report.docx" << false << "Report.docx";
    QTest::newRow("date") << "Minutes $YYYY-$MM-$DD.md" << false << "Minutes 2026-12-21.md";
    // $YY, $MM and $DD follow each other without a separator: 26, 12 and 21 give 261221.
    QTest::newRow("short year, time") << "$YY$MM$DD $hh.$mm.$ss.txt" << false << "261221 09.05.07.txt";
    QTest::newRow("month name en") << "$MMMM $DD.txt" << false << "December 21.txt";
    QTest::newRow("month name es") << "$MMMM $DD.txt" << true << "diciembre 21.txt";
    QTest::newRow("weekday en") << "$DDD.txt" << false << "Mon.txt";
    QTest::newRow("weekday es") << "$DDD.txt" << true << "lun.txt";
    QTest::newRow("folder and user") << "$PARENT_FOLDER_NAME by $USER.md" << false << "Projects by ana.md";
    // "$$" gives one dollar sign, and the text after it is not looked at again: "$$YYYY" ends as
    // "$YYYY", not as "$2026".
    QTest::newRow("dollar dollar") << "Price $$5 $$YYYY.txt" << false << "Price $5 $YYYY.txt";
    QTest::newRow("unknown kept") << "$FOO $yyyy $.txt" << false << "$FOO $yyyy $.txt";
    QTest::newRow("trailing dollar") << "a$" << false << "a$";
    // The longest name wins, so $YYYY is taken and not $YY. "MMDD" has no dollar sign of its own
    // and stays. $MMMM gives "December" and leaves the fifth M as text.
    QTest::newRow("longest first") << "$YYYYMMDD $MMMMM" << false << "2026MMDD DecemberM";
    QTest::newRow("case matters") << "$MM-$mm" << false << "12-05";
}

void TestVariables::expand()
{
    QFETCH(QString, text);
    QFETCH(bool, spanish);
    QFETCH(QString, expected);
    QCOMPARE(TemplateVariables::expand(text, fixedContext(spanish)), expected);
}

// The template names themselves are acceptable here. It is the value filled in that makes the
// result unusable as a file name, so the check has to come after the expansion.
void TestVariables::refusedExpansions_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QString>("user");

    QTest::newRow("slash from a value") << "$USER.txt"
                                        << "x"
                                        << "a/b";
    QTest::newRow("dot dot") << "$USER"
                             << "x"
                             << "..";
    // A name that is only "." or ".." stands for a folder, so it is refused although it has no
    // slash.
    QTest::newRow("dot") << "$PARENT_FOLDER_NAME"
                         << "."
                         << "u";
    QTest::newRow("empty") << "$PARENT_FOLDER_NAME"
                           << ""
                           << "u";
    QTest::newRow("newline") << "$USER.txt"
                             << "x"
                             << "a\nb";
}

void TestVariables::refusedExpansions()
{
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QString, user);
    TemplateVariables::Context context = fixedContext(false);
    context.parentFolderName = parent;
    context.user = user;
    QString error;
    QVERIFY(!TemplateVariables::expandFileName(name, context, &error));
    // The message names the template as the user knows it, before expansion. The filled-in name
    // may be empty or hold a line break.
    QVERIFY(error.contains(name));
}

void TestVariables::creation_expandsNameAndTakesFreeName()
{
    userTemplate(QStringLiteral("Minutes $YYYY-$MM-$DD.md"), "# Minutes\n");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString first = FileCreation::copyTemplateIntoFolder(QStringLiteral("Minutes $YYYY-$MM-$DD.md"), dir.path());
    QCOMPARE(first, dir.filePath(QStringLiteral("Minutes 2026-12-21.md")));
    QCOMPARE(TestEnvironment::readFile(first), QByteArray("# Minutes\n"));
    // The free-name rule works on the filled-in name.
    const QString second = FileCreation::copyTemplateIntoFolder(QStringLiteral("Minutes $YYYY-$MM-$DD.md"), dir.path());
    // Searching for a free name with the variables still in it would find nothing taken. The
    // number goes before the extension.
    QCOMPARE(second, dir.filePath(QStringLiteral("Minutes 2026-12-21-1.md")));
}

void TestVariables::creation_refusedNameCreatesNothing()
{
    // An empty parent name: the file system root.
    userTemplate(QStringLiteral("$PARENT_FOLDER_NAME"), "x");
    QString error;
    // The root has no last path component, so the variable expands to nothing and the whole name
    // is empty. An empty return value is how a failure is reported.
    QVERIFY(FileCreation::copyTemplateIntoFolder(QStringLiteral("$PARENT_FOLDER_NAME"), QStringLiteral("/"), &error)
                .isEmpty());
    // Writing to the root may fail for want of permission as well. Checking the reason makes sure
    // that it was the name that was refused.
    QVERIFY2(error.contains(QLatin1String("empty")), qPrintable(error));
}

// The panel proposes the filled-in name only if the template's name holds a known variable.
// Otherwise it proposes "NewFile" with the template's extension, and "$FOO.txt" counts as such a
// plain name.
void TestVariables::proposal_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain name") << "Report.docx"
                                << "en-US"
                                << "NewFile.docx";
    QTest::newRow("unknown variable") << "$FOO.txt"
                                      << "en-US"
                                      << "NewFile.txt";
    QTest::newRow("variables en") << "$MMMM $DD.txt"
                                  << "en-US"
                                  << "December 21.txt";
    QTest::newRow("variables es") << "$MMMM $DD.txt"
                                  << "es-ES"
                                  << "diciembre 21.txt";
    QTest::newRow("folder name") << "$PARENT_FOLDER_NAME notes.txt"
                                 << "en-US"
                                 << "Work notes.txt";
    // Expands to "Work/.txt". The slash makes it unusable as a file name, so the proposal falls
    // back to "NewFile" and the extension.
    QTest::newRow("refused falls back") << "$PARENT_FOLDER_NAME/.txt"
                                        << "en-US"
                                        << "NewFile.txt";
}

void TestVariables::proposal()
{
    QFETCH(QString, name);
    QFETCH(QString, language);
    QFETCH(QString, expected);
    TestDoubles::languages().list = { language };
    // The last part of the folder's path supplies "Work" for the variable.
    QCOMPARE(TemplateNaming::defaultFileName(name, QStringLiteral("/tmp/Work")), expected);
}

// Contents are expanded only if the row asks for it with true or 1 and the bytes are valid UTF-8
// text. In the other cases the copy must match the template byte for byte.
void TestVariables::content_data()
{
    QTest::addColumn<QVariant>("expandContent");
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray text("Meeting of $DD/$MM/$YYYY, $$ cost\n");
    // The slashes are no trouble here: the file-name rules apply to names, not to contents.
    const QByteArray filled("Meeting of 21/12/2026, $ cost\n");
    QTest::newRow("absent: off") << QVariant() << text << text;
    QTest::newRow("false: off") << QVariant(false) << text << text;
    QTest::newRow("true") << QVariant(true) << text << filled;
    QTest::newRow("integer 1") << QVariant(qint64(1)) << text << filled;
    // The length is given because the data holds zero bytes. Without it, QByteArray would stop at
    // the first one and the test would use a shorter text.
    const QByteArray binary("PK\x03\x04$YYYY\0\0\x01", 12);
    QTest::newRow("binary never") << QVariant(true) << binary << binary;
    // The byte \xe9 followed by a space is not valid UTF-8. Decoding and encoding it again would
    // change the file, so it has to be copied untouched even though the switch is on.
    const QByteArray latin1("caf\xe9 $YYYY");
    QTest::newRow("not UTF-8 never") << QVariant(true) << latin1 << latin1;
}

void TestVariables::content()
{
    QFETCH(QVariant, expandContent);
    QFETCH(QByteArray, contents);
    QFETCH(QByteArray, expected);
    userTemplate(QStringLiteral("Meeting.txt"), contents);
    // With an invalid value the key is left out altogether, which keeps "absent" apart from a
    // stored false.
    addRow(QStringLiteral("Meeting.txt"),
        expandContent.isValid() ? QVariantMap { { FileCreation::expandContentKey, expandContent } } : QVariantMap());
    // The extra key does not stop the row from being offered.
    QVERIFY(
        Preferences::offeredTemplateNames(Preferences::loadTemplatesTable()).contains(QStringLiteral("Meeting.txt")));

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString dropped = FileCreation::copyTemplateIntoFolder(QStringLiteral("Meeting.txt"), dir.path());
    QCOMPARE(TestEnvironment::readFile(dropped), expected);
    // The save panel's rule writes the same.
    const QString saved = dir.filePath(QStringLiteral("chosen.txt"));
    // This call gets the template's path and not its name, and still has to find the switch on the
    // template's row.
    QVERIFY(FileCreation::writeTemplateFile(FileManager::templatePath(QStringLiteral("Meeting.txt")), saved));
    QCOMPARE(TestEnvironment::readFile(saved), expected);
    // The template itself is never changed.
    QCOMPARE(TestEnvironment::readFile(FileManager::templatePath(QStringLiteral("Meeting.txt"))), contents);
}

void TestVariables::folderTemplate_copiesTreeWithExpandedNames()
{
    const QString root = FileManager::appDirectory() + QStringLiteral("/Project $YYYY");
    // Inside a folder template the parent is the new folder and not the place it is dropped in, so
    // this becomes "README Project 2026.md". The outer name therefore has to be expanded first.
    TestEnvironment::writeFile(root + QStringLiteral("/README $PARENT_FOLDER_NAME.md"), "readme $YYYY");
    TestEnvironment::writeFile(root + QStringLiteral("/notes/$MM-$DD.txt"), "n");
    TestEnvironment::writeFile(root + QStringLiteral("/$$literal"), "l");
    // A folder without files must be made as well. A copy that only followed files would leave it
    // out.
    QVERIFY(QDir().mkpath(root + QStringLiteral("/empty")));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());

    const QString path = FileCreation::copyTemplateIntoFolder(QStringLiteral("Project $YYYY"), dir.path());
    QCOMPARE(path, dir.filePath(QStringLiteral("Project 2026")));
    QCOMPARE(tree(dir.path()),
        (QStringList { "Project 2026", "Project 2026/$literal", "Project 2026/README Project 2026.md",
            "Project 2026/empty", "Project 2026/notes", "Project 2026/notes/12-21.txt" }));
    // Content stays as it is unless the row asks.
    QCOMPARE(TestEnvironment::readFile(path + QStringLiteral("/README Project 2026.md")), QByteArray("readme $YYYY"));
}

void TestVariables::folderTemplate_takenNameGetsFreeName()
{
    const QString root = FileManager::appDirectory() + QStringLiteral("/Skeleton");
    TestEnvironment::writeFile(root + QStringLiteral("/src/main.c"), "int main;");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The user already has a folder of that name. The copy must not be merged into it, so the new
    // one becomes "Skeleton-1" and mine.txt stays alone in the old one.
    TestEnvironment::writeFile(dir.filePath(QStringLiteral("Skeleton/mine.txt")), "the user's");

    const QString path = FileCreation::copyTemplateIntoFolder(QStringLiteral("Skeleton"), dir.path());
    QCOMPARE(path, dir.filePath(QStringLiteral("Skeleton-1")));
    QCOMPARE(tree(dir.path()),
        (QStringList { "Skeleton", "Skeleton-1", "Skeleton-1/src", "Skeleton-1/src/main.c", "Skeleton/mine.txt" }));
}

void TestVariables::folderTemplate_refusedInnerNameLeavesNothing()
{
    const QString root = FileManager::appDirectory() + QStringLiteral("/Kit");
    TestEnvironment::writeFile(root + QStringLiteral("/a.txt"), "a");
    // Two entries that fill in to the same name cannot both be made: the copy fails whole.
    TestEnvironment::writeFile(root + QStringLiteral("/$YYYY.txt"), "b");
    // On the fixed date "$YYYY.txt" also becomes "2026.txt", so whichever is copied second finds
    // its name taken.
    TestEnvironment::writeFile(root + QStringLiteral("/2026.txt"), "c");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());

    QString error;
    QVERIFY(FileCreation::copyTemplateIntoFolder(QStringLiteral("Kit"), dir.path(), &error).isEmpty());
    QVERIFY(!error.isEmpty());
    // Neither the files copied before the clash nor a hidden working folder may remain, and tree()
    // would list both.
    QCOMPARE(tree(dir.path()), QStringList());
}

// A folder with the .rtfd extension is treated as one document. Its inner names are copied as they
// are, since renaming a part could break references to it from within the document.
void TestVariables::folderTemplate_packageKeepsItsNames()
{
    const QString root = FileManager::appDirectory() + QStringLiteral("/Letter.rtfd");
    TestEnvironment::writeFile(root + QStringLiteral("/TXT.rtf"), "{\\rtf1}");
    TestEnvironment::writeFile(root + QStringLiteral("/$YYYY.png"), "png");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = FileCreation::copyTemplateIntoFolder(QStringLiteral("Letter.rtfd"), dir.path());
    // Listed from the copy itself and not from the folder around it, so only the inner names are
    // compared.
    QCOMPARE(tree(path), (QStringList { "$YYYY.png", "TXT.rtf" }));
}

// Without the switch a folder is refused with a result of its own. With it, the folder is copied
// whole and listed like any other template.
void TestVariables::folderIntake_followsTheSwitch()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("Scaffold"));
    TestEnvironment::writeFile(folder + QStringLiteral("/a.txt"), "a");

    // No setter has run since the reset, so this also shows that folders are refused by default.
    QVERIFY(TemplateIntake::isSkippedFolder(folder));
    QCOMPARE(TemplateIntake::check(folder), TemplateIntake::Result::Folder);
    // Taken in when the caller does not check folders (the command line's add --folder).
    QCOMPARE(TemplateIntake::check(folder, false), TemplateIntake::Result::Added);

    QVERIFY(Preferences::setAcceptFoldersAsTemplates(true));
    QVERIFY(!TemplateIntake::isSkippedFolder(folder));
    QCOMPARE(TemplateIntake::addTemplate(folder), TemplateIntake::Result::Added);
    // Looks for the inner file and not just the folder, to prove that the contents came along.
    QVERIFY(QFileInfo(FileManager::appDirectory() + QStringLiteral("/Scaffold/a.txt")).isFile());
    QVERIFY(Preferences::offeredTemplateNames(Preferences::loadTemplatesTable()).contains(QStringLiteral("Scaffold")));
}

QTEST_GUILESS_MAIN(TestVariables)
#include "tst_variables.moc"
