#pragma once

#include <QString>
#include <QVariantMap>

#include "FileCopy.h"
#include "Names.h"

#include <functional>
#include <optional>

// Creating a file from a template: the rules every program follows.
namespace FileCreation {

// The save-panel rule: the template's file is written at exactly `destination`. An existing
// file there is replaced only once the copy is complete, so a failed copy (missing template,
// full disk) leaves it as it was. On success the actions run in the order sound, open, reveal,
// each when its AppSettings switch ("soundEnabled", "openOncreation", "revealOnCreation") is on.
// Answers whether the file was written.
bool writeFile(const QString &templateFilePath, const QString &destination, const QVariantMap &appSettings);

// The drag-out rule: the template's file is copied into `folder` under the template's name,
// or under a free variant of it when that name is taken; an existing file is never replaced.
// Afterwards, with the switches read from SharedDefaults at this moment: on success open
// ("openFileWhenCreated") and reveal ("reavealInFinder"); then, whatever the outcome,
// `closePopover` when "enableHidePopup" is on, and the sound when "activeSound" is on.
// Answers the path written, empty when the copy failed.
QString dropTemplate(const QString &templateName, const QString &folder,
                     const std::function<void()> &closePopover = {});

// The two halves of the rules above, for callers that decide about the actions themselves
// (the command line runs them only when asked).
// Copies without any action; answers whether the file was written.
bool writeTemplateFile(const QString &templateFilePath, const QString &destination);
// Sound, open, reveal from an AppSettings snapshot.
void runSavePanelActions(const QString &path, const QVariantMap &appSettings);
// Copies into the folder under the template's name with its variables filled in (or a free
// variant of it); answers the path, or empty with the reason in *error.
QString copyTemplateIntoFolder(const QString &templateName, const QString &folder, QString *error = nullptr);

// The key of a template's row that turns on variables inside its text content ("expandContent",
// a boolean or the integer 1; absent means off).
inline const QString expandContentKey = QLatin1String(Posix::Names::expandContentKey);
// True when the table's row for this template turns content variables on.
bool expandsContent(const QString &templateName);

// The name a file created from `templateName` in `folder` gets before the free-name rule: the
// name with its variables filled in. Nothing, with the reason in *error, when they make it
// something that is not a plain file name.
std::optional<QString> expandedName(const QString &templateName, const QString &folder, QString *error = nullptr);

// What a creation changes in the copy: variables in every name inside a folder template (not
// inside a rich-text package), and in the text content when the template's row asks for it.
FileCopy::Transform creationTransform(const QString &templateName, const QString &sourcePath);
// Open, reveal (on success), close the popover, sound, from SharedDefaults.
void runDropActions(const QString &path, bool copied, const std::function<void()> &closePopover);

// Plays the sound played after a creation.
void playCreationSound();

} // namespace FileCreation
