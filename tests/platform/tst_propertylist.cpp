#include "plist/PropertyList.h"

#include "TestEnvironment.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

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
};

void TestPropertyList::roundTripKeepsTypes_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::newRow("integer 1") << QVariant(qint64(1));
    QTest::newRow("boolean true") << QVariant(true);
    QTest::newRow("boolean false") << QVariant(false);
    QTest::newRow("integer 0") << QVariant(qint64(0));
    QTest::newRow("negative") << QVariant(qint64(-42));
    QTest::newRow("large") << QVariant(qint64(1) << 40);
    QTest::newRow("real") << QVariant(2.5);
    QTest::newRow("text with accents") << QVariant(QStringLiteral("Añadir «plantilla» ✓"));
    QTest::newRow("data") << QVariant(QByteArray("\x00\x01\xff", 3));
    // XML property lists keep dates to the second.
    QTest::newRow("date") << QVariant(QDateTime::fromMSecsSinceEpoch(1766310000000, Qt::UTC));
    QTest::newRow("date before 2001") << QVariant(QDateTime::fromMSecsSinceEpoch(946684800000, Qt::UTC));
    QTest::newRow("table row") << QVariant(QVariantMap{
        {QStringLiteral("enableColumn"), qint64(1)},
        {QStringLiteral("active"), true},
        {QStringLiteral("templateColumn"), QStringLiteral("Report.docx")},
    });
    QTest::newRow("nested") << QVariant(QVariantList{QVariantList{qint64(1), true}, QVariantMap{}, QVariantList{}});
}

void TestPropertyList::roundTripKeepsTypes()
{
    QFETCH(QVariant, value);
    const QByteArray xml = PropertyList::toXml(value);
    QVERIFY(xml.startsWith("<?xml"));
    const auto back = PropertyList::fromData(xml);
    QVERIFY(back.has_value());
    QCOMPARE(back->typeId(), value.typeId() == QMetaType::Int ? int(QMetaType::LongLong) : value.typeId());
    QCOMPARE(*back, value);
    // Nested values keep their types too: QVariant equality treats 1 == true, so compare the XML.
    QCOMPARE(PropertyList::toXml(*back), xml);
}

void TestPropertyList::readsBinaryAndRefusesJunk_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("valid");
    // bplist00 of {"a": true}.
    QTest::newRow("binary") << QByteArray::fromHex("62706c6973743030d10102516109080b0d00000000000001010000000000000003"
                                                   "0000000000000000000000000000000e")
                            << true;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("junk") << QByteArray("\x01\x02garbage\xff", 11) << false;
    QTest::newRow("truncated xml") << QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key>")
                                   << false;
    QTest::newRow("not a plist") << QByteArray("<html><body>hi</body></html>") << false;
}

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
    process.start(python, {QStringLiteral("-c"),
                           QStringLiteral("import plistlib,sys\n"
                                          "row=plistlib.load(open(sys.argv[1],'rb'))[0]\n"
                                          "print(type(row['enableColumn']).__name__, type(row['active']).__name__, "
                                          "row['templateColumn'])"),
                           path});
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(process.readAllStandardOutput()).trimmed(), QStringLiteral("int bool Résumé.docx"));
}

void TestPropertyList::failedWriteKeepsOldFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.plist"));
    QVERIFY(PropertyList::writeFile(path, QVariantMap{{QStringLiteral("k"), qint64(7)}}));
    const QByteArray before = TestEnvironment::readFile(path);
    // A value a property list cannot hold is refused before anything is written.
    QVERIFY(!PropertyList::writeFile(path, QVariantList{QVariant::fromValue(QPoint(1, 2))}));
    QCOMPARE(TestEnvironment::readFile(path), before);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("t.plist")});
}

QTEST_GUILESS_MAIN(TestPropertyList)
#include "tst_propertylist.moc"
