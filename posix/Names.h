#pragma once

// Names that are part of the stored formats, for the code without Qt (Constants.h gives the
// same to the Qt programs).
namespace Posix::Names {

inline constexpr char groupIdentifier[] = "Q7V4T1M8XW.com.tamberlin.papernest";
// Folder and files in the group container.
inline constexpr char appDirectoryName[] = "Papernest";
inline constexpr char templatesTableFileName[] = "templates_prefs.plist";
// The built-in templates' folder among the program's resources.
inline constexpr char builtInTemplatesFolderName[] = "Templates";
// The key of a template's row that turns on variables inside its text content.
inline constexpr char expandContentKey[] = "expandContent";
// The largest property-list file the programs read (PropertyList::maximumFileSize).
inline constexpr long long maximumPropertyListSize = 16LL * 1024 * 1024;

} // namespace Posix::Names
