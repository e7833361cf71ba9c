#include "CloudFolderChooser.h"

#include "CloudFolder.h"

#include "Environment.h"
#include "PNLog.h"

#include "Panels.h"

#include <QDir>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int pathRole = Qt::UserRole;

QString text(const char *key)
{
    return localizedString(QString::fromLatin1(key));
}

QString cleanFolder(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

} // namespace

CloudFolderChooser::CloudFolderChooser(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("CloudFolderChooser"));
    setWindowTitle(text("cloudFolderTitle"));

    auto *message = new QLabel(text("cloudFolderMessage"), this);
    message->setObjectName(QStringLiteral("cloudFolderMessage"));
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);

    m_folderList = new QListWidget(this);
    m_folderList->setObjectName(QStringLiteral("cloudFolderList"));
    m_folderList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_folderList->setMinimumHeight(140);

    m_noneFoundLabel = new QLabel(text("cloudFolderNoneFound"), this);
    m_noneFoundLabel->setObjectName(QStringLiteral("cloudFolderNoneFound"));
    m_noneFoundLabel->setTextFormat(Qt::PlainText);
    m_noneFoundLabel->setWordWrap(true);

    m_browseButton = new QPushButton(text("cloudFolderBrowse"), this);
    m_browseButton->setObjectName(QStringLiteral("cloudFolderBrowse"));
    m_browseButton->setAutoDefault(false);
    auto *buttons = new QDialogButtonBox(this);
    m_cancelButton = buttons->addButton(text("cancel"), QDialogButtonBox::RejectRole);
    m_chooseButton = buttons->addButton(text("cloudFolderChoose"), QDialogButtonBox::AcceptRole);
    m_chooseButton->setObjectName(QStringLiteral("cloudFolderChoose"));
    m_chooseButton->setDefault(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(10);
    layout->addWidget(message);
    layout->addWidget(m_folderList, 1);
    layout->addWidget(m_noneFoundLabel);
    auto *row = new QHBoxLayout;
    row->addWidget(m_browseButton);
    row->addStretch(1);
    row->addWidget(buttons);
    layout->addLayout(row);
    resize(560, 360);

    const QString current = CloudFolder::chosenFolder();
    const QList<CloudFolder::Suggestion> suggestions = CloudFolder::suggestedFolders();
    if (!current.isEmpty()) {
        QString client;
        for (const CloudFolder::Suggestion &suggestion : suggestions) {
            if (suggestion.path == current)
                client = suggestion.client;
        }
        addRow(current, client.isEmpty() ? text("cloudFolderInUse") : client + QStringLiteral(", ") + text("cloudFolderInUse"));
    }
    for (const CloudFolder::Suggestion &suggestion : suggestions) {
        if (suggestion.path != current)
            addRow(suggestion.path, suggestion.client);
    }
    if (m_folderList->count() > 0)
        m_folderList->setCurrentRow(0);

    connect(buttons, &QDialogButtonBox::accepted, this, &CloudFolderChooser::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CloudFolderChooser::reject);
    connect(m_browseButton, &QPushButton::clicked, this, &CloudFolderChooser::browse);
    connect(m_folderList, &QListWidget::itemSelectionChanged, this, &CloudFolderChooser::updateButtons);
    connect(m_folderList, &QListWidget::itemActivated, this, &CloudFolderChooser::accept);
    updateButtons();
}

bool CloudFolderChooser::openICloudPreferences(QWidget *parent)
{
    CloudFolderChooser chooser(parent);
    chooser.setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    return chooser.exec() == QDialog::Accepted;
}

void CloudFolderChooser::addRow(const QString &path, const QString &detail)
{
    auto *item = new QListWidgetItem(detail.isEmpty() ? path : path + QStringLiteral("  (") + detail + QLatin1Char(')'));
    item->setData(pathRole, path);
    item->setToolTip(path);
    m_folderList->addItem(item);
    // Said only while there is nothing to choose from: not once a folder is in use or browsed to.
    m_noneFoundLabel->setVisible(m_folderList->count() == 0);
}

QString CloudFolderChooser::selectedFolder() const
{
    const QList<QListWidgetItem *> selected = m_folderList->selectedItems();
    return selected.isEmpty() ? QString() : selected.constFirst()->data(pathRole).toString();
}

void CloudFolderChooser::selectFolder(const QString &path)
{
    if (path.isEmpty())
        return;
    const QString folder = cleanFolder(path);
    for (int row = 0; row < m_folderList->count(); ++row) {
        if (m_folderList->item(row)->data(pathRole).toString() == folder) {
            m_folderList->setCurrentRow(row);
            return;
        }
    }
    addRow(folder, QString());
    m_folderList->setCurrentRow(m_folderList->count() - 1);
}

void CloudFolderChooser::browse()
{
    OpenPanelRequest request;
    request.title = text("cloudFolderTitle");
    request.message = text("cloudFolderMessage");
    const QString selected = selectedFolder();
    request.directory = selected.isEmpty() ? QDir::homePath() : selected;
    request.canChooseFiles = false;
    request.canChooseDirectories = true;
    request.canCreateDirectories = true;
    const QStringList chosen = PanelsRegistry::panels().runOpenPanel(request);
    if (!chosen.isEmpty())
        selectFolder(chosen.constFirst());
}

void CloudFolderChooser::accept()
{
    const QString folder = selectedFolder();
    if (folder.isEmpty())
        return;
    if (!CloudFolder::setChosenFolder(folder)) {
        PNLog("cloud folder not stored:", folder);
        return;
    }
    QDialog::accept();
}

void CloudFolderChooser::updateButtons()
{
    m_chooseButton->setEnabled(!selectedFolder().isEmpty());
    m_noneFoundLabel->setVisible(m_folderList->count() == 0);
}
