#include "FinderSync.h"

#include "TypeChooserView.h"

#include "VolumeManager.h"
#include "Volumes.h"

#include "Geometry.h"

#include "Constants.h"
#include "Environment.h"
#include "Events.h"
#include "FileCreation.h"
#include "FileManager.h"
#include "PNLog.h"
#include "Preferences.h"
#include "TemplateNaming.h"

#include "Panels.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QTimer>
#include <QWidget>

#include <algorithm>

const QString FinderSync::menuItemIconName = QStringLiteral("papernest");
const QString FinderSync::createNewFileAction = QStringLiteral("createNewFile");
const QString FinderSync::addAsTemplateAction = QStringLiteral("addAsTemplate");

namespace {

// Whether the item is a folder; none when that cannot be told (gone, unreachable, not local).
std::optional<bool> isFolder(const QUrl &url)
{
    if (!url.isLocalFile())
        return std::nullopt;
    const QFileInfo info(url.toLocalFile());
    if (!info.exists() && !info.isSymLink())
        return std::nullopt;
    return info.isDir();
}

QString localPath(const QUrl &url)
{
    return QDir::cleanPath(url.toLocalFile());
}

} // namespace

FinderSyncController &FinderSyncController::defaultController()
{
    static FinderSyncController controller;
    return controller;
}

void FinderSyncController::setDirectoryURLs(const QSet<QUrl> &urls)
{
    if (urls == m_directoryURLs)
        return;
    m_directoryURLs = urls;
    Q_EMIT directoryURLsChanged(m_directoryURLs);
}

bool FinderSyncController::isInsideDirectoryURLs(const QUrl &url) const
{
    if (!url.isLocalFile())
        return false;
    const QString path = localPath(url);
    for (const QUrl &folder : m_directoryURLs) {
        const QString root = localPath(folder);
        if (path == root || path.startsWith(root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/')))
            return true;
    }
    return false;
}

void FinderSyncController::setRequest(const QUrl &targetedURL, const QList<QUrl> &selectedItemURLs)
{
    m_targetedURL = targetedURL;
    m_selectedItemURLs = selectedItemURLs;
}

FinderSync::FinderSync(FinderSyncController *controller, QObject *parent)
    : QObject(parent)
    , m_finderController(controller ? controller : &FinderSyncController::defaultController())
{
    m_isShowing = false;
    m_templates = loadEnabledTemplates();
    m_customView.reset(makeTypeAccessoryView());
    VolumeManager::shared();
    PNLog("FinderSync() launched from", QCoreApplication::applicationFilePath());
    m_usernamePath = QDir::homePath();
    m_finderController->setDirectoryURLs(watchedFolders());
    PNLog("directory URLs:", m_finderController->directoryURLs());
    observeEvent(this, "volumesDidChangeNotification", VolumeManager::volumesDidChangeNotification);
}

FinderSync::~FinderSync() = default;

QStringList FinderSync::loadEnabledTemplates()
{
    m_appSettings = Preferences::loadAppSettings();
    return Preferences::offeredTemplateNames(Preferences::loadTemplatesTable());
}

QStringList FinderSync::typeTitles()
{
    m_templates = loadEnabledTemplates();
    QStringList titles;
    const bool spanish = isSpanishUser();
    for (const QString &name : std::as_const(m_templates))
        titles.append(TemplateNaming::typeTitle(name, spanish));
    return titles;
}

QWidget *FinderSync::makeTypeAccessoryView()
{
    QComboBox *chooser = nullptr;
    QWidget *view = makeTypeChooserView(typeTitles(), 0, &chooser);
    view->setObjectName(QStringLiteral("customView"));
    connect(chooser, &QComboBox::activated, this, [this, chooser] { changeValuePopUpButton(chooser); });
    m_popupButton = chooser;
    return view;
}

void FinderSync::refillPopupButton()
{
    const QStringList titles = typeTitles();
    if (!m_popupButton)
        return;
    m_popupButton->clear();
    m_popupButton->addItems(titles);
    m_popupButton->setCurrentIndex(0);
}

FinderMenu FinderSync::menuForMenuKind(uint menuKind)
{
    switch (menuKind) {
    case contextualMenuForItems: {
        const QList<QUrl> selected = m_finderController->selectedItemURLs();
        if (!isPlainFileSelection(selected))
            return {};
        return { { localizedString(QStringLiteral("add_as_template")), addAsTemplateAction, menuItemIconName } };
    }
    case contextualMenuForContainer:
        return { { QStringLiteral("Papernest..."), createNewFileAction, menuItemIconName } };
    default:
        return {};
    }
}

bool FinderSync::isPlainFileSelection(const QList<QUrl> &urls)
{
    if (urls.isEmpty())
        return false;
    return std::none_of(urls.cbegin(), urls.cend(), [](const QUrl &url) { return isFolder(url).value_or(false); });
}

bool FinderSync::createNewFile(QObject *sender)
{
    Q_UNUSED(sender);
    // A request while the panel is up would reset the chooser under the user's eyes.
    if (m_isShowing.value_or(false))
        return false;
    refillPopupButton();
    return showSavePanel();
}

bool FinderSync::showSavePanel()
{
    if (m_isShowing.value_or(false))
        return false;
    m_isShowing = true;
    const QUrl target = m_finderController->targetedURL();
    const QString folder = target.isLocalFile() ? localPath(target) : QString();
    if (folder.isEmpty() || !QFileInfo(folder).isDir() || m_templates.isEmpty()) {
        PNLog("no folder or no template for the save panel:", target, m_templates.size());
        m_isShowing = false;
        return false;
    }
    // The file manager's request returns before the panel shows.
    QTimer::singleShot(0, this, [this, folder] { beginSavePanel(folder); });
    return true;
}

void FinderSync::beginSavePanel(const QString &folder)
{
    m_savePanel = PanelsRegistry::panels().makeSavePanel();
    SavePanel &panel = *m_savePanel;
    const QString name = m_templates.value(0);
    panel.setNameFieldStringValue(TemplateNaming::defaultFileName(name));
    panel.setTitle(
        isSpanishUser() ? QStringLiteral("Guardar nuevo archivo como...") : QStringLiteral("Save new file as..."));
    panel.setShowsHiddenFiles(false);
    panel.setCanCreateDirectories(true);
    panel.setAccessoryView(m_customView.get());
    panel.setExtensionHidden(false);
    panel.setAllowedFileTypes({});
    panel.center();
    panel.setDirectory(folder);
    panel.beginWithCompletionHandler([this](int response) { savePanelDidClose(response); });
}

void FinderSync::savePanelDidClose(int response)
{
    if (response != SavePanel::OK && response != SavePanel::Cancel)
        return;
    if (response == SavePanel::OK && m_popupButton && m_savePanel) {
        const QString chosenName = m_templates.value(m_popupButton->currentIndex());
        const QString source = FileManager::templatePath(chosenName);
        const QString chosen = m_savePanel->url();
        const QString destination = QFileInfo(QFileInfo(chosen).absolutePath()).canonicalFilePath() + QLatin1Char('/')
            + QFileInfo(chosen).fileName();
        FileCreation::writeFile(source, destination, m_appSettings);
    }
    refillPopupButton();
    m_isShowing = false;
    Q_EMIT savePanelDidEnd();
}

void FinderSync::changeValuePopUpButton(QObject *sender)
{
    auto *chooser = qobject_cast<QComboBox *>(sender);
    if (!chooser)
        return;
    PNLog(chooser->currentText(), chooser->currentIndex());
    const QString name = m_templates.value(chooser->currentIndex());
    if (!m_savePanel)
        return;
    // A name without "." has no type to restrict to: any type may then be typed.
    const QString extension = TemplateNaming::extension(name);
    m_savePanel->setAllowedFileTypes(extension.isEmpty() ? QStringList() : QStringList { extension });
    m_savePanel->setNameFieldStringValue(TemplateNaming::defaultFileName(name));
}

bool FinderSync::addAsTemplate(QObject *sender)
{
    Q_UNUSED(sender);
    const QList<QUrl> selected = m_finderController->selectedItemURLs();
    if (selected.isEmpty())
        return false;
    QStringList paths;
    for (const QUrl &url : selected) {
        if (isFolder(url) == std::optional<bool>(false))
            paths.append(localPath(url));
    }
    if (paths.isEmpty())
        return false;
    Preferences::setFilesSelectionFinder(paths);
    postDistributedEvent(Papernest::eventAddFileFromFinder);
    flushDistributedEvents();
    PNLog("Notification sent to add new file from Finder as template!!!");
    return true;
}

QUrl FinderSync::homeFolderURL() const
{
    return QUrl::fromLocalFile(m_usernamePath.value_or(QDir::homePath()));
}

QSet<QUrl> FinderSync::watchedFolders()
{
    m_arrayPaths.insert(homeFolderURL());
    for (const QUrl &url : Volumes::mountedVolumes())
        m_arrayPaths.insert(url);
    for (const QUrl &url : Volumes::mountedAllVolumes())
        m_arrayPaths.insert(url);
    return m_arrayPaths;
}

void FinderSync::volumesDidChangeNotification()
{
    QList<QUrl> urls = VolumeManager::shared().notificationObject().value_or(QList<QUrl>());
    urls.append(homeFolderURL());
    PNLog("urls:", urls);
    QSet<QUrl> set(urls.cbegin(), urls.cend());
    set.unite(watchedFolders());
    m_finderController->setDirectoryURLs(set);
    PNLog("notification:", set);
}
