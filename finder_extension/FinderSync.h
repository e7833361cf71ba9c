#pragma once

#include "TemplateHandOver.h"
#include "Volumes.h"

#include <QComboBox>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <QWidget>

#include <memory>
#include <optional>

class SavePanel;

// One entry of a contextual menu: the text shown, the action the file manager hands back when
// it is chosen ("createNewFile", "addAsTemplate") and a theme icon name.
struct FinderMenuItem {
    QString title;
    QString action;
    QString iconName;

    bool operator==(const FinderMenuItem &) const = default;
};
// No items means no menu.
using FinderMenu = QList<FinderMenuItem>;

// The file manager's side of the extension, as the extension sees it: the folders it serves
// menus for, and, while one request is served, the folder the menu was opened on and the
// selected items. Whoever receives the file manager's requests (ExtensionService) fills the
// request in before calling FinderSync. Main thread only.
class FinderSyncController : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // The process's controller.
    static FinderSyncController &defaultController();

    // The watched-folder set handed to the file manager; directoryURLsChanged follows when it
    // differs from the previous one.
    void setDirectoryURLs(const QSet<QUrl> &urls);
    QSet<QUrl> directoryURLs() const { return m_directoryURLs; }
    // True for a local file URL that is one of the folders or lies inside one.
    bool isInsideDirectoryURLs(const QUrl &url) const;
    // The same for a local path already cleaned (QDir::cleanPath).
    bool isInsideDirectories(const QString &cleanPath) const;

    void setRequest(const QUrl &targetedURL, const QList<QUrl> &selectedItemURLs);
    // The folder whose background or items the menu was opened on; empty when none.
    QUrl targetedURL() const { return m_targetedURL; }
    // The selected items, in the file manager's order.
    QList<QUrl> selectedItemURLs() const { return m_selectedItemURLs; }

Q_SIGNALS:
    void directoryURLsChanged(const QSet<QUrl> &urls);

private:
    QSet<QUrl> m_directoryURLs;
    // The folders' cleaned paths, and each with a "/" at its end (kept with the set: every
    // request asks).
    struct Root {
        QString path;
        QString prefix;
    };
    QList<Root> m_directoryRoots;
    QUrl m_targetedURL;
    QList<QUrl> m_selectedItemURLs;
};

// The extension's principal object: the contextual menus, the save panel with the type chooser
// opened on a folder's background, the hand-over of selected files to the tray application
// ("array-files-selection-finder" + the distributed event "add-file-from-finder"), and the
// watched-folder set kept current as volumes come and go (VolumeManager).
//
// Templates and AppSettings are this process's own snapshots (the table file and the
// AppSettings file), refreshed at every chooser refill. The save panel comes from
// PanelsRegistry. Main thread only, with a QApplication running.
class FinderSync : public QObject
{
    Q_OBJECT
public:
    // The file manager's menu kinds.
    enum MenuKind : uint {
        contextualMenuForItems = 0,
        contextualMenuForContainer = 1,
        contextualMenuForSidebar = 2,
        toolbarItemMenu = 3,
    };
    // The icon of every item: the application's icon in the hicolor theme.
    static const QString menuItemIconName;
    static const QString createNewFileAction;
    static const QString addAsTemplateAction;

    // The start-up: snapshots, the accessory view (built once), the volume watcher, the home
    // folder, the watched-folder set handed to the controller, and the volume-event observer.
    // Uses the default controller when none is given.
    explicit FinderSync(FinderSyncController *controller = nullptr, QObject *parent = nullptr);
    ~FinderSync() override;

    // Kind 0: the "add_as_template" item for a selection of plain files; kind 1: "Papernest...";
    // anything else: no menu.
    FinderMenu menuForMenuKind(uint menuKind);

    // "Papernest...": refills the chooser and opens the save panel in the targeted folder on the
    // next turn of the event loop. Answers whether a panel is on its way: false while this
    // object's panel is up, and when there is no targeted folder or no offered template (then
    // nothing happens). The sender is ignored.
    bool createNewFile(QObject *sender = nullptr);

    // "add_as_template": hands the paths of the selected items that are not folders to the tray
    // application (AddTemplates, which starts it by D-Bus activation when it does not run); when
    // it cannot be started, takes them in here as the command line does. Returns at once;
    // handOverDidEnd follows with the outcome, and files that were not added get a warning
    // alert. Answers whether anything was handed over. The sender is ignored.
    bool addAsTemplate(QObject *sender = nullptr);
    // The outcome of the latest hand-over, once handOverDidEnd was emitted: what was taken in
    // and refused, and whether it was taken in here (no application could be started).
    TemplateHandOver::Answer lastHandOver() const { return m_lastHandOver; }
    bool lastHandOverTakenInHere() const { return m_lastHandOverHere; }
    // How long a hand-over waits for the application's answer (its start included).
    static constexpr int handOverTimeoutMs = 120000;

    // Whether requests for this folder or item are served: it lies in the watched-folder set
    // and, unless it is inside the home folder, on a real local file system (not on the
    // kernel's views or a memory file system mounted somewhere under a watched volume).
    // `mountTable` is Volumes::readMountTable's answer (none: every file system counts as real).
    bool isServed(const QUrl &url, const std::optional<QList<Volumes::Mount>> &mountTable) const;
    // The same for a cleaned local path; the mount table is asked of `mountTable` only for a path
    // outside the home folder.
    template <typename MountTable>
    bool isServedPath(const QString &cleanPath, MountTable &&mountTable) const
    {
        if (!m_finderController->isInsideDirectories(cleanPath))
            return false;
        if (isInsideHome(cleanPath))
            return true;
        return isOnRealFileSystem(cleanPath, mountTable());
    }

    // The chooser's action: restricts the panel to the chosen type and resets its name field.
    void changeValuePopUpButton(QObject *sender);

    // Records the home folder and the USB and local volumes mounted now in arrayPaths, and
    // answers all of arrayPaths (it never shrinks).
    QSet<QUrl> watchedFolders();

    // True when the list is not empty and no item is a folder; an item whose kind cannot be
    // told counts as not a folder.
    static bool isPlainFileSelection(const QList<QUrl> &urls);

    FinderSyncController *finderController() const { return m_finderController; }
    std::optional<bool> isShowing() const { return m_isShowing; }
    QStringList templates() const { return m_templates; }
    QVariantMap appSettings() const { return m_appSettings; }
    QComboBox *popupButton() const { return m_popupButton; }
    QWidget *customView() const { return m_customView.get(); }
    SavePanel *savePanel() const { return m_savePanel.get(); }
    QSet<QUrl> arrayPaths() const { return m_arrayPaths; }
    std::optional<QString> usernamePath() const { return m_usernamePath; }

public Q_SLOTS:
    // The handler of "VolumeManagerVolumesDidChangeNotification": hands the controller the
    // event's volumes, the home folder and watchedFolders().
    void volumesDidChangeNotification();

Q_SIGNALS:
    // A save panel of this object closed with OK or Cancel and isShowing is false again.
    void savePanelDidEnd();
    // A hand-over of addAsTemplate ended (lastHandOver tells how).
    void handOverDidEnd();

private:
    bool isInsideHome(const QString &cleanPath) const;
    static bool isOnRealFileSystem(const QString &cleanPath, const std::optional<QList<Volumes::Mount>> &mountTable);
    QStringList loadEnabledTemplates();
    QStringList typeTitles();
    QWidget *makeTypeAccessoryView();
    void refillPopupButton();
    bool showSavePanel();
    void beginSavePanel(const QString &folder);
    void savePanelDidClose(int response);
    QUrl homeFolderURL() const;
    void handOver(const QStringList &paths);
    void handOverAnswered(const QStringList &paths, const QDBusMessage &reply);
    void reportHandOver(const TemplateHandOver::Answer &answer, bool here);
    void reportWriteFailure(const QString &source, const QString &destination);

    FinderSyncController *m_finderController = nullptr;
    std::optional<bool> m_isShowing;
    QStringList m_templates;
    QPointer<QComboBox> m_popupButton;
    std::unique_ptr<QWidget> m_customView;
    // Declared after the view it shows, so it goes first and hands the view back.
    std::unique_ptr<SavePanel> m_savePanel;
    // The folder the latest save panel opened on: variables in a proposed name are filled in for it.
    QString m_panelFolder;
    QVariantMap m_appSettings;
    QSet<QUrl> m_arrayPaths;
    std::optional<QString> m_usernamePath;
    QString m_homePath; // m_usernamePath cleaned
    TemplateHandOver::Answer m_lastHandOver;
    bool m_lastHandOverHere = false;
};
