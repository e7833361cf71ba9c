#pragma once

#include <QString>

// Desktop actions shared by every program that creates files.
class Utils
{
public:
    // Shows the file selected in the file manager.
    static void showInFinder(const QString &path);
    // Opens the file with its default application; answers whether the request was handed on.
    static bool openFile(const QString &path);
    // Opens the page that explains how to turn on the file-manager integration.
    static bool openExtensionsPreferences();
};
