#pragma once

#include <QString>

// How a template's file name turns into the names and titles the user sees. One rule for
// every program.
namespace TemplateNaming {

// The second "."-separated piece of the name, not the last: Report.docx -> docx,
// archive.tar.gz -> tar, My.Notes.txt -> Notes, .profile -> profile. Empty for a name
// without any ".".
QString extension(const QString &templateName);

// True when the name contains a "." (and so has an extension, possibly empty).
bool hasExtension(const QString &templateName);

// "NewFile." + extension; a name without "." proposes plain "NewFile". A name with variables
// ("Minutes $YYYY-$MM-$DD.md") proposes itself, filled in for a file made now in `folder` (the
// Desktop when empty), unless the filled-in name is not a plain file name.
QString defaultFileName(const QString &templateName, const QString &folder = QString());

// One entry of the type chooser: "New .DOCX file - Report.docx", or
// "Nuevo archivo .DOCX - Report.docx" in Spanish, where a built-in template shows its Spanish
// name ("Nuevo archivo .DOCX - Documento.docx"). A name without "." shows "sh" (lower case).
QString typeTitle(const QString &templateName, bool spanish);

// The type word of the popup, strip and widget rows: the extension upper-cased, "sh" for a
// name without ".".
QString typeWord(const QString &templateName);

} // namespace TemplateNaming
