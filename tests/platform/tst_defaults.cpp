#include "Constants.h"
#include "Preferences.h"

#include "Platform.h"
#include "defaults/Defaults.h"
#include "defaults/PlistFileDefaults.h"
#include "plist/PropertyList.h"

#include "Doubles.h"
#include "TestEnvironment.h"

#include <QProcess>
#include <sys/stat.h>
#include <QtTest>

// The shared defaults as several processes see them.
class TestDefaults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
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
};

void TestDefaults::initTestCase()
{
    QVERIFY(TestEnvironment::isSealed());
    TestDoubles::install();
}

void TestDefaults::init()
{
    TestEnvironment::resetUserState();
    Preferences::sharedDefaults().synchronize();
}

void TestDefaults::typesSurviveAnotherProcess()
{
    Defaults &defaults = Preferences::sharedDefaults();
    defaults.setInteger(1, QStringLiteral("anInteger"));
    defaults.setBool(true, QStringLiteral("aBoolean"));
    QVERIFY(defaults.synchronize());

    int code = 0;
    QCOMPARE(TestEnvironment::runPeer({QStringLiteral("read"), QStringLiteral("anInteger")}, &code).trimmed(),
             QStringLiteral("int 1"));
    QCOMPARE(TestEnvironment::runPeer({QStringLiteral("read"), QStringLiteral("aBoolean")}).trimmed(),
             QStringLiteral("bool true"));
    // The other process rewrites the file with a key of its own: ours keep their types.
    TestEnvironment::runPeer({QStringLiteral("set-int"), QStringLiteral("peerKey"), QStringLiteral("5")}, &code);
    QCOMPARE(code, 0);
    QCOMPARE(defaults.objectForKey(QStringLiteral("anInteger")).typeId(), int(QMetaType::LongLong));
    QCOMPARE(defaults.objectForKey(QStringLiteral("aBoolean")).typeId(), int(QMetaType::Bool));
    QCOMPARE(defaults.objectForKey(QStringLiteral("peerKey")), QVariant(qint64(5)));
}

void TestDefaults::writeInOneProcessIsReadInAnother()
{
    Defaults &defaults = Preferences::sharedDefaults();
    QCOMPARE(defaults.objectForKey(QStringLiteral("fromPeer")), QVariant());
    int code = 0;
    TestEnvironment::runPeer({QStringLiteral("set-bool"), QStringLiteral("fromPeer"), QStringLiteral("true")}, &code);
    QCOMPARE(code, 0);
    // No explicit synchronize here: a read picks up what another process synchronized.
    QCOMPARE(defaults.objectForKey(QStringLiteral("fromPeer")), QVariant(true));
    TestEnvironment::runPeer({QStringLiteral("set-bool"), QStringLiteral("fromPeer"), QStringLiteral("false")}, &code);
    QCOMPARE(defaults.boolForKey(QStringLiteral("fromPeer")), false);
}

void TestDefaults::concurrentWritersKeepEveryKey()
{
    constexpr int writers = 4;
    constexpr int keysEach = 60;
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
            const QVariant value = all.value(QStringLiteral("w%1-%2").arg(i).arg(k));
            if (value == QVariant(qint64(k)))
                ++found;
        }
    }
    QCOMPARE(found, writers * keysEach);
}

void TestDefaults::readersNeverSeeHalfWrittenFile()
{
    Defaults &defaults = Preferences::sharedDefaults();
    defaults.setObject(QString(20000, QLatin1Char('x')), QStringLiteral("bulk"));
    QVERIFY(defaults.synchronize());
    QProcess reader;
    reader.start(TestEnvironment::peerProgram(),
                 {QStringLiteral("read-loop"), TestEnvironment::sharedDefaultsFile(), QStringLiteral("400")});
    QVERIFY(reader.waitForStarted());
    for (int i = 0; reader.state() != QProcess::NotRunning && i < 2000; ++i) {
        defaults.setInteger(i, QStringLiteral("counter"));
        defaults.setObject(QString(20000 + (i % 7) * 1000, QLatin1Char('y')), QStringLiteral("bulk"));
        QVERIFY(defaults.synchronize());
    }
    QVERIFY(reader.waitForFinished(120000));
    QCOMPARE(QString::fromUtf8(reader.readAllStandardOutput()).trimmed(), QStringLiteral("0"));
}

void TestDefaults::unreadableFileReadsAsEmpty()
{
    const QString path = TestEnvironment::sharedDefaultsFile();
    TestEnvironment::writeFile(path, QByteArray("\x00\x01 not a property list", 22));
    PlistFileDefaults fresh(path);
    QCOMPARE(fresh.objectForKey(QStringLiteral("activeSound")), QVariant());
    QVERIFY(!fresh.boolForKey(QStringLiteral("activeSound")));
    // Writing a key afterwards gives a readable file again.
    fresh.setBool(true, QStringLiteral("activeSound"));
    fresh.synchronize();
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
        PlistFileDefaults scoped(path);
        scoped.setInteger(7, QStringLiteral("late"));
    }
    QCOMPARE(PlistFileDefaults(path).objectForKey(QStringLiteral("late")), QVariant(qint64(7)));
}

void TestDefaults::conversions_data()
{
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
    MemoryDefaults defaults;
    defaults.setObject(stored, QStringLiteral("k"));
    QCOMPARE(defaults.boolForKey(QStringLiteral("k")), asBool);
    QCOMPARE(defaults.integerForKey(QStringLiteral("k")), asInteger);
}

void TestDefaults::valuesNotChangedKeepTheirBytes_data()
{
    QTest::addColumn<QByteArray>("table"); // how the large value stands in the file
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
        expected = PropertyList::fromDataThroughLibplist(TestEnvironment::readFile(path))->toMap();
    }
    {
        PlistFileDefaults store(path);
        QCOMPARE(store.dictionaryRepresentation(), expected);
        store.setBool(false, QStringLiteral("activeSound"));
        store.setObject(QStringList{QStringLiteral("/x")}, QStringLiteral("array-files-selection-finder"));
        store.removeObject(QStringLiteral("pop-up-behaviour"));
        QVERIFY(store.synchronize());
        store.setBool(true, QStringLiteral("enableHidePopup"));
        QVERIFY(store.synchronize());
    }
    expected.insert(QStringLiteral("activeSound"), false);
    expected.insert(QStringLiteral("array-files-selection-finder"), QVariantList{QStringLiteral("/x")});
    expected.remove(QStringLiteral("pop-up-behaviour"));
    expected.insert(QStringLiteral("enableHidePopup"), true);
    const QByteArray written = TestEnvironment::readFile(path);
    const auto reread = PropertyList::fromDataThroughLibplist(written);
    QVERIFY(reread);
    // Byte-for-byte the same as a fresh serialisation of what the file must hold: a boolean stays
    // a boolean and the integer 1 an integer.
    QCOMPARE(PropertyList::toXmlThroughLibplist(*reread), PropertyList::toXmlThroughLibplist(expected));
    if (table.isEmpty())
        QCOMPARE(written, PropertyList::toXmlThroughLibplist(expected));
}

void TestDefaults::listChangedThroughTheStoreIsWrittenWhole_data()
{
    QTest::addColumn<QString>("change");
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
    QCOMPARE(TestEnvironment::readFile(path), PropertyList::toXmlThroughLibplist(expected));
}

QTEST_GUILESS_MAIN(TestDefaults)
#include "tst_defaults.moc"
