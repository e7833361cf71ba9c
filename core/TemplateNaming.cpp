#include "TemplateNaming.h"

#include "TemplateVariables.h"

#include "locale/Languages.h"

#include <QStandardPaths>

namespace TemplateNaming {

bool hasExtension(const QString &templateName)
{
    return templateName.contains(QLatin1Char('.'));
}

QString extension(const QString &templateName)
{
    if (!hasExtension(templateName))
        return {};
    return templateName.section(QLatin1Char('.'), 1, 1);
}

QString defaultFileName(const QString &templateName, const QString &folder)
{
    if (TemplateVariables::hasVariables(templateName)) {
        // The template asks for its own name: that is the proposal. A name its variables spoil
        // proposes what any other template would.
        const QString where = folder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::DesktopLocation) : folder;
        if (const auto expanded = TemplateVariables::expandFileName(templateName, TemplateVariables::contextFor(where)))
            if (*expanded != templateName)
                return *expanded;
    }
    if (!hasExtension(templateName))
        return QStringLiteral("NewFile");
    return QStringLiteral("NewFile.") + extension(templateName);
}

QString typeWord(const QString &templateName)
{
    if (!hasExtension(templateName))
        return QStringLiteral("sh");
    return extension(templateName).toUpper();
}

QString typeTitle(const QString &templateName, bool spanish)
{
    const QString format = spanish ? QStringLiteral("Nuevo archivo .%1 - %2") : QStringLiteral("New .%1 file - %2");
    // A built-in template is named in the reader's language (its file keeps its name).
    return format.arg(typeWord(templateName), TemplateDisplayNames::displayName(templateName, spanish));
}

} // namespace TemplateNaming
