#pragma once

#include "workspace/Workspace.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QTextBrowser;

// Our own help pages, shown in a window of ours instead of whatever program the desktop picks
// for HTML (a machine without a browser opened nothing at all).
//
// HelpPageWorkspace stands in front of another Workspace: opening a local ".html" file from
// the bundle's "help" folder shows it in the HelpPageWindow; everything else goes to the
// workspace behind it. Install it in a program with widgets: HelpPages::install().
class HelpPageWorkspace final : public Workspace
{
public:
    explicit HelpPageWorkspace(std::unique_ptr<Workspace> next);

    bool openFile(const QString &path) override;
    void revealFile(const QString &path) override;
    bool openUrl(const QUrl &url) override;
    QStringList iconNamesForFile(const QString &path) override;
    bool isApplicationRunning(const QString &bundleIdentifier) override;

    // True for an existing ".html" file inside "<resources>/help".
    static bool isHelpPage(const QUrl &url);
    Workspace &next() const { return *m_next; }

private:
    std::unique_ptr<Workspace> m_next;
};

// One window for the help pages, reused: showing another page replaces the one shown.
// Links within the help folder stay in the window (anchors scroll); any other link is opened
// by the workspace behind (a web page in the browser).
class HelpPageWindow : public QWidget
{
    Q_OBJECT
public:
    // Shows `path` in the window (created on first use), raised; answers false when it
    // cannot be read.
    static bool showPage(const QString &path, Workspace *links);
    // The window while it exists.
    static HelpPageWindow *instance();

    QTextBrowser *browser() const { return m_browser; }
    QString page() const { return m_page; }

private:
    explicit HelpPageWindow(Workspace *links);
    bool load(const QString &path);
    void follow(const QUrl &url);

    Workspace *m_links = nullptr;
    QTextBrowser *m_browser = nullptr;
    QString m_page;
};

namespace HelpPages {
// Puts a HelpPageWorkspace in front of the Linux workspace (Platform::setWorkspace).
void install();
} // namespace HelpPages
