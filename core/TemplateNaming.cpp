#include "TemplateNaming.h"

#include "locale/Languages.h"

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

QString defaultFileName(const QString &templateName)
{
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
