/*
 * Saves a small table through Preferences, changes it through TemplatesTable and reads it back, to
 * check both what a change returns and what it leaves in storage. The changes covered are moving,
 * disabling, removing and categorising rows. The concern they share is that a change touches only
 * what it is meant to: hidden rows keep existing and a row's other keys stay.
 */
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
    void changesKeepARowsOptions();
    void categories_data();
    void categories();
};

namespace {
// makeTemplateEntry() gives rows that count as active, so each of them shows up in
// loadActiveRows().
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

// dropRow counts positions before the dragged rows are taken out. Moving row 0 of ABCD to 3 means
// above D: without A the target becomes 2, which gives BCAD. With rows 0 and 3 dropped at 2, only
// A lies before the target, so both go in at 1: BADC.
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
    // An inactive row sits between B and C in storage. The indices count the shown rows only, so C
    // is index 2 for the caller but 3 in the file, and the move has to translate between the two.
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

void TestTemplatesTable::changesKeepARowsOptions()
{
    // Eleven enabled rows so one may be disabled; the first carries options of its own.
    QVariantList table = rows({QStringLiteral("Text.txt"), QStringLiteral("A.txt"), QStringLiteral("B.txt"), QStringLiteral("C.txt"),
                               QStringLiteral("D.txt"), QStringLiteral("E.txt"), QStringLiteral("F.txt"), QStringLiteral("G.txt"),
                               QStringLiteral("H.txt"), QStringLiteral("I.txt"), QStringLiteral("J.txt")});
    QVariantMap first = table.constFirst().toMap();
    first.insert(QStringLiteral("expandContent"), true);
    first.insert(Preferences::categoryKey, QStringLiteral("Work"));
    table[0] = first;
    QVERIFY(Preferences::saveTemplatesTablePreferences(table));

    // The row is handed over as it was loaded, and the change must be made to the stored row
    // without dropping keys that this operation knows nothing about.
    QCOMPARE(TemplatesTable::setEnabled(first, false), TemplatesTable::Outcome::Done);
    QVariantMap stored = Preferences::loadTemplatesTable().constFirst().toMap();
    QCOMPARE(stored.value(QStringLiteral("enableColumn")), QVariant(false));
    QCOMPARE(stored.value(QStringLiteral("expandContent")), QVariant(true));
    QCOMPARE(stored.value(Preferences::categoryKey), QVariant(QStringLiteral("Work")));

    QCOMPARE(TemplatesTable::remove(stored), TemplatesTable::Outcome::Done);
    // Still the first row after remove(): removing marks a row and keeps it in the table, options
    // included.
    stored = Preferences::loadTemplatesTable().constFirst().toMap();
    QCOMPARE(stored.value(QStringLiteral("expandContent")), QVariant(true));
}

// A null `set` together with an invalid `stored` marks the row that leaves the category alone. In
// the other rows setCategory() is called, and a null text clears the category.
void TestTemplatesTable::categories_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("set");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("category");
    const int done = int(TemplatesTable::Outcome::Done);
    QTest::newRow("none") << QVariant() << QString() << done << QString();
    QTest::newRow("set, trimmed") << QVariant() << QStringLiteral("  Letters ") << done << QStringLiteral("Letters");
    QTest::newRow("cleared") << QVariant(QStringLiteral("Letters")) << QString() << done << QString();
    // A refused text must leave the old category in place, not clear it.
    QTest::newRow("control character refused") << QVariant(QStringLiteral("Old")) << QStringLiteral("a\nb")
                                               << int(TemplatesTable::Outcome::Refused) << QStringLiteral("Old");
    QTest::newRow("stored number is none") << QVariant(qint64(3)) << QString() << done << QString();
}

void TestTemplatesTable::categories()
{
    QFETCH(QVariant, stored);
    QFETCH(QString, set);
    QFETCH(int, outcome);
    QFETCH(QString, category);
    QVariantMap row = Preferences::makeTemplateEntry(QStringLiteral("Text.txt"));
    if (stored.isValid())
        row.insert(Preferences::categoryKey, stored);
    QVERIFY(Preferences::saveTemplatesTablePreferences({row}));
    // Skipped for the "none" row, so that the answer for a row without the key is tested on an
    // entry that setCategory() has never touched.
    if (!set.isNull() || stored.isValid())
        QCOMPARE(int(TemplatesTable::setCategory(row, set)), outcome);
    QCOMPARE(Preferences::templateCategory(Preferences::loadTemplatesTable().constFirst()), category);
}

QTEST_GUILESS_MAIN(TestTemplatesTable)
#include "tst_templatestable.moc"
