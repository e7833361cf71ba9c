#include "Preferences.h"
#include "TemplatesTable.h"

#include "Doubles.h"
#include "TestEnvironment.h"

#include <QtTest>

// The reorder rule on its own, with the indices a caller may pass (dragged rows in any order,
// out-of-range ones ignored without disturbing the rest).
class TestTemplatesTable : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void moveRows_data();
    void moveRows();
};

namespace {
QVariantList rows(const QStringList &names)
{
    QVariantList list;
    for (const QString &name : names)
        list.append(Preferences::makeTemplateEntry(name));
    return list;
}
QStringList namesOf(const QVariantList &list)
{
    QStringList names;
    for (const QVariant &row : list)
        names.append(Preferences::templateName(row));
    return names;
}
} // namespace

void TestTemplatesTable::initTestCase()
{
    QVERIFY(TestEnvironment::isSealed());
    TestDoubles::install();
}

void TestTemplatesTable::init()
{
    TestEnvironment::resetUserState();
}

void TestTemplatesTable::moveRows_data()
{
    QTest::addColumn<QList<int>>("indices");
    QTest::addColumn<int>("dropRow");
    QTest::addColumn<QString>("expected");
    QTest::newRow("row 0 above row 3") << QList<int>{0} << 3 << "BCAD";
    QTest::newRow("row 3 above row 1") << QList<int>{3} << 1 << "ADBC";
    QTest::newRow("two rows down") << QList<int>{0, 1} << 4 << "CDAB";
    QTest::newRow("two rows up") << QList<int>{2, 3} << 0 << "CDAB";
    QTest::newRow("rows from both sides") << QList<int>{0, 3} << 2 << "BADC";
    QTest::newRow("out of range first") << QList<int>{-1, 0} << 3 << "BCAD";
    QTest::newRow("out of range then valid") << QList<int>{9, 3} << 1 << "ADBC";
    QTest::newRow("nothing") << QList<int>{} << 2 << "ABCD";
}

void TestTemplatesTable::moveRows()
{
    QFETCH(QList<int>, indices);
    QFETCH(int, dropRow);
    QFETCH(QString, expected);
    QVariantMap removed = Preferences::makeTemplateEntry(QStringLiteral("X"));
    removed.insert(QStringLiteral("active"), qint64(0));
    QVariantList table = rows({QStringLiteral("A"), QStringLiteral("B")});
    table.append(removed);
    table += rows({QStringLiteral("C"), QStringLiteral("D")});
    Preferences::saveTemplatesTablePreferences(table);

    const QVariantList shown = TemplatesTable::moveRows(TemplatesTable::loadActiveRows(), indices, dropRow);
    QCOMPARE(namesOf(shown).join(QString()), expected);
    // The file keeps the same order, with the removed row still in it.
    QStringList stored = namesOf(Preferences::loadTemplatesTable());
    QVERIFY(stored.removeOne(QStringLiteral("X")));
    QCOMPARE(stored.join(QString()), expected);
}

QTEST_GUILESS_MAIN(TestTemplatesTable)
#include "tst_templatestable.moc"
