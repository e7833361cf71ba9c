#include "Utils.h"

#include "PNLog.h"

#include "Platform.h"
#include "bundle/Bundle.h"
#include "workspace/Workspace.h"

#include <QUrl>

void Utils::showInFinder(const QString &path)
{
    Platform::workspace().revealFile(path);
}

bool Utils::openFile(const QString &path)
{
    return Platform::workspace().openFile(path);
}

bool Utils::openExtensionsPreferences()
{
    const QString page = Bundle::pathForResource(QStringLiteral("help/file-manager-integration"), QStringLiteral("html"));
    if (page.isEmpty()) {
        PNLog("help page missing");
        return false;
    }
    return Platform::workspace().openUrl(QUrl::fromLocalFile(page));
}
