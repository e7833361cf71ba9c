#pragma once

#include "FileCopy.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

// The template library: where template files live, their names, and copying them.
//
// Two folders hold templates: TemplatesFolder ("Papernest" in the group container), with the
// user's own templates and the two settings files, and BuiltInTemplates ("Templates" among the
// program's resources). A user template hides a built-in one of the same name.
//
// Template names come from stored tables and archives, so they are checked before they become
// paths: only a plain file name (no "/", not "." or "..", not empty, no NUL) is ever joined to a
// folder. Anything else answers an empty path or false.
class FileManager
{
public:
    // Names in BuiltInTemplates, in listing order, without names containing ".plist".
    static QStringList builtInTemplateNames();
    // The built-in names followed by the user names (a name in both appears twice).
    static QStringList allTemplateNames();
    // Names in TemplatesFolder, in listing order, without names containing ".plist".
    static QStringList userTemplateNames();
    static QString builtInTemplatesPath();

    // The free-name rule: a path in `directory` for a copy named after `fileName` that does not
    // exist there. For S.X (X the last extension) it is S-(k+1).X, k the largest number among
    // the folder's S.X (counting 0) and S-<digits>.X, compared without regard to case; a name
    // without extension gets "-1", "-2"... Empty when the name is not a plain file name or the
    // folder cannot be read.
    static QString freeFileName(const QString &fileName, const QString &directory);

    // Copies a template to `destination`, never replacing a file: when the destination exists,
    // a free name in its folder is used instead and `destination` is updated to it. `templateName`
    // is the name the free-name rule starts from; a transform is applied to the copy.
    static bool copyTemplate(const QString &source, QString &destination, const QString &templateName,
                             const FileCopy::Transform *transform = nullptr, QString *error = nullptr);

    // TemplatesFolder, created when missing. Empty when there is no group container.
    static QString appDirectory();

    // Deletes everything in TemplatesFolder except names containing "application_prefs" (the
    // AppSettings file); the table file goes too.
    static void removeUserFiles();
    // Removes a file or folder; true when nothing is left there (also when nothing was).
    static bool removeItem(const QUrl &url);

    // Copies a file (or a rich-text package) into TemplatesFolder under its own name,
    // replacing a template of that name only once the copy is complete.
    static bool importTemplate(const QString &sourcePath);
    // The same into `folder`, TemplatesFolder as appDirectory() told it (for many files at once).
    static bool importTemplate(const QString &sourcePath, const QString &folder);

    // The file of a template: TemplatesFolder's when it exists there, else BuiltInTemplates'
    // (without checking that it exists). Empty for a name that is not a plain file name.
    static QString templatePath(const QString &templateName);

    // True for a name that can safely be joined to a folder.
    static bool isPlainFileName(const QString &name);

    // Listing order of a folder without names containing ".plist"; nothing when it cannot be
    // read. Entries are not stat'ed.
    static std::optional<QStringList> listTemplateNames(const QString &folder);
    // The names listTemplateNames() answers, in the same order, without making a text of each:
    // `ascii` holds the bytes of a name that is all ASCII (and `other` is null), `other` any other
    // name as listTemplateNames() gives it. False when the folder cannot be read.
    static bool visitTemplateNames(const QString &folder,
                                   const std::function<void(QByteArrayView ascii, const QString &other)> &visit);
};
