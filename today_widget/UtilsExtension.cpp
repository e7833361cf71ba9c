#include "UtilsExtension.h"

#include "TemplateListView.h"

#include "Preferences.h"

QStringList UtilsExtension::extractFiles(QStringList *categories)
{
    const QVariantList table = Preferences::loadTemplatesTablePreferences();
    const QStringList names = Preferences::offeredTemplateNames(table);
    if (categories)
        *categories = TemplateListModel::categoriesFromTable(names, table);
    return names;
}
