#include "HelpPages.h"

#include "Platform.h"
#include "bundle/Bundle.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScreen>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {
QPointer<HelpPageWindow> &shownWindow()
{
    static QPointer<HelpPageWindow> shown;
    return shown;
}
} // namespace

HelpPageWorkspace::HelpPageWorkspace(std::unique_ptr<Workspace> next)
    : m_next(std::move(next))
{
}

bool HelpPageWorkspace::openFile(const QString &path)
{
    return m_next->openFile(path);
}

void HelpPageWorkspace::revealFile(const QString &path)
{
    m_next->revealFile(path);
}

bool HelpPageWorkspace::openUrl(const QUrl &url)
{
    if (isHelpPage(url) && QApplication::instance() && HelpPageWindow::showPage(url.toLocalFile(), m_next.get()))
        return true;
    return m_next->openUrl(url);
}

QStringList HelpPageWorkspace::iconNamesForFile(const QString &path)
{
    return m_next->iconNamesForFile(path);
}

bool HelpPageWorkspace::isApplicationRunning(const QString &bundleIdentifier)
{
    return m_next->isApplicationRunning(bundleIdentifier);
}

bool HelpPageWorkspace::isHelpPage(const QUrl &url)
{
    if (!url.isLocalFile())
        return false;
    const QFileInfo page(url.toLocalFile());
    const QString folder = QFileInfo(Bundle::resourcePath() + QStringLiteral("/help")).canonicalFilePath();
    return !folder.isEmpty() && page.isFile() && page.suffix().compare(QLatin1String("html"), Qt::CaseInsensitive) == 0
        && page.canonicalFilePath().startsWith(folder + QLatin1Char('/'));
}

HelpPageWindow::HelpPageWindow(Workspace *links)
    : QWidget(nullptr, Qt::Window)
    , m_links(links)
{
    setObjectName(QStringLiteral("HelpPageWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    m_browser = new QTextBrowser(this);
    m_browser->setObjectName(QStringLiteral("helpPage"));
    m_browser->setOpenLinks(false);
    m_browser->setFrameShape(QFrame::NoFrame);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_browser);
    connect(m_browser, &QTextBrowser::anchorClicked, this, &HelpPageWindow::follow);
    resize(680, 600);
}

HelpPageWindow *HelpPageWindow::instance()
{
    return shownWindow().data();
}

bool HelpPageWindow::showPage(const QString &path, Workspace *links)
{
    if (!shownWindow())
        shownWindow() = new HelpPageWindow(links);
    HelpPageWindow *shown = shownWindow();
    shown->m_links = links;
    if (!shown->load(path)) {
        if (!shown->isVisible())
            shown->deleteLater();
        return false;
    }
    if (!shown->isVisible()) {
        // Over the middle of the window it was asked from, else of the screen.
        const QWidget *from = QApplication::activeWindow();
        const QRect area = from ? from->frameGeometry() : shown->screen()->availableGeometry();
        QRect frame = shown->frameGeometry();
        frame.moveCenter(area.center());
        shown->move(frame.topLeft());
    }
    shown->show();
    shown->raise();
    shown->activateWindow();
    return true;
}

bool HelpPageWindow::load(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    m_browser->setSearchPaths({QFileInfo(path).absolutePath()});
    m_browser->setHtml(QString::fromUtf8(file.readAll()));
    m_page = QFileInfo(path).canonicalFilePath();
    const QString title = m_browser->documentTitle();
    setWindowTitle(title.isEmpty() ? QGuiApplication::applicationDisplayName() : title);
    return true;
}

void HelpPageWindow::follow(const QUrl &url)
{
    if (url.isRelative() && url.path().isEmpty() && url.hasFragment()) {
        m_browser->scrollToAnchor(url.fragment());
        return;
    }
    const QUrl target = url.isRelative() ? QUrl::fromLocalFile(QFileInfo(m_page).absolutePath() + QLatin1Char('/')).resolved(url) : url;
    if (HelpPageWorkspace::isHelpPage(target)) {
        load(target.toLocalFile());
        if (target.hasFragment())
            m_browser->scrollToAnchor(target.fragment());
        return;
    }
    if (m_links)
        m_links->openUrl(target);
}

void HelpPages::install()
{
    Platform::setWorkspace(std::make_unique<HelpPageWorkspace>(std::make_unique<LinuxWorkspace>()));
}
