// Taking a user's file in as a template: refusals (taken name, folder, missing file, failed
// copy) change nothing; an accepted file lands in TemplatesFolder and at the end of the table.

#include "Constants.h"
#include "Doubles.h"
#include "FileCopy.h"
#include "FileManager.h"
#include "Preferences.h"
#include "TemplateIntake.h"
#include "TestEnvironment.h"

#include "Platform.h"
#include "defaults/PlistFileDefaults.h"
#include "plist/PropertyList.h"
#include "plist/XmlPlist.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using Result = TemplateIntake::Result;
Q_DECLARE_METATYPE(TemplateIntake::Result)

namespace TemplateIntake {
// Readable results in failure messages.
char *toString(Result result)
{
    switch (result) {
    case Result::Added:
        return qstrdup("Added");
    case Result::Duplicate:
        return qstrdup("Duplicate");
    case Result::NotFound:
        return qstrdup("NotFound");
    case Result::Folder:
        return qstrdup("Folder");
    case Result::ImportFailed:
        return qstrdup("ImportFailed");
    case Result::BadName:
        return qstrdup("BadName");
    case Result::Reserved:
        return qstrdup("Reserved");
    case Result::NotAFile:
        return qstrdup("NotAFile");
    case Result::SaveFailed:
        return qstrdup("SaveFailed");
    }
    return qstrdup("?");
}
} // namespace TemplateIntake

namespace {

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QStringList tableNames(const QVariantList &table)
{
    QStringList names;
    for (const QVariant &row : table)
        names.append(Preferences::templateName(row));
    return names;
}

// What a refused file must leave as it was: the table file, the mirror and TemplatesFolder.
struct Snapshot {
    QVariantList table;
    QByteArray tableFile;
    QStringList folder;

    static Snapshot take()
    {
        Snapshot s;
        s.table = Preferences::loadTemplatesTable();
        s.tableFile = TestEnvironment::readFile(Preferences::templatesTablePath());
        s.folder = entries(FileManager::appDirectory());
        return s;
    }
};


} // namespace

#define COMPARE_UNCHANGED(before)                                                                                      \
    do {                                                                                                               \
        const Snapshot after = Snapshot::take();                                                                       \
        QCOMPARE(after.table, (before).table);                                                                         \
        QCOMPARE(after.tableFile, (before).tableFile);                                                                 \
        QCOMPARE(after.folder, (before).folder);                                                                       \
    } while (false)

class TestIntake : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void addTemplate_sameNameAnyCaseIsDuplicate();
    void addTemplate_builtInNameIsDuplicateWhateverTheTable_data();
    void addTemplate_builtInNameIsDuplicateWhateverTheTable();
    void addTemplate_folders_data();
    void addTemplate_folders();
    void addTemplate_appendsEnabledRowsInOrder();
    void addTemplate_missingFileIsNotFound_data();
    void addTemplate_missingFileIsNotFound();
    void addTemplate_failedCopyAddsNoRow_data();
    void addTemplate_failedCopyAddsNoRow();
    void addTemplate_symlinkTakesTargetName();
    void addTemplate_refusesNamesThatWouldHarm_data();
    void addTemplate_refusesNamesThatWouldHarm();
    void addTemplate_namesCompareComposedAndFolded_data();
    void addTemplate_namesCompareComposedAndFolded();
    void addTemplates_manyFilesAreOneChange();
    void addTemplate_firstAddOnAFreshAccountListsOnce();
    void addTemplate_toALargeTableLooksOnlyAtRowsOfThatName_data();
    void addTemplate_toALargeTableLooksOnlyAtRowsOfThatName();

private:
    QTemporaryDir *m_sources = nullptr;
    QString source(const QString &name, const QByteArray &contents = "contents")
    {
        return TestEnvironment::writeFile(m_sources->filePath(name), contents);
    }
};

void TestIntake::initTestCase()
{
    QVERIFY(TestEnvironment::isSealed());
    TestDoubles::install();
}

void TestIntake::init()
{
    TestEnvironment::resetUserState();
    ActionLog::instance().clear();
    m_sources = new QTemporaryDir;
    QVERIFY(m_sources->isValid());
}

void TestIntake::cleanup()
{
    ::chmod(QFile::encodeName(FileManager::appDirectory()).constData(), 0700);
    delete m_sources;
    m_sources = nullptr;
}

void TestIntake::addTemplate_sameNameAnyCaseIsDuplicate()
{
    QCOMPARE(TemplateIntake::addTemplate(source(QStringLiteral("invoice.pdf"), "%PDF first")), Result::Added);
    const Snapshot before = Snapshot::take();

    QTemporaryDir other;
    QVERIFY(other.isValid());
    for (const char *name : {"Invoice.PDF", "invoice.pdf", "INVOICE.pdf"}) {
        const QString second =
            TestEnvironment::writeFile(other.filePath(QLatin1String(name)), "%PDF second");
        QCOMPARE(TemplateIntake::addTemplate(second), Result::Duplicate);
        QVERIFY(QFile::remove(second));
    }
    COMPARE_UNCHANGED(before);
    QCOMPARE(TestEnvironment::readFile(FileManager::appDirectory() + QStringLiteral("/invoice.pdf")),
             QByteArray("%PDF first"));
}

void TestIntake::addTemplate_builtInNameIsDuplicateWhateverTheTable_data()
{
    QTest::addColumn<QString>("tableChange"); // what is done to the "Text.txt" row first
    QTest::newRow("row enabled") << "none";
    QTest::newRow("row disabled") << "disable";
    QTest::newRow("row removed") << "remove";
}

void TestIntake::addTemplate_builtInNameIsDuplicateWhateverTheTable()
{
    QFETCH(QString, tableChange);
    QVERIFY(FileManager::builtInTemplateNames().contains(QStringLiteral("Text.txt")));

    QVariantList table = Preferences::loadTemplatesTablePreferences();
    const qsizetype row = tableNames(table).indexOf(QStringLiteral("Text.txt"));
    QVERIFY(row >= 0);
    if (tableChange == QLatin1String("disable")) {
        QVariantMap entry = table.at(row).toMap();
        entry.insert(QStringLiteral("enableColumn"), false);
        entry.insert(QStringLiteral("active"), false);
        table[row] = entry;
    } else if (tableChange == QLatin1String("remove")) {
        table.removeAt(row);
    }
    QVERIFY(Preferences::saveTemplatesTablePreferences(table));
    const Snapshot before = Snapshot::take();

    QCOMPARE(TemplateIntake::addTemplate(source(QStringLiteral("text.TXT"))), Result::Duplicate);
    QVERIFY(TemplateIntake::isNameTaken(QStringLiteral("TEXT.txt")));
    COMPARE_UNCHANGED(before);
}

void TestIntake::addTemplate_folders_data()
{
    QTest::addColumn<QString>("folderName");
    QTest::addColumn<bool>("checkFolders");
    QTest::addColumn<Result>("expected");

    QTest::newRow("plain folder") << "Project" << true << Result::Folder;
    QTest::newRow("folder with an extension") << "Photos.library" << true << Result::Folder;
    QTest::newRow("rich-text package") << "Notes.rtfd" << true << Result::Added;
    QTest::newRow("rich-text package, upper case") << "Letter.RTFD" << true << Result::Added;
    QTest::newRow("plain folder, folders not checked") << "Project" << false << Result::Added;
}

void TestIntake::addTemplate_folders()
{
    QFETCH(QString, folderName);
    QFETCH(bool, checkFolders);
    QFETCH(Result, expected);
    const QString folder = m_sources->filePath(folderName);
    source(folderName + QStringLiteral("/TXT.rtf"), "{\\rtf1}");
    const Snapshot before = Snapshot::take();

    QCOMPARE(TemplateIntake::addTemplate(folder, checkFolders), expected);
    if (expected != Result::Added) {
        COMPARE_UNCHANGED(before);
        return;
    }
    const QString imported = FileManager::appDirectory() + QLatin1Char('/') + folderName;
    QCOMPARE(TestEnvironment::readFile(imported + QStringLiteral("/TXT.rtf")), QByteArray("{\\rtf1}"));
    QCOMPARE(tableNames(Preferences::loadTemplatesTable()), tableNames(before.table) << folderName);
}

void TestIntake::addTemplate_appendsEnabledRowsInOrder()
{
    const QStringList names{"Zebra.md", "Alpha.txt", "Middle.csv"};
    const QVariantList initial = Preferences::loadTemplatesTable();
    QVERIFY(!initial.isEmpty());

    for (const QString &name : names)
        QCOMPARE(TemplateIntake::addTemplate(source(name, name.toUtf8())), Result::Added);

    const QVariantList table = Preferences::loadTemplatesTable();
    QCOMPARE(table.size(), initial.size() + names.size());
    QCOMPARE(table.mid(0, initial.size()), initial);
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QVariant &row = table.at(initial.size() + i);
        QCOMPARE(row.typeId(), int(QMetaType::QVariantMap));
        const QVariantMap entry = row.toMap();
        QCOMPARE(entry.keys(), (QStringList{"active", "enableColumn", "templateColumn"}));
        QCOMPARE(entry.value(QStringLiteral("templateColumn")).toString(), names.at(i));
        for (const char *flag : {"enableColumn", "active"}) {
            const QVariant value = entry.value(QLatin1String(flag));
            QCOMPARE(value.typeId(), int(QMetaType::LongLong));
            QCOMPARE(value.toLongLong(), qint64(1));
        }
        QVERIFY(Preferences::isOffered(row));
        QCOMPARE(TestEnvironment::readFile(FileManager::appDirectory() + QLatin1Char('/') + names.at(i)),
                 names.at(i).toUtf8());
    }
    // The mirror in SharedDefaults was saved with the file.
    QCOMPARE(tableNames(Preferences::loadTemplatesTablePreferences()).mid(initial.size()), names);
}

void TestIntake::addTemplate_missingFileIsNotFound_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("no such file") << "missing";
    QTest::newRow("dangling link") << "dangling";
    QTest::newRow("empty path") << "empty";
}

void TestIntake::addTemplate_missingFileIsNotFound()
{
    QFETCH(QString, kind);
    QString path;
    if (kind == QLatin1String("missing")) {
        path = m_sources->filePath(QStringLiteral("Gone.txt"));
    } else if (kind == QLatin1String("dangling")) {
        path = m_sources->filePath(QStringLiteral("Link.txt"));
        QVERIFY(QFile::link(m_sources->filePath(QStringLiteral("Gone.txt")), path));
    }
    const Snapshot before = Snapshot::take();

    QCOMPARE(TemplateIntake::addTemplate(path), Result::NotFound);
    COMPARE_UNCHANGED(before);
}

void TestIntake::addTemplate_failedCopyAddsNoRow_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("read-only templates folder") << "readOnly";
    QTest::newRow("not a regular file") << "socket";
}

void TestIntake::addTemplate_failedCopyAddsNoRow()
{
    QFETCH(QString, kind);
    const QString folder = FileManager::appDirectory();
    QString path;
    if (kind == QLatin1String("readOnly")) {
        if (::geteuid() == 0)
            QSKIP("running as root: a read-only folder does not stop root from writing in it");
        path = source(QStringLiteral("Report.odt"));
    } else {
        path = m_sources->filePath(QStringLiteral("Channel.sock"));
        QVERIFY(TestEnvironment::makeSocket(path));
    }
    const Snapshot before = Snapshot::take();
    if (kind == QLatin1String("readOnly"))
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0500) == 0);

    const Result result = TemplateIntake::addTemplate(path);
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    QCOMPARE(result, kind == QLatin1String("socket") ? Result::NotAFile : Result::ImportFailed);
    COMPARE_UNCHANGED(before);
}

void TestIntake::addTemplate_symlinkTakesTargetName()
{
    const QString target = source(QStringLiteral("Quarterly.xlsx"), "sheet");
    const QString link = m_sources->filePath(QStringLiteral("shortcut"));
    QVERIFY(QFile::link(target, link));
    const QVariantList initial = Preferences::loadTemplatesTable();

    QCOMPARE(TemplateIntake::addTemplate(link), Result::Added);
    const QString folder = FileManager::appDirectory();
    QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/shortcut")));
    const QFileInfo imported(folder + QStringLiteral("/Quarterly.xlsx"));
    QVERIFY(imported.isFile());
    QVERIFY(!imported.isSymLink());
    QCOMPARE(TestEnvironment::readFile(imported.filePath()), QByteArray("sheet"));
    QCOMPARE(tableNames(Preferences::loadTemplatesTable()), tableNames(initial) << QStringLiteral("Quarterly.xlsx"));

    // The name taken is the target's: a second link to it is a duplicate.
    const QString another = m_sources->filePath(QStringLiteral("another"));
    QVERIFY(QFile::link(target, another));
    QCOMPARE(TemplateIntake::addTemplate(another), Result::Duplicate);
}

void TestIntake::addTemplate_refusesNamesThatWouldHarm_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind"); // "file" or "fifo"
    QTest::addColumn<Result>("expected");
    // Our own files beside the templates: taking one in would overwrite it, or the backup would
    // delete it as its old archive.
    QTest::newRow("the table file") << "templates_prefs.plist" << "file" << Result::Reserved;
    QTest::newRow("the settings file") << "application_prefs.plist" << "file" << Result::Reserved;
    QTest::newRow("the backup archive") << "papernest_bk.zip" << "file" << Result::Reserved;
    QTest::newRow("the archive, upper case") << "PAPERNEST_BK.ZIP" << "file" << Result::Reserved;
    QTest::newRow("the upload's temporary") << "papernest_bk.zip.part" << "file" << Result::Reserved;
    QTest::newRow("a copy's temporary") << ".pn-a1B2c3.plist.partial" << "file" << Result::Reserved;
    QTest::newRow("hidden by every listing") << "Info.plist" << "file" << Result::Reserved;
    // Names that do not show as they are.
    QTest::newRow("zero-width space") << QStringLiteral("Re\u200Bport.txt") << "file" << Result::BadName;
    QTest::newRow("right-to-left override") << QStringLiteral("Invoice\u202Etxt.exe") << "file" << Result::BadName;
    QTest::newRow("byte-order mark") << QStringLiteral("\uFEFFNotes.md") << "file" << Result::BadName;
    // Opening a pipe for reading waits for a writer: refused without opening it.
    QTest::newRow("a pipe") << "Pipe.txt" << "fifo" << Result::NotAFile;
}

void TestIntake::addTemplate_refusesNamesThatWouldHarm()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(Result, expected);
    Preferences::runFirstStart();
    const QString path = m_sources->filePath(name);
    if (kind == QLatin1String("fifo"))
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    else
        source(name, "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>");
    const QByteArray settingsBefore = TestEnvironment::readFile(Preferences::appSettingsPath());
    const Snapshot before = Snapshot::take();

    QCOMPARE(TemplateIntake::check(path), expected);
    QCOMPARE(TemplateIntake::addTemplate(path, false), expected);
    COMPARE_UNCHANGED(before);
    QCOMPARE(TestEnvironment::readFile(Preferences::appSettingsPath()), settingsBefore);
    const QString message = TemplateIntake::refusalText(expected, name);
    QVERIFY(!message.isEmpty());
    QVERIFY2(!message.contains(QLatin1Char('\n')), qPrintable(message));
}

void TestIntake::addTemplate_namesCompareComposedAndFolded_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::newRow("é composed, then decomposed") << QStringLiteral("Caf\u00E9.txt") << QStringLiteral("Cafe\u0301.txt");
    QTest::newRow("é decomposed, then composed") << QStringLiteral("Cafe\u0301.txt") << QStringLiteral("CAF\u00C9.TXT");
    QTest::newRow("a Kelvin sign, then k") << QStringLiteral("\u212A.txt") << QStringLiteral("k.TXT");
    QTest::newRow("Greek final sigma") << QStringLiteral("\u039B\u039F\u0393\u039F\u03A3.txt") << QStringLiteral("\u03BB\u03BF\u03B3\u03BF\u03C2.txt");
}

void TestIntake::addTemplate_namesCompareComposedAndFolded()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QCOMPARE(TemplateIntake::addTemplate(source(first)), Result::Added);
    const Snapshot before = Snapshot::take();
    QTemporaryDir other;
    const QString path = TestEnvironment::writeFile(other.filePath(second), "second");
    QCOMPARE(TemplateIntake::addTemplate(path), Result::Duplicate);
    COMPARE_UNCHANGED(before);
}

// One drop or hand-over of many files: one save of the table (its file is replaced once), rows in
// the order given, a second file of a name taken earlier in the same call refused.
void TestIntake::addTemplates_manyFilesAreOneChange()
{
    Preferences::runFirstStart();
    QStringList paths;
    for (int i = 0; i < 50; ++i)
        paths.append(source(QStringLiteral("Many-%1.txt").arg(i)));
    QTemporaryDir other;
    paths.append(TestEnvironment::writeFile(other.filePath(QStringLiteral("MANY-7.TXT")), "again"));
    // Every write of the table file is a rename onto its name: count them.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    QVERIFY(watch >= 0);
    const auto closeWatch = qScopeGuard([watch] { ::close(watch); });
    QVERIFY(::inotify_add_watch(watch, QFile::encodeName(FileManager::appDirectory()).constData(), IN_MOVED_TO) >= 0);

    const QList<Result> results = TemplateIntake::addTemplates(paths);
    QCOMPARE(results.size(), paths.size());
    QCOMPARE(results.count(Result::Added), 50);
    QCOMPARE(results.constLast(), Result::Duplicate);
    int tableWrites = 0;
    alignas(inotify_event) char events[64 * 1024];
    for (ssize_t n; (n = ::read(watch, events, sizeof events)) > 0;) {
        for (ssize_t at = 0; at < n;) {
            const auto *event = reinterpret_cast<const inotify_event *>(events + at);
            if (event->len > 0 && QLatin1String(event->name) == Papernest::templatesTableFileName)
                ++tableWrites;
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
    QCOMPARE(tableWrites, 1);
    QVERIFY(QFileInfo::exists(FileManager::appDirectory() + QStringLiteral("/Many-49.txt")));
    const QStringList offered = Preferences::offeredTemplateNames(Preferences::loadTemplatesTable());
    QCOMPARE(offered.mid(offered.size() - 50, 2), (QStringList{QStringLiteral("Many-0.txt"), QStringLiteral("Many-1.txt")}));
    QCOMPARE(offered.constLast(), QStringLiteral("Many-49.txt"));
}

// No table yet: the default table made on the way lists the user's files already there; the
// file being added is not among them yet, and is listed once.
void TestIntake::addTemplate_firstAddOnAFreshAccountListsOnce()
{
    QVERIFY(!QFileInfo::exists(Preferences::templatesTablePath()));
    QCOMPARE(TemplateIntake::addTemplate(source(QStringLiteral("Mine.txt"))), Result::Added);
    QCOMPARE(tableNames(Preferences::loadTemplatesTable()).count(QStringLiteral("Mine.txt")), 1);

    // A shown row whose file went missing takes the file added again: still one row.
    QVERIFY(QFile::remove(FileManager::appDirectory() + QStringLiteral("/Mine.txt")));
    QTemporaryDir other;
    QCOMPARE(TemplateIntake::addTemplate(TestEnvironment::writeFile(other.filePath(QStringLiteral("mine.txt")), "b")),
             Result::Added);
    const QStringList names = tableNames(Preferences::loadTemplatesTable());
    QCOMPARE(names.count(QStringLiteral("Mine.txt")) + names.count(QStringLiteral("mine.txt")), 1);
}

void TestIntake::addTemplate_toALargeTableLooksOnlyAtRowsOfThatName_data()
{
    QTest::addColumn<QString>("rowName"); // a row in the middle of the table, its file gone
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QString>("added");
    QTest::addColumn<bool>("replaces");
    QTest::newRow("the same in another case") << QStringLiteral("REPORT.txt") << true << QStringLiteral("report.TXT") << true;
    QTest::newRow("an entity in the stored name") << QStringLiteral("A & <B>.txt") << true << QStringLiteral("a & <b>.TXT") << true;
    QTest::newRow("composed, then decomposed") << QStringLiteral("Caf\u00E9.txt") << true << QStringLiteral("CAFE\u0301.txt") << true;
    QTest::newRow("a Kelvin sign, then k") << QStringLiteral("\u212Aelvin.txt") << true << QStringLiteral("kelvin.txt") << true;
    QTest::newRow("a removed row of that name") << QStringLiteral("Gone.txt") << false << QStringLiteral("gone.txt") << false;
    QTest::newRow("as long, another name") << QStringLiteral("Abcd.txt") << true << QStringLiteral("Abce.txt") << false;
}

// One file added to a table of many rows: only rows that could bear its name are made (the table's
// mirror as a whole is never made), a shown row of that name whose file is gone takes the file in
// place, and the table file is exactly what a writer of the whole table would write.
void TestIntake::addTemplate_toALargeTableLooksOnlyAtRowsOfThatName()
{
    QFETCH(QString, rowName);
    QFETCH(bool, shown);
    QFETCH(QString, added);
    QFETCH(bool, replaces);
    Preferences::runFirstStart();
    QVariantList table = Preferences::loadTemplatesTable();
    for (int i = 0; i < 600; ++i)
        table.append(Preferences::makeTemplateEntry(QStringLiteral("T%1.txt").arg(i)));
    const qsizetype at = table.size() / 2;
    QVariantMap special = Preferences::makeTemplateEntry(rowName);
    special.insert(QStringLiteral("active"), qint64(shown ? 1 : 0));
    table[at] = special;
    QVERIFY(Preferences::saveTemplatesTablePreferences(table));
    // As a new process finds it: nothing of the settings read yet.
    Platform::setSuiteDefaults(Papernest::groupIdentifier, nullptr);
    const auto resetStore = qScopeGuard([] { Platform::setSuiteDefaults(Papernest::groupIdentifier, nullptr); });
    auto *store = dynamic_cast<PlistFileDefaults *>(&Preferences::sharedDefaults());
    QVERIFY(store);

    QCOMPARE(TemplateIntake::addTemplate(source(added)), Result::Added);
    QVERIFY2(!store->keysParsed().contains(QStringLiteral("templatesTablePreferences")), qPrintable(store->keysParsed().join(u',')));
    QVariantList expected = table;
    if (replaces)
        expected[at] = Preferences::makeTemplateEntry(added);
    else
        expected.append(Preferences::makeTemplateEntry(added));
    const QByteArray file = TestEnvironment::readFile(Preferences::templatesTablePath());
    QCOMPARE(file, PropertyList::toXmlThroughLibplist(expected));
    QVERIFY(XmlPlist::isDocumentOfValue(file, store->xmlOfValue(QStringLiteral("templatesTablePreferences"))));
    QCOMPARE(Preferences::loadTemplatesTablePreferences(), expected);
}

QTEST_GUILESS_MAIN(TestIntake)
#include "tst_intake.moc"
