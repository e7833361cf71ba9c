#pragma once

#include <QString>

// The running program's identity and its read-only resources.
//
// Resources live in "share/papernest" beside the program's "bin" folder. The build tree uses
// the same layout as an install, so a program finds its templates, default settings files,
// translations and sounds in both without configuration.
class Bundle
{
public:
    // Each program names itself once at start ("com.tamberlin.papernest", ...).
    static void setIdentifier(const QString &identifier);
    static QString identifier();

    // Absolute path of the resource folder.
    static QString resourcePath();
    // resourcePath()/name.type when that file or folder exists, else empty.
    static QString pathForResource(const QString &name, const QString &type);

    // Points the resource folder elsewhere (tests only); an empty path restores the default.
    static void setResourcePath(const QString &path);
};
