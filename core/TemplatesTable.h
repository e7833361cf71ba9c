#pragma once

#include "TemplateIntake.h"

#include <QList>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

// Changes to the templates table made by the user: one set of rules for the Templates pane and
// the command line. Every change is saved at once (file and SharedDefaults mirror); announcing it
// ("update-table-from-preferences") is the caller's part.
//
// Rows are TemplateEntry dictionaries; "the shown rows" are the entries whose "active" is true,
// in table order. Entries are matched by value: the same name and flags, a boolean and a number
// being equal when they mean the same.
namespace TemplatesTable {

// At least this many templates stay enabled.
constexpr int minimumEnabled = 10;

QVariantList loadActiveRows();

// True while more than ten rows are shown and more than ten of them are enabled: only then may
// an enabled template be disabled or removed (the test is made before the change).
bool canDisableTemplate();

// Two entries are the same row: equal names, equal flags by value.
bool entriesEqual(const QVariant &a, const QVariant &b);

enum class Outcome {
    Done,
    Refused,  // the minimum would be broken; nothing changed
    NotFound, // no such row in the table; nothing changed
    SaveFailed, // the table could not be saved (Preferences::lastSaveError()); nothing changed
};

// Ticks or unticks a shown row. Unticking is refused when canDisableTemplate() is false. The row
// is rewritten with boolean flags.
Outcome setEnabled(const QVariantMap &row, bool enabled);

// Removes a shown row: "active" becomes the integer 0 (the row stays in the table) and the user's
// file of that name, if any, is deleted. An enabled row is refused when canDisableTemplate() is
// false; a disabled one can always be removed.
Outcome remove(const QVariantMap &row);

// Moves shown rows (`indices`, in drag order) to the gap above shown row `dropRow` (the row
// count for the end), keeping the table's removed rows where they are. Answers the new shown
// rows.
QVariantList moveRows(QVariantList shownRows, const QList<int> &indices, int dropRow);

// Deletes every added template file and rebuilds the table from the built-in templates.
void reset();

// Takes a file in as a template (the intake rule: a taken name is refused).
TemplateIntake::Result add(const QString &path);

// Puts a shown row in a category ("category" in its entry), or takes it out of any with an
// empty text. Refused (nothing changed) for a name with control or format characters.
Outcome setCategory(const QVariantMap &row, const QString &category);

// The first shown row named `name` (exact, else the only one equal without regard to case).
std::optional<QVariantMap> findShownRow(const QString &name);

} // namespace TemplatesTable
