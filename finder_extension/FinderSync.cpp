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
#include "TemplateIntake.h"
#include "TemplateNaming.h"

#include "Panels.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTimer>
#include <QWidget>

#include <algorithm>

#include <cerrno>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

const QString FinderSync::menuItemIconName = QStringLiteral("papernest");
const QString FinderSync::createNewFileAction = QStringLiteral("createNewFile");
const QString FinderSync::addAsTemplateAction = QStringLiteral("addAsTemplate");

namespace {

// Whether the item is a folder; none when that cannot be told (gone, unreachable, not local).
// A link counts as what it points to; a dangling one as not a folder.
std::optional<bool> isFolder(const QUrl &url)
{
    if (!url.isLocalFile())
        return std::nullopt;
    const QByteArray path = QFile::encodeName(url.toLocalFile());
    struct stat status;
    if (::stat(path.constData(), &status) == 0)
        return S_ISDIR(status.st_mode);
    if (::lstat(path.constData(), &status) == 0)
        return false;
    return std::nullopt;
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
    m_directoryRoots.clear();
    for (const QUrl &folder : m_directoryURLs) {
        const QString root = localPath(folder);
        m_directoryRoots.append({root, root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/')});
    }
    Q_EMIT directoryURLsChanged(m_directoryURLs);
}

bool FinderSyncController::isInsideDirectoryURLs(const QUrl &url) const
{
    return url.isLocalFile() && isInsideDirectories(localPath(url));
}

bool FinderSyncController::isInsideDirectories(const QString &cleanPath) const
{
    for (const Root &root : m_directoryRoots) {
        if (cleanPath == root.path || cleanPath.startsWith(root.prefix))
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
    m_homePath = QDir::cleanPath(*m_usernamePath);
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
        // The background of a folder: a target that is a file (or is gone) has none.
        if (isFolder(m_finderController->targetedURL()) != std::optional<bool>(true))
            return {};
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
    // A request while the panel is up would reset the chooser under the user's eyes; the
    // panel may be hidden behind the file manager, so it comes to the front instead.
    if (m_isShowing.value_or(false)) {
        if (m_savePanel)
            m_savePanel->orderFront();
        return false;
    }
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
    m_panelFolder = folder;
    panel.setNameFieldStringValue(TemplateNaming::defaultFileName(name, folder));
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
        const QString folder = QFileInfo(QFileInfo(chosen).absolutePath()).canonicalFilePath();
        const QString destination = folder + QLatin1Char('/') + QFileInfo(chosen).fileName();
        // A folder removed while the panel was up has no canonical path: never "/" instead.
        if (folder.isEmpty())
            reportWriteFailure(source, chosen);
        else if (!FileCreation::writeFile(source, destination, m_appSettings))
            reportWriteFailure(source, destination);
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
    m_savePanel->setNameFieldStringValue(TemplateNaming::defaultFileName(name, m_panelFolder));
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
    handOver(paths);
    return true;
}

void FinderSync::handOver(const QStringList &paths)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        reportHandOver(TemplateHandOver::takeIn(paths), true);
        return;
    }
    TemplateHandOver::registerTypes();
    // Not waited for here: the file manager's request returns while the application starts.
    const QDBusPendingCall pending = bus.asyncCall(TemplateHandOver::addTemplatesCall(paths), handOverTimeoutMs);
    auto *watcher = new QDBusPendingCallWatcher(pending, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, paths](QDBusPendingCallWatcher *finished) {
        finished->deleteLater();
        handOverAnswered(paths, finished->reply());
    });
    PNLog("files handed to the application:", paths.size());
}

void FinderSync::handOverAnswered(const QStringList &paths, const QDBusMessage &reply)
{
    QString error;
    if (const auto answer = TemplateHandOver::parseAddTemplatesReply(reply, &error)) {
        reportHandOver(*answer, false);
        return;
    }
    PNLog("the application did not take the files in:", error);
    QDBusConnection bus = QDBusConnection::sessionBus();
    const bool running = bus.isConnected() && bus.interface()
        && bus.interface()->isServiceRegistered(TemplateHandOver::serviceName).value();
    if (!running) {
        // Not installed with its activation file, or it could not start: nobody else writes
        // the table now, so the files are taken in here.
        reportHandOver(TemplateHandOver::takeIn(paths), true);
        return;
    }
    // It runs but gave no answer: what it took is unknown, so nothing is taken in twice here.
    m_lastHandOver = { {}, {} };
    for (const QString &path : paths)
        m_lastHandOver.refused.append({ path, QStringLiteral("noAnswer") });
    m_lastHandOverHere = false;
    PanelsRegistry::panels().showWarningAlert(
        localizedString(QStringLiteral("warning")), localizedString(QStringLiteral("handOverNoAnswer")));
    Q_EMIT handOverDidEnd();
}

void FinderSync::reportHandOver(const TemplateHandOver::Answer &answer, bool here)
{
    m_lastHandOver = answer;
    m_lastHandOverHere = here;
    if (here && !answer.added.isEmpty()) {
        // As the command line does without the application: the widget reloads its list.
        postDistributedEvent(Papernest::eventUpdateTodayWidget);
        flushDistributedEvents();
    }
    PNLog("added as templates:", answer.added.size(), "refused:", answer.refused.size(), here ? "(here)" : "");
    QStringList taken;
    QStringList failed;
    for (const TemplateHandOver::Refusal &refusal : answer.refused) {
        const QString name = QFileInfo(refusal.path).fileName();
        if (refusal.reason == TemplateHandOver::reasonName(TemplateIntake::Result::Duplicate))
            taken.append(name);
        else
            failed.append(name);
    }
    QStringList text;
    if (!taken.isEmpty())
        text << localizedString(QStringLiteral("templateExists")) + QStringLiteral("\n\n")
                + taken.join(QLatin1Char('\n'));
    if (!failed.isEmpty())
        text << localizedString(QStringLiteral("notAddedAsTemplates")) + QStringLiteral("\n\n")
                + failed.join(QLatin1Char('\n'));
    Q_EMIT handOverDidEnd();
    if (!text.isEmpty())
        PanelsRegistry::panels().showWarningAlert(
            localizedString(QStringLiteral("warning")), text.join(QStringLiteral("\n\n")));
}

void FinderSync::reportWriteFailure(const QString &source, const QString &destination)
{
    const QString folder = QFileInfo(destination).absolutePath();
    QString reason;
    struct statvfs disk = {};
    const QByteArray encodedFolder = QFile::encodeName(folder);
    const bool measured = ::statvfs(encodedFolder.constData(), &disk) == 0;
    if (!QFileInfo(folder).isDir()) {
        reason = localizedString(QStringLiteral("reasonFolderGone"));
    } else if (!QFileInfo::exists(source)) {
        reason = localizedString(QStringLiteral("reasonTemplateMissing"));
    } else if (measured && (disk.f_flag & ST_RDONLY) != 0) {
        reason = localizedString(QStringLiteral("reasonReadOnly"));
    } else if (::access(encodedFolder.constData(), W_OK) != 0) {
        reason = errno == EROFS ? localizedString(QStringLiteral("reasonReadOnly"))
                                : localizedString(QStringLiteral("reasonNotAllowed"));
    } else if (measured && disk.f_blocks > 0
        && quint64(disk.f_bavail) * quint64(disk.f_frsize) < quint64(QFileInfo(source).size())) {
        reason = localizedString(QStringLiteral("reasonDiskFull"));
    } else {
        reason = localizedString(QStringLiteral("reasonWriteFailed"));
    }
    qCWarning(lcPapernest).noquote() << "cannot write" << destination << "from" << source << ":" << reason;
    PanelsRegistry::panels().showWarningAlert(localizedString(QStringLiteral("cannotCreateFile")),
        localizedString(QStringLiteral("cannotCreateFileIn")).arg(destination, reason));
}

bool FinderSync::isServed(const QUrl &url, const std::optional<QList<Volumes::Mount>> &mountTable) const
{
    return url.isLocalFile() && isServedPath(localPath(url), [&mountTable]() -> const auto & { return mountTable; });
}

bool FinderSync::isInsideHome(const QString &cleanPath) const
{
    const QString &home = m_homePath;
    return cleanPath == home
        || (cleanPath.size() > home.size() && cleanPath.at(home.size()) == QLatin1Char('/') && cleanPath.startsWith(home));
}

bool FinderSync::isOnRealFileSystem(const QString &cleanPath, const std::optional<QList<Volumes::Mount>> &mountTable)
{
    return !mountTable || Volumes::isRealLocalFileSystem(Volumes::fileSystemTypeAt(cleanPath, *mountTable));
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
