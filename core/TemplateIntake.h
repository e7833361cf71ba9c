#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Taking a user's file in as a new template. One rule for the popup's drops, the file
// manager's "add as template", the command line and a restore's entry names.
namespace TemplateIntake {

enum class Result {
    Added,       // copied into TemplatesFolder and appended to the table
    Duplicate,   // a template of that name exists (case-insensitive); nothing changed
    NotFound,    // no such file; nothing changed
    Folder,      // a folder that is not a rich-text package; nothing changed
    ImportFailed, // the copy failed; nothing changed (no row for a missing file)
    BadName,     // the file name holds a control character (a newline, a tab) or an invisible
                 // format character (a zero-width space, a bidi override): every list shows a
                 // template on one line and as it is named, so such a name is refused
    Reserved,    // the name is one of the files Papernest keeps beside the templates (the
                 // settings, the table, the backup archive, a temporary): taking it in would
                 // overwrite or delete that file; nothing changed
    NotAFile,    // a pipe, a socket or a device: never opened; nothing changed
    SaveFailed,  // the table could not be saved (see Preferences::lastSaveError()); the copy
                 // was taken back, nothing changed
};

// What is wrong with a template's file name, as far as the name goes.
enum class NameProblem {
    None,
    NotPlain,         // empty, ".", "..", a "/" or a NUL: not a file name in one folder
    ControlCharacter, // a newline, a tab, any other control character
    FormatCharacter,  // an invisible format character
    Reserved,         // one of our own file names in TemplatesFolder
};
NameProblem nameProblem(const QString &fileName);

// True for a file name every list can show: no control or format characters.
bool isPrintableName(const QString &fileName);

// The form in which two template names are compared: canonically composed (é typed as one code
// point or as e + combining accent is the same name) and case-folded.
QString foldedName(const QString &fileName);

// True when `fileName` equals, in folded form, the name of a built-in or user template
// (whatever the table says about it: disabled and removed templates count too).
bool isNameTaken(const QString &fileName);

// The checks of addTemplate without the import: Added means "would be added".
Result check(const QString &path, bool checkFolders = true);

// Adds the file at `path` (symbolic links resolved): refused when its name is taken, else
// copied into TemplatesFolder and appended to the table as an enabled row ("enableColumn" and
// "active" the integer 1), and the table saved. `checkFolders` refuses folders other than
// ".rtfd" packages (drops do; the file manager's hand-over does not).
Result addTemplate(const QString &path, bool checkFolders = true);

// Adds many files as one change: the names are checked against one set built once (two files
// of the same name in one call: the first wins), the accepted files are copied, and the table
// is loaded, appended to and saved once, under the table's lock, so concurrent adds of other
// processes never lose a row. Answers one result per path, in order.
QList<Result> addTemplates(const QStringList &paths, bool checkFolders = true);

// True for a folder that is not a ".rtfd" package, while the SharedDefaults switch
// "acceptFoldersAsTemplates" is off: not taken in from drops and the file manager.
bool isSkippedFolder(const QString &path);
// True for a folder whose name ends in ".rtfd": a rich-text package, one document on disk.
bool isPackage(const QString &path);

// One line telling the user why `file` was not taken in (empty for Added).
QString refusalText(Result result, const QString &file);

} // namespace TemplateIntake
