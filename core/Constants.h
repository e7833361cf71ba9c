#pragma once

#include "Names.h"

#include <QString>

// Names shared by every program: they are part of the stored and exchanged formats.
namespace Papernest {

inline const QString groupIdentifier = QLatin1String(Posix::Names::groupIdentifier);

inline const QString appBundleIdentifier = QStringLiteral("com.tamberlin.papernest");
inline const QString extensionBundleIdentifier = QStringLiteral("com.tamberlin.papernest.extension");
inline const QString todayBundleIdentifier = QStringLiteral("com.tamberlin.papernest.todayextension");
inline const QString helperBundleIdentifier = QStringLiteral("com.tamberlin.papernesthelper");
inline const QString cliBundleIdentifier = QStringLiteral("com.tamberlin.papernest.cli");

// Folder and files in the group container.
inline const QString appDirectoryName = QLatin1String(Posix::Names::appDirectoryName);
inline const QString appSettingsFileName = QStringLiteral("application_prefs.plist");
inline const QString templatesTableFileName = QLatin1String(Posix::Names::templatesTableFileName);
inline const QString builtInTemplatesFolderName = QLatin1String(Posix::Names::builtInTemplatesFolderName);

// Events.
inline const QString eventAddFileFromFinder = QStringLiteral("add-file-from-finder");
inline const QString eventUpdateTodayWidget = QStringLiteral("update-today-widget");
inline const QString eventUpdateTableFromPreferences = QStringLiteral("update-table-from-preferences");
inline const QString eventUpdateSettingsCloud = QStringLiteral("update-settings-icloud");
inline const QString eventAppearanceChanged = QStringLiteral("AppleInterfaceThemeChangedNotification");

// The sound played after a file has been created.
inline const QString droppedSoundName = QStringLiteral("dropped");

} // namespace Papernest
