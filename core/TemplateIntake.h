#pragma once

#include <QString>

// Taking a user's file in as a new template. One rule for the popup's drops, the file
// manager's "add as template" and the command line.
namespace TemplateIntake {

enum class Result {
    Added,       // copied into TemplatesFolder and appended to the table
    Duplicate,   // a template of that name exists (case-insensitive); nothing changed
    NotFound,    // no such file; nothing changed
    Folder,      // a folder that is not a rich-text package; nothing changed
    ImportFailed, // the copy failed; nothing changed (no row for a missing file)
    BadName      // the file name holds a control character (a newline, a tab): every list
                 // shows a template on one line, so such a name is refused; nothing changed
};

// True for a file name every list can show: no control characters.
bool isPrintableName(const QString &fileName);

// True when `fileName` equals, without regard to case, the name of a built-in or user template
// (whatever the table says about it: disabled and removed templates count too).
bool isNameTaken(const QString &fileName);

// The checks of addTemplate without the import: Added means "would be added".
Result check(const QString &path, bool checkFolders = true);

// Adds the file at `path` (symbolic links resolved): refused when its name is taken, else
// copied into TemplatesFolder and appended to the table as an enabled row ("enableColumn" and
// "active" the integer 1), and the table saved. `checkFolders` refuses folders other than
// ".rtfd" packages (drops do; the file manager's hand-over does not).
Result addTemplate(const QString &path, bool checkFolders = true);

// True for a folder that is not a ".rtfd" package: not a template.
bool isSkippedFolder(const QString &path);

} // namespace TemplateIntake
