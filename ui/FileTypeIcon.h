#pragma once

#include "Platform.h"
#include "desktop/DesktopSession.h"
#include "workspace/Workspace.h"

#include <QHash>
#include <QIcon>
#include <QString>

// The desktop's icon for a file type word ("docx", "sh"): the theme's icon for the type's MIME
// type, else its generic one, else a plain document. One rule for the popup's rows, the
// Templates pane and the strip. Header-only so every widget library can use it.
inline QIcon iconForFileType(const QString &type)
{
    static QHash<QString, QIcon> cache;
    const QString key = type.toLower();
    const auto it = cache.constFind(key);
    if (it != cache.constEnd())
        return *it;
    DesktopSession::ensureFullIconTheme();
    QIcon icon;
    for (const QString &name : Platform::workspace().iconNamesForFile(QStringLiteral("x.") + key)) {
        icon = QIcon::fromTheme(name);
        if (!icon.isNull())
            break;
    }
    return *cache.insert(key, icon);
}
