#include "UtilsExtension.h"

#include "Preferences.h"

QStringList UtilsExtension::extractFiles()
{
    return Preferences::offeredTemplateNames(Preferences::loadTemplatesTablePreferences());
}
