/*
 * Changes the stored table of templates on behalf of a list that shows only its active rows.
 * Callers hand back a row they were shown; it is found again in the table by its content, since
 * hidden rows make positions differ. Edits of one row go through replaceInTable and drags through
 * moveRows, both inside Preferences::updateTemplatesTable, so lookup and change work on the same
 * loaded table. Removing a template keeps its row, marked inactive, and deletes the file
 * afterwards.
 */
#include "TemplatesTable.h"

#include "FileCopy.h"
#include "FileManager.h"
#include "PNLog.h"
#include "Preferences.h"

#include "defaults/Defaults.h"

namespace TemplatesTable {
namespace {

const QString columnTemplate = QStringLiteral("templateColumn");
const QString columnEnabled = QStringLiteral("enableColumn");
const QString columnActive = QStringLiteral("active");

bool flag(const QVariantMap &row, const QString &key)
{
    return variantAsBool(row.value(key));
}

// Position of the first entry equal to `row` by entriesEqual, or -1.
qsizetype indexOf(const QVariantList &table, const QVariant &row)
{
    for (qsizetype i = 0; i < table.size(); ++i) {
        if (entriesEqual(table.at(i), row))
            return i;
    }
    return -1;
}

// Lays `replacement` over the table's first entry equal to `old` and saves. The entry's other
// keys (a template's options) stay; `removedKey`, when given, goes.
Outcome replaceInTable(const QVariantMap &old, const QVariantMap &replacement, const QString &removedKey = QString())
{
    Outcome outcome = Outcome::NotFound;
    const bool saved = Preferences::updateTemplatesTable([&](QVariantList &table) {
        const qsizetype position = indexOf(table, old);
        if (position < 0)
            return Preferences::TableChange::None;
        // toMap() gives a copy, so the merged entry has to be written back below. Merging, not
        // replacing, is what keeps keys the caller did not mention.
        QVariantMap entry = table.at(position).toMap();
        entry.insert(replacement);
        if (!removedKey.isEmpty())
            entry.remove(removedKey);
        table[position] = entry;
        outcome = Outcome::Done;
        return Preferences::TableChange::Save;
    });
    // A failed save outranks what the callback found, so Done means the change was stored.
    return saved ? outcome : Outcome::SaveFailed;
}

} // namespace

QVariantList loadActiveRows()
{
    QVariantList rows;
    for (const QVariant &row : Preferences::loadTemplatesTablePreferences()) {
        // Removed templates stay in the table with "active" 0, so they have to be filtered out
        // here.
        if (row.typeId() == QMetaType::QVariantMap && flag(row.toMap(), columnActive))
            rows.append(row);
    }
    return rows;
}

bool canDisableTemplate()
{
    const QVariantList rows = loadActiveRows();
    int enabled = 0;
    for (const QVariant &row : rows) {
        if (flag(row.toMap(), columnEnabled))
            ++enabled;
    }
    // Strictly more than the minimum, so that enough enabled rows remain once one is gone.
    return rows.size() > minimumEnabled && enabled > minimumEnabled;
}

// Two rows are the same when name (case-sensitive) and both flags match. Other keys, such as the
// category, are ignored, so a row shown before its category changed is still found.
bool entriesEqual(const QVariant &a, const QVariant &b)
{
    if (a.typeId() != QMetaType::QVariantMap || b.typeId() != QMetaType::QVariantMap)
        return false;
    const QVariantMap x = a.toMap();
    const QVariantMap y = b.toMap();
    const QVariant nameX = x.value(columnTemplate);
    const QVariant nameY = y.value(columnTemplate);
    if (nameX.typeId() != QMetaType::QString || nameY.typeId() != QMetaType::QString || nameX.toString() != nameY.toString())
        return false;
    // Each flag must be present in both rows or in neither. Values are compared as doubles, so an
    // integer 1 equals 1.0.
    for (const QString &key : {columnEnabled, columnActive}) {
        const QVariant fx = x.value(key);
        const QVariant fy = y.value(key);
        if (fx.isValid() != fy.isValid())
            return false;
        if (fx.isValid() && (!variantIsNumber(fx) || !variantIsNumber(fy) || fx.toDouble() != fy.toDouble()))
            return false;
    }
    return true;
}

Outcome setEnabled(const QVariantMap &row, bool enabled)
{
    if (!enabled && !canDisableTemplate())
        return Outcome::Refused;
    // Holds just the name and flags, so no option in the caller's copy is written over the stored
    // one.
    QVariantMap canonical{
        {columnTemplate, row.value(columnTemplate).toString()},
        {columnEnabled, flag(row, columnEnabled)},
        {columnActive, flag(row, columnActive)},
    };
    QVariantMap updated = canonical;
    updated.insert(columnEnabled, enabled);
    return replaceInTable(canonical, updated);
}

Outcome remove(const QVariantMap &row)
{
    // A disabled row may go at any time, as its removal does not lower the number of enabled ones.
    if (flag(row, columnEnabled) && !canDisableTemplate())
        return Outcome::Refused;
    QVariantMap removed = row;
    removed.insert(columnActive, qint64(0));
    // The table is saved before the file is touched: if the row is not found or the save fails,
    // the template's file stays.
    const Outcome outcome = replaceInTable(row, removed);
    if (outcome != Outcome::Done)
        return outcome;
    const QString name = row.value(columnTemplate).toString().toLower();
    const QString folder = FileManager::appDirectory();
    for (const QString &file : FileManager::userTemplateNames()) {
        if (file.toLower() != name)
            continue;
        QString error;
        // A failed deletion is only logged, because the row is already saved as removed and the
        // outcome is still Done.
        if (!FileCopy::removeItem(folder + QLatin1Char('/') + file, &error))
            PNLog("cannot delete removed template:", error);
        break;
    }
    return Outcome::Done;
}

// `indices` must ascend, as the offsets assume earlier rows have moved. With A B C D, indices 0
// and 1 and dropRow 3, A goes from 0 to 2 (B C A D), then B, now at 0, goes to 2: C A B D.
QVariantList moveRows(QVariantList shownRows, const QList<int> &indices, int dropRow)
{
    // One load and one save for the whole drag, under the table's lock.
    QVariantList result = shownRows;
    Preferences::updateTemplatesTable([&](QVariantList &table) {
        bool moved = false;
        int belowOffset = 0;
        int aboveOffset = 0;
        for (int index : indices) {
            const bool fromAbove = index < dropRow;
            const int source = fromAbove ? index + belowOffset : index;
            const int destination = fromAbove ? dropRow - 1 : dropRow + aboveOffset;
            if (index < 0 || source < 0 || source >= shownRows.size() || destination < 0 || destination >= shownRows.size())
                continue;
            const QVariant row = shownRows.at(source);
            // Shown positions are translated to table positions by content, both before the
            // removal. With table A X B C, X hidden, dragging A below B gives target 2 and from 0;
            // after removing A, inserting at 2 yields X B A C.
            const qsizetype target = indexOf(table, shownRows.at(destination));
            const qsizetype from = indexOf(table, row);
            if (target < 0 || from < 0)
                continue;
            table.removeAt(from);
            table.insert(std::min(target, table.size()), row);
            shownRows.removeAt(source);
            shownRows.insert(destination, row);
            moved = true;
            // Only a move that happened shifts the rows still to come.
            if (fromAbove)
                --belowOffset;
            else
                ++aboveOffset;
        }
        return moved ? Preferences::TableChange::Save : Preferences::TableChange::None;
    }, [&](bool saved) {
        // Without a successful save the caller gets its original order back, matching what is
        // stored.
        if (saved)
            result = shownRows;
    });
    return result;
}

void reset()
{
    Preferences::resetTemplatesTable();
}

TemplateIntake::Result add(const QString &path)
{
    return TemplateIntake::addTemplate(path);
}

Outcome setCategory(const QVariantMap &row, const QString &category)
{
    // Trimmed before the check, so a newline or tab at either end does not cause a refusal.
    const QString trimmed = category.trimmed();
    if (!TemplateIntake::isPrintableName(trimmed))
        return Outcome::Refused;
    // An empty category removes the key instead of storing an empty string.
    if (trimmed.isEmpty())
        return replaceInTable(row, {}, Preferences::categoryKey);
    return replaceInTable(row, {{Preferences::categoryKey, trimmed}});
}

// An exact match wins wherever it stands. Otherwise a match that differs in case counts only if it
// is the only one: "report.md" finds nothing when both "Report.md" and "REPORT.md" are shown.
std::optional<QVariantMap> findShownRow(const QString &name)
{
    const QVariantList rows = loadActiveRows();
    std::optional<QVariantMap> caseless;
    int caselessCount = 0;
    for (const QVariant &row : rows) {
        const QString rowName = Preferences::templateName(row);
        if (rowName == name)
            return row.toMap();
        if (rowName.compare(name, Qt::CaseInsensitive) == 0) {
            caseless = row.toMap();
            ++caselessCount;
        }
    }
    return caselessCount == 1 ? caseless : std::nullopt;
}

} // namespace TemplatesTable
