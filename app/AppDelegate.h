#pragma once

#include "PNObject.h"
#include "TemplateHandOver.h"
#include "Popover.h"
#include "TemplateListView.h"
#include "TrayMenu.h"

#include "Panels.h"
#include "statusitem/StatusItem.h"

#include "TouchBar.h"

#include "FilesPreferencesViewController.h"
#include "PreferencesWindowController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QToolButton>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <thread>


// The tray application's delegate: start-up, the tray icon and its popup, the template list,
// the create-file command, template intake and the launch-at-login switch.
//
// Events in: "update-table-from-preferences" (local), "add-file-from-finder" and
// "AppleInterfaceThemeChangedNotification" (distributed). Events out: "update-today-widget"
// (distributed, once per table refresh).
class AppDelegate : public PNObject
{
    Q_OBJECT
public:
    // How long start-up waits for a tray host before noticeMissingTray().
    static constexpr int trayNoticeDelayMs = 2500;

    explicit AppDelegate(QObject *parent = nullptr);
    ~AppDelegate() override;

    // The start-up sequence: observations, first-start seeding, lists, windows, tray icon.
    void awakeFromNib();
    void applicationDidFinishLaunching() override;

    // --- Tray icon and popup ---
    Q_INVOKABLE void togglePopover(const QPoint &anchor = QPoint());
    void showPopover(const QPoint &anchor);
    void hidePopover();
    void popoverDidShow();
    QWidget *makePopoverView();
    bool updateDarkMode();
    // The check box's title: Helvetica 13, white on dark, black on light.
    void applyCheckBoxTitle(const QString &text);
    void closeApplication();
    void showPreferences();
    void showHelpAttached();
    void openPreferencesWindow();
    void openSystemPreferences();

    // --- Create-file command ---
    void doubleClick(int row);
    // Enter on a row of the popup: the save panel for its template, whatever "enableDoubleClick".
    void createFileFromRow(int row);
    void saveFileFromTemplatePath(const QString &templatePath);
    void saveFileForTemplateIndex(int position);
    QWidget *makeTypeAccessoryView(int position);
    QStringList typeTitles();
    // A strip button: the save panel with the type chooser for its template (tag = position).
    void createNewFileWithSender(int tag);
    // Rebuilds the template strip (where a strip host exists).
    void setupTouchBar();
    void changeValuePopUpButton(QObject *sender);
    // The drag-out drop: writes the dragged rows' templates into `folder`; answers their names.
    QStringList namesOfPromisedFilesDroppedAtDestination(const QString &folder, const QList<int> &rows,
                                                         QStringList *written = nullptr);
    QStringList loadEnabledTemplates();
    QStringList extractFiles();

    // --- Template intake ---
    // Takes a batch of files in (one intake call) and refreshes the lists once; with `warn`,
    // names already taken get one warning alert. Answers what became of each file.
    TemplateHandOver::Answer addTemplatesFromPaths(const QStringList &paths, bool checkFolders, bool warn);
    void addTemplateFromURL(const QUrl &url);
    bool acceptDrop(const QList<QUrl> &urls);

    // --- Launch at login ---
    void checkBoxAction(QObject *sender);
    bool isLaunchAtLoginEnabled();

    // State the tests look at. The popup and its controls are built when first asked for.
    Popover *controller() const;
    PNScrollView *table() const;
    TemplateListModel *model() const;
    QCheckBox *checkBox() const;
    QComboBox *popupButton() const { return m_popupButton; }
    QLineEdit *filterField() const;
    // The welcome window (first start only) and the Preferences window (once opened), or null.
    QWidget *helpWindowExtension() const { return m_helpWindow; }
    QWidget *preferencesWindow() const { return m_preferencesWindow; }
    PreferencesWindowController *preferencesWindowController() const { return m_preferencesWindowController.get(); }
    FilesPreferencesViewController *advancedViewController() const { return m_advancedViewController; }
    StatusItem *statusItem() const { return m_statusItem.get(); }
    TrayMenu *trayMenu() const { return m_trayMenu.get(); }
    // The strip, made at the first activation after launch (or here, when asked for first).
    TouchBar *touchBar() const;
    std::optional<bool> isShowing() const { return m_isShowing; }
    std::optional<bool> darkModeOn() const { return m_darkModeOn; }
    QStringList dataFiles() const { return m_dataFiles; }
    QStringList templates() const { return m_templates; }
    QVariantMap appSettings() const { return m_appSettings; }

public Q_SLOTS:
    void eventUpdateTableFromPreferences();
    void eventAddFileFromExtensionFinder();
    void eventNotifyDarkModeChanged();

private:
    // Builds the popup's content view the first time it is needed.
    void ensurePopoverContent() const;
    void ensureTouchBar() const;
    void buildHelpWindow();
    void buildPreferencesWindow();
    void openPreferencesOnPane(const QString &identifier);
    void startDragOut(const QList<int> &rows);
    // Reads the table once: the offered names, their categories, then the list and the menu.
    void refreshLists();
    // Shows the names and categories last read in the list and the tray menu.
    void reloadTable();
    void styleHelpButton();
    void applyStatusItemIcon();
    void showFilter(const QString &text);
    void makeTrayMenu();
    // Without a tray showing the icon, says how else to reach the popup: a log line, and the
    // welcome window's text when it is open.
    void noticeMissingTray();
    void writeChosenFile(const QString &templatePath, const QString &destination);
    QString desktopFolder() const;

    QPointer<QWidget> m_helpWindow;
    QPointer<QWidget> m_preferencesWindow;
    // The save panel's accessory view, owned here (the panel never deletes it); declared before
    // m_savePanel, so the panel goes first and hands the view back.
    std::unique_ptr<QWidget> m_customViewTouchbar;
    QPointer<QComboBox> m_popupButton;
    QVariantMap m_appSettings;
    QStringList m_templates;
    std::optional<bool> m_isShowing;
    std::unique_ptr<SavePanel> m_savePanel;
    QPointer<PNScrollView> m_table;
    TemplateListModel *m_model = nullptr;
    QPointer<Popover> m_controller;
    // Before the status item, which serves it: the item goes first.
    std::unique_ptr<TrayMenu> m_trayMenu;
    // What killed writers left in TemplatesFolder, removed beside the start (see awakeFromNib).
    std::thread m_leftoverSweep;
    std::unique_ptr<StatusItem> m_statusItem;
    QStringList m_dataFiles;
    QStringList m_dataCategories; // beside m_dataFiles
    QPointer<QCheckBox> m_checkBox;
    QPointer<QToolButton> m_helpButton;
    QPointer<QLineEdit> m_filterField;
    static constexpr int filterHeight = 34;
    std::optional<bool> m_darkModeOn;
    std::unique_ptr<TouchBar> m_touchBar;
    bool m_launched = false; // applicationDidFinishLaunching has run
    std::unique_ptr<PreferencesWindowController> m_preferencesWindowController;
    QPointer<FilesPreferencesViewController> m_advancedViewController;
};
