/*
 * Checks that a property-list settings file keeps its values, their types and often its exact
 * bytes while several stores, threads and processes read and write it. Some tests go through the
 * process-wide store of Preferences; others open their own PlistFileDefaults on a separate file
 * next to the shared one, or start a peer program that plays the other process. A setter changes a
 * store, and synchronize() or the end of the store's life brings the change to the file. The
 * outcome is then judged from the file: read by a new store, by the peer or through libplist, or
 * compared byte for byte. The shared store outlives a single test, so user state is reset before
 * each one.
 */
#include "Constants.h"
#include "Preferences.h"

#include "Platform.h"
#include "defaults/Defaults.h"
#include "defaults/PlistFileDefaults.h"
#include "plist/PropertyList.h"
#include "plist/XmlPlist.h"

#include "Doubles.h"
#include "TestEnvironment.h"

#include <QProcess>

#include <atomic>
#include <thread>
#include <sys/stat.h>
#include <QtTest>

// The shared defaults as several processes see them.
class TestDefaults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest finds these slots by name through the meta-object: initTestCase() runs once at the
    // start, init() before each test function and again before each of its data rows. A slot
    // ending in _data fills the table for the test of the same name, so the two must be renamed
    // together.
    void initTestCase();
    void init();
    void typesSurviveAnotherProcess();
    void writeInOneProcessIsReadInAnother();
    void concurrentWritersKeepEveryKey();
    void readersNeverSeeHalfWrittenFile();
    void unreadableFileReadsAsEmpty();
    void unchangedContentsAreNotRewritten();
    void typeChangeIsWritten();
    void unsynchronizedChangesAreWrittenAtExit();
    void conversions_data();
    void conversions();
    void valuesNotChangedKeepTheirBytes_data();
    void valuesNotChangedKeepTheirBytes();
    void listChangedThroughTheStoreIsWrittenWhole_data();
    void listChangedThroughTheStoreIsWrittenWhole();
    void valuesAreMadeOnlyWhenAskedFor();
    void aValueTheReaderRefusesDeepInTheFileMakesItUnreadable_data();
    void aValueTheReaderRefusesDeepInTheFileMakesItUnreadable();
    void anotherWritersChangeBetweenReadAndWriteIsKept();
    void aHeldWriteLockKeepsOtherWritersWaiting();
    void aListGrownFromABegunFileIsTheWholeWrite_data();
    void aListGrownFromABegunFileIsTheWholeWrite();
    void valueGivenAsXmlIsChecked_data();
    void valueGivenAsXmlIsChecked();
};

namespace {

// A settings file holding a table of `rows` rows laid out by hand (not as our writer lays it
// out), with `row` replacing the row at `at` when given, and two small values.
QByteArray settingsWithTable(int rows, int at = -1, const QByteArray &row = {})
{
    // Rows count from 0, so the default `at` of -1 matches none and the table stays regular. The
    // rows are separated by newlines with spaces between some tags, and the table is the last
    // value in the file; tests that cut the file short or look for its closing tags depend on that
    // order.
    QByteArray table = "<array>";
    for (int i = 0; i < rows; ++i) {
        table += i == at ? row
                         : QByteArray("<dict> <key>active</key><integer>1</integer> <key>templateColumn</key><string>T")
                               + QByteArray::number(i) + ".txt</string></dict>\n";
    }
    table += "</array>";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>activeSound</key><true/><key>pop-up-behaviour</key><integer>2</integer>"
           "<key>templatesTablePreferences</key>" + table + "</dict></plist>\n";
}

} // namespace

// A failure here makes QtTest skip the test functions, so nothing touches settings unless the
// environment reports itself sealed. That check therefore has to come before the doubles are
// installed.
void TestDefaults::initTestCase()
{
    QVERIFY(TestEnvironment::isSealed());
    TestDoubles::install();
}

// The order matters: the state on disk is reset first, then the shared store is synchronized so
// that it meets the new state before the test starts. The other way round, it would have
// synchronized with the files of the previous test.
void TestDefaults::init()
{
    TestEnvironment::resetUserState();
    Preferences::sharedDefaults().synchronize();
}

void TestDefaults::typesSurviveAnotherProcess()
{
    // The two values are chosen because 1 and true are easily confused: a file or a reader that
    // lost the type would still give something that looks right as a number or a switch.
    Defaults &defaults = Preferences::sharedDefaults();
    defaults.setInteger(1, QStringLiteral("anInteger"));
    defaults.setBool(true, QStringLiteral("aBoolean"));
    QVERIFY(defaults.synchronize());

    // The peer prints the type name before the value, so the comparison covers both. Its output
    // ends in a line break, hence the trimmed().
    int code = 0;
    QCOMPARE(TestEnvironment::runPeer({QStringLiteral("read"), QStringLiteral("anInteger")}, &code).trimmed(),
             QStringLiteral("int 1"));
    QCOMPARE(TestEnvironment::runPeer({QStringLiteral("read"), QStringLiteral("aBoolean")}).trimmed(),
             QStringLiteral("bool true"));
    // The other process rewrites the file with a key of its own: ours keep their types.
    TestEnvironment::runPeer({QStringLiteral("set-int"), QStringLiteral("peerKey"), QStringLiteral("5")}, &code);
    QCOMPARE(code, 0);
    // Type ids are compared rather than values, since a QVariant holding 1 equals one holding true
    // and a plain comparison would let a lost type through.
    QCOMPARE(defaults.objectForKey(QStringLiteral("anInteger")).typeId(), int(QMetaType::LongLong));
    QCOMPARE(defaults.objectForKey(QStringLiteral("aBoolean")).typeId(), int(QMetaType::Bool));
    QCOMPARE(defaults.objectForKey(QStringLiteral("peerKey")), QVariant(qint64(5)));
}

void TestDefaults::writeInOneProcessIsReadInAnother()
{
    Defaults &defaults = Preferences::sharedDefaults();
    // Reading the key before the peer runs shows that it starts out absent, and makes this store
    // look at the file once. The later true can then come only from a second look at it.
    QCOMPARE(defaults.objectForKey(QStringLiteral("fromPeer")), QVariant());
    int code = 0;
    TestEnvironment::runPeer({QStringLiteral("set-bool"), QStringLiteral("fromPeer"), QStringLiteral("true")}, &code);
    QCOMPARE(code, 0);
    // No explicit synchronize here: a read picks up what another process synchronized.
    QCOMPARE(defaults.objectForKey(QStringLiteral("fromPeer")), QVariant(true));
    // Turning the same key back covers a change to a value this store has already read, not just
    // the arrival of a new key: a remembered true would fail here.
    TestEnvironment::runPeer({QStringLiteral("set-bool"), QStringLiteral("fromPeer"), QStringLiteral("false")}, &code);
    QCOMPARE(defaults.boolForKey(QStringLiteral("fromPeer")), false);
}

// Each process writes under its own prefix, w0- to w3-, so no two compete for a key. A missing key
// therefore means that one process replaced the file without taking in what another had just
// stored.
void TestDefaults::concurrentWritersKeepEveryKey()
{
    constexpr int writers = 4;
    constexpr int keysEach = 60;
    // The processes are all started before any is waited for, which lets their writes overlap.
    // They are children of the test object, so they are freed with it even when a check returns
    // early.
    QList<QProcess *> processes;
    for (int i = 0; i < writers; ++i) {
        auto *process = new QProcess(this);
        process->setProcessChannelMode(QProcess::ForwardedChannels);
        process->start(TestEnvironment::peerProgram(),
                       {QStringLiteral("write-keys"), QStringLiteral("w%1-").arg(i), QString::number(keysEach)});
        processes.append(process);
    }
    for (QProcess *process : std::as_const(processes)) {
        QVERIFY(process->waitForFinished(120000));
        QCOMPARE(process->exitCode(), 0);
    }
    const QVariantMap all = Preferences::sharedDefaults().dictionaryRepresentation();
    int found = 0;
    for (int i = 0; i < writers; ++i) {
        for (int k = 0; k < keysEach; ++k) {
            // Key names are put together as the peer makes them: writer 2 and number 17 give
            // w2-17, which must hold the integer 17. With 4 writers and 60 keys each, 240 matches
            // are expected.
            const QVariant value = all.value(QStringLiteral("w%1-%2").arg(i).arg(k));
            if (value == QVariant(qint64(k)))
                ++found;
        }
    }
    QCOMPARE(found, writers * keysEach);
}

// The peer reads the file in a loop while this process keeps replacing it. A file of some size is
// written before the peer starts, so that it has a complete one to read from its first round.
void TestDefaults::readersNeverSeeHalfWrittenFile()
{
    Defaults &defaults = Preferences::sharedDefaults();
    defaults.setObject(QString(20000, QLatin1Char('x')), QStringLiteral("bulk"));
    QVERIFY(defaults.synchronize());
    QProcess reader;
    reader.start(TestEnvironment::peerProgram(),
                 {QStringLiteral("read-loop"), TestEnvironment::sharedDefaultsFile(), QStringLiteral("400")});
    QVERIFY(reader.waitForStarted());
    // The loop stops once the reader is seen to have ended, or after 2000 rounds, so it can't run
    // forever. The bulk text changes length from round to round, from 20000 characters at i = 0 to
    // 26000 at i = 6 and back again, so that old and new contents differ in size as well as in
    // bytes.
    for (int i = 0; reader.state() != QProcess::NotRunning && i < 2000; ++i) {
        defaults.setInteger(i, QStringLiteral("counter"));
        defaults.setObject(QString(20000 + (i % 7) * 1000, QLatin1Char('y')), QStringLiteral("bulk"));
        QVERIFY(defaults.synchronize());
    }
    QVERIFY(reader.waitForFinished(120000));
    // The peer's entire output has to be 0; anything else it prints, or no output at all, fails
    // the test.
    QCOMPARE(QString::fromUtf8(reader.readAllStandardOutput()).trimmed(), QStringLiteral("0"));
}

void TestDefaults::unreadableFileReadsAsEmpty()
{
    const QString path = TestEnvironment::sharedDefaultsFile();
    // The length of 22 is given because the data begins with a NUL byte: taken as a C string it
    // would be empty, and the test would write an empty file instead of a broken one.
    TestEnvironment::writeFile(path, QByteArray("\x00\x01 not a property list", 22));
    // A new store is opened on the shared file instead of using the shared one, so it has no
    // earlier contents to fall back on when the reading fails.
    PlistFileDefaults fresh(path);
    QCOMPARE(fresh.objectForKey(QStringLiteral("activeSound")), QVariant());
    QVERIFY(!fresh.boolForKey(QStringLiteral("activeSound")));
    // Writing a key afterwards gives a readable file again.
    fresh.setBool(true, QStringLiteral("activeSound"));
    fresh.synchronize();
    // The file is read back past the store, which shows that what is on disk is a property list
    // again and not merely that the store remembers the key.
    const auto back = PropertyList::readFile(path);
    QVERIFY(back.has_value());
    QCOMPARE(back->toMap().value(QStringLiteral("activeSound")), QVariant(true));
    // The unreadable bytes were kept aside, not overwritten.
    QFile aside(path + QStringLiteral(".unreadable"));
    QVERIFY(aside.open(QIODevice::ReadOnly));
    QCOMPARE(aside.readAll(), QByteArray("\x00\x01 not a property list", 22));
}

void TestDefaults::unchangedContentsAreNotRewritten()
{
    const QString path = TestEnvironment::sharedDefaultsFile();
    Defaults &defaults = Preferences::sharedDefaults();
    defaults.setBool(true, QStringLiteral("same"));
    QVERIFY(defaults.synchronize());
    // Setting an equal value counts as no change. Equal bytes alone don't prove that, since a
    // rewrite could produce the same ones, so the inode is compared as well further down.
    const QByteArray before = TestEnvironment::readFile(path);
    defaults.setBool(true, QStringLiteral("same"));
    QVERIFY(defaults.synchronize());
    QCOMPARE(TestEnvironment::readFile(path), before);
    // Replaced files get a new inode: an untouched one keeps it.
    struct stat first {}, second {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &first), 0);
    defaults.setBool(true, QStringLiteral("same"));
    QVERIFY(defaults.synchronize());
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &second), 0);
    QCOMPARE(second.st_ino, first.st_ino);
}

void TestDefaults::typeChangeIsWritten()
{
    // The integer 1 and true compare equal as QVariants; the file must still change type.
    Defaults &defaults = Preferences::sharedDefaults();
    // The integer is synchronized first so that the file really holds it. The second call then has
    // to notice a difference that comparing the two QVariants would miss, and the peer reads the
    // outcome from the file, not from this store's memory.
    defaults.setInteger(1, QStringLiteral("switch"));
    QVERIFY(defaults.synchronize());
    defaults.setBool(true, QStringLiteral("switch"));
    QVERIFY(defaults.synchronize());
    QCOMPARE(TestEnvironment::runPeer({QStringLiteral("read"), QStringLiteral("switch")}).trimmed(),
             QStringLiteral("bool true"));
}

void TestDefaults::unsynchronizedChangesAreWrittenAtExit()
{
    const QString path = TestEnvironment::sharedDefaultsFile();
    {
        // The inner block ends the store's life without a synchronize(), so its destructor is the
        // only thing left that can write the key. The check uses a new store, which knows nothing
        // but the file.
        PlistFileDefaults scoped(path);
        scoped.setInteger(7, QStringLiteral("late"));
    }
    QCOMPARE(PlistFileDefaults(path).objectForKey(QStringLiteral("late")), QVariant(qint64(7)));
}

void TestDefaults::conversions_data()
{
    // The rows pin down where the two readings part. The text YES is true but 0 as an integer, the
    // text 2 is true and 2, the integer 3 counts as true, and a list gives false and 0 even though
    // it holds a true.
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("asBool");
    QTest::addColumn<qint64>("asInteger");
    QTest::newRow("absent") << QVariant() << false << qint64(0);
    QTest::newRow("true") << QVariant(true) << true << qint64(1);
    QTest::newRow("integer 1") << QVariant(qint64(1)) << true << qint64(1);
    QTest::newRow("integer 0") << QVariant(qint64(0)) << false << qint64(0);
    QTest::newRow("integer 3") << QVariant(qint64(3)) << true << qint64(3);
    QTest::newRow("text YES") << QVariant(QStringLiteral("YES")) << true << qint64(0);
    QTest::newRow("text 2") << QVariant(QStringLiteral("2")) << true << qint64(2);
    QTest::newRow("list") << QVariant(QVariantList{true}) << false << qint64(0);
}

void TestDefaults::conversions()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, asBool);
    QFETCH(qint64, asInteger);
    // A store without a file path is enough here, because the test is about how a stored value is
    // turned into a switch or a number. The absent row stores an invalid QVariant and expects the
    // same answers as for a missing key.
    MemoryDefaults defaults;
    defaults.setObject(stored, QStringLiteral("k"));
    QCOMPARE(defaults.boolForKey(QStringLiteral("k")), asBool);
    QCOMPARE(defaults.integerForKey(QStringLiteral("k")), asInteger);
}

void TestDefaults::valuesNotChangedKeepTheirBytes_data()
{
    QTest::addColumn<QByteArray>("table"); // how the large value stands in the file
    // An empty value tells the test to have the file written by PropertyList. The other row mixes
    // a boolean and the integer 1 under the same key and holds an escaped ampersand, so a change
    // of type or of escaping would show.
    QTest::newRow("as written here") << QByteArray();
    QTest::newRow("laid out by hand") << QByteArray("<array><dict><key>active</key><true/><key>templateColumn</key>"
                                                    "<string>A &amp; B.txt</string></dict>\n  <dict><key>active</key>"
                                                    "<integer>1</integer></dict></array>");
}

// A setter rewrites the file from the bytes of the values it did not change (the table's mirror is
// not serialised again): the file must still say exactly what it held, types and all.
void TestDefaults::valuesNotChangedKeepTheirBytes()
{
    QFETCH(QByteArray, table);
    const QString path = TestEnvironment::sharedDefaultsFile() + QStringLiteral(".fragments.plist");
    QFile::remove(path);
    // The rows vary on purpose. Row 0 has the boolean true beside the integer 0, row 1 the boolean
    // false beside the integer 1, and the names hold characters that XML must escape.
    QVariantList rows;
    for (int i = 0; i < 300; ++i)
        rows.append(QVariantMap{{QStringLiteral("templateColumn"), QStringLiteral("T%1 <&>.txt").arg(i)},
                                {QStringLiteral("enableColumn"), i % 3 == 0},
                                {QStringLiteral("active"), qint64(i % 2)}});
    QVariantMap expected{{QStringLiteral("templatesTablePreferences"), rows},
                         {QStringLiteral("activeSound"), true},
                         {QStringLiteral("pop-up-behaviour"), qint64(2)}};
    if (table.isEmpty()) {
        QVERIFY(PropertyList::writeFile(path, expected));
    } else {
        TestEnvironment::writeFile(path, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                                         "<key>activeSound</key><true/><key>pop-up-behaviour</key><integer>2</integer>"
                                         "<key>templatesTablePreferences</key>" + table + "</dict></plist>");
        // For a file laid out by hand, the expected values are read through libplist, so the store
        // is not measured against its own reading.
        expected = PropertyList::fromDataThroughLibplist(TestEnvironment::readFile(path))->toMap();
    }
    {
        PlistFileDefaults store(path);
        // Asking for the whole map turns every value into a QVariant before anything changes. The
        // table has then been handed out, yet must still come through the following writes
        // unaltered.
        QCOMPARE(store.dictionaryRepresentation(), expected);
        // One write replaces a value, adds one and removes one. The second write then starts from
        // the file the first one made, so the kept values have to survive being carried over
        // twice.
        store.setBool(false, QStringLiteral("activeSound"));
        store.setObject(QStringList{QStringLiteral("/x")}, QStringLiteral("array-files-selection-finder"));
        store.removeObject(QStringLiteral("pop-up-behaviour"));
        QVERIFY(store.synchronize());
        store.setBool(true, QStringLiteral("enableHidePopup"));
        QVERIFY(store.synchronize());
    }
    expected.insert(QStringLiteral("activeSound"), false);
    // The store was given a QStringList, while a list read from a file is a QVariantList; both
    // come out as the same array of strings, and the comparison below is made on the serialised
    // form.
    expected.insert(QStringLiteral("array-files-selection-finder"), QVariantList{QStringLiteral("/x")});
    expected.remove(QStringLiteral("pop-up-behaviour"));
    expected.insert(QStringLiteral("enableHidePopup"), true);
    const QByteArray written = TestEnvironment::readFile(path);
    const auto reread = PropertyList::fromDataThroughLibplist(written);
    QVERIFY(reread);
    // Byte-for-byte the same as a fresh serialisation of what the file must hold: a boolean stays
    // a boolean and the integer 1 an integer.
    QCOMPARE(PropertyList::toXmlThroughLibplist(*reread), PropertyList::toXmlThroughLibplist(expected));
    // The whole file can be compared only when the table was in the writer's layout from the
    // start. A table laid out by hand keeps its own spacing, so there the values are compared but
    // not the bytes.
    if (table.isEmpty())
        QCOMPARE(written, PropertyList::toXmlThroughLibplist(expected));
}

void TestDefaults::listChangedThroughTheStoreIsWrittenWhole_data()
{
    QTest::addColumn<QString>("change");
    // The changes are picked to mislead a cheap comparison. Turning 1 into true leaves a list that
    // compares equal, and removing one row while adding another leaves 50 rows as before;
    // appending gives 52 and emptying gives 0.
    QTest::newRow("rows appended") << "append";
    QTest::newRow("a first row's flag turned from 1 to true") << "retype";
    QTest::newRow("a row removed, one appended") << "remove";
    QTest::newRow("emptied") << "empty";
}

// The table taken from the store, changed and stored again: whatever the change, the file holds
// exactly the new list (only a list that grew at its end is written from its old bytes).
void TestDefaults::listChangedThroughTheStoreIsWrittenWhole()
{
    QFETCH(QString, change);
    const QString path = TestEnvironment::sharedDefaultsFile() + QStringLiteral(".grown.plist");
    QFile::remove(path);
    QVariantList rows;
    for (int i = 0; i < 50; ++i)
        rows.append(QVariantMap{{QStringLiteral("templateColumn"), QStringLiteral("T%1.txt").arg(i)},
                                {QStringLiteral("active"), qint64(1)}});
    QVERIFY(PropertyList::writeFile(path, QVariantMap{{QStringLiteral("table"), rows}, {QStringLiteral("x"), true}}));
    QVariantList changed;
    {
        PlistFileDefaults store(path);
        // The list is taken from the store itself, so the rows left alone are the very values it
        // handed out. What it gets back differs from them only by the change under test.
        changed = store.objectForKey(QStringLiteral("table")).toList();
        const QVariantMap extra{{QStringLiteral("templateColumn"), QStringLiteral("New & <1>.txt")}, {QStringLiteral("active"), false}};
        if (change == QLatin1String("append")) {
            changed << extra << extra;
        } else if (change == QLatin1String("retype")) {
            QVariantMap first = changed.first().toMap();
            first.insert(QStringLiteral("active"), true);
            changed[0] = first;
        } else if (change == QLatin1String("remove")) {
            changed.removeAt(3);
            changed << extra;
        } else {
            changed.clear();
        }
        store.setObject(changed, QStringLiteral("table"));
        QVERIFY(store.synchronize());
    }
    const QVariantMap expected{{QStringLiteral("table"), changed}, {QStringLiteral("x"), true}};
    // The expected bytes are serialised from the changed list without the store, so a row reused
    // wrongly from the old file, or an old row left behind, shows as a difference.
    QCOMPARE(TestEnvironment::readFile(path), PropertyList::toXmlThroughLibplist(expected));
}

// A value is made only when it is asked for; a write puts back the bytes of the others exactly as
// the file held them (here laid out unlike our writer's output, so a value made and written again
// would show).
void TestDefaults::valuesAreMadeOnlyWhenAskedFor()
{
    const QString path = TestEnvironment::sharedDefaultsFile() + QStringLiteral(".lazy.plist");
    const QByteArray original = settingsWithTable(500);
    TestEnvironment::writeFile(path, original);
    const qsizetype tableAt = original.indexOf("<array>");
    // The table's exact bytes are cut out of the original, from its opening tag to the end of its
    // closing tag; 8 is the length of that closing tag. The file holds a single array, so the
    // first match is the right one.
    const QByteArray tableBytes = original.mid(tableAt, original.indexOf("</array>") + 8 - tableAt);
    {
        PlistFileDefaults store(path);
        // Asking whether the file is readable or holds a key must not make a value. After these
        // calls keysParsed() lists just the one key whose value was asked for, and the write below
        // must not add to it.
        QVERIFY(store.isReadable());
        QVERIFY(store.containsKey(QStringLiteral("templatesTablePreferences")));
        QCOMPARE(store.objectForKey(QStringLiteral("pop-up-behaviour")), QVariant(qint64(2)));
        QCOMPARE(store.keysParsed(), QStringList{QStringLiteral("pop-up-behaviour")});
        store.setBool(false, QStringLiteral("activeSound"));
        QVERIFY(store.synchronize());
        QCOMPARE(store.keysParsed(), QStringList{QStringLiteral("pop-up-behaviour")});
        // The writer puts a value on its own line after one tab. The bytes between that tab and
        // the line break must be those of the original table, inner spacing included.
        QVERIFY(TestEnvironment::readFile(path).contains("\t" + tableBytes + "\n"));
        // Asked for at last: the value the file holds.
        const QVariantList table = store.objectForKey(QStringLiteral("templatesTablePreferences")).toList();
        QCOMPARE(table.size(), 500);
        QCOMPARE(Preferences::templateName(table.at(499)), QStringLiteral("T499.txt"));
    }
    const auto reread = PropertyList::fromDataThroughLibplist(TestEnvironment::readFile(path));
    QVERIFY(reread);
    QVariantMap expected = PropertyList::fromDataThroughLibplist(original)->toMap();
    expected.insert(QStringLiteral("activeSound"), false);
    QCOMPARE(PropertyList::toXmlThroughLibplist(*reread), PropertyList::toXmlThroughLibplist(expected));
}

void TestDefaults::aValueTheReaderRefusesDeepInTheFileMakesItUnreadable_data()
{
    QTest::addColumn<QByteArray>("file");
    // Puts a given text element into an otherwise sound row, so that the text is the single fault
    // in a file made from it.
    const auto row = [](const QByteArray &text) {
        return "<dict><key>active</key><integer>1</integer><key>templateColumn</key>" + text + "</dict>";
    };
    // The fault sits in row 250 of 300, behind two small values and most of the table, so a reader
    // that judged the file by its beginning would accept it.
    QTest::newRow("an integer with a letter") << settingsWithTable(300, 250, "<dict><key>active</key><integer>1x</integer></dict>");
    QTest::newRow("a control character") << settingsWithTable(300, 250, row("<string>a\x01b</string>"));
    QTest::newRow("an unknown entity") << settingsWithTable(300, 250, row("<string>a &bogus; b</string>"));
    QTest::newRow("invalid UTF-8") << settingsWithTable(300, 250, row("<string>a\xc3(</string>"));
    QTest::newRow("an unclosed row") << settingsWithTable(300, 250, "<dict><key>active</key><true/>");
    // A row here takes about 103 bytes, so dropping 4000 removes the closing tags and some 38
    // rows, and the file ends in the middle of another row.
    QTest::newRow("cut short") << settingsWithTable(300).chopped(4000);
    QTest::newRow("a real (read by libplist)") << settingsWithTable(300, 250, "<dict><key>active</key><real>1.5</real></dict>");
}

// The rule of the whole-file reading holds however deep the fault: a file the one-pass reader
// refuses is read by libplist or not at all, and one read by neither is unreadable (its keys
// absent) and set aside, byte for byte, by the next write.
void TestDefaults::aValueTheReaderRefusesDeepInTheFileMakesItUnreadable()
{
    QFETCH(QByteArray, file);
    const QString path = TestEnvironment::sharedDefaultsFile() + QStringLiteral(".deep.plist");
    // The data rows share one path. A file set aside by an earlier row is removed too, so that it
    // can't be taken for the one this row should produce.
    QFile::remove(path);
    QFile::remove(path + QStringLiteral(".unreadable"));
    TestEnvironment::writeFile(path, file);
    // The whole-file reading decides what to expect, so the test names no row as readable itself;
    // the store only has to agree with it. The one-pass reader, however, must refuse each of these
    // files.
    const auto whole = PropertyList::fromData(file);
    QVERIFY(!XmlPlist::read(file, PropertyList::maximumDepth));
    PlistFileDefaults store(path);
    QCOMPARE(store.isReadable(), whole.has_value());
    if (whole) {
        QCOMPARE(store.dictionaryRepresentation(), whole->toMap());
        return;
    }
    // This key stands before the fault and is well formed, yet it must be absent: an unreadable
    // file gives no part of its contents.
    QCOMPARE(store.objectForKey(QStringLiteral("activeSound")), QVariant());
    QVERIFY(!store.containsKey(QStringLiteral("templatesTablePreferences")));
    store.setBool(true, QStringLiteral("enableHidePopup"));
    QVERIFY(store.synchronize());
    QCOMPARE(TestEnvironment::readFile(path + QStringLiteral(".unreadable")), file);
    // The new file holds the one key written after the failure. Nothing that could have been
    // picked out of the broken file is mixed in.
    QCOMPARE(PropertyList::readFile(path)->toMap(), (QVariantMap{{QStringLiteral("enableHidePopup"), true}}));
}

// A store that read the file (and made none of its values) and then writes keeps what another
// writer stored in between: the file is read again under the lock, the others' keys kept.
void TestDefaults::anotherWritersChangeBetweenReadAndWriteIsKept()
{
    const QString path = TestEnvironment::sharedDefaultsFile() + QStringLiteral(".merge.plist");
    TestEnvironment::writeFile(path, settingsWithTable(200));
    PlistFileDefaults first(path);
    // This look makes the first store read the file before the other one writes, so what it
    // remembers is out of date by the time it synchronizes.
    QVERIFY(first.containsKey(QStringLiteral("activeSound")));
    // The table is fetched as bytes, not as a value. That lets it grow by a row without being
    // parsed, which the empty keysParsed() after the write confirms.
    const QByteArray tableXml = first.xmlOfValue(QStringLiteral("templatesTablePreferences"));
    QVERIFY(!tableXml.isEmpty());
    {
        PlistFileDefaults other(path);
        other.setInteger(5, QStringLiteral("pop-up-behaviour"));
        other.setBool(true, QStringLiteral("fromTheOther"));
        QVERIFY(other.synchronize());
    }
    // The table grown by one row, given as its bytes.
    QByteArray grown = tableXml;
    // The new row goes in front of the last closing array tag, making it the final item: 200 rows
    // become 201.
    grown.insert(grown.lastIndexOf("</array>"), "<dict><key>templateColumn</key><string>New.txt</string></dict>");
    QVERIFY(first.setXmlOfValue(grown, QStringLiteral("templatesTablePreferences")));
    first.setBool(false, QStringLiteral("activeSound"));
    QVERIFY(first.synchronize());
    QVERIFY(first.keysParsed().isEmpty());
    const QVariantMap stored = PropertyList::readFile(path)->toMap();
    // The first store still knew 2 for this key but never set it, so the other's 5 must stand. A
    // key the store did set, like activeSound, goes into the file with the store's own value.
    QCOMPARE(stored.value(QStringLiteral("pop-up-behaviour")), QVariant(qint64(5)));
    QCOMPARE(stored.value(QStringLiteral("fromTheOther")), QVariant(true));
    QCOMPARE(stored.value(QStringLiteral("activeSound")), QVariant(false));
    const QVariantList table = stored.value(QStringLiteral("templatesTablePreferences")).toList();
    QCOMPARE(table.size(), 201);
    QCOMPARE(Preferences::templateName(table.constLast()), QStringLiteral("New.txt"));
}

// A writer holding the lock through a read, change and write: another writer waits until the
// last release, then lays its change over what the first one wrote. A change made before the
// lock was taken is read at the first look under it.
void TestDefaults::aHeldWriteLockKeepsOtherWritersWaiting()
{
    const QString path = TestEnvironment::sharedDefaultsFile() + QStringLiteral(".held.plist");
    TestEnvironment::writeFile(path, settingsWithTable(50));
    PlistFileDefaults first(path);
    // The first store reads the file before the early change is made, so finding that change later
    // proves that it looked again once it held the lock.
    QVERIFY(first.containsKey(QStringLiteral("activeSound")));
    {
        PlistFileDefaults early(path);
        early.setBool(true, QStringLiteral("early"));
        QVERIFY(early.synchronize());
    }
    // The lock is taken twice to show that holds are counted: it must take two releases to let the
    // other writer in.
    QVERIFY(first.holdWriteLock());
    QVERIFY(first.holdWriteLock());
    QCOMPARE(first.objectForKey(QStringLiteral("early")), QVariant(true));
    // `done` is read while the thread may be writing it, so it is atomic. `otherSynchronized` can
    // be a plain bool because it is read only after join(), which orders the two accesses.
    std::atomic<bool> done = false;
    bool otherSynchronized = false;
    // The second writer is another store in the same process, so the lock has to keep stores apart
    // and not just processes. Its synchronize() must block, not fail, while the lock is held.
    std::thread other([&] {
        PlistFileDefaults second(path);
        second.setBool(true, QStringLiteral("fromTheOther"));
        otherSynchronized = second.synchronize();
        done = true;
    });
    // The pause gives the thread time to reach the lock. After it, `done` must still be false, and
    // again after the first of the two releases.
    QTest::qWait(200);
    QVERIFY(!done);
    first.setInteger(7, QStringLiteral("pop-up-behaviour"));
    QVERIFY(first.synchronize());
    first.releaseWriteLock();
    QTest::qWait(100);
    QVERIFY(!done);
    first.releaseWriteLock();
    other.join();
    QVERIFY(otherSynchronized);
    PlistFileDefaults reader(path);
    // The second store never touched this key, so finding 7 shows that it read the file again
    // after its wait and added its own change to what the first one wrote.
    QCOMPARE(reader.objectForKey(QStringLiteral("pop-up-behaviour")), QVariant(qint64(7)));
    QCOMPARE(reader.objectForKey(QStringLiteral("fromTheOther")), QVariant(true));
    QCOMPARE(reader.objectForKey(QStringLiteral("early")), QVariant(true));
    QVERIFY(!reader.xmlOfValue(QStringLiteral("templatesTablePreferences")).isEmpty());
}

void TestDefaults::aListGrownFromABegunFileIsTheWholeWrite_data()
{
    QTest::addColumn<QVariantMap>("others"); // the values beside the table, written as we write them
    QTest::addColumn<QByteArray>("byHand"); // or the whole file laid out by hand
    QTest::addColumn<bool>("alsoAnother"); // another value changed with the table
    const QVariantMap switches{{QStringLiteral("activeSound"), true}, {QStringLiteral("pop-up-behaviour"), qint64(2)}};
    // A QVariantMap is ordered by key: activeSound and pop-up-behaviour sort before the table's
    // key and zoom after it, which is how the rows place the table last or not.
    QTest::newRow("the table last") << switches << QByteArray() << false;
    QTest::newRow("the table alone") << QVariantMap() << QByteArray() << false;
    QTest::newRow("a value after the table") << QVariantMap{{QStringLiteral("zoom"), qint64(3)}} << QByteArray() << false;
    QTest::newRow("another value changed too") << switches << QByteArray() << true;
    QTest::newRow("laid out by hand") << QVariantMap() << settingsWithTable(40) << false;
}

// A settings file begun from the old one's bytes while a list grows (prepareToAppendTo()) ends up
// exactly as the file a store writes whole for the same change; where the begun file cannot serve
// (another value changed, the list not the last value, a file not in our layout) the whole write
// is made.
void TestDefaults::aListGrownFromABegunFileIsTheWholeWrite()
{
    QFETCH(QVariantMap, others);
    QFETCH(QByteArray, byHand);
    QFETCH(bool, alsoAnother);
    const QString key = QStringLiteral("templatesTablePreferences");
    const QString begunPath = TestEnvironment::sharedDefaultsFile() + QStringLiteral(".begun.plist");
    const QString wholePath = TestEnvironment::sharedDefaultsFile() + QStringLiteral(".whole.plist");
    // The old file is removed before the store is opened on it; otherwise the writer would keep
    // values left there by the previous data row.
    QFile::remove(begunPath);
    if (byHand.isEmpty()) {
        QVariantList rows;
        for (int i = 0; i < 300; ++i)
            rows.append(QVariantMap{{QStringLiteral("active"), qint64(1)}, {QStringLiteral("templateColumn"), QStringLiteral("T%1.txt").arg(i)}});
        PlistFileDefaults writer(begunPath);
        for (auto it = others.constBegin(); it != others.constEnd(); ++it)
            writer.setObject(*it, it.key());
        writer.setObject(rows, key);
        QVERIFY(writer.synchronize());
    } else {
        TestEnvironment::writeFile(begunPath, byHand);
    }
    // QFile::copy() refuses to overwrite, so a copy left by the previous row has to go first. Both
    // stores then start from identical bytes.
    QFile::remove(wholePath);
    QVERIFY(QFile::copy(begunPath, wholePath));
    const auto change = [&](PlistFileDefaults &store) {
        QByteArray xml = store.xmlOfValue(key);
        // In the writer's layout the closing line is a tab, the 8 characters of the tag and a line
        // break, 10 bytes in all, and the row must go in before the tab. In a file laid out by
        // hand the array ends right at its tag, so the row goes directly before that.
        const qsizetype at = xml.endsWith("\t</array>\n") ? xml.size() - 10 : xml.lastIndexOf("</array>");
        xml.insert(at, "\t\t<dict>\n\t\t\t<key>templateColumn</key>\n\t\t\t<string>New &amp; more.txt</string>\n\t\t</dict>\n");
        QVERIFY(store.setXmlOfValue(xml, key));
        if (alsoAnother)
            store.setBool(false, QStringLiteral("activeSound"));
        QVERIFY(store.synchronize());
    };
    {
        // The begun file rests on the bytes of the current one, so the lock is taken first and
        // held until the change is written. The list's bytes are also fetched before
        // prepareToAppendTo() is called, as a caller growing the list would do.
        PlistFileDefaults begun(begunPath);
        QVERIFY(begun.holdWriteLock());
        QVERIFY(!begun.xmlOfValue(key).isEmpty());
        begun.prepareToAppendTo(key);
        change(begun);
        begun.releaseWriteLock();
        // The store must also show the grown list itself: 300 rows and one more, or 40 and one
        // more for the file laid out by hand.
        QCOMPARE(begun.objectForKey(key).toList().size(), byHand.isEmpty() ? 301 : 41);
    }
    {
        // The reference store makes the same change without prepareToAppendTo(), so its file shows
        // what an ordinary write gives.
        PlistFileDefaults whole(wholePath);
        change(whole);
    }
    QCOMPARE(TestEnvironment::readFile(begunPath), TestEnvironment::readFile(wholePath));
    PlistFileDefaults reader(begunPath);
    QCOMPARE(reader.objectForKey(key).toList().constLast().toMap().value(QStringLiteral("templateColumn")), QVariant(QStringLiteral("New & more.txt")));
    // Lists whatever stands beside the settings file under a name starting with its own, hidden
    // files included. Only the file and its lock may remain: a begun file must be gone whether it
    // was used or given up.
    const QStringList left = QDir(QFileInfo(begunPath).path()).entryList({QFileInfo(begunPath).fileName() + QStringLiteral("*")}, QDir::Files | QDir::Hidden);
    QCOMPARE(left, (QStringList{QFileInfo(begunPath).fileName(), QFileInfo(begunPath).fileName() + QStringLiteral(".lock")}));
}

void TestDefaults::valueGivenAsXmlIsChecked_data()
{
    // A change starting with two tabs is a row to insert before the closing tag, any other
    // replaces the whole value. Closing the array and opening a new one keeps the tags balanced
    // but makes two values of one, so it must be refused.
    QTest::addColumn<QByteArray>("change"); // what becomes of the stored list's bytes
    QTest::addColumn<bool>("taken");
    QTest::newRow("a row appended") << QByteArray("\t\t<string>c</string>\n") << true;
    QTest::newRow("a bad row appended") << QByteArray("\t\t<integer>c</integer>\n") << false;
    QTest::newRow("an unclosed row appended") << QByteArray("\t\t<dict>\n") << false;
    QTest::newRow("a closing tag appended") << QByteArray("\t\t</array>\n\t<array>\n") << false;
    QTest::newRow("whole, valid") << QByteArray("\t<array>\n\t\t<true/>\n\t</array>\n") << true;
    QTest::newRow("whole, two values") << QByteArray("\t<true/>\n\t<true/>\n") << false;
    QTest::newRow("whole, a control character") << QByteArray("\t<string>\x02</string>\n") << false;
}

// A value given as its bytes is taken only when a reading would read it back; a list that grew at
// its end is checked from where it grew.
void TestDefaults::valueGivenAsXmlIsChecked()
{
    QFETCH(QByteArray, change);
    QFETCH(bool, taken);
    const QString path = TestEnvironment::sharedDefaultsFile() + QStringLiteral(".xml.plist");
    QVERIFY(PropertyList::writeFile(path, QVariantMap{{QStringLiteral("list"), QVariantList{QStringLiteral("a"), QStringLiteral("b")}}}));
    PlistFileDefaults store(path);
    QByteArray xml = store.xmlOfValue(QStringLiteral("list"));
    // Fixes the form in which a value's bytes are handed out: with the leading tab and the final
    // line break. The insertion below counts 10 bytes back from the end and depends on it.
    QCOMPARE(xml, QByteArray("\t<array>\n\t\t<string>a</string>\n\t\t<string>b</string>\n\t</array>\n"));
    if (change.startsWith("\t\t"))
        xml.insert(xml.size() - 10, change);
    else
        xml = change;
    QCOMPARE(store.setXmlOfValue(xml, QStringLiteral("list")), taken);
    // This must succeed after a refusal too: a refused value leaves the store as it was, and the
    // stored list stays a and b.
    QVERIFY(store.synchronize());
    const auto stored = PropertyList::readFile(path);
    QVERIFY(stored);
    const QVariant value = stored->toMap().value(QStringLiteral("list"));
    // For accepted bytes the expected value is read from those same bytes, so the file must hold
    // what was given, not merely something valid. The last check asks the store too, whose answer
    // must match the file in both cases.
    if (taken)
        QCOMPARE(value, *XmlPlist::readFragment(xml, 1, PropertyList::maximumDepth));
    else
        QCOMPARE(value, QVariant(QVariantList{QStringLiteral("a"), QStringLiteral("b")}));
    QCOMPARE(store.objectForKey(QStringLiteral("list")), value);
}

// The tests need no windows, so the main function sets up a core application without a GUI. The
// class is declared in this source file, which is why its moc output is included at the end.
QTEST_GUILESS_MAIN(TestDefaults)
#include "tst_defaults.moc"
