#include "TemplateIntake.h"

#include "FileManager.h"
#include "PNLog.h"
#include "Preferences.h"

#include <QFileInfo>

namespace TemplateIntake {

bool isNameTaken(const QString &fileName)
{
    const QString wanted = QFileInfo(fileName).fileName().toLower();
    const QStringList names = FileManager::allTemplateNames();
    for (const QString &name : names) {
        if (QFileInfo(name).fileName().toLower() == wanted)
            return true;
    }
    return false;
}

bool isSkippedFolder(const QString &path)
{
    const QFileInfo info(path);
    return info.isDir() && info.suffix().toLower() != QLatin1String("rtfd");
}

Result addTemplate(const QString &path, bool checkFolders)
{
    const QFileInfo given(path);
    const QString source = given.canonicalFilePath();
    if (source.isEmpty()) {
        PNLog("no such file", path);
        return Result::NotFound;
    }
    if (checkFolders && isSkippedFolder(source))
        return Result::Folder;
    const QString name = QFileInfo(source).fileName();
    if (isNameTaken(name)) {
        PNLog("plantilla ya existe");
        return Result::Duplicate;
    }
    if (!FileManager::importTemplate(source))
        return Result::ImportFailed;
    PNLog("path: ", source);
    QVariantList table = Preferences::loadTemplatesTablePreferences();
    table.append(Preferences::makeTemplateEntry(name));
    Preferences::saveTemplatesTablePreferences(table);
    return Result::Added;
}

} // namespace TemplateIntake
