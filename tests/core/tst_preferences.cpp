/*
 * Runs the Preferences functions against the three places that hold their state: the shared
 * defaults store, application_prefs.plist with copies of five switches, and templates_prefs.plist
 * with the table of templates, which the store mirrors under templatesTablePreferences. Tests
 * bring about a state through the setters or by writing the files directly, then compare getters,
 * file contents and mirror with each other. init() resets everything first, so a test that needs a
 * seeded store calls runFirstStart() itself. The later tests damage, block or replace one of the
 * files and check that the user's templates and choices outlive it.
 */
#include "Constants.h"
#include "FileManager.h"
#include "Preferences.h"
#include "TemplateIntake.h"

#include "defaults/Defaults.h"
#include "plist/PropertyList.h"

#include "Doubles.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QtTest>

#include <sys/stat.h>

namespace {

// The path is spelled out here instead of being asked from Preferences, so a test fails if the
// settings start going to another file.
QString settingsFile()
{
    return TestEnvironment::templatesFolder() + QStringLiteral("/application_prefs.plist");
}
QString tableFile()
{
    return TestEnvironment::templatesFolder() + QStringLiteral("/templates_prefs.plist");
}

// When the file gives no value, or its root is not a dictionary, the result is an empty map. A
// lookup then yields an invalid QVariant and the comparison fails normally.
QVariantMap readSettingsFile()
{
    return PropertyList::readFile(settingsFile()).value_or(QVariant()).toMap();
}

// The flags are QVariants, not bools, because a table may hold them as integers or as booleans,
// and offeredRows_data() also needs one stored as text.
QVariantMap row(const QVariant &enabled, const QVariant &active, const QString &name)
{
    return {{QStringLiteral("enableColumn"), enabled},
            {QStringLiteral("active"), active},
            {QStringLiteral("templateColumn"), name}};
}

} // namespace

// QtTest runs the private slots in the order they are declared and pairs a test with its rows by
// name: offeredRows() is run once for each row of offeredRows_data(). Renaming one of a pair
// without the other breaks that link.
class TestPreferences : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void freshStoreAnswersDefaults();
    void firstStartSeedsSettingsAndTable();
    void secondStartKeepsUserChoices();
    void mirroredSwitchesRewriteAppSettings_data();
    void mirroredSwitchesRewriteAppSettings();
    void absentMeansTrueForTheStripSwitches();
    void loadAppSettingsCreatesMissingFile();
    void unreadableAppSettingsIsRebuilt();
    void tableSavedHereIsLoadedElsewhere();
    void offeredRows_data();
    void offeredRows();
    void filesSelectionFinderRefusesMalformedValues_data();
    void filesSelectionFinderRefusesMalformedValues();
    void unreadableTableIsKeptAsideAndUserTemplatesStay();
    void saveReportsFailureWhenTheFileCannotBeWritten();
    void resetRemovesUserFilesOnly();
    void unreadableSettingsNeverWipeTemplates_data();
    void unreadableSettingsNeverWipeTemplates();
    void firstStartWithUserFilesKeepsThem();
    void writesTheReaderWouldRefuseAreRefused();
    void failedSetterChangesNothing();
    void offersExactlyAgreesWithTheTable_data();
    void offersExactlyAgreesWithTheTable();
    void tableFileHoldsWhatLibplistWrites();
    void tableFileReplacedByAnotherWriterIsRead();
};

// When this function fails, QtTest runs none of the tests, so the reset in init() is not reached
// unless isSealed() answers true.
void TestPreferences::initTestCase()
{
    QVERIFY(TestEnvironment::isSealed());
    TestDoubles::install();
}

// Called before each test and again before each data row. The files are reset first and the store
// synchronised after, because the store lives on between tests in this process and has to take up
// the emptied state.
void TestPreferences::init()
{
    TestEnvironment::resetUserState();
    Preferences::sharedDefaults().synchronize();
}

// No first start and no setter has run, so these are the answers for absent keys. The two Touch
// Bar switches are the exception that answers true. The last two checks make sure that asking did
// not create a table.
void TestPreferences::freshStoreAnswersDefaults()
{
    QVERIFY(!Preferences::launchAtLogin());
    QVERIFY(!Preferences::activeSound());
    QVERIFY(!Preferences::enableDoubleClick());
    QVERIFY(!Preferences::enableHidePopup());
    QVERIFY(!Preferences::revealInFinder());
    QVERIFY(!Preferences::openFileWhenCreated());
    QVERIFY(!Preferences::firstBoot());
    QVERIFY(Preferences::fadeTouchBar());
    QVERIFY(Preferences::showTitleButtonsTouchBar());
    QCOMPARE(Preferences::popUpBehaviour(), qint64(0));
    QCOMPARE(Preferences::filesSelectionFinder(), QStringList());
    QVERIFY(!Preferences::keyExists(QStringLiteral("templatesTablePreferences")));
    QVERIFY(!Preferences::hasKey(QStringLiteral("templatesTablePreferences")));
}

// A first start does more than copy the defaults: sound answers false in a fresh store but is 1
// here, so the first start has to switch it on before the settings file is written.
void TestPreferences::firstStartSeedsSettingsAndTable()
{
    int welcomes = 0;
    Preferences::runFirstStart([&] { ++welcomes; });
    QCOMPARE(welcomes, 1);
    QVERIFY(Preferences::firstBoot());

    const QVariantMap settings = readSettingsFile();
    const QVariantMap expected{{QStringLiteral("soundEnabled"), qint64(1)},
                               {QStringLiteral("revealOnCreation"), qint64(0)},
                               {QStringLiteral("openOncreation"), qint64(0)},
                               {QStringLiteral("enableDoubleClick"), qint64(0)},
                               {QStringLiteral("enableHidePopup"), qint64(0)}};
    QCOMPARE(settings, expected);
    // QVariant compares numbers by value across types, so the map comparison above would also
    // accept true or a 32-bit 1. The type check is what pins the values to integers in the file.
    for (const QVariant &value : settings)
        QCOMPARE(value.typeId(), int(QMetaType::LongLong));

    const QVariantList table = PropertyList::readFile(tableFile()).value_or(QVariant()).toList();
    const QStringList builtIn = FileManager::builtInTemplateNames();
    // Without a lower bound, an empty list of built-in names and an empty table would agree, and
    // the loop below would check nothing.
    QVERIFY(builtIn.size() >= 10);
    QCOMPARE(table.size(), builtIn.size());
    for (int i = 0; i < table.size(); ++i) {
        const QVariantMap entry = table.at(i).toMap();
        // Row i must carry built-in name i: the seeded table keeps the order of
        // builtInTemplateNames().
        QCOMPARE(entry.value(QStringLiteral("templateColumn")).toString(), builtIn.at(i));
        QCOMPARE(entry.value(QStringLiteral("enableColumn")).typeId(), int(QMetaType::LongLong));
        QCOMPARE(entry.value(QStringLiteral("active")), QVariant(qint64(1)));
    }
    QVERIFY(Preferences::keyExists(QStringLiteral("templatesTablePreferences")));
    // The mirror in the store has to hold the same rows as the file, since later loads may answer
    // from either.
    QCOMPARE(Preferences::sharedDefaults().objectForKey(QStringLiteral("templatesTablePreferences")).toList(), table);
}

// Three later starts in a row: one with everything in place, one with the mirror lost, and one
// with both mirror and table file lost. Only the last may bring back the built-in table.
void TestPreferences::secondStartKeepsUserChoices()
{
    Preferences::runFirstStart();
    // The opposite of what a first start sets, so a second seeding would show up as sound switched
    // on again.
    Preferences::setActiveSound(false);
    QVariantList table = Preferences::loadTemplatesTablePreferences();
    // One row fewer than the built-in table makes a new seeding visible: with ten built-in names,
    // nine rows are saved, and ten after the next start would mean the user's table was
    // overwritten.
    table.removeLast();
    Preferences::saveTemplatesTablePreferences(table);

    int welcomes = 0;
    Preferences::runFirstStart([&] { ++welcomes; });
    QCOMPARE(welcomes, 0);
    QVERIFY(!Preferences::activeSound());
    QCOMPARE(Preferences::loadTemplatesTable().size(), table.size());

    // A lost mirror (another program reset the defaults) is rebuilt from the table file, which
    // holds the user's choices: the table stays as it was.
    Preferences::sharedDefaults().removeObject(QStringLiteral("templatesTablePreferences"));
    Preferences::sharedDefaults().synchronize();
    Preferences::runFirstStart();
    // Compares whole rows, where the check after the second start compared only their number: the
    // table must come back from the file with its contents and order.
    QCOMPARE(Preferences::loadTemplatesTable(), table);
    QCOMPARE(Preferences::sharedDefaults().objectForKey(QStringLiteral("templatesTablePreferences")).toList(), table);

    // With neither the mirror nor a readable table file, and no user template, there is
    // nothing to lose: the built-in table.
    Preferences::sharedDefaults().removeObject(QStringLiteral("templatesTablePreferences"));
    Preferences::sharedDefaults().synchronize();
    // The file has to go as well. With the mirror alone removed, the start would rebuild from the
    // file, as the step before has just shown.
    QVERIFY(QFile::remove(Preferences::templatesTablePath()));
    Preferences::runFirstStart();
    QCOMPARE(Preferences::loadTemplatesTable().size(), FileManager::builtInTemplateNames().size());
}

// The first column is the key in the store, the second the key in the settings file, and an empty
// second key marks a switch that must leave that file alone. The keys are matched letter by
// letter, so the spellings "reavealInFinder" and "openOncreation" have to stay as they are stored.
void TestPreferences::mirroredSwitchesRewriteAppSettings_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("appSettingsKey");
    QTest::newRow("sound") << "activeSound" << "soundEnabled";
    QTest::newRow("double-click") << "enableDoubleClick" << "enableDoubleClick";
    QTest::newRow("hide popup") << "enableHidePopup" << "enableHidePopup";
    QTest::newRow("reveal") << "reavealInFinder" << "revealOnCreation";
    QTest::newRow("open") << "openFileWhenCreated" << "openOncreation";
    QTest::newRow("fade: not mirrored") << "fadeTouchBar" << "";
    QTest::newRow("titles: not mirrored") << "showTitleButtonsTouchBar" << "";
    QTest::newRow("login: not mirrored") << "loginPapernest" << "";
}

void TestPreferences::mirroredSwitchesRewriteAppSettings()
{
    QFETCH(QString, key);
    QFETCH(QString, appSettingsKey);
    // Going through the settings table instead of the named functions lets one test body serve all
    // rows, and also checks that each key is found there.
    const Preferences::Setting *setting = Preferences::settingForKey(key);
    // Each row names a switch, which the table gives both accessors. QFAIL rather than QVERIFY:
    // the analyzer cannot tell that QVERIFY returns when a pointer is null.
    if (!setting || !setting->setBool || !setting->getBool)
        QFAIL(qPrintable(key + QStringLiteral(" is not a switch with both accessors")));

    // The file must exist before the change: `before` then holds real bytes, and a switch that is
    // not mirrored can be shown to leave them untouched.
    QVERIFY(Preferences::writeAppSettings());
    const QByteArray before = TestEnvironment::readFile(settingsFile());
    // Flipping the current answer makes sure the setter has something to change whatever the
    // default is: activeSound goes from false to true, fadeTouchBar from true to false.
    const bool newValue = !setting->getBool();
    QVERIFY(setting->setBool(newValue));
    QCOMPARE(setting->getBool(), newValue);
    QCOMPARE(Preferences::sharedDefaults().objectForKey(key), QVariant(newValue));
    if (appSettingsKey.isEmpty()) {
        QCOMPARE(TestEnvironment::readFile(settingsFile()), before);
        return;
    }
    // The store keeps a boolean while the settings file keeps an integer, so true arrives as 1 and
    // false as 0.
    QCOMPARE(readSettingsFile().value(appSettingsKey), QVariant(qint64(newValue ? 1 : 0)));
    // The mirror runs one way: editing the file changes nothing in SharedDefaults.
    PropertyList::writeFile(settingsFile(), QVariantMap{{appSettingsKey, qint64(newValue ? 0 : 1)}});
    QCOMPARE(setting->getBool(), newValue);
}

void TestPreferences::absentMeansTrueForTheStripSwitches()
{
    // A stored false has to win first. Only then does removing the key show that the true below
    // comes from the absence of a value and not from the setter being ignored.
    QVERIFY(Preferences::setFadeTouchBar(false));
    QVERIFY(!Preferences::fadeTouchBar());
    Preferences::sharedDefaults().removeObject(QStringLiteral("fadeTouchBar"));
    QVERIFY(Preferences::fadeTouchBar());

    QVERIFY(Preferences::setPopUpBehaviour(2));
    // This setting is a number and not a switch. The type check makes sure that 2 comes back from
    // the store as a 64-bit integer.
    QCOMPARE(Preferences::popUpBehaviour(), qint64(2));
    QCOMPARE(Preferences::sharedDefaults().objectForKey(QStringLiteral("pop-up-behaviour")).typeId(),
             int(QMetaType::LongLong));
}

void TestPreferences::loadAppSettingsCreatesMissingFile()
{
    // Written straight to the store. setRevealInFinder-style setters for mirrored switches also
    // rewrite the settings file, and then there would be no missing file left to test.
    Preferences::sharedDefaults().setBool(true, QStringLiteral("reavealInFinder"));
    QVERIFY(!QFileInfo::exists(settingsFile()));
    const QVariantMap settings = Preferences::loadAppSettings();
    QVERIFY(QFileInfo::exists(settingsFile()));
    QCOMPARE(settings.value(QStringLiteral("revealOnCreation")), QVariant(qint64(1)));
    // No value was stored for the sound, so the new file gets the default as an explicit 0. All
    // five mirrored switches are written, including those never set.
    QCOMPARE(settings.value(QStringLiteral("soundEnabled")), QVariant(qint64(0)));
    QCOMPARE(settings.size(), 5);
}

void TestPreferences::unreadableAppSettingsIsRebuilt()
{
    // The store holds the value that the rebuilt file must show. The 1 below cannot come from the
    // damaged file, and it differs from the 0 that an empty store would give.
    Preferences::setActiveSound(true);
    TestEnvironment::writeFile(settingsFile(), "garbage");
    QCOMPARE(Preferences::loadAppSettings().value(QStringLiteral("soundEnabled")), QVariant(qint64(1)));
}

// Sends a table through the file and the store to the peer, which must read the same rows in the
// same order.
void TestPreferences::tableSavedHereIsLoadedElsewhere()
{
    const QVariantList table{row(qint64(1), qint64(1), QStringLiteral("Zeta.txt")),
                             row(true, true, QStringLiteral("alpha.md")),
                             row(false, true, QStringLiteral("Mid.csv"))};
    QVERIFY(Preferences::saveTemplatesTablePreferences(table));
    int code = 0;
    const QString names = TestEnvironment::runPeer({QStringLiteral("load-table")}, &code);
    QCOMPARE(code, 0);
    // Neither sorted nor filtered: "Zeta.txt" stays ahead of "alpha.md", and "Mid.csv" is listed
    // although its enableColumn is false.
    QCOMPARE(names, QStringLiteral("Zeta.txt\nalpha.md\nMid.csv\n"));

    // A change written to the file only reaches every mirror at the next load.
    QVariantList changed = table;
    changed.removeFirst();
    // Unlike saveTemplatesTablePreferences(), this leaves the mirror at three rows while the file
    // has two. The peer's load brings the mirror into line, and this process then reads it from
    // the store.
    QVERIFY(Preferences::writeTemplatesTable(changed));
    TestEnvironment::runPeer({QStringLiteral("load-table")}, &code);
    const QVariant mirror = Preferences::sharedDefaults().objectForKey(QStringLiteral("templatesTablePreferences"));
    // Compared as XML because QVariant holds true and 1 to be equal, while the XML writes them
    // differently. A flag that changed its type on the way would otherwise go unnoticed.
    QCOMPARE(PropertyList::toXml(mirror), PropertyList::toXml(changed));
}

// A row is offered when both flags are on, as integer 1 or as true, and its name is a text that is
// a plain file name. Each of the false rows breaks one of these conditions.
void TestPreferences::offeredRows_data()
{
    QTest::addColumn<QVariant>("row");
    QTest::addColumn<bool>("offered");
    QTest::newRow("integers 1") << QVariant(row(qint64(1), qint64(1), QStringLiteral("a.txt"))) << true;
    QTest::newRow("booleans") << QVariant(row(true, true, QStringLiteral("a.txt"))) << true;
    QTest::newRow("mixed") << QVariant(row(qint64(1), true, QStringLiteral("a.txt"))) << true;
    QTest::newRow("removed") << QVariant(row(true, false, QStringLiteral("a.txt"))) << false;
    QTest::newRow("disabled") << QVariant(row(qint64(0), qint64(1), QStringLiteral("a.txt"))) << false;
    QTest::newRow("flag missing") << QVariant(QVariantMap{{QStringLiteral("active"), true},
                                                          {QStringLiteral("templateColumn"), QStringLiteral("a")}})
                                  << false;
    // QVariant::toBool() would turn the text "1" into true, so the check has to look at the stored
    // type before it converts.
    QTest::newRow("flag as text") << QVariant(row(QStringLiteral("1"), true, QStringLiteral("a.txt"))) << false;
    // row() takes a QString for the name, so the number has to be put in afterwards.
    QVariantMap numberName = row(true, true, QString());
    numberName.insert(QStringLiteral("templateColumn"), qint64(5));
    QTest::newRow("name not a text") << QVariant(numberName) << false;
    // A name like this, joined to the templates folder, would lead out of it. The table can be
    // edited by hand, so the name is checked when the row is read.
    QTest::newRow("path as name") << QVariant(row(true, true, QStringLiteral("../../.bashrc"))) << false;
    QTest::newRow("dot dot") << QVariant(row(true, true, QStringLiteral(".."))) << false;
    QTest::newRow("not a dictionary") << QVariant(QStringLiteral("a.txt")) << false;
}

void TestPreferences::offeredRows()
{
    QFETCH(QVariant, row);
    QFETCH(bool, offered);
    QCOMPARE(Preferences::isOffered(row), offered);
    // The list must follow the same rule as the single check: one row gives one name or none.
    QCOMPARE(Preferences::offeredTemplateNames({row}).size(), offered ? 1 : 0);
}

// A value that is not a list of texts throughout gives an empty selection, not the part of it that
// could be used.
void TestPreferences::filesSelectionFinderRefusesMalformedValues_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("paths") << QVariant(QVariantList{QStringLiteral("/a"), QStringLiteral("/b c")})
                           << QStringList{QStringLiteral("/a"), QStringLiteral("/b c")};
    // QVariant::toStringList() would make a list of one from this text, and "3" from the number in
    // the next row, so a plain conversion would not pass these rows.
    QTest::newRow("a text") << QVariant(QStringLiteral("/a")) << QStringList();
    QTest::newRow("mixed list") << QVariant(QVariantList{QStringLiteral("/a"), qint64(3)}) << QStringList();
    QTest::newRow("integer") << QVariant(qint64(1)) << QStringList();
}

void TestPreferences::filesSelectionFinderRefusesMalformedValues()
{
    QFETCH(QVariant, stored);
    QFETCH(QStringList, expected);
    // Stored directly under its key, since the setter takes a QStringList and could not produce
    // the malformed values.
    Preferences::sharedDefaults().setObject(stored, QStringLiteral("array-files-selection-finder"));
    QCOMPARE(Preferences::filesSelectionFinder(), expected);
}

// Loading a table that cannot be parsed moves the damaged file aside, builds a new table from the
// built-in names and the files in the folder, and writes it in the old place.
void TestPreferences::unreadableTableIsKeptAsideAndUserTemplatesStay()
{
    TestEnvironment::writeFile(TestEnvironment::templatesFolder() + QStringLiteral("/Mine.txt"), "mine\n");
    TestEnvironment::writeFile(tableFile(), "<plist><array><dict><key>x</key>");
    const QStringList names = Preferences::offeredTemplateNames(Preferences::loadTemplatesTable());
    QVERIFY(names.contains(QStringLiteral("Mine.txt")));
    // The built-in names plus Mine.txt: nothing is lost, and the table's own files are not taken
    // for templates.
    QCOMPARE(names.size(), FileManager::builtInTemplateNames().size() + 1);
    QVERIFY(QFileInfo::exists(tableFile() + QStringLiteral(".unreadable")));
    // The user's template file itself is still there, and the new table file is readable.
    QVERIFY(QFileInfo::exists(TestEnvironment::templatesFolder() + QStringLiteral("/Mine.txt")));
    QVERIFY(PropertyList::readFile(tableFile()).has_value());

    // A second damaged table is kept beside the first, which stays as it was.
    TestEnvironment::writeFile(tableFile(), "second damage");
    // Called for its effect alone: the load finds the second damaged file and has to pick the free
    // name ".unreadable-1", because ".unreadable" is taken.
    Preferences::loadTemplatesTable();
    QCOMPARE(TestEnvironment::readFile(tableFile() + QStringLiteral(".unreadable")),
             QByteArray("<plist><array><dict><key>x</key>"));
    QCOMPARE(TestEnvironment::readFile(tableFile() + QStringLiteral(".unreadable-1")), QByteArray("second damage"));
}

void TestPreferences::saveReportsFailureWhenTheFileCannotBeWritten()
{
    // A folder where the table file should be: nothing can replace it.
    QVERIFY(QDir().mkpath(tableFile()));
    QVERIFY(!Preferences::saveTemplatesTablePreferences({row(qint64(1), qint64(1), QStringLiteral("a.txt"))}));
    // An empty table still has to be written to a file, so it fails in the same way and must not
    // count as nothing to do.
    QVERIFY(!Preferences::writeTemplatesTable({}));
}

void TestPreferences::resetRemovesUserFilesOnly()
{
    const QString folder = TestEnvironment::templatesFolder();
    TestEnvironment::writeFile(folder + QStringLiteral("/Mine.txt"), "mine\n");
    Preferences::writeAppSettings();
    // The saved table names only Mine.txt. After the reset, the built-in list can therefore not be
    // a leftover of the earlier table.
    Preferences::saveTemplatesTablePreferences({row(true, true, QStringLiteral("Mine.txt"))});
    Preferences::resetTemplatesTable();
    // Hidden files are listed too, so a temporary file left behind by the reset or the saves would
    // fail the comparison. The settings file has to survive the reset.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden),
             (QStringList{QStringLiteral("application_prefs.plist"), QStringLiteral("templates_prefs.plist")}));
    QCOMPARE(Preferences::offeredTemplateNames(Preferences::loadTemplatesTable()), FileManager::builtInTemplateNames());
}

void TestPreferences::unreadableSettingsNeverWipeTemplates_data()
{
    // The rows carry a word and not the damaged bytes, because the cut file is made from bytes
    // that exist only after the first start, and a pipe has no contents to write.
    QTest::addColumn<QString>("damage");
    QTest::newRow("garbage") << "garbage";
    QTest::newRow("a write cut short") << "truncated";
    QTest::newRow("empty") << "empty";
    // Well-formed XML whose text alone is maximumFileSize bytes long. With the tags around it the
    // file passes the limit, so its size is the only ground for refusing it.
    QTest::newRow("larger than the reader takes") << "huge";
    // Opening a pipe for reading normally waits until something opens it for writing. Nothing does
    // so here, so a reader that did not check the file type would hang.
    QTest::newRow("a pipe") << "fifo";
}

// The first-start flag of a settings file that cannot be read reads as false: that must not run
// the first start's reset, which deletes the user's templates.
void TestPreferences::unreadableSettingsNeverWipeTemplates()
{
    QFETCH(QString, damage);
    Preferences::runFirstStart();
    QTemporaryDir sources;
    const QString mine = TestEnvironment::writeFile(sources.filePath(QStringLiteral("Mine.txt")), "mine");
    QCOMPARE(TemplateIntake::addTemplate(mine), TemplateIntake::Result::Added);
    // Both values are the reverse of what a first start writes (sound on, double-click off). The
    // checks at the end can thus tell settings that were recovered from settings that were seeded
    // again.
    QVERIFY(Preferences::setActiveSound(false));
    QVERIFY(Preferences::setEnableDoubleClick(true));
    const QVariantList table = Preferences::loadTemplatesTable();

    const QString path = TestEnvironment::sharedDefaultsFile();
    const QByteArray good = TestEnvironment::readFile(path);
    // The old file must be out of the way, because mkfifo() fails on a path that exists.
    QVERIFY(QFile::remove(path));
    if (damage == QLatin1String("garbage"))
        TestEnvironment::writeFile(path, "\x01\x02 not a property list");
    else if (damage == QLatin1String("truncated"))
        TestEnvironment::writeFile(path, good.left(good.size() / 2));
    else if (damage == QLatin1String("empty"))
        TestEnvironment::writeFile(path, QByteArray());
    else if (damage == QLatin1String("huge"))
        TestEnvironment::writeFile(path, "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>x</key><string>"
                                             + QByteArray(int(PropertyList::maximumFileSize), 'a')
                                             + "</string></dict></plist>");
    else
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    // Confirms that the damage took effect before the start is tested. An empty file counts as
    // unreadable too, not as a store without values, which would be a first start.
    QVERIFY(!Preferences::sharedDefaults().isReadable());

    int welcomes = 0;
    Preferences::runFirstStart([&] { ++welcomes; });
    // A welcome would mean that the start took the damaged store for a missing one and went down
    // the path that resets the templates.
    QCOMPARE(welcomes, 0);
    QCOMPARE(TestEnvironment::readFile(TestEnvironment::templatesFolder() + QStringLiteral("/Mine.txt")), QByteArray("mine"));
    QCOMPARE(Preferences::loadTemplatesTable(), table);
    QCOMPARE(Preferences::sharedDefaults().objectForKey(QStringLiteral("templatesTablePreferences")).toList(), table);
    // The settings were rebuilt, the switches AppSettings mirrors taken back from it, and what
    // could not be read kept aside.
    QVERIFY(Preferences::sharedDefaults().isReadable());
    QVERIFY(Preferences::firstBoot());
    QVERIFY(!Preferences::activeSound());
    QVERIFY(Preferences::enableDoubleClick());
    QVERIFY(QFileInfo::exists(path + QStringLiteral(".unreadable")));
}

// A first start (no settings at all) over a TemplatesFolder that holds the user's files: the
// welcome, but the files stay and are listed.
void TestPreferences::firstStartWithUserFilesKeepsThem()
{
    Preferences::runFirstStart();
    QTemporaryDir sources;
    QCOMPARE(TemplateIntake::addTemplate(TestEnvironment::writeFile(sources.filePath(QStringLiteral("Mine.txt")), "m")),
             TemplateIntake::Result::Added);
    // A missing store, unlike an unreadable one, does mean a first start. The table file goes too,
    // so Mine.txt can be listed again only by looking into the folder.
    QVERIFY(QFile::remove(TestEnvironment::sharedDefaultsFile()));
    QVERIFY(QFile::remove(tableFile()));

    int welcomes = 0;
    Preferences::runFirstStart([&] { ++welcomes; });
    QCOMPARE(welcomes, 1);
    QVERIFY(QFileInfo::exists(TestEnvironment::templatesFolder() + QStringLiteral("/Mine.txt")));
    QVERIFY(Preferences::offeredTemplateNames(Preferences::loadTemplatesTable()).contains(QStringLiteral("Mine.txt")));
}

// Every file written must read back: a change that would make the settings file larger than
// the reader takes is refused with a reason, and the file stays as it was.
void TestPreferences::writesTheReaderWouldRefuseAreRefused()
{
    Preferences::runFirstStart();
    const QByteArray before = TestEnvironment::readFile(TestEnvironment::sharedDefaultsFile());
    const QString longPath = QStringLiteral("/home/someone/") + QString(240, QLatin1Char('p'));
    // Each path has 254 characters and the count is one more than the limit divided by 240, so the
    // texts alone exceed it. With a limit of 2400 bytes this would be 11 paths and 2794
    // characters.
    const QStringList selection(int(PropertyList::maximumFileSize / 240) + 1, longPath);
    QVERIFY(!Preferences::setFilesSelectionFinder(selection));
    QVERIFY(Preferences::sharedDefaults().errorString().contains(QLatin1String("MiB")));
    QCOMPARE(TestEnvironment::readFile(TestEnvironment::sharedDefaultsFile()), before);
    // The refused value does not ride along with the next change.
    QVERIFY(Preferences::setEnableHidePopup(true));
    QCOMPARE(Preferences::filesSelectionFinder(), QStringList());
    QVERIFY(Preferences::sharedDefaults().isReadable());

    // A table too large for its mirror: refused as a whole, the table file kept.
    QVariantList table = Preferences::loadTemplatesTable();
    // Taken before the oversized save, so that the file can be compared byte for byte afterwards.
    const QByteArray tableBefore = TestEnvironment::readFile(tableFile());
    // The same count is enough here: each name has more than 200 characters, and the keys and tags
    // of its row add more than the 40 needed to pass the limit. The index keeps the names
    // distinct.
    for (int i = 0; i < selection.size(); ++i)
        table.append(Preferences::makeTemplateEntry(QString(200, QLatin1Char('t')) + QString::number(i)));
    QVERIFY(!Preferences::saveTemplatesTablePreferences(table));
    QVERIFY(!Preferences::lastSaveError().isEmpty());
    // The table file must not run ahead of a mirror that was refused, or the two would hold
    // different tables after a failed save.
    QCOMPARE(TestEnvironment::readFile(tableFile()), tableBefore);
    QVERIFY(Preferences::sharedDefaults().isReadable());
}

// A setter whose store cannot be written answers false and leaves AppSettings and the next write
// without the unsaved value.
void TestPreferences::failedSetterChangesNothing()
{
    Preferences::runFirstStart();
    QCOMPARE(readSettingsFile().value(QStringLiteral("enableHidePopup")), QVariant(qint64(0)));
    // The store's write lock cannot be taken (a folder in its place stops root too).
    const QString lock = TestEnvironment::sharedDefaultsFile() + QStringLiteral(".lock");
    // The result is ignored because the lock file may not exist. What matters is that the name is
    // free for the folder.
    QFile::remove(lock);
    QVERIFY(QDir().mkdir(lock));
    QVERIFY(!Preferences::setEnableHidePopup(true));
    // The settings file may be rewritten only once the store has been saved. Otherwise it would
    // show 1 for a value the store never kept.
    QCOMPARE(readSettingsFile().value(QStringLiteral("enableHidePopup")), QVariant(qint64(0)));
    QVERIFY(!Preferences::enableHidePopup());
    QVERIFY(QDir().rmdir(lock));
    // Changes another switch once the lock is free again. If the refused true were still waiting
    // in memory, this write would save it, and the two checks below would see it.
    QVERIFY(Preferences::setActiveSound(false));
    QVERIFY(!Preferences::enableHidePopup());
    QCOMPARE(readSettingsFile().value(QStringLiteral("enableHidePopup")), QVariant(qint64(0)));
}

// An answer of -1 means that the quick look cannot tell, not that the name is not offered. The
// file laid out by hand does offer its name and still gets -1, so a caller has to read the whole
// table in that case.
void TestPreferences::offersExactlyAgreesWithTheTable_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("file"); // "ours" (as written) or "by hand"
    QTest::addColumn<int>("answer");   // 1 true, -1 nothing
    QTest::newRow("offered") << "Report & <Co>.txt" << "ours" << 1;
    QTest::newRow("disabled") << "Off.txt" << "ours" << -1;
    // The table holds this name twice, first with active 0 and then with 1. A search that stopped
    // at the first match would get it wrong.
    QTest::newRow("removed, then added again") << "Again.txt" << "ours" << 1;
    QTest::newRow("not in the table") << "Nope.txt" << "ours" << -1;
    QTest::newRow("another case") << "report & <co>.txt" << "ours" << -1;
    QTest::newRow("a file laid out by hand") << "Report & <Co>.txt" << "by hand" << -1;
    QTest::newRow("not a plain name") << "../Report.txt" << "ours" << -1;
}

// The quick look at the table file answers only what the whole table says.
void TestPreferences::offersExactlyAgreesWithTheTable()
{
    QFETCH(QString, name);
    QFETCH(QString, file);
    QFETCH(int, answer);
    const QVariantList table{
        row(qint64(1), qint64(1), QStringLiteral("Text.txt")),
        row(true, true, QStringLiteral("Report & <Co>.txt")),
        row(false, true, QStringLiteral("Off.txt")),
        row(qint64(1), qint64(0), QStringLiteral("Again.txt")),
        row(qint64(1), qint64(1), QStringLiteral("Again.txt")),
    };
    // Saved in each case, because only a file written by Preferences has the layout that the quick
    // look recognises. The rows "by hand" then replace it.
    QVERIFY(Preferences::saveTemplatesTablePreferences(table));
    if (file == QLatin1String("by hand"))
        TestEnvironment::writeFile(tableFile(), "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><dict><key>active</key>"
                                                "<true/><key>enableColumn</key><true/><key>templateColumn</key>"
                                                "<string>Report &amp; &lt;Co&gt;.txt</string></dict></array></plist>");
    const auto offered = Preferences::offersExactly(name);
    QCOMPARE(offered ? 1 : -1, answer);
    // A positive answer must hold in the full table as well. A missing answer promises nothing, so
    // there is nothing to compare.
    if (offered)
        QVERIFY(Preferences::offeredTemplateNames(Preferences::loadTemplatesTable()).contains(name));
}

// The table file is made from its mirror's bytes: it must be exactly the file of that table.
void TestPreferences::tableFileHoldsWhatLibplistWrites()
{
    Preferences::runFirstStart();
    QVariantList table = Preferences::loadTemplatesTable();
    // Tab, ampersand, angle brackets and, in the next row, letters outside ASCII go through
    // escaping and encoding, and the flags mix booleans with integers.
    table.append(row(true, qint64(1), QStringLiteral("Tab\there & <there>.txt")));
    table.append(row(qint64(0), false, QStringLiteral("ñandú.md")));
    // A text going on, after a line feed, with tabs: the file made from the mirror's lines one
    // tab less would lose one of them.
    QVariantMap multiline = row(true, true, QStringLiteral("Lines.txt"));
    multiline.insert(QStringLiteral("category"), QStringLiteral("one\n\ttwo\n\t"));
    table.append(multiline);
    QVERIFY(Preferences::saveTemplatesTablePreferences(table));
    // Compared as bytes and not as parsed values, since two files with different spacing could
    // hold equal tables.
    QCOMPARE(TestEnvironment::readFile(tableFile()), PropertyList::toXmlThroughLibplist(table));
    QCOMPARE(Preferences::loadTemplatesTable(), table);
}

// The table is taken from its mirror while the file holds the mirror's bytes: a file another
// writer replaced (a restore, an earlier version writing the file only) is read as it is now.
void TestPreferences::tableFileReplacedByAnotherWriterIsRead()
{
    Preferences::runFirstStart();
    const QVariantList table = Preferences::loadTemplatesTablePreferences();
    QCOMPARE(Preferences::loadTemplatesTable(), table);
    QVariantList other = table;
    other.append(row(true, true, QStringLiteral("Other.txt")));
    // Goes past Preferences, so the mirror still holds the old table while the file has one row
    // more.
    QVERIFY(PropertyList::writeFile(tableFile(), other));
    QCOMPARE(Preferences::loadTemplatesTable(), other);
    QCOMPARE(Preferences::loadTemplatesTablePreferences(), other);
    // The load must also bring the mirror up to date, or a later reader of the store would still
    // see the table without Other.txt.
    QCOMPARE(Preferences::sharedDefaults().objectForKey(QStringLiteral("templatesTablePreferences")).toList(), other);
}

// Runs under a QCoreApplication, so no display is needed. The moc file is included below because
// the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestPreferences)
#include "tst_preferences.moc"
