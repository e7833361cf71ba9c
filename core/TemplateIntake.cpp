#include "TemplateIntake.h"

#include "FileManager.h"
#include "PNLog.h"
#include "Preferences.h"

#include <QFileInfo>

#include <algorithm>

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

bool isPrintableName(const QString &fileName)
{
    return std::none_of(fileName.cbegin(), fileName.cend(),
                        [](QChar c) { return c.category() == QChar::Other_Control; });
}

Result check(const QString &path, bool checkFolders)
{
    const QString source = QFileInfo(path).canonicalFilePath();
    if (source.isEmpty()) {
        PNLog("no such file", path);
        return Result::NotFound;
    }
    if (checkFolders && isSkippedFolder(source))
        return Result::Folder;
    if (!isPrintableName(QFileInfo(source).fileName()))
        return Result::BadName;
    if (isNameTaken(QFileInfo(source).fileName())) {
        PNLog("plantilla ya existe");
        return Result::Duplicate;
    }
    return Result::Added;
}

Result addTemplate(const QString &path, bool checkFolders)
{
    const Result checked = check(path, checkFolders);
    if (checked != Result::Added)
        return checked;
    const QString source = QFileInfo(path).canonicalFilePath();
    const QString name = QFileInfo(source).fileName();
    if (!FileManager::importTemplate(source))
        return Result::ImportFailed;
    PNLog("path: ", source);
    QVariantList table = Preferences::loadTemplatesTablePreferences();
    table.append(Preferences::makeTemplateEntry(name));
    Preferences::saveTemplatesTablePreferences(table);
    return Result::Added;
}

} // namespace TemplateIntake
