#include "AppDelegate.h"

#include "AgentController.h"
#include "Geometry.h"
#include "Popover.h"
#include "TemplateListView.h"

#include "CloudManager.h"
#include "CloudSyncViewController.h"
#include "FilesPreferencesViewController.h"
#include "GeneralPreferencesViewController.h"
#include "HelpPreferencesViewController.h"
#include "PreferencesWindowController.h"
#include "TouchBarPreferencesViewController.h"

#include "Constants.h"
#include "DesktopTemplates.h"
#include "Environment.h"
#include "Events.h"
#include "FileManager.h"
#include "PNLog.h"
#include "Preferences.h"
#include "Utils.h"

#include "statusitem/StatusItem.h"
#include "AppPalette.h"
#include "bundle/Bundle.h"
#include "desktop/ShellOverview.h"

#include <QApplication>
#include <QGuiApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <system_error>

AppDelegate::AppDelegate(QObject *parent)
    : PNObject(parent)
{
    setSharedDelegate(this);
}

AppDelegate::~AppDelegate()
{
    if (m_leftoverSweep.joinable())
        m_leftoverSweep.join();
    delete m_controller;
    delete m_helpWindow;
}

void AppDelegate::awakeFromNib()
{
    observeEvent(this, "eventUpdateTableFromPreferences", Papernest::eventUpdateTableFromPreferences);
    observeDistributedEvent(this, "eventAddFileFromExtensionFinder", Papernest::eventAddFileFromFinder);

    // Writers killed half-way (a copy, a save, a backup) leave temporary files that nothing
    // else removes; the local backup archive would even be offered as a template. They are
    // looked for on a second thread: with thousands of templates the folder's listing alone
    // takes milliseconds the first frame need not wait for, and only files no writer holds and
    // old enough to be abandoned are taken, so this process's own writes are safe beside it.
    try {
        m_leftoverSweep = std::thread([] { CloudManager::removeLeftovers(); });
    } catch (const std::system_error &) {
        CloudManager::removeLeftovers();
    }

    // The welcome window exists only on a first start, and the Preferences window is built
    // when first opened: most starts show neither.
    Preferences::runFirstStart([this] {
        buildHelpWindow();
        m_helpWindow->adjustSize();
        // A fixed size: tiling compositors (sway) float it instead of filling the screen with it.
        m_helpWindow->setFixedSize(m_helpWindow->size());
        if (QScreen *screen = QGuiApplication::primaryScreen())
            m_helpWindow->move(screen->availableGeometry().center() - m_helpWindow->rect().center());
        m_helpWindow->show();
        m_helpWindow->raise();
        m_helpWindow->activateWindow();
    });

    // The table is read once for the list, the tray menu and the strip.
    m_appSettings = Preferences::loadAppSettings();
    refreshLists();
    m_templates = m_dataFiles;
    m_isShowing = false;
    updateDarkMode();

    m_controller = new Popover;
    m_controller->setDarkAppearance(*m_darkModeOn);
    connect(m_controller, &Popover::didShow, this, &AppDelegate::popoverDidShow);

    m_statusItem = createStatusItem(Papernest::appBundleIdentifier, this);
    applyStatusItemIcon();
    m_statusItem->setToolTip(QStringLiteral("Papernest"), localizedString(QStringLiteral("trayToolTip")));
    connect(m_statusItem.get(), &StatusItem::activated, this, [this](const QPoint &position) { togglePopover(position); });
    makeTrayMenu();
    reloadTable();
    // Hosts answer over the bus: give them a moment before saying there is none.
    QTimer::singleShot(trayNoticeDelayMs, this, &AppDelegate::noticeMissingTray);

    PNLog("launch at login registered:", isLaunchAtLoginEnabled());
    observeDistributedEvent(this, "eventNotifyDarkModeChanged", Papernest::eventAppearanceChanged);

    // The popup's content (and with it the font database, its first text) is built when the
    // popup is first shown or looked at: most starts never show it.
    m_controller->setBehavior(PNPopUpState::transient);
}

void AppDelegate::applicationDidFinishLaunching()
{
    PNObject::applicationDidFinishLaunching();
    m_launched = true;
    // The strip shows only while the application is active: its window, buttons and icons wait
    // for the first activation (or for the first look at it).
    if (!TouchBar::isHostAvailable())
        return;
    if (QGuiApplication::applicationState() == Qt::ApplicationActive) {
        setupTouchBar();
        return;
    }
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            ensureTouchBar();
    });
}

void AppDelegate::ensureTouchBar() const
{
    if (m_launched && !m_touchBar && TouchBar::isHostAvailable())
        const_cast<AppDelegate *>(this)->setupTouchBar();
}

void AppDelegate::setupTouchBar()
{
    if (!TouchBar::isHostAvailable())
        return;
    if (!m_touchBar)
        m_touchBar = std::make_unique<TouchBar>([this](int tag) { createNewFileWithSender(tag); });
    // The names of extractFiles as the list holds them: every refresh of the table refreshes
    // the list first, so the table need not be read a second time.
    m_touchBar->setupTouchBar(m_dataFiles);
}

// --- Windows of the first start and the settings ---

void AppDelegate::buildHelpWindow()
{
    auto *window = new QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                                            | Qt::WindowCloseButtonHint);
    window->setWindowTitle(QStringLiteral("Papernest"));
    window->setObjectName(QStringLiteral("helpWindowExtension"));
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(28, 24, 28, 24);
    layout->setSpacing(14);
    auto *title = new QLabel(QStringLiteral("<h2>%1</h2>").arg(localizedString(QStringLiteral("welcomeTitle"))), window);
    auto *text = new QLabel(localizedString(QStringLiteral("welcomeText")), window);
    text->setObjectName(QStringLiteral("welcomeText"));
    text->setWordWrap(true);
    text->setMinimumWidth(380);
    auto *button = new QPushButton(localizedString(QStringLiteral("openSystemPreferences")), window);
    button->setObjectName(QStringLiteral("openSystemPreferences"));
    connect(button, &QPushButton::clicked, this, &AppDelegate::openSystemPreferences);
    // Its own way out, whatever decorations the window manager gives it.
    auto *close = new QPushButton(localizedString(QStringLiteral("close")), window);
    close->setObjectName(QStringLiteral("closeButton"));
    connect(close, &QPushButton::clicked, window, &QWidget::close);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(close);
    buttons->addWidget(button);
    button->setDefault(true);
    layout->addWidget(title);
    layout->addWidget(text);
    layout->addLayout(buttons);
    m_helpWindow = window;
}

void AppDelegate::buildPreferencesWindow()
{
    if (m_preferencesWindowController)
        return;
    auto *general = new GeneralPreferencesViewController;
    auto *templates = new FilesPreferencesViewController([this] { showHelpAttached(); });
    m_advancedViewController = templates;
    observeEvent(templates, "eventUpdateSettingsCloud", Papernest::eventUpdateSettingsCloud);
    auto *cloud = new CloudSyncViewController;
    auto *help = new HelpPreferencesViewController;
    PreferencePane *strip = TouchBar::isHostAvailable() ? new TouchBarPreferencesViewController : nullptr;
    m_preferencesWindowController = std::make_unique<PreferencesWindowController>(
        standardPaneOrder(general, templates, cloud, strip, help), localizedString(QStringLiteral("settings")));
    m_preferencesWindow = m_preferencesWindowController->window();
}

void AppDelegate::openPreferencesWindow()
{
    hidePopover();
    buildPreferencesWindow();
    m_preferencesWindowController->showWindow();
}

void AppDelegate::openPreferencesOnPane(const QString &identifier)
{
    openPreferencesWindow();
    m_preferencesWindowController->selectPaneWithIdentifier(identifier);
    m_preferencesWindow->raise();
    m_preferencesWindow->activateWindow();
}

void AppDelegate::openSystemPreferences()
{
    Utils::openExtensionsPreferences();
}

void AppDelegate::showPreferences()
{
    hidePopover();
    openPreferencesOnPane(localizedString(QStringLiteral("general")));
}

void AppDelegate::showHelpAttached()
{
    openPreferencesOnPane(localizedString(QStringLiteral("help")));
}

// --- Events ---

void AppDelegate::eventUpdateTableFromPreferences()
{
    QTimer::singleShot(0, this, [this] {
        refreshLists();
        postDistributedEvent(Papernest::eventUpdateTodayWidget);
        // The desktop's own Templates folders follow the table, when the user asked for it.
        DesktopTemplates::sync();
        if (m_advancedViewController)
            m_advancedViewController->reloadRows();
        // A strip not made yet is made from the lists as they are when it is first needed.
        if (TouchBar::isHostAvailable() && m_touchBar) {
            PNLog("refresca");
            setupTouchBar();
        }
    });
}

void AppDelegate::eventNotifyDarkModeChanged()
{
    const bool dark = updateDarkMode();
    if (m_controller)
        m_controller->setDarkAppearance(dark);
    if (m_checkBox)
        applyCheckBoxTitle(QStringLiteral("Launch at login"));
    if (m_helpButton)
        styleHelpButton();
    if (m_statusItem)
        applyStatusItemIcon();
}

void AppDelegate::applyStatusItemIcon()
{
    // A host that knows the symbolic name recolours it for its panel itself; the others draw
    // our picture, dark ink on a light desktop, light ink on a dark one.
    const QString picture = m_darkModeOn.value_or(false) ? QStringLiteral("images/icon-menulet-light")
                                                         : QStringLiteral("images/icon-menulet-symbolic");
    m_statusItem->setIcon(QStringLiteral("icon-menulet-symbolic"), Bundle::pathForResource(picture, QStringLiteral("svg")));
}

// --- Tray icon and popup ---

void AppDelegate::togglePopover(const QPoint &anchor)
{
    if (m_controller->isShown())
        hidePopover();
    else
        showPopover(anchor);
}

void AppDelegate::ensurePopoverContent() const
{
    if (m_controller && !m_controller->contentView()) {
        auto *self = const_cast<AppDelegate *>(this);
        m_controller->setContentView(self->makePopoverView());
    }
}

Popover *AppDelegate::controller() const
{
    ensurePopoverContent();
    return m_controller;
}

PNScrollView *AppDelegate::table() const
{
    ensurePopoverContent();
    return m_table;
}

TemplateListModel *AppDelegate::model() const
{
    ensurePopoverContent();
    return m_model;
}

QCheckBox *AppDelegate::checkBox() const
{
    ensurePopoverContent();
    return m_checkBox;
}

QLineEdit *AppDelegate::filterField() const
{
    ensurePopoverContent();
    return m_filterField;
}

TouchBar *AppDelegate::touchBar() const
{
    ensureTouchBar();
    return m_touchBar.get();
}

void AppDelegate::showPopover(const QPoint &anchor)
{
    ensurePopoverContent();
    m_controller->showRelativeTo(anchor);
}

void AppDelegate::hidePopover()
{
    if (m_controller)
        m_controller->performClose();
}

void AppDelegate::popoverDidShow()
{
    m_controller->setBehavior(popUpStateForStoredValue(Preferences::popUpBehaviour()));
    // Ready for the keyboard: no filter left from last time, the first row current.
    if (m_table && m_model) {
        m_model->setFilterText(QString());
        showFilter(QString());
        if (m_model->rowCount() > 0)
            m_table->setCurrentIndex(m_model->index(std::max(0, m_model->firstTemplateRow())));
        m_table->setFocus(Qt::PopupFocusReason);
    }
}

void AppDelegate::createFileFromRow(int row)
{
    // The keyboard's Enter: the double-click path without its switch.
    if (m_dataFiles.isEmpty() || row < 0 || row >= m_dataFiles.size())
        return;
    const QString path = FileManager::templatePath(m_dataFiles.at(row));
    PNLog("source: ", path);
    if (Preferences::enableHidePopup())
        hidePopover();
    QTimer::singleShot(0, this, [this, path] { saveFileFromTemplatePath(path); });
}

void AppDelegate::showFilter(const QString &text)
{
    // The filter line takes the top of the list's place while there is a filter.
    constexpr int height = Popover::contentHeight;
    const QRect list = Geometry::fromBottomLeft(-2, 0, Popover::contentWidth + 4, 350, height);
    m_filterField->setText(text);
    m_filterField->setVisible(!text.isEmpty());
    m_table->setGeometry(text.isEmpty() ? list : list.adjusted(0, filterHeight, 0, 0));
}

bool AppDelegate::updateDarkMode()
{
    m_darkModeOn = isDarkMode();
    // Every window of ours (the popup, Preferences, the strip, dialogs) takes the palette.
    AppPalette::apply(*m_darkModeOn);
    if (m_checkBox)
        applyCheckBoxTitle(localizedString(QStringLiteral("launchLogin")));
    return *m_darkModeOn;
}

void AppDelegate::applyCheckBoxTitle(const QString &text)
{
    QFont font(QStringLiteral("Helvetica"));
    font.setPixelSize(13);
    m_checkBox->setFont(font);
    m_checkBox->setText(text);
    QPalette palette = m_checkBox->palette();
    const QColor colour = m_darkModeOn.value_or(false) ? Qt::white : Qt::black;
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::ButtonText, colour);
    m_checkBox->setPalette(palette);
}

void AppDelegate::closeApplication()
{
    QCoreApplication::quit();
}

QWidget *AppDelegate::makePopoverView()
{
    constexpr int height = Popover::contentHeight;
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("popoverContent"));
    view->resize(Popover::contentWidth, height);

    auto *quit = new QPushButton(localizedString(QStringLiteral("exitApp")), view);
    quit->setObjectName(QStringLiteral("quitButton"));
    quit->setGeometry(Geometry::fromBottomLeft(27, 350, 150, 40, height).adjusted(0, 4, 0, -4));
    quit->setFocusPolicy(Qt::NoFocus);
    connect(quit, &QPushButton::clicked, this, &AppDelegate::closeApplication);

    auto *settings = new QPushButton(localizedString(QStringLiteral("settings")), view);
    settings->setObjectName(QStringLiteral("settingsButton"));
    settings->setGeometry(Geometry::fromBottomLeft(188, 350, 150, 40, height).adjusted(0, 4, 0, -4));
    settings->setFocusPolicy(Qt::NoFocus);
    connect(settings, &QPushButton::clicked, this, &AppDelegate::showPreferences);

    m_checkBox = new QCheckBox(view);
    m_checkBox->setObjectName(QStringLiteral("checkBox"));
    m_checkBox->setGeometry(Geometry::fromBottomLeft(10, 390, 240, 40, height));
    m_checkBox->setFocusPolicy(Qt::NoFocus);
    m_checkBox->setChecked(Preferences::launchAtLogin());
    applyCheckBoxTitle(localizedString(QStringLiteral("launchLogin")));
    connect(m_checkBox, &QCheckBox::clicked, this, [this] { checkBoxAction(m_checkBox); });

    auto *help = new QToolButton(view);
    m_helpButton = help;
    help->setObjectName(QStringLiteral("helpButton"));
    help->setGeometry(Geometry::fromBottomLeft(325, 388, 40, 40, height));
    help->setText(QStringLiteral("?"));
    help->setAccessibleName(localizedString(QStringLiteral("help")));
    help->setToolTip(localizedString(QStringLiteral("help")));
    styleHelpButton();
    help->setFocusPolicy(Qt::NoFocus);
    connect(help, &QToolButton::clicked, this, &AppDelegate::showHelpAttached);

    m_model = new TemplateListModel(this);
    m_table = new PNScrollView(view);
    m_table->setObjectName(QStringLiteral("table"));
    m_table->setAccessibleName(localizedString(QStringLiteral("templatesList")));
    m_table->setModel(m_model);
    m_table->setTypeToFilter(true);
    m_table->setGeometry(Geometry::fromBottomLeft(-2, 0, Popover::contentWidth + 4, 350, height));
    connect(m_table, &PNScrollView::rowDoubleClicked, this, &AppDelegate::doubleClick);
    connect(m_table, &PNScrollView::rowActivated, this, &AppDelegate::createFileFromRow);
    connect(m_table, &PNScrollView::filterTextChanged, this, &AppDelegate::showFilter);
    connect(m_table, &PNScrollView::escapeWithoutFilter, this, &AppDelegate::hidePopover);

    m_filterField = new QLineEdit(view);
    m_filterField->setObjectName(QStringLiteral("filterField"));
    m_filterField->setAccessibleName(localizedString(QStringLiteral("filterTemplates")));
    m_filterField->setReadOnly(true);
    m_filterField->setFocusPolicy(Qt::NoFocus);
    const QRect listFrame = Geometry::fromBottomLeft(-2, 0, Popover::contentWidth + 4, 350, height);
    m_filterField->setGeometry(QRect(8, listFrame.top() + 4, Popover::contentWidth - 16, filterHeight - 8));
    m_filterField->hide();
    view->setTabOrder(m_table, m_checkBox);
    m_table->onDragRows = [this](const QList<int> &rows) { startDragOut(rows); };
    m_table->onDropFiles = [this](const QList<QUrl> &urls) { return acceptDrop(urls); };
    reloadTable();
    return view;
}

void AppDelegate::styleHelpButton()
{
    // The round "?" of a help button, drawn the same on every desktop theme, light or dark.
    const bool dark = m_darkModeOn.value_or(false);
    const QString sheet = QStringLiteral(
        "QToolButton { border: 1px solid %1; border-radius: 11px; background: %2; color: %3; font-weight: bold;"
        " margin: 9px; } QToolButton:pressed { background: %4; }");
    m_helpButton->setStyleSheet(dark ? sheet.arg(QStringLiteral("#8a8a8e"), QStringLiteral("#4a4a4e"),
                                                 QStringLiteral("#ffffff"), QStringLiteral("#606064"))
                                     : sheet.arg(QStringLiteral("#9a9a9a"), QStringLiteral("#fafafa"),
                                                 QStringLiteral("#222222"), QStringLiteral("#d8d8d8")));
}

void AppDelegate::refreshLists()
{
    const QVariantList table = Preferences::loadTemplatesTablePreferences();
    m_dataFiles = Preferences::offeredTemplateNames(table);
    m_dataCategories = TemplateListModel::categoriesFromTable(m_dataFiles, table);
    reloadTable();
}

void AppDelegate::reloadTable()
{
    if (m_model)
        m_model->setNames(m_dataFiles, m_dataCategories);
    if (m_trayMenu)
        m_trayMenu->setTemplates(m_dataFiles);
}

void AppDelegate::noticeMissingTray()
{
    if (m_statusItem->isAvailable())
        return;
    qInfo().noquote() << "papernest: no tray on this desktop shows the icon (on GNOME the AppIndicator extension"
                         " does); launch papernest again to open or close its window";
    if (m_helpWindow) {
        if (auto *text = m_helpWindow->findChild<QLabel *>(QStringLiteral("welcomeText")))
            text->setText(localizedString(QStringLiteral("welcomeNoTray")));
        m_helpWindow->setMinimumSize(0, 0);
        m_helpWindow->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        m_helpWindow->adjustSize();
        m_helpWindow->setFixedSize(m_helpWindow->size());
    }
}

void AppDelegate::makeTrayMenu()
{
    m_trayMenu = std::make_unique<TrayMenu>();
    // The host's menu may still hold the pointer while it closes; a popup that grabs it (an X11
    // popup) could not, and would then miss the click outside that closes it: shown a moment later.
    connect(m_trayMenu.get(), &TrayMenu::openRequested, this, [this] {
        QTimer::singleShot(200, this, [this] {
            if (!m_controller->isShown())
                showPopover(QPoint());
        });
    });
    // A choice in the menu is the double-click's save panel, whatever the double-click switch.
    connect(m_trayMenu.get(), &TrayMenu::templateRequested, this, [this](const QString &name) {
        if (Preferences::enableHidePopup())
            hidePopover();
        saveFileFromTemplatePath(FileManager::templatePath(name));
    });
    connect(m_trayMenu.get(), &TrayMenu::settingsRequested, this, &AppDelegate::showPreferences);
    connect(m_trayMenu.get(), &TrayMenu::quitRequested, this, &AppDelegate::closeApplication);
    m_statusItem->setMenu(m_trayMenu.get());

    // GNOME's overview takes no window's focus away: close the popup as a click elsewhere would.
    auto *overview = new ShellOverview(this);
    connect(overview, &ShellOverview::shown, this, [this] {
        if (m_controller && m_controller->behavior() != PNPopUpState::applicationDefined)
            hidePopover();
    });
}

// --- Launch at login ---

void AppDelegate::checkBoxAction(QObject *sender)
{
    auto *button = qobject_cast<QCheckBox *>(sender);
    if (!button)
        return;
    const Qt::CheckState state = button->checkState();
    PNLog(state == Qt::Checked ? "on" : "off");
    Preferences::setLaunchAtLogin(state == Qt::Checked);
    if (state == Qt::Checked) {
        if (!AgentController::enableLoginItemForIdentifier(Papernest::helperBundleIdentifier, true))
            PNLog("Couldn't add Helper App to launch at login item list.");
    } else if (state == Qt::Unchecked) {
        if (!AgentController::enableLoginItemForIdentifier(Papernest::helperBundleIdentifier, false))
            PNLog("Couldn't remove Helper App from launch at login item list.");
    }
}

bool AppDelegate::isLaunchAtLoginEnabled()
{
    return AgentController::checkLoginForIdentifier(Papernest::helperBundleIdentifier);
}
