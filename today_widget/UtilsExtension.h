#pragma once

#include <QStringList>

// Turns the templates table into the widget's list.
class UtilsExtension
{
public:
    // The names of the templates the widget offers, in stored order: the entries whose "active"
    // and "enableColumn" are both true. Entries without a usable "templateColumn" (missing, not
    // text, or not a plain file name) are left out, as every reader of the table does. Loads the
    // table through the settings store, which creates it from the defaults when it is missing.
    // `categories`, when given, receives the category of each name beside it (empty for none).
    static QStringList extractFiles(QStringList *categories = nullptr);
};
