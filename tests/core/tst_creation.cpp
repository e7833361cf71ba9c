// Creating files from templates: the save-panel rule (writeFile), the drag-out rule
// (dropTemplate) with the actions that follow each, and the names shown for a template.

#include "Constants.h"
#include "Doubles.h"
#include "FileCopy.h"
#include "FileCreation.h"
#include "FileManager.h"
#include "Preferences.h"
#include "TemplateNaming.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest/QTest>

namespace {

// Hidden and System entries are listed too, so comparing the result with a single name also shows
// that no dot-file or other leftover sits beside it. Sorting by name gives a fixed order; an empty
// folder gives an empty list.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The log entry expected for the sound. The writeFile and dropTemplate tests share it, since both
// expect the same sound.
const QString soundEntry = QStringLiteral("sound:") + Papernest::droppedSoundName;

// Goes straight to the built-in folder without the lookup by name, so it stays the reference for
// the original content even when the user has a template of the same name.
QString builtInTemplate(const QString &name)
{
    return FileManager::builtInTemplatesPath() + QLatin1Char('/') + name;
}

// Sets the four saved preferences that decide what follows a drop; writeFile gets its switches
// from a map argument instead. Four bools in a row can be swapped without the compiler noticing:
// the order is open, reveal, close, sound, the same as the order of the drop's log entries.
void setDropSwitches(bool open, bool reveal, bool hidePopup, bool sound)
{
    Preferences::setOpenFileWhenCreated(open);
    Preferences::setRevealInFinder(reveal);
    Preferences::setEnableHidePopup(hidePopup);
    Preferences::setActiveSound(sound);
}

// A callback for dropTemplate that writes into the same log as the other actions, so a test can
// check where the close falls among them. It captures nothing and so can safely outlive the
// caller.
std::function<void()> recordingClose()
{
    return [] { ActionLog::instance().append(QStringLiteral("close")); };
}

// The expected log with "<path>" standing for the file written.
QStringList withPath(const QStringList &expected, const QString &path)
{
    // Data rows are built before the test has its temporary folder, so they can only hold the
    // mark. With the path /tmp/x/New.txt, "open:<path>" becomes "open:/tmp/x/New.txt"; entries
    // without the mark pass through unchanged.
    QStringList result;
    for (const QString &entry : expected)
        result.append(QString(entry).replace(QLatin1String("<path>"), path));
    return result;
}

} // namespace

// Qt Test runs the private slots: initTestCase once, init before each test function and again
// before each data row, and a slot ending in _data to supply the rows for the slot of the same
// name without that ending. The preferences, the user's template folder and the ActionLog outlive
// a single test, which is why init resets them. Target folders are a new QTemporaryDir in each
// test and vanish with it.
class TestCreation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void writeFile_writesExactlyDestination();
    void writeFile_replacesExistingFile();
    void writeFile_missingTemplateKeepsDestination();
    void writeFile_actions_data();
    void writeFile_actions();

    void dropTemplate_copiesUnderTemplateName();
    void dropTemplate_takenNameGetsFreeName();
    void dropTemplate_userTemplateHidesBuiltIn();
    void dropTemplate_actions_data();
    void dropTemplate_actions();
    void dropTemplate_failureAnswersEmpty_data();
    void dropTemplate_failureAnswersEmpty();
    void dropTemplate_soundForEveryDrop();

    void templateNaming_data();
    void templateNaming();
};

void TestCreation::initTestCase()
{
    // Has to come first: init wipes the user state before each test, and a failure here makes Qt
    // Test skip the test functions, so nothing is wiped outside the sealed environment.
    QVERIFY(TestEnvironment::isSealed());
    // The doubles must be in place before the first test, because the checks on actions read what
    // was recorded in ActionLog.
    TestDoubles::install();
    // The content checks compare with the built-in files. If their folder can't be found, the run
    // stops here with one clear failure instead of many odd ones.
    QVERIFY(QFileInfo::exists(builtInTemplate(QStringLiteral("Text.txt"))));
}

void TestCreation::init()
{
    TestEnvironment::resetUserState();
    // All switches start off, so a test that doesn't set them expects no action after a drop.
    setDropSwitches(false, false, false, false);
    // Cleared last, so that nothing logged while the state was being reset can count towards the
    // test.
    ActionLog::instance().clear();
}

void TestCreation::writeFile_writesExactlyDestination()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString source = builtInTemplate(QStringLiteral("Text.txt"));
    // A name unlike the template's, and with a space in it: the destination must be used as given,
    // not derived from the source.
    const QString destination = dir.filePath(QStringLiteral("Shopping list.txt"));

    // The empty braces are an empty settings map, which asks for no action after writing.
    QVERIFY(FileCreation::writeFile(source, destination, {}));
    QCOMPARE(TestEnvironment::readFile(destination), TestEnvironment::readFile(source));
    QCOMPARE(entries(dir.path()), QStringList{"Shopping list.txt"});
}

void TestCreation::writeFile_replacesExistingFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString source = builtInTemplate(QStringLiteral("Document.docx"));
    // The destination exists before the call. Unlike a drop, which moves on to a free name,
    // writeFile is expected to replace it.
    const QString destination = TestEnvironment::writeFile(dir.filePath(QStringLiteral("Report.docx")), "old report");

    QVERIFY(FileCreation::writeFile(source, destination, {}));
    QCOMPARE(TestEnvironment::readFile(destination), TestEnvironment::readFile(source));
    // Replaced in place: no free name, no temporary copy beside it.
    QCOMPARE(entries(dir.path()), QStringList{"Report.docx"});
}

void TestCreation::writeFile_missingTemplateKeepsDestination()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The length is given because the data has a zero byte at offset 11; without it the array
    // would end after "old report" and its line break. The zero byte shows that the old content
    // survives as bytes, not just as text.
    const QByteArray old("old report\n\x00\x01 binary tail", 24);
    const QString destination = TestEnvironment::writeFile(dir.filePath(QStringLiteral("Report.docx")), old);
    // Everything is switched on so that an action run after a failed write would show up in the
    // log.
    const QVariantMap allOn{
        {QStringLiteral("soundEnabled"), qint64(1)},
        {QStringLiteral("openOncreation"), qint64(1)},
        {QStringLiteral("revealOnCreation"), qint64(1)},
    };

    // Two ways to have no template: a path to a file that isn't there, and a null path. Both calls
    // aim at the same destination, so the checks below cover them together.
    QVERIFY(!FileCreation::writeFile(dir.filePath(QStringLiteral("missing.docx")), destination, allOn));
    QVERIFY(!FileCreation::writeFile(QString(), destination, allOn));
    QCOMPARE(TestEnvironment::readFile(destination), old);
    QCOMPARE(entries(dir.path()), QStringList{"Report.docx"});
    QCOMPARE(ActionLog::instance().entries(), QStringList());
}

void TestCreation::writeFile_actions_data()
{
    QTest::addColumn<QVariantMap>("appSettings");
    QTest::addColumn<QStringList>("expected");

    // Builds a settings map in which an invalid QVariant means that the key is left out. This lets
    // a row tell a setting that is off from one that is absent.
    const auto settings = [](const QVariant &sound, const QVariant &open, const QVariant &reveal) {
        QVariantMap map;
        if (sound.isValid())
            map.insert(QStringLiteral("soundEnabled"), sound);
        if (open.isValid())
            map.insert(QStringLiteral("openOncreation"), open);
        if (reveal.isValid())
            map.insert(QStringLiteral("revealOnCreation"), reveal);
        return map;
    };
    // The default-constructed "none" is the invalid QVariant that makes the lambda skip a key.
    const QVariant on = qint64(1), off = qint64(0), none;

    // For writeFile the sound comes first, then open, then reveal. A drop has it the other way
    // round, with the sound last.
    QTest::newRow("all on") << settings(on, on, on) << QStringList{soundEntry, "open:<path>", "reveal:<path>"};
    QTest::newRow("all off") << settings(off, off, off) << QStringList();
    QTest::newRow("no settings") << QVariantMap() << QStringList();
    QTest::newRow("sound only") << settings(on, off, off) << QStringList{soundEntry};
    // Mixes an off value with an absent key; both must lead to no action.
    QTest::newRow("open only") << settings(off, on, none) << QStringList{"open:<path>"};
    QTest::newRow("reveal only") << settings(none, none, on) << QStringList{"reveal:<path>"};
    QTest::newRow("boolean true is on") << settings(true, true, true)
                                        << QStringList{soundEntry, "open:<path>", "reveal:<path>"};
    QTest::newRow("boolean false is off") << settings(false, false, false) << QStringList();
    // Only 1 or true switches an action on. A plain test for "not zero" would accept 2 and fail
    // this row.
    QTest::newRow("integer 2 is off") << settings(qint64(2), qint64(2), qint64(2)) << QStringList();
    // Each key is judged by itself: sound 2 is off, open true is on and reveal 1 is on, which
    // leaves open and reveal in the log.
    QTest::newRow("mixed") << settings(qint64(2), true, on) << QStringList{"open:<path>", "reveal:<path>"};
}

void TestCreation::writeFile_actions()
{
    QFETCH(QVariantMap, appSettings);
    QFETCH(QStringList, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString destination = dir.filePath(QStringLiteral("New.txt"));

    QVERIFY(FileCreation::writeFile(builtInTemplate(QStringLiteral("Text.txt")), destination, appSettings));
    // The saved preferences are all off after init, so the entries here can only come from the
    // map. Comparing the whole list checks order and number as well as presence.
    QCOMPARE(ActionLog::instance().entries(), withPath(expected, destination));
}

void TestCreation::dropTemplate_copiesUnderTemplateName()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The returned path is that of the file written; the following checks rely on it.
    const QString path = FileCreation::dropTemplate(QStringLiteral("Table.csv"), dir.path(), recordingClose());
    QCOMPARE(path, dir.filePath(QStringLiteral("Table.csv")));
    QCOMPARE(TestEnvironment::readFile(path), TestEnvironment::readFile(builtInTemplate(QStringLiteral("Table.csv"))));
    QCOMPARE(entries(dir.path()), QStringList{"Table.csv"});
}

void TestCreation::dropTemplate_takenNameGetsFreeName()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The close callback is optional and is left out here.
    const QString first = FileCreation::dropTemplate(QStringLiteral("Text.txt"), dir.path());
    QCOMPARE(first, dir.filePath(QStringLiteral("Text.txt")));
    // The user has written in the first file since.
    TestEnvironment::writeFile(first, "my notes");

    // The name is taken now, so a number goes in before the extension: Text.txt, then Text-1.txt,
    // then Text-2.txt. The first file must keep the user's notes.
    const QString second = FileCreation::dropTemplate(QStringLiteral("Text.txt"), dir.path());
    QCOMPARE(second, dir.filePath(QStringLiteral("Text-1.txt")));
    QCOMPARE(TestEnvironment::readFile(first), QByteArray("my notes"));
    QCOMPARE(TestEnvironment::readFile(second), TestEnvironment::readFile(builtInTemplate(QStringLiteral("Text.txt"))));

    const QString third = FileCreation::dropTemplate(QStringLiteral("Text.txt"), dir.path());
    QCOMPARE(third, dir.filePath(QStringLiteral("Text-2.txt")));
    // In the listing "-" sorts before ".", so the numbered names come ahead of Text.txt. The extra
    // parentheses are needed because the macro would otherwise split its arguments at the comma
    // inside the braces.
    QCOMPARE(entries(dir.path()), (QStringList{"Text-1.txt", "Text-2.txt", "Text.txt"}));
}

void TestCreation::dropTemplate_userTemplateHidesBuiltIn()
{
    // A file in the user's folder must win over the built-in one of the same name. Invoice.pdf
    // checks that a second user template is found by its name as well.
    TestEnvironment::writeFile(FileManager::appDirectory() + QStringLiteral("/Text.txt"), "the user's version");
    TestEnvironment::writeFile(FileManager::appDirectory() + QStringLiteral("/Invoice.pdf"), "%PDF-1.4 user");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());

    QCOMPARE(TestEnvironment::readFile(FileCreation::dropTemplate(QStringLiteral("Text.txt"), dir.path())),
             QByteArray("the user's version"));
    QCOMPARE(TestEnvironment::readFile(FileCreation::dropTemplate(QStringLiteral("Invoice.pdf"), dir.path())),
             QByteArray("%PDF-1.4 user"));
}

void TestCreation::dropTemplate_actions_data()
{
    QTest::addColumn<bool>("open");
    QTest::addColumn<bool>("reveal");
    QTest::addColumn<bool>("hidePopup");
    QTest::addColumn<bool>("sound");
    QTest::addColumn<QStringList>("expected");

    // Order of a drop's actions: open, reveal, close the popup, then the sound.
    QTest::newRow("all on") << true << true << true << true
                            << QStringList{"open:<path>", "reveal:<path>", "close", soundEntry};
    QTest::newRow("all off") << false << false << false << false << QStringList();
    QTest::newRow("open and sound") << true << false << false << true << QStringList{"open:<path>", soundEntry};
    QTest::newRow("reveal and close") << false << true << true << false << QStringList{"reveal:<path>", "close"};
    QTest::newRow("close only") << false << false << true << false << QStringList{"close"};
}

void TestCreation::dropTemplate_actions()
{
    QFETCH(bool, open);
    QFETCH(bool, reveal);
    QFETCH(bool, hidePopup);
    QFETCH(bool, sound);
    QFETCH(QStringList, expected);
    setDropSwitches(open, reveal, hidePopup, sound);
    // Cleared after the switches are set, so the log holds only what the drop causes.
    ActionLog::instance().clear();
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Takes the template's own name, so the drop has to write Text-1.txt. An action given the
    // requested path instead of the written one would then fail the comparison.
    TestEnvironment::writeFile(dir.filePath(QStringLiteral("Text.txt")), "taken");

    const QString path = FileCreation::dropTemplate(QStringLiteral("Text.txt"), dir.path(), recordingClose());
    // The actions are about the file actually written, the free name here.
    QCOMPARE(path, dir.filePath(QStringLiteral("Text-1.txt")));
    QCOMPARE(ActionLog::instance().entries(), withPath(expected, path));
}

void TestCreation::dropTemplate_failureAnswersEmpty_data()
{
    QTest::addColumn<QString>("templateName");
    QTest::newRow("in no folder") << "Nowhere.xyz";
    // A name that climbs out of the template folder must be refused, although a built-in Text.txt
    // exists.
    QTest::newRow("parent path") << "../Text.txt";
    QTest::newRow("empty") << QString();
}

void TestCreation::dropTemplate_failureAnswersEmpty()
{
    QFETCH(QString, templateName);
    // With all switches on, the log shows which actions still run when no file was written.
    setDropSwitches(true, true, true, true);
    ActionLog::instance().clear();
    QTemporaryDir dir;
    QVERIFY(dir.isValid());

    QCOMPARE(FileCreation::dropTemplate(templateName, dir.path(), recordingClose()), QString());
    // Open and reveal need a file and are left out, but the popup still closes and the sound still
    // plays, in the usual order.
    QCOMPARE(ActionLog::instance().entries(), (QStringList{"close", soundEntry}));
    QCOMPARE(entries(dir.path()), QStringList());
}

void TestCreation::dropTemplate_soundForEveryDrop()
{
    setDropSwitches(false, false, false, true);
    ActionLog::instance().clear();
    QTemporaryDir dir;
    QVERIFY(dir.isValid());

    // Success, failure, success: three sounds for two files. The failed drop in the middle must
    // neither silence the sound nor use up a number, so the last file is Text-1.txt.
    QVERIFY(!FileCreation::dropTemplate(QStringLiteral("Text.txt"), dir.path()).isEmpty());
    QVERIFY(FileCreation::dropTemplate(QStringLiteral("Nowhere.xyz"), dir.path()).isEmpty());
    QVERIFY(!FileCreation::dropTemplate(QStringLiteral("Text.txt"), dir.path()).isEmpty());
    QCOMPARE(ActionLog::instance().entries(), (QStringList{soundEntry, soundEntry, soundEntry}));
    QCOMPARE(entries(dir.path()), (QStringList{"Text-1.txt", "Text.txt"}));
}

void TestCreation::templateNaming_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("defaultName");
    QTest::addColumn<QString>("typeWord");
    QTest::addColumn<QString>("englishTitle");
    QTest::addColumn<QString>("spanishTitle");

    QTest::newRow("Report.docx") << "Report.docx" << "docx" << "NewFile.docx" << "DOCX"
                                 << "New .DOCX file - Report.docx" << "Nuevo archivo .DOCX - Report.docx";
    // The extension is the part after the first dot, not after the last: archive.tar.gz gives
    // "tar". The default name and the type word follow from it.
    QTest::newRow("archive.tar.gz") << "archive.tar.gz" << "tar" << "NewFile.tar" << "TAR"
                                    << "New .TAR file - archive.tar.gz" << "Nuevo archivo .TAR - archive.tar.gz";
    QTest::newRow("My.Notes.txt") << "My.Notes.txt" << "Notes" << "NewFile.Notes" << "NOTES"
                                  << "New .NOTES file - My.Notes.txt" << "Nuevo archivo .NOTES - My.Notes.txt";
    // The leading dot counts as well: the part before it is empty and "profile" is the extension.
    QTest::newRow(".profile") << ".profile" << "profile" << "NewFile.profile" << "PROFILE"
                              << "New .PROFILE file - .profile" << "Nuevo archivo .PROFILE - .profile";
    // Without a dot the extension is empty, the default name has none, and the type word falls
    // back to "sh" in small letters, while the other rows have theirs in capitals.
    QTest::newRow("Makefile") << "Makefile" << "" << "NewFile" << "sh" << "New .sh file - Makefile"
                              << "Nuevo archivo .sh - Makefile";
    QTest::newRow("notes.backup.txt") << "notes.backup.txt" << "backup" << "NewFile.backup" << "BACKUP"
                                      << "New .BACKUP file - notes.backup.txt"
                                      << "Nuevo archivo .BACKUP - notes.backup.txt";
    // The Spanish title also translates this template's name; the other rows keep theirs in both
    // languages.
    QTest::newRow("Rich Text.rtf") << "Rich Text.rtf" << "rtf" << "NewFile.rtf" << "RTF"
                                   << "New .RTF file - Rich Text.rtf" << "Nuevo archivo .RTF - Texto enriquecido.rtf";
}

void TestCreation::templateNaming()
{
    QFETCH(QString, name);
    QFETCH(QString, extension);
    QFETCH(QString, defaultName);
    QFETCH(QString, typeWord);
    QFETCH(QString, englishTitle);
    QFETCH(QString, spanishTitle);

    QCOMPARE(TemplateNaming::extension(name), extension);
    // Any dot counts, even a leading one, so .profile has an extension and Makefile has none.
    QCOMPARE(TemplateNaming::hasExtension(name), name.contains(QLatin1Char('.')));
    QCOMPARE(TemplateNaming::defaultFileName(name), defaultName);
    QCOMPARE(TemplateNaming::typeWord(name), typeWord);
    // The second argument picks the language: false for English, true for Spanish.
    QCOMPARE(TemplateNaming::typeTitle(name, false), englishTitle);
    QCOMPARE(TemplateNaming::typeTitle(name, true), spanishTitle);
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file has to be included
// below because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestCreation)
#include "tst_creation.moc"
