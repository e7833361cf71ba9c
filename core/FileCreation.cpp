#include "FileCreation.h"

#include "Constants.h"
#include "FileCopy.h"
#include "FileManager.h"
#include "PNLog.h"
#include "Preferences.h"
#include "Utils.h"

#include "Platform.h"
#include "sound/Sound.h"

#include <QFileInfo>

namespace FileCreation {

void playCreationSound()
{
    Platform::sound().play(Papernest::droppedSoundName);
}

bool writeTemplateFile(const QString &templateFilePath, const QString &destination)
{
    if (QFileInfo::exists(destination))
        PNLog("archivo existe: ", destination);
    QString error;
    if (templateFilePath.isEmpty() || destination.isEmpty()
        || !FileCopy::copyItem(templateFilePath, destination, FileCopy::Mode::Replace, &error)) {
        PNLog("error: ", error.isEmpty() ? QStringLiteral("no template") : error);
        return false;
    }
    PNLog("copied");
    return true;
}

void runSavePanelActions(const QString &path, const QVariantMap &appSettings)
{
    if (Preferences::appSettingIsOn(appSettings, QStringLiteral("soundEnabled")))
        playCreationSound();
    if (Preferences::appSettingIsOn(appSettings, QStringLiteral("openOncreation")))
        Utils::openFile(path);
    if (Preferences::appSettingIsOn(appSettings, QStringLiteral("revealOnCreation")))
        Utils::showInFinder(path);
}

bool writeFile(const QString &templateFilePath, const QString &destination, const QVariantMap &appSettings)
{
    if (!writeTemplateFile(templateFilePath, destination))
        return false;
    runSavePanelActions(destination, appSettings);
    return true;
}

QString copyTemplateIntoFolder(const QString &templateName, const QString &folder)
{
    const QString source = FileManager::templatePath(templateName);
    if (source.isEmpty() || folder.isEmpty())
        return {};
    QString destination = folder + QLatin1Char('/') + templateName;
    if (!FileManager::copyTemplate(source, destination, templateName))
        return {};
    return destination;
}

void runDropActions(const QString &path, bool copied, const std::function<void()> &closePopover)
{
    if (copied) {
        if (Preferences::openFileWhenCreated())
            Utils::openFile(path);
        if (Preferences::revealInFinder())
            Utils::showInFinder(path);
    }
    if (Preferences::enableHidePopup() && closePopover)
        closePopover();
    if (Preferences::activeSound())
        playCreationSound();
}

QString dropTemplate(const QString &templateName, const QString &folder, const std::function<void()> &closePopover)
{
    const QString path = copyTemplateIntoFolder(templateName, folder);
    runDropActions(path, !path.isEmpty(), closePopover);
    return path;
}

} // namespace FileCreation
