/*
 * Turns a template into a new file along two routes: writeFile() puts it at an exact path and
 * replaces what is there, while dropTemplate() puts it into a folder under an expanded name that
 * is still free. Both first build a FileCopy::Transform from the template's name and path, so
 * variables are filled in while the copy is still temporary, and run the open, reveal and sound
 * actions after the copying step. This code keeps no state of its own between calls.
 */
#include "FileCreation.h"

#include "Constants.h"
#include "FileCopy.h"
#include "FileManager.h"
#include "PNLog.h"
#include "Preferences.h"
#include "TableBytes.h"
#include "TemplateIntake.h"
#include "TemplateVariables.h"
#include "Utils.h"

#include "Platform.h"
#include "sound/Sound.h"

#include <QFile>
#include <QFileInfo>

namespace FileCreation {

bool expandsContent(const QString &templateName)
{
    // Most tables never turn it on: a look at the file's bytes spares reading the table.
    QFile file(Preferences::templatesTablePath());
    // A file that cannot be opened skips this shortcut, and the table as loaded below decides.
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        // The byte check can only rule the key out; a "may hold" still needs the rows. The view
        // borrows from bytes, which has to outlive the call.
        if (!Posix::TableBytes::mayHoldKey(std::string_view(bytes.constData(), size_t(bytes.size())),
                                           expandContentKey.toStdString()))
            return false;
    }
    // The first row with this name decides, and later duplicates are not looked at.
    for (const QVariant &row : Preferences::loadTemplatesTable()) {
        if (Preferences::templateName(row) != templateName)
            continue;
        const QVariant value = row.toMap().value(expandContentKey);
        if (value.typeId() == QMetaType::Bool)
            return value.toBool();
        // Wrapped in a map of one entry so that a value that is not a boolean, such as the integer
        // 1, is judged by the same rule as an AppSettings switch.
        return Preferences::appSettingIsOn({{expandContentKey, value}}, expandContentKey);
    }
    return false;
}

std::optional<QString> expandedName(const QString &templateName, const QString &folder, QString *error)
{
    if (!TemplateVariables::hasVariables(templateName))
        return templateName;
    return TemplateVariables::expandFileName(templateName, TemplateVariables::contextFor(folder), error);
}

FileCopy::Transform creationTransform(const QString &templateName, const QString &sourcePath)
{
    FileCopy::Transform transform;
    const QFileInfo source(sourcePath);
    const bool content = expandsContent(templateName);
    // Covers names inside a folder template; the new item's own name comes from expandedName() or
    // from the caller's destination.
    const bool names = source.isDir() && !TemplateIntake::isPackage(sourcePath);
    if (!content && !names)
        return transform;
    // Built once and copied into each lambda. The folder is left empty because parentFolderName is
    // set anew before each expansion, which is also why the lambdas are mutable.
    TemplateVariables::Context base = TemplateVariables::contextFor(QString());
    if (names) {
        transform.entryName = [base](const QString &name, const QString &parentName, QString *error) mutable {
            // The explicit optional gives both returns the same type, which the lambda's deduced
            // return type needs.
            if (!TemplateVariables::hasVariables(name))
                return std::optional<QString>(name);
            base.parentFolderName = parentName;
            return TemplateVariables::expandFileName(name, base, error);
        };
    }
    if (content) {
        transform.content = [base](const QByteArray &bytes, const QString &parentName) mutable {
            base.parentFolderName = parentName;
            return TemplateVariables::expandContent(bytes, base);
        };
    }
    return transform;
}

void playCreationSound()
{
    Platform::sound().play(Papernest::droppedSoundName);
}

bool writeTemplateFile(const QString &templateFilePath, const QString &destination)
{
    if (QFileInfo::exists(destination))
        PNLog("archivo existe: ", destination);
    QString error;
    // The table row is looked up by the last path component: "/a/Note.txt" asks for "Note.txt".
    const FileCopy::Transform transform = templateFilePath.isEmpty()
        ? FileCopy::Transform()
        : creationTransform(QFileInfo(templateFilePath).fileName(), templateFilePath);
    // Empty paths are tested first, so copyItem() is not called with them; error is then still
    // empty and the log falls back to a fixed text.
    if (templateFilePath.isEmpty() || destination.isEmpty()
        || !FileCopy::copyItem(templateFilePath, destination, FileCopy::Mode::Replace, &error, &transform)) {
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

QString copyTemplateIntoFolder(const QString &templateName, const QString &folder, QString *error)
{
    const QString source = FileManager::templatePath(templateName);
    if (source.isEmpty() || folder.isEmpty()) {
        if (error)
            *error = QStringLiteral("\"%1\" is not a template name").arg(templateName);
        return {};
    }
    QString why;
    // Expanded before anything is copied, so a refused name leaves nothing in the folder.
    const auto name = expandedName(templateName, folder, &why);
    if (!name) {
        PNLog("refused expansion", why);
        if (error)
            *error = why;
        return {};
    }
    // Takes the unexpanded name, because that is what the table's rows are matched against.
    const FileCopy::Transform transform = creationTransform(templateName, source);
    QString destination = folder + QLatin1Char('/') + *name;
    // May change destination to a free variant, so the path returned can differ from the one built
    // above. Numbering starts from the expanded name: a taken "Note.txt" gives "Note-1.txt".
    if (!FileManager::copyTemplate(source, destination, *name, &transform, &why)) {
        if (error)
            *error = why;
        return {};
    }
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
    // Calling an empty std::function throws, hence the second test.
    if (Preferences::enableHidePopup() && closePopover)
        closePopover();
    if (Preferences::activeSound())
        playCreationSound();
}

QString dropTemplate(const QString &templateName, const QString &folder, const std::function<void()> &closePopover)
{
    // An empty path doubles as the failure signal for the actions; no error text is asked for
    // here.
    const QString path = copyTemplateIntoFolder(templateName, folder);
    runDropActions(path, !path.isEmpty(), closePopover);
    return path;
}

} // namespace FileCreation
