#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

// Opening files and folders with the desktop's applications, and what a file looks like.
class Workspace
{
public:
    virtual ~Workspace() = default;
    // Opens the file with its default application. Answers whether the request was handed on.
    virtual bool openFile(const QString &path) = 0;
    // Shows the file selected in the file manager.
    virtual void revealFile(const QString &path) = 0;
    // Opens a URL (a help page, a folder) with its default handler.
    virtual bool openUrl(const QUrl &url) = 0;
    // Theme icon names for the file's type, most specific first (for QIcon::fromTheme).
    virtual QStringList iconNamesForFile(const QString &path) = 0;
    // True when the program with this bundle identifier runs in the user's session.
    virtual bool isApplicationRunning(const QString &bundleIdentifier) = 0;
};

// Linux backend: xdg-open for files and URLs (every desktop's default-application lookup),
// org.freedesktop.FileManager1.ShowItems for reveal (Nautilus, Dolphin, Nemo, Thunar all serve
// it), falling back to opening the containing folder; icons from the shared MIME database.
// Nothing here waits for the desktop's answer.
class LinuxWorkspace final : public Workspace
{
public:
    bool openFile(const QString &path) override;
    void revealFile(const QString &path) override;
    bool openUrl(const QUrl &url) override;
    QStringList iconNamesForFile(const QString &path) override;
    // A program runs when it owns its bundle identifier as a name on the session bus.
    bool isApplicationRunning(const QString &bundleIdentifier) override;
};
