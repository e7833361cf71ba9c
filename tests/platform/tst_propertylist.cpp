/*
 * Checks that property lists survive writing and reading with types intact, using libplist as the
 * reference for the one-pass XML code: documents must give equal values and values must give equal
 * bytes. Nested values are compared as XML, where an integer 1 and a true look different. The
 * later tests turn to files: lines made for a value one level deep become a document of its own,
 * are written in pieces or grown from an old file, and replace that file only at a commit. The
 * last test divides one list among threads. The tests share no fields, and those that write files
 * use their own temporary directory.
 */
#include "plist/PropertyList.h"
#include "plist/XmlPlist.h"

#include "TestEnvironment.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <limits>
#include <QtTest>

#include <unistd.h>

// Qt Test runs each private slot as a test and takes a slot named with the suffix _data as the
// source of its rows. The class has no fields, so the tests do not depend on their order.
class TestPropertyList : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roundTripKeepsTypes_data();
    void roundTripKeepsTypes();
    void readsBinaryAndRefusesJunk_data();
    void readsBinaryAndRefusesJunk();
    void independentReaderSeesIntegersAndBooleans();
    void failedWriteKeepsOldFile();
    void datesBeyondThirtyTwoBitSecondsAreRefused_data();
    void datesBeyondThirtyTwoBitSecondsAreRefused();
    void fastReaderAgreesWithLibplist_data();
    void fastReaderAgreesWithLibplist();
    void fastWriterWritesLibplistsBytes_data();
    void fastWriterWritesLibplistsBytes();
    // The scan gets the same documents as the reader, so a row added there is tested here too. The
    // scan test fetches only the "xml" column and works out from the read value what to expect.
    void scanAgreesWithReading_data() { fastReaderAgreesWithLibplist_data(); }
    void scanAgreesWithReading();
    void documentOfValueInPieces_data();
    void documentOfValueInPieces();
    void grownDocumentKeepsTheOldLines_data();
    void grownDocumentKeepsTheOldLines();
    void listReadInRunsIsTheListReadWhole_data();
    void listReadInRunsIsTheListReadWhole();
};

void TestPropertyList::roundTripKeepsTypes_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::newRow("integer 1") << QVariant(qint64(1));
    QTest::newRow("boolean true") << QVariant(true);
    QTest::newRow("boolean false") << QVariant(false);
    QTest::newRow("integer 0") << QVariant(qint64(0));
    QTest::newRow("negative") << QVariant(qint64(-42));
    // 2^40 does not fit in 32 bits, so a reader or writer that narrows integers fails here.
    QTest::newRow("large") << QVariant(qint64(1) << 40);
    QTest::newRow("real") << QVariant(2.5);
    QTest::newRow("text with accents") << QVariant(QStringLiteral("Añadir «plantilla» ✓"));
    // The length is given because the first byte is NUL: without it QByteArray would stop there
    // and the row would hold no data.
    QTest::newRow("data") << QVariant(QByteArray("\x00\x01\xff", 3));
    // XML property lists keep dates to the second.
    QTest::newRow("date") << QVariant(QDateTime::fromMSecsSinceEpoch(1766310000000, Qt::UTC));
    // This is the start of the year 2000, which is 366 days before 2001, so counted in seconds
    // from 2001 it is negative: -31622400.
    QTest::newRow("date before 2001") << QVariant(QDateTime::fromMSecsSinceEpoch(946684800000, Qt::UTC));
    QTest::newRow("table row") << QVariant(QVariantMap{
        {QStringLiteral("enableColumn"), qint64(1)},
        {QStringLiteral("active"), true},
        {QStringLiteral("templateColumn"), QStringLiteral("Report.docx")},
    });
    // An integer 1 beside a true, both inside a list within a list, followed by an empty
    // dictionary and an empty list: the kinds of value most easily confused once nested.
    QTest::newRow("nested") << QVariant(QVariantList{QVariantList{qint64(1), true}, QVariantMap{}, QVariantList{}});
}

// Writes the value, reads it back and writes the result again. The type of the outer value is
// compared directly, and the second XML must equal the first so that inner types count as well.
void TestPropertyList::roundTripKeepsTypes()
{
    QFETCH(QVariant, value);
    const QByteArray xml = PropertyList::toXml(value);
    QVERIFY(xml.startsWith("<?xml"));
    const auto back = PropertyList::fromData(xml);
    QVERIFY(back.has_value());
    // An int is expected back as a LongLong, because XML integers carry no width. Other types must
    // return as they went in.
    QCOMPARE(back->typeId(), value.typeId() == QMetaType::Int ? int(QMetaType::LongLong) : value.typeId());
    QCOMPARE(*back, value);
    // Nested values keep their types too: QVariant equality treats 1 == true, so compare the XML.
    QCOMPARE(PropertyList::toXml(*back), xml);
}

void TestPropertyList::readsBinaryAndRefusesJunk_data()
{
    QTest::addColumn<QByteArray>("data");
    // Rows marked true must also hold a boolean under the key "a", since the test looks it up
    // there.
    QTest::addColumn<bool>("valid");
    // bplist00 of {"a": true}.
    QTest::newRow("binary") << QByteArray::fromHex("62706c6973743030d10102516109080b0d00000000000001010000000000000003"
                                                   "0000000000000000000000000000000e")
                            << true;
    // Long keys and texts (length in a following integer), UTF-16 and ASCII.
    QTest::newRow("binary, long texts")
        << QByteArray::fromHex("62706c6973743030d301020304050651616f101b00610020006b006500790020006c006f006e00670065007200"
                               "20007400680061006e0020006600690066007400650065006e002000e9556173636969096f102c0055005400"
                               "46002d0031003600200074006500780074002027130020006c006f006e0067006500720020007400680061006e"
                               "0020006600690066007400650065006e002000630068006100720061006300740065007200735f1024706c61"
                               "696e2041534349492074657874206c6f6e676572207468616e206669667465656e080f114a5051ac000000000000"
                               "01010000000000000007000000000000000000000000000000d3")
        << true;
    // A NUL inside a text or key: libplist reads it, then aborts the process when asked for it.
    QTest::newRow("binary, NUL in a key")
        << QByteArray::fromHex("62706c6973743030d2010203045161546b006579091001080d0f141500000000000001010000000000000005"
                               "00000000000000000000000000000017")
        << false;
    QTest::newRow("binary, NUL in an ASCII text")
        << QByteArray::fromHex("62706c6973743030d2010203045161516b09557465007874080d0f111200000000000001010000000000000005"
                               "00000000000000000000000000000018")
        << false;
    QTest::newRow("binary, NUL in a UTF-16 text")
        << QByteArray::fromHex("62706c6973743030d2010203045161516b0965007400e9000000780074080d0f11120000000000000101000000"
                               "0000000005000000000000000000000000000000001d")
        << false;
    // 84 counts the bytes of the whole document with the NUL among them. Without the length the
    // array would end after the "a" of the key, and the row would test a truncated document
    // instead.
    QTest::newRow("xml, raw NUL in a key")
        << QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a\0b</key><true/></dict></plist>", 84)
        << false;
    // The year 9999: libplist hands out INT_MIN seconds for it, a date in 1932.
    QTest::newRow("binary, date libplist cannot hold")
        << QByteArray::fromHex("62706c6973743030d201020304516151640933424d61e1a2c00000080d0f1112000000000000010100000000"
                               "000000050000000000000000000000000000001b")
        << false;
    QTest::newRow("binary, offset table outside the data")
        << QByteArray::fromHex("62706c6973743030d10102516109080b0d0000000000000101000000000000000300000000000000000000"
                               "0000000000ff")
        << false;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("junk") << QByteArray("\x01\x02garbage\xff", 11) << false;
    QTest::newRow("truncated xml") << QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key>")
                                   << false;
    QTest::newRow("not a plist") << QByteArray("<html><body>hi</body></html>") << false;
}

// A refusal shows as an empty optional, so junk must end there without a crash. For accepted data
// the type under "a" is checked too, because a boolean read as an integer would still compare
// equal to true.
void TestPropertyList::readsBinaryAndRefusesJunk()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, valid);
    const auto value = PropertyList::fromData(data);
    QCOMPARE(value.has_value(), valid);
    if (valid) {
        QCOMPARE(value->typeId(), int(QMetaType::QVariantMap));
        QCOMPARE(value->toMap().value(QStringLiteral("a")).typeId(), int(QMetaType::Bool));
    }
}

// Another implementation of the format must read what we write with the same types.
void TestPropertyList::independentReaderSeesIntegersAndBooleans()
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    // The test needs a program from outside the build, so a machine without it skips the test and
    // does not fail it.
    if (python.isEmpty())
        QSKIP("python3 (the independent reader) is not installed");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.plist"));
    QVERIFY(PropertyList::writeFile(path, QVariantList{QVariantMap{
                                              {QStringLiteral("enableColumn"), qint64(1)},
                                              {QStringLiteral("active"), true},
                                              {QStringLiteral("templateColumn"), QStringLiteral("Résumé.docx")},
                                          }}));
    QProcess process;
    // With -c, Python puts the arguments after the script into sys.argv from index 1, which is why
    // the script opens argv[1]. The outer list holds a single row, taken with [0].
    process.start(python, {QStringLiteral("-c"),
                           QStringLiteral("import plistlib,sys\n"
                                          "row=plistlib.load(open(sys.argv[1],'rb'))[0]\n"
                                          "print(type(row['enableColumn']).__name__, type(row['active']).__name__, "
                                          "row['templateColumn'])"),
                           path});
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), 0);
    // Python's bool is a kind of int, so the script prints the exact type names: a boolean written
    // for enableColumn would give "bool bool". Trimming drops the newline that print adds.
    QCOMPARE(QString::fromUtf8(process.readAllStandardOutput()).trimmed(), QStringLiteral("int bool Résumé.docx"));
}

// Puts a good file in place first, then tries to overwrite it with a value that cannot be written,
// and compares both the bytes and the directory with what was there before.
void TestPropertyList::failedWriteKeepsOldFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.plist"));
    QVERIFY(PropertyList::writeFile(path, QVariantMap{{QStringLiteral("k"), qint64(7)}}));
    const QByteArray before = TestEnvironment::readFile(path);
    // A value a property list cannot hold is refused before anything is written.
    QVERIFY(!PropertyList::writeFile(path, QVariantList{QVariant::fromValue(QPoint(1, 2))}));
    QCOMPARE(TestEnvironment::readFile(path), before);
    // Hidden files are listed as well, so a temporary file left behind under a dotted name would
    // be noticed.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("t.plist")});
}

void TestPropertyList::datesBeyondThirtyTwoBitSecondsAreRefused_data()
{
    QTest::addColumn<QDateTime>("date");
    QTest::addColumn<bool>("writable");
    const auto utc = [](int year, int month, int day, int hour, int minute, int second, int ms = 0) {
        return QDateTime(QDate(year, month, day), QTime(hour, minute, second, ms), Qt::UTC);
    };
    // 2001-01-01 + 2^31 s = 2069-01-19T03:14:08Z; 2001-01-01 - 2^31 s = 1932-12-13T20:45:52Z.
    QTest::newRow("1900") << utc(1900, 1, 1, 0, 0, 0) << false;
    QTest::newRow("first second after the range") << utc(2069, 1, 19, 3, 14, 8) << false;
    // This is 2^31 - 1 seconds after 2001, the largest signed 32-bit count. The row above is one
    // second later and already too far.
    QTest::newRow("last second in the range") << utc(2069, 1, 19, 3, 14, 7) << true;
    // Its milliseconds put it one second earlier than the first second libplist can hold.
    QTest::newRow("just before the range, with milliseconds") << utc(1932, 12, 13, 20, 45, 53, 500).addSecs(-1) << false;
    QTest::newRow("1933") << utc(1933, 6, 1, 12, 0, 0) << true;
}

// libplist keeps 32-bit seconds: a date outside them must not come back as another date.
void TestPropertyList::datesBeyondThirtyTwoBitSecondsAreRefused()
{
    QFETCH(QDateTime, date);
    QFETCH(bool, writable);
    // The date sits inside a list, so a refusal deep in the value must make the whole document
    // fail. toXml reports that with an empty array.
    const QByteArray xml = PropertyList::toXml(QVariantList{date});
    QCOMPARE(!xml.isEmpty(), writable);
    if (writable) {
        const auto back = PropertyList::fromData(xml);
        QVERIFY(back);
        QCOMPARE(back->toList().value(0).toDateTime(), date);
    }
}

namespace {
// Puts the usual declaration, document type and plist element around a body, so the rows below
// show only the part that differs. Rows that need a damaged or missing frame are built without it
// or append to its result.
QByteArray document(const QByteArray &body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">\n"
        + body + "\n</plist>\n";
}
} // namespace

// Every document is read alike by the one-pass reader (when it takes it) and by libplist: the same
// value, or both refuse.
void TestPropertyList::fastReaderAgreesWithLibplist_data()
{
    QTest::addColumn<QByteArray>("xml");
    // False does not mean invalid: a document the one-pass reader turns down may still be read by
    // libplist. The test compares the final outcome separately.
    QTest::addColumn<bool>("ours"); // taken by the one-pass reader
    QTest::newRow("table row") << document("<array><dict><key>active</key><integer>1</integer><key>enableColumn</key>"
                                           "<true/><key>templateColumn</key><string>Report.docx</string></dict></array>") << true;
    QTest::newRow("entities") << document("<array><string>a &amp; b &lt;c&gt; &quot;q&quot; &apos;x&apos;</string></array>") << true;
    QTest::newRow("character reference") << document("<array><string>caf&#233; &#x41;</string></array>") << false;
    QTest::newRow("unknown entity") << document("<array><string>&nbsp;</string></array>") << false;
    QTest::newRow("spaces kept in a text") << document("<array><string>  two  \n lines\t</string></array>") << true;
    // An empty text or list can be written as one self-closing tag or as an opening and a closing
    // tag. Both forms must read as the same empty value, and not as a missing key.
    QTest::newRow("empty forms") << document("<dict><key>a</key><string/><key>b</key><string></string><key>c</key>"
                                             "<array/><key>d</key><dict/><key>e</key><array></array></dict>") << true;
    // The smallest and largest signed 64-bit integers. The smallest has no positive counterpart in
    // 64 bits, so a reader that collects the digits first and negates afterwards could overflow.
    QTest::newRow("integers at the edges") << document("<array><integer>-9223372036854775808</integer><integer>"
                                                       "9223372036854775807</integer><integer>0</integer></array>") << true;
    // Forms never written here go to libplist, whatever it makes of them (a long run of zeros
    // reads as 0 there).
    QTest::newRow("integers in forms not written here")
        << document("<array><integer>-0</integer><integer>+7</integer><integer>007</integer></array>") << false;
    QTest::newRow("integer after many zeros")
        << document("<dict><key>k</key><integer>+0000000000000000000000000000000000000000000000000008198552921648689608"
                    "</integer></dict>") << false;
    // This is 2^64 - 1, which fits only an unsigned integer. The one-pass reader must decline it
    // and not wrap it around to -1.
    QTest::newRow("integer beyond 64 signed bits") << document("<array><integer>18446744073709551615</integer></array>") << false;
    QTest::newRow("integer with spaces") << document("<array><integer> 12 </integer></array>") << false;
    QTest::newRow("hex integer") << document("<array><integer>0x1F</integer></array>") << false;
    // The row does not say whether 1 or 2 wins. It requires that the one-pass reader choose as
    // libplist does.
    QTest::newRow("duplicate keys") << document("<dict><key>k</key><integer>1</integer><key>k</key><integer>2</integer></dict>") << true;
    QTest::newRow("non-ASCII keys and texts") << document("<dict><key>ñandú</key><string>日本語 é</string></dict>") << true;
    QTest::newRow("a comment") << document("<!-- note --><array><true/></array>") << false;
    QTest::newRow("CDATA") << document("<array><string><![CDATA[<x>]]></string></array>") << false;
    QTest::newRow("a real and a date") << document("<array><real>1.5</real><date>2020-01-01T00:00:00Z</date></array>") << false;
    QTest::newRow("data") << document("<array><data>aGVsbG8=</data></array>") << false;
    QTest::newRow("unclosed") << QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>x</string>") << false;
    // The document is complete before the added text, so a reader that stops at the end of the
    // root value would wrongly accept it.
    QTest::newRow("text after the root") << document("<array/>").append("junk") << false;
    QTest::newRow("invalid UTF-8") << document("<array><string>\xff\xfe</string></array>") << false;
    QTest::newRow("a carriage return") << document("<array><string>a\r\nb</string></array>") << false;
    QTest::newRow("no declaration") << QByteArray("<plist version=\"1.0\"><dict><key>x</key><false/></dict></plist>") << true;
    QTest::newRow("mismatched tags") << document("<array><string>x</key></array>") << false;
    // Has a space and a newline between items, which must be skipped, along with lists inside
    // dictionaries inside a list. In the scan test this gives the keys "t" and "e", with six items
    // and none.
    QTest::newRow("lists in a dictionary") << document("<dict><key>t</key><array> <dict><key>a</key><true/><key>b</key>"
                                                       "<array><integer>-3</integer></array></dict>\n<string>x &gt; y</string>"
                                                       "<array/><dict/><string/><false/></array><key>e</key><array/></dict>")
                                           << true;
    QTest::newRow("a bad value deep in a list") << document("<dict><key>t</key><array><dict><key>a</key><array><string>"
                                                            "&nope;</string></array></dict></array></dict>")
                                                << false;
}

// Asks the one-pass reader directly first, to pin down which documents it takes. Then it compares
// what callers of fromData get with what libplist alone gives: both empty, or both the same value.
void TestPropertyList::fastReaderAgreesWithLibplist()
{
    QFETCH(QByteArray, xml);
    QFETCH(bool, ours);
    QCOMPARE(XmlPlist::read(xml, 256).has_value(), ours);
    const auto fast = PropertyList::fromData(xml);
    const auto reference = PropertyList::fromDataThroughLibplist(xml);
    QCOMPARE(fast.has_value(), reference.has_value());
    if (fast) {
        QCOMPARE(fast->typeId(), reference->typeId());
        // Byte-for-byte through the same writer: types and values all the way down.
        QCOMPARE(PropertyList::toXmlThroughLibplist(*fast), PropertyList::toXmlThroughLibplist(*reference));
    }
}

// The one-pass writer writes exactly libplist's bytes, so files stay as every earlier version
// wrote them and "nothing changed" comparisons hold across versions.
void TestPropertyList::fastWriterWritesLibplistsBytes_data()
{
    // These values all have to be accepted by the one-pass writer, since the test requires it of
    // each row.
    QTest::addColumn<QVariant>("value");
    QVariantList table;
    for (int i = 0; i < 1000; ++i)
        table.append(QVariantMap{{QStringLiteral("templateColumn"), QStringLiteral("T%1 & <x>.txt").arg(i)},
                                 {QStringLiteral("enableColumn"), i % 2 == 0},
                                 {QStringLiteral("active"), qint64(1)}});
    QTest::newRow("a table") << QVariant(table);
    QTest::newRow("empty forms") << QVariant(QVariantMap{{QStringLiteral("a"), QString()},
                                                         {QStringLiteral("b"), QVariantList()},
                                                         {QStringLiteral("c"), QVariantMap()}});
    // Holds an int and a quint64 besides the 64-bit signed limits: the C++ type of an integer must
    // leave no trace in the bytes.
    QTest::newRow("integers") << QVariant(QVariantList{qint64(-1), std::numeric_limits<qint64>::min(), int(7),
                                                       std::numeric_limits<qint64>::max(), quint64(5)});
    // Quotes and "]]>" show which characters get escaped in a text, where the two writers could
    // differ and still both be valid XML. The last character of the third text takes two UTF-16
    // units but a single four-byte UTF-8 sequence.
    QTest::newRow("texts") << QVariant(QVariantList{QStringLiteral("\"quoted\" 'x'"), QStringLiteral("tab\there\nline"),
                                                    QStringLiteral("ñ 日本 \U0001F600"), QStringLiteral("]]>")});
    QTest::newRow("keys to escape") << QVariant(QVariantMap{{QStringLiteral("a<b"), true}, {QStringLiteral("&"), false}});
    // A QStringList is a different QVariant type from a list of QVariants, yet must be written as
    // an ordinary array of texts.
    QTest::newRow("a string list") << QVariant(QStringList{QStringLiteral("/a"), QStringLiteral("/b")});
}

void TestPropertyList::fastWriterWritesLibplistsBytes()
{
    QFETCH(QVariant, value);
    const QByteArray reference = PropertyList::toXmlThroughLibplist(value);
    // An empty result would mean libplist refused the value, and then there would be no bytes to
    // hold the writer to.
    QVERIFY(!reference.isEmpty());
    // Asked directly, so that a value the one-pass writer declines fails here whatever toXml
    // returns for it.
    QVERIFY(XmlPlist::write(value, 256));
    QCOMPARE(PropertyList::toXml(value), reference);
    // Reading the reference and writing it again must give the same bytes, so a file that is only
    // loaded and saved does not change.
    const auto back = PropertyList::fromData(reference);
    QVERIFY(back);
    QCOMPARE(PropertyList::toXml(*back), reference);
}

// The scan a store reads a file with takes exactly the dictionaries the one-pass reader reads, and
// each value read back from its bytes (and each item of a list, from the list's bytes) is the
// value the reading made.
void TestPropertyList::scanAgreesWithReading()
{
    QFETCH(QByteArray, xml);
    QHash<QString, QByteArray> read;
    // The third argument collects the bytes of each value in the root dictionary under its key.
    // The scan fills the same kind of hash without building values, so the two can be compared
    // entry by entry.
    const auto value = XmlPlist::read(xml, 256, &read);
    QHash<QString, QByteArray> scanned;
    const bool taken = XmlPlist::scanDictionary(xml, 256, &scanned);
    // The scan takes dictionaries only. For a root list, or for a document the reader declines, it
    // must return false, and there is nothing further to compare.
    QCOMPARE(taken, value && value->typeId() == QMetaType::QVariantMap);
    if (!taken)
        return;
    QCOMPARE(scanned, read);
    const QVariantMap map = value->toMap();
    // With duplicate keys both sides keep one entry per key: the row with "k" twice gives a set of
    // one on each side.
    QCOMPARE(QSet<QString>(scanned.keyBegin(), scanned.keyEnd()), QSet<QString>(map.keyBegin(), map.keyEnd()));
    for (auto it = scanned.constBegin(); it != scanned.constEnd(); ++it) {
        // The bytes of a value in the root dictionary stand one level deep, hence the 1. The items
        // of a list are one level further in, so they are read with 2 below.
        QVERIFY(XmlPlist::scanFragment(*it, 1, 256));
        const auto fragment = XmlPlist::readFragment(*it, 1, 256);
        QVERIFY(fragment);
        QCOMPARE(PropertyList::toXmlThroughLibplist(*fragment), PropertyList::toXmlThroughLibplist(map.value(it.key())));
        if (fragment->typeId() != QMetaType::QVariantList)
            continue;
        const auto items = XmlPlist::arrayItems(*it);
        QVERIFY(items);
        const QVariantList list = fragment->toList();
        // Equal counts are required before the loop, which uses the list's indexes on the split
        // items.
        QCOMPARE(items->size(), list.size());
        for (qsizetype i = 0; i < list.size(); ++i)
            QCOMPARE(PropertyList::toXmlThroughLibplist(*XmlPlist::readFragment(items->at(i), 2, 256)),
                     PropertyList::toXmlThroughLibplist(list.at(i)));
    }
}

void TestPropertyList::documentOfValueInPieces_data()
{
    QTest::addColumn<QByteArray>("valueXml");
    // Each line of the value is indented for one level of nesting, and the document has it at the
    // top, so one leading tab comes off a line. Rows marked false have a line that begins inside a
    // text, where the tab belongs to the content.
    QTest::addColumn<bool>("holds"); // the document is a document of that value
    QVariantList table;
    for (int i = 0; i < 300; ++i)
        table.append(QVariantMap{{QStringLiteral("templateColumn"), QStringLiteral("A rather long name, number %1.txt").arg(i)},
                                 {QStringLiteral("active"), qint64(1)}});
    QTest::newRow("a table") << *XmlPlist::valueXml(table, 1, 256) << true;
    // Larger than one read and one write of the file: lines across their ends.
    QVariantList large;
    for (int i = 0; i < 2000; ++i)
        large.append(QVariantMap{{QStringLiteral("templateColumn"), QStringLiteral("A rather long name, number %1.txt").arg(i)},
                                 {QStringLiteral("active"), qint64(i % 2)}});
    QTest::newRow("a table larger than a read") << *XmlPlist::valueXml(large, 1, 256) << true;
    QTest::newRow("one line") << QByteArray("\t<true/>\n") << true;
    QTest::newRow("lines without tabs") << QByteArray("<array>\n<string>x</string>\n\t\t\t<string>y</string>\n</array>") << true;
    // With a tab taken off, the first line is 8 bytes long and the second 9, right at two of the
    // piece sizes the test reads with. The empty line has no tab to lose.
    QTest::newRow("lines of about eight") << QByteArray("\t<array>\n\t\t<true/>\n\t\t<false/>\n\t\t<dict/>\n\n\t</array>\n") << true;
    QTest::newRow("a text going on with a tab") << QByteArray("\t<array>\n\t\t<string>a\n\tb</string>\n\t</array>\n") << false;
    // The tab before the closing tag is still part of the text, though the line looks like
    // ordinary indentation followed by a tag.
    QTest::newRow("a text ending in a tab") << QByteArray("\t<array>\n\t\t<key>a\n\t</key>\n\t</array>\n") << false;
}

// The table file written and compared piece by piece is the document made whole, and it is
// written only when it holds the value (a tab taken off a text would change it).
void TestPropertyList::documentOfValueInPieces()
{
    // Checks the same document made in three ways: whole in memory, read out in pieces of several
    // sizes, and written to a file. For rows marked false the bytes still come out, but the
    // document must report that it no longer holds the value, and no file may be written.
    QFETCH(QByteArray, valueXml);
    QFETCH(bool, holds);
    const QByteArray whole = XmlPlist::documentOfValue(valueXml);
    QVERIFY(XmlPlist::isDocumentOfValue(whole, valueXml));
    // A document that lacks only its last byte must not pass as equal, so the comparison has to
    // check the end as well as the common part.
    QVERIFY(!XmlPlist::isDocumentOfValue(whole.chopped(1), valueXml));
    // Small pieces make reads end within tags, within lines and right beside a tab that is
    // dropped. A piece of one byte forces the reader to keep its place from call to call, and the
    // largest takes short documents in a single read.
    for (const qsizetype piece : {1, 3, 8, 9, 100, 65536}) {
        XmlPlist::DocumentOfValue document(valueXml);
        QByteArray made;
        QByteArray buffer(piece, Qt::Uninitialized);
        for (qsizetype n; (n = document.read(buffer.data(), piece)) > 0;)
            made.append(buffer.constData(), n);
        QCOMPARE(made, whole);
        // Asked after the document has been read to its end, when each line has been seen.
        QCOMPARE(document.holdsTheValue(), holds);
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("table.plist"));
    QCOMPARE(PropertyList::writeDocumentOfValue(path, valueXml), holds);
    if (!holds) {
        QVERIFY(!QFileInfo::exists(path));
        // Even with exactly the expected bytes on disk the answer must be no, because that
        // document would read back as a different value.
        TestEnvironment::writeFile(path, whole);
        QVERIFY(!PropertyList::regularFileHoldsDocumentOfValue(path, valueXml));
        return;
    }
    QCOMPARE(TestEnvironment::readFile(path), whole);
    QVERIFY(PropertyList::regularFileHoldsDocumentOfValue(path, valueXml));
    QVERIFY(PropertyList::regularFileHolds(path, whole));
    QVERIFY(!PropertyList::regularFileHolds(path, whole + "x"));
    // One byte too many and, below, one too few: the file's length must match as well as the bytes
    // the two have in common.
    TestEnvironment::writeFile(path, whole + "\n");
    QVERIFY(!PropertyList::regularFileHoldsDocumentOfValue(path, valueXml));
    TestEnvironment::writeFile(path, whole.chopped(1));
    QVERIFY(!PropertyList::regularFileHoldsDocumentOfValue(path, valueXml));
}

void TestPropertyList::grownDocumentKeepsTheOldLines_data()
{
    QTest::addColumn<QByteArray>("added"); // rows' lines put before the list's end
    // Moves the point where the kept bytes end back from the end of the last old row, so 3 leaves
    // that row's closing tag cut in two.
    QTest::addColumn<qsizetype>("keptShort"); // bytes the caller claims less than it kept
    QTest::addColumn<bool>("grown"); // written from the old file
    QTest::addColumn<bool>("written"); // written at all
    const QByteArray rows = *XmlPlist::valueXml(QVariantList{QVariantMap{{QStringLiteral("templateColumn"), QStringLiteral("New.txt")}}}, 1, 256);
    // Cuts out the row's own lines. The opening line, a tab with <array> and a newline, takes 9
    // bytes, and the closing line takes 10, so 19 bytes go and the rest can be put into another
    // list at the same depth.
    const QByteArray row = rows.sliced(9, rows.size() - 9 - 10);
    QTest::newRow("a row appended") << row << qsizetype(0) << true << true;
    QTest::newRow("nothing appended") << QByteArray() << qsizetype(0) << true << true;
    // Fails both ways: the added text has a line starting with a tab, so neither growing the file
    // nor writing the whole document would keep the value.
    QTest::newRow("an appended text going on with a tab") << QByteArray("\t\t<string>a\n\tb</string>\n") << qsizetype(0) << false << false;
    // The old file cannot be used from the middle of a line, but the value itself is fine, so
    // writing it whole must still succeed.
    QTest::newRow("kept bytes ending within a line") << row << qsizetype(3) << false << true;
}

// A table file made from the old file's bytes and the appended rows is the document made whole;
// it replaces the old one only at the commit, and a writer that cannot use the old file says so
// before writing anything (the whole document can still be written).
void TestPropertyList::grownDocumentKeepsTheOldLines()
{
    QFETCH(QByteArray, added);
    QFETCH(qsizetype, keptShort);
    QFETCH(bool, grown);
    QFETCH(bool, written);
    QVariantList table;
    for (int i = 0; i < 2000; ++i)
        table.append(QVariantMap{{QStringLiteral("templateColumn"), QStringLiteral("A rather long name, number %1.txt").arg(i)},
                                 {QStringLiteral("active"), qint64(i % 2)}});
    const QByteArray old = *XmlPlist::valueXml(table, 1, 256);
    const QByteArray closing = "\t</array>\n";
    // The new list is the old one with its closing line taken off, the added rows put in and the
    // closing line put back. Everything before the closing line is therefore byte for byte the
    // same in both.
    const QByteArray now = old.chopped(closing.size()) + added + closing;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("table.plist"));
    QVERIFY(PropertyList::writeDocumentOfValue(path, old));
    const QByteArray before = TestEnvironment::readFile(path);
    int previous = -1;
    // On success this also hands over an open descriptor of the file it has just compared, so the
    // copying below uses that very file. The test has to close it itself.
    QVERIFY(PropertyList::regularFileHoldsDocumentOfValue(path, old, &previous));
    QVERIFY(previous >= 0);
    {
        PropertyList::DocumentWriter writer(path);
        const qsizetype kept = old.size() - closing.size() - keptShort;
        // The first call takes the kept part from the old file and the second adds what follows.
        // If the first fails the second is not run. Both must succeed for the document to count as
        // grown.
        QCOMPARE(writer.copyKept(previous, QByteArrayView(now).first(kept)) && writer.writeRest(QByteArrayView(now).sliced(kept)), grown);
        if (!grown)
            QCOMPARE(writer.write(now), written);
        // The new document may be complete by now, but readers of the path must still see the old
        // one, as nothing has been committed.
        QCOMPARE(TestEnvironment::readFile(path), before);
        if (written)
            QVERIFY(writer.commit());
    }
    ::close(previous);
    // When neither way was possible the writer went out of scope without a commit, so the old
    // bytes are expected.
    QCOMPARE(TestEnvironment::readFile(path), written ? XmlPlist::documentOfValue(now) : before);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("table.plist")});
    // Dropped without a commit: the file stays as it was.
    QVERIFY(PropertyList::regularFileHoldsDocumentOfValue(path, written ? now : old, &previous));
    {
        PropertyList::DocumentWriter writer(path);
        // These bytes differ from what the file holds, so a replacement without a commit would
        // show in the comparison below.
        QVERIFY(writer.write(old + "\t<true/>\n"));
    }
    ::close(previous);
    QCOMPARE(TestEnvironment::readFile(path), written ? XmlPlist::documentOfValue(now) : before);
    // A writer that is dropped has to remove whatever it wrote elsewhere, so only the table file
    // may be left.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("table.plist")});
}

void TestPropertyList::listReadInRunsIsTheListReadWhole_data()
{
    QTest::addColumn<QVariantList>("list");
    QVariantList table;
    for (int i = 0; i < 600; ++i)
        table.append(QVariantMap{{QStringLiteral("templateColumn"), QStringLiteral("T%1 & <%2>.txt").arg(i).arg(i % 7)},
                                 {QStringLiteral("active"), qint64(i % 2)},
                                 {QStringLiteral("category"), i % 3 ? QVariant(QStringLiteral("Caf\u00E9")) : QVariant(true)}});
    QTest::newRow("a table") << table;
    QVariantList nested;
    // Items of very different length, from one empty tag to several nested lines, so places that
    // divide the bytes evenly often fall inside an item. Nested lists also bring array tags that
    // do not end the outer list.
    for (int i = 0; i < 50; ++i)
        nested.append(i % 2 ? QVariant(QVariantList{qint64(i), QVariantList{}, QVariantMap{{QStringLiteral("k"), QVariantList{true}}}})
                            : QVariant(QVariantMap{}));
    QTest::newRow("lists and dictionaries in it") << nested;
    QTest::newRow("mixed values") << QVariantList{qint64(-5), QStringLiteral(""), false, QStringLiteral("x"), qint64(0), true, QVariantList{}, QStringLiteral("y")};
    // With 4 or 7 threads and two items some runs have nothing to read, which must neither fail
    // nor add items.
    QTest::newRow("fewer items than threads") << QVariantList{qint64(1), qint64(2)};
    QTest::newRow("empty") << QVariantList{};
}

// A list read by several threads, each a run of its items, is the list one reading makes, types
// and order kept, whatever the number of threads.
void TestPropertyList::listReadInRunsIsTheListReadWhole()
{
    QFETCH(QVariantList, list);
    // The lines are made for depth 1, which the single reading is told below and readListFragment
    // is not.
    const QByteArray xml = *XmlPlist::valueXml(list, 1, 256);
    const auto whole = XmlPlist::readFragment(xml, 1, 256);
    QVERIFY(whole);
    // One thread is the plain case. The others cut the list in different places, and 7 does not
    // divide 600, 50 or 8 evenly.
    for (const int threads : {1, 2, 4, 7}) {
        const auto runs = XmlPlist::readListFragment(xml, 256, threads);
        QVERIFY(runs);
        QCOMPARE(PropertyList::toXml(*runs), PropertyList::toXml(*whole));
    }
    // Damaged: cut short, or a stray text between two items (wherever the runs meet).
    QCOMPARE(XmlPlist::readListFragment(xml.chopped(3), 256, 4).has_value(), XmlPlist::readFragment(xml.chopped(3), 1, 256).has_value());
    // Each stray position below needs three more readings of nearly the whole list, so the time
    // grows with the square of its length. The 600-row table stops here.
    if (list.size() > 100)
        return;
    // Two tabs and a tag mark the start of an item, or the closing line of an item that spans
    // several. For the list of 1 and 2 this gives two places: before the first item and between
    // the two. The empty list has none.
    for (qsizetype at = xml.indexOf("\n\t\t<"); at >= 0; at = xml.indexOf("\n\t\t<", at + 1)) {
        const QByteArray stray = QByteArray(xml).insert(at, "x");
        QVERIFY(!XmlPlist::readFragment(stray, 1, 256));
        // Two and four threads cut at different places, so the stray byte falls within a run in
        // one case and where runs meet in another. A run that skips text at its edge would wrongly
        // accept it.
        QVERIFY(!XmlPlist::readListFragment(stray, 256, 2));
        QVERIFY(!XmlPlist::readListFragment(stray, 256, 4));
    }
}

// Runs the tests with a core application and no display. The include that follows is needed
// because a class with Q_OBJECT is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestPropertyList)
#include "tst_propertylist.moc"
