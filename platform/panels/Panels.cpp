#include "Panels.h"

#include "QtPanels.h"

QStringList SavePanel::normalizedFileTypes(const QStringList &types)
{
    QStringList normalized;
    for (const QString &type : types) {
        QString extension = type.trimmed();
        if (extension.startsWith(QLatin1Char('*')))
            extension.remove(0, 1);
        while (extension.startsWith(QLatin1Char('.')))
            extension.remove(0, 1);
        if (!extension.isEmpty() && !normalized.contains(extension, Qt::CaseInsensitive))
            normalized.append(extension);
    }
    return normalized;
}

QString SavePanel::fileNameWithAllowedType(const QString &name, const QStringList &types)
{
    if (name.isEmpty() || types.isEmpty())
        return name;
    for (const QString &type : types) {
        if (name.endsWith(QLatin1Char('.') + type, Qt::CaseInsensitive))
            return name;
    }
    if (name.endsWith(QLatin1Char('.')))
        return name + types.constFirst();
    return name + QLatin1Char('.') + types.constFirst();
}

namespace {
std::unique_ptr<Panels> &installedPanels()
{
    static std::unique_ptr<Panels> panels;
    return panels;
}
} // namespace

Panels &PanelsRegistry::panels()
{
    std::unique_ptr<Panels> &installed = installedPanels();
    if (!installed)
        installed = std::make_unique<QtPanels>();
    return *installed;
}

void PanelsRegistry::setPanels(std::unique_ptr<Panels> panels)
{
    installedPanels() = std::move(panels);
}
