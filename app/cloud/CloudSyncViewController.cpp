#include "CloudSyncViewController.h"

#include "CloudFolder.h"
#include "CloudFolderChooser.h"
#include "CloudManager.h"
#include "PNAttachedWindow.h"
#include "PNSheetWindow.h"

#include "Constants.h"
#include "Environment.h"
#include "Events.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int paneMargin = 20;
constexpr int tipWidth = 400;

QString text(const char *key)
{
    return localizedString(QString::fromLatin1(key));
}

} // namespace

CloudSyncViewController::Operations CloudSyncViewController::engineOperations()
{
    return {[] { return CloudManager::isCloudAvailable(); }, [] { return CloudManager::backup(); },
            [] { return CloudManager::restore(); }};
}

int CloudSyncViewController::runAlert(QWidget *parent, QMessageBox::Icon icon, const QString &message,
                                      const QString &informative, const QStringList &buttons)
{
    QMessageBox box(icon, QGuiApplication::applicationDisplayName(), message, QMessageBox::NoButton, parent);
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(informative);
    if (auto *label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
        label->setTextFormat(Qt::PlainText);
    QList<QAbstractButton *> added;
    for (int i = 0; i < buttons.size(); ++i)
        added.append(box.addButton(buttons.at(i), i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole));
    if (!added.isEmpty()) {
        box.setDefaultButton(qobject_cast<QPushButton *>(added.constFirst()));
        box.setEscapeButton(added.constLast());
    }
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
    return int(added.indexOf(box.clickedButton()));
}

CloudSyncViewController::CloudSyncViewController(QWidget *parent)
    : PreferencePane(parent)
    , m_operations(engineOperations())
    , m_alertRunner(&CloudSyncViewController::runAlert)
    , m_openCloudPreferences([](QWidget *window) { return CloudFolderChooser::openICloudPreferences(window); })
{
    setObjectName(QStringLiteral("CloudSyncViewController"));
    m_workers.setMaxThreadCount(1);

    m_uploadTemplatesButton = new QPushButton(text("uploadButtonTitle"), this);
    m_uploadTemplatesButton->setObjectName(QStringLiteral("uploadTemplatesButton"));
    m_downloadTemplatesButton = new QPushButton(text("downloadButtonTitle"), this);
    m_downloadTemplatesButton->setObjectName(QStringLiteral("downloadTemplatesButton"));
    for (QPushButton *button : {m_uploadTemplatesButton, m_downloadTemplatesButton})
        button->setMinimumWidth(180);

    m_helpTipLabel = new QLabel(text("tipHelpCloud"), this);
    m_helpTipLabel->setObjectName(QStringLiteral("helpTipLabel"));
    m_helpTipLabel->setTextFormat(Qt::PlainText);
    m_helpTipLabel->setWordWrap(true);
    m_helpTipLabel->setFixedWidth(tipWidth);

    m_helpButton = new QToolButton(this);
    m_helpButton->setObjectName(QStringLiteral("helpCloudButton"));
    m_helpButton->setText(QStringLiteral("?"));
    m_helpButton->setFixedSize(28, 28);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addStretch(1);
    buttons->addWidget(m_uploadTemplatesButton);
    buttons->addWidget(m_downloadTemplatesButton);
    buttons->addStretch(1);

    auto *tip = new QHBoxLayout;
    tip->setSpacing(10);
    tip->addStretch(1);
    tip->addWidget(m_helpTipLabel);
    // The bubble opens to the right of this button.
    tip->addWidget(m_helpButton, 0, Qt::AlignTop);
    tip->addStretch(1);

    m_cloudFolderLabel = new QLabel(this);
    m_cloudFolderLabel->setObjectName(QStringLiteral("cloudFolderLabel"));
    m_cloudFolderLabel->setTextFormat(Qt::PlainText);
    m_cloudFolderLabel->setMaximumWidth(tipWidth);
    m_changeFolderButton = new QPushButton(this);
    m_changeFolderButton->setObjectName(QStringLiteral("changeFolderButton"));
    auto *folder = new QHBoxLayout;
    folder->setSpacing(10);
    folder->addStretch(1);
    folder->addWidget(m_cloudFolderLabel);
    folder->addWidget(m_changeFolderButton);
    folder->addStretch(1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(paneMargin, paneMargin, paneMargin, paneMargin);
    layout->setSpacing(18);
    layout->addStretch(1);
    layout->addLayout(buttons);
    layout->addLayout(folder);
    layout->addLayout(tip);
    layout->addStretch(1);
    setMinimumSize(520, 200);

    connect(m_uploadTemplatesButton, &QPushButton::clicked, this, &CloudSyncViewController::uploadToCloud);
    connect(m_downloadTemplatesButton, &QPushButton::clicked, this, &CloudSyncViewController::downloadFromCloud);
    connect(m_helpButton, &QToolButton::clicked, this, &CloudSyncViewController::showHelpCloud);
    connect(m_changeFolderButton, &QPushButton::clicked, this, &CloudSyncViewController::changeCloudFolder);
    refreshCloudFolder();
}

void CloudSyncViewController::refreshCloudFolder()
{
    const QString folder = CloudFolder::chosenFolder();
    const QString shown = folder.isEmpty() ? text("cloudFolderNotChosen") : text("cloudFolderLabel").arg(folder);
    // One line: a long path loses its middle, the tooltip has all of it.
    m_cloudFolderLabel->setText(m_cloudFolderLabel->fontMetrics().elidedText(shown, Qt::ElideMiddle, tipWidth));
    m_cloudFolderLabel->setToolTip(folder);
    m_cloudFolderLabel->setAccessibleName(shown);
    m_changeFolderButton->setText(folder.isEmpty() ? text("cloudFolderChooseNow") : text("cloudFolderChange"));
}

bool CloudSyncViewController::changeCloudFolder()
{
    const bool chosen = m_openCloudPreferences && m_openCloudPreferences(preferencesWindow());
    refreshCloudFolder();
    return chosen;
}

void CloudSyncViewController::showEvent(QShowEvent *event)
{
    refreshCloudFolder();
    PreferencePane::showEvent(event);
}

CloudSyncViewController::~CloudSyncViewController()
{
    // The worker's result is queued to this object, which drops it once destroyed.
    m_workers.waitForDone();
    delete m_attachedWindowHelp.data();
    delete m_sheet.data();
}

QString CloudSyncViewController::identifier() const
{
    return text("icloud");
}

QString CloudSyncViewController::toolbarItemLabel() const
{
    return text("icloud");
}

QIcon CloudSyncViewController::toolbarItemImage() const
{
    return QIcon::fromTheme(QStringLiteral("network-workgroup"),
                            QIcon::fromTheme(QStringLiteral("folder-remote"), style()->standardIcon(QStyle::SP_DriveNetIcon)));
}

void CloudSyncViewController::setOperations(const Operations &operations)
{
    m_operations = operations;
}

void CloudSyncViewController::setAlertRunner(const AlertRunner &runner)
{
    m_alertRunner = runner;
}

void CloudSyncViewController::setOpenCloudPreferences(const std::function<bool(QWidget *)> &open)
{
    m_openCloudPreferences = open;
}

PNSheetWindow *CloudSyncViewController::sheet() const
{
    return m_sheet.data();
}

PNAttachedWindow *CloudSyncViewController::attachedWindowHelp() const
{
    return m_attachedWindowHelp.data();
}

QWidget *CloudSyncViewController::preferencesWindow() const
{
    return window();
}

void CloudSyncViewController::uploadToCloud()
{
    runOperation(true);
}

void CloudSyncViewController::downloadFromCloud()
{
    runOperation(false);
}

void CloudSyncViewController::runOperation(bool uploading)
{
    if (m_running)
        return;
    m_running = true;
    hideHelpBubble();
    m_sheet = new PNSheetWindow(preferencesWindow());
    m_sheet->uploading = uploading;
    m_sheet->showSheet(preferencesWindow());

    const Operations operations = m_operations;
    m_workers.start([this, operations, uploading] {
        const bool available = operations.isCloudAvailable && operations.isCloudAvailable();
        bool succeeded = false;
        if (available) {
            const std::function<bool()> &work = uploading ? operations.backup : operations.restore;
            succeeded = work && work();
        }
        QMetaObject::invokeMethod(
            this, [this, uploading, available, succeeded] { finishOperation(uploading, available, succeeded); },
            Qt::QueuedConnection);
    });
}

void CloudSyncViewController::finishOperation(bool uploading, bool available, bool succeeded)
{
    if (PNSheetWindow *sheet = m_sheet.data()) {
        sheet->closeSheet(preferencesWindow());
        sheet->deleteLater();
    }
    m_sheet = nullptr;

    // The title and the icon say how it went; a failure keeps the "warning" title.
    const QString message = text(succeeded ? "success" : "warning");
    const QMessageBox::Icon icon = succeeded ? QMessageBox::Information : QMessageBox::Critical;
    bool folderChosen = false;
    if (!available) {
        folderChosen = showCloudMissingAlert(text("warning"), text("icloudNotFetch"));
    } else if (uploading) {
        showResultAlert(message, text(succeeded ? "positiveUploaded" : "notUploaded"), icon);
    } else {
        showResultAlert(message, text(succeeded ? "positiveDownload" : "errorDownload"), icon);
        if (succeeded)
            postEvent(Papernest::eventUpdateSettingsCloud);
    }
    m_running = false;
    Q_EMIT operationFinished();
    // The user went to choose a folder for this backup or restore: it goes ahead there.
    if (folderChosen)
        QTimer::singleShot(0, this, [this, uploading] { runOperation(uploading); });
}

void CloudSyncViewController::showResultAlert(const QString &message, const QString &informative,
                                              QMessageBox::Icon icon)
{
    if (m_alertRunner)
        m_alertRunner(preferencesWindow(), icon, message, informative, {text("OK")});
}

bool CloudSyncViewController::showCloudMissingAlert(const QString &message, const QString &informative)
{
    const int chosen = m_alertRunner ? m_alertRunner(preferencesWindow(), QMessageBox::Warning, message, informative,
                                                     {text("showIcloudPreferences"), text("cancel")})
                                     : -1;
    if (chosen != 0)
        return false;
    return changeCloudFolder();
}

QPoint CloudSyncViewController::helpAnchorFor(const QWidget *button)
{
    const QPoint lowerLeft = button->mapTo(button->window(), QPoint(0, button->height()));
    return lowerLeft + QPoint(4, -15);
}

void CloudSyncViewController::showHelpCloud()
{
    if (m_attachedWindowHelp) {
        hideHelpBubble();
        return;
    }
    auto *bubble = new PNAttachedWindow(PNAttachedWindow::helpTextView(text("syncCloudTip")),
                                        helpAnchorFor(m_helpButton), m_helpButton->window());
    bubble->setObjectName(QStringLiteral("attachedWindowHelp"));
    m_attachedWindowHelp = bubble;
    connect(bubble, &PNAttachedWindow::closing, this, [this, bubble] {
        if (m_attachedWindowHelp == bubble)
            m_attachedWindowHelp = nullptr;
    });
    bubble->fadeIn();
}

void CloudSyncViewController::hideHelpBubble()
{
    PNAttachedWindow *bubble = m_attachedWindowHelp.data();
    m_attachedWindowHelp = nullptr;
    if (bubble)
        bubble->fadeOut();
}

void CloudSyncViewController::hideEvent(QHideEvent *event)
{
    hideHelpBubble();
    PreferencePane::hideEvent(event);
}
