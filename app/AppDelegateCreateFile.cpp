// The create-file command: the double-click save panel, the save panel with the type chooser,
// and the drag-out of rows onto a folder.
#include "AppDelegate.h"

#include "Geometry.h"
#include "Popover.h"
#include "TypeChooserView.h"
#include "TemplateListView.h"

#include "Environment.h"
#include "FileCreation.h"
#include "FileManager.h"
#include "PNLog.h"
#include "Preferences.h"
#include "TemplateNaming.h"

#include "Panels.h"
#include "PromisedFileDrag.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QStandardPaths>
#include <QTimer>

QStringList AppDelegate::loadEnabledTemplates()
{
    m_appSettings = Preferences::loadAppSettings();
    return Preferences::offeredTemplateNames(Preferences::loadTemplatesTable());
}

QStringList AppDelegate::extractFiles()
{
    return Preferences::offeredTemplateNames(Preferences::loadTemplatesTablePreferences());
}

QString AppDelegate::desktopFolder() const
{
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    return QFileInfo(desktop).isDir() ? desktop : QDir::homePath();
}

void AppDelegate::doubleClick(int row)
{
    if (!Preferences::enableDoubleClick())
        return;
    if (m_dataFiles.isEmpty() || row < 0 || row >= m_dataFiles.size())
        return;
    const QString path = FileManager::templatePath(m_dataFiles.at(row));
    PNLog("source: ", path);
    if (Preferences::enableHidePopup())
        hidePopover();
    QTimer::singleShot(0, this, [this, path] { saveFileFromTemplatePath(path); });
}

void AppDelegate::writeChosenFile(const QString &templatePath, const QString &destination)
{
    // The switches as they are now: a change made in Preferences a moment ago counts (the
    // settings file is rewritten by every setter, so this read is all a refresh needs).
    m_appSettings = Preferences::loadAppSettings();
    FileCreation::writeFile(templatePath, destination, m_appSettings);
}

void AppDelegate::saveFileFromTemplatePath(const QString &templatePath)
{
    if (m_isShowing.value_or(false))
        return;
    m_isShowing = true;
    // A popup holding the pointer and keyboard would keep them from the dialog (the desktop's
    // own, another program's window): it closes first.
    if (m_controller && m_controller->grabsInput())
        hidePopover();
    const QString name = QFileInfo(templatePath).fileName();
    m_savePanel = PanelsRegistry::panels().makeSavePanel();
    SavePanel &panel = *m_savePanel;
    panel.setNameFieldStringValue(TemplateNaming::defaultFileName(name));
    panel.setTitle(localizedString(QStringLiteral("saveNewFileAs")));
    panel.setShowsHiddenFiles(false);
    panel.setCanCreateDirectories(true);
    panel.setExtensionHidden(false);
    panel.setAllowedFileTypes({});
    panel.setDirectory(desktopFolder());
    panel.center();
    if (panel.runModal() == 1) {
        const QString source = FileManager::templatePath(name);
        const QString chosen = panel.url();
        const QString destination = QFileInfo(QFileInfo(chosen).absolutePath()).canonicalFilePath()
            + QLatin1Char('/') + QFileInfo(chosen).fileName();
        writeChosenFile(source, destination);
    }
    m_isShowing = false;
}

QStringList AppDelegate::typeTitles()
{
    m_templates = loadEnabledTemplates();
    QStringList titles;
    const bool spanish = isSpanishUser();
    for (const QString &name : std::as_const(m_templates))
        titles.append(TemplateNaming::typeTitle(name, spanish));
    return titles;
}

void AppDelegate::createNewFileWithSender(int tag)
{
    PNLog("strip button", m_templates.value(tag), tag);
    saveFileForTemplateIndex(tag);
}

QWidget *AppDelegate::makeTypeAccessoryView(int position)
{
    QComboBox *chooser = nullptr;
    QWidget *view = makeTypeChooserView(typeTitles(), position, &chooser);
    view->setObjectName(QStringLiteral("customViewTouchbar"));
    connect(chooser, &QComboBox::activated, this, [this, chooser] { changeValuePopUpButton(chooser); });
    m_popupButton = chooser;
    return view;
}

void AppDelegate::saveFileForTemplateIndex(int position)
{
    if (m_isShowing.value_or(false))
        return;
    m_isShowing = true;
    if (m_controller && m_controller->grabsInput())
        hidePopover();
    QWidget *accessory = makeTypeAccessoryView(position);
    m_customViewTouchbar.reset(accessory);
    m_savePanel = PanelsRegistry::panels().makeSavePanel();
    SavePanel &panel = *m_savePanel;
    const QString name = m_templates.value(position);
    panel.setNameFieldStringValue(TemplateNaming::defaultFileName(name));
    panel.setTitle(isSpanishUser() ? QStringLiteral("Guardar nuevo archivo como...") : QStringLiteral("Save new file as..."));
    panel.setShowsHiddenFiles(false);
    panel.setCanCreateDirectories(true);
    panel.setAccessoryView(accessory);
    panel.setExtensionHidden(false);
    panel.setAllowedFileTypes({});
    panel.setDirectory(desktopFolder());
    panel.center();
    auto refill = [this, position] {
        if (!m_popupButton)
            return;
        m_popupButton->clear();
        m_popupButton->addItems(typeTitles());
        m_popupButton->setCurrentIndex(position);
    };
    SavePanel *current = m_savePanel.get();
    panel.beginWithCompletionHandler([this, current, refill](int response) {
        if (response == 1 && m_popupButton) {
            const QString chosenName = m_templates.value(m_popupButton->currentIndex());
            const QString source = FileManager::templatePath(chosenName);
            const QString chosen = current->url();
            const QString destination = QFileInfo(QFileInfo(chosen).absolutePath()).canonicalFilePath()
                + QLatin1Char('/') + QFileInfo(chosen).fileName();
            writeChosenFile(source, destination);
        }
        refill();
        m_isShowing = false;
    });
}

void AppDelegate::changeValuePopUpButton(QObject *sender)
{
    auto *chooser = qobject_cast<QComboBox *>(sender);
    if (!chooser)
        return;
    PNLog(chooser->currentText(), chooser->currentIndex());
    const QString extension = TemplateNaming::extension(m_templates.value(chooser->currentIndex()));
    if (!m_savePanel)
        return;
    // A name without "." has no type to restrict to: any type may then be typed.
    m_savePanel->setAllowedFileTypes(extension.isEmpty() ? QStringList() : QStringList{extension});
    m_savePanel->setNameFieldStringValue(TemplateNaming::defaultFileName(m_templates.value(chooser->currentIndex())));
}

QStringList AppDelegate::namesOfPromisedFilesDroppedAtDestination(const QString &folder, const QList<int> &rows,
                                                                  QStringList *written)
{
    QList<int> ordered = rows;
    std::sort(ordered.begin(), ordered.end());
    QStringList names;
    for (int row : std::as_const(ordered)) {
        const QString name = m_dataFiles.value(row);
        names.append(name);
        const QString path = FileCreation::dropTemplate(name, folder, [this] { hidePopover(); });
        if (written)
            written->append(path);
    }
    return names;
}

void AppDelegate::startDragOut(const QList<int> &rows)
{
    QList<int> ordered = rows;
    std::sort(ordered.begin(), ordered.end());
    QStringList names;
    QStringList typeWords;
    for (int row : std::as_const(ordered)) {
        const QString name = m_dataFiles.value(row);
        if (name.isEmpty())
            continue;
        names.append(name);
        const QString word = name.split(QLatin1Char('.')).size() >= 2 ? TemplateNaming::extension(name) : QStringLiteral("sh");
        if (!word.isEmpty())
            typeWords.append(word);
    }
    if (names.isEmpty())
        return;
    PNLog("promised types", typeWords);
    // The drop may settle after exec() has returned: capture names, not rows.
    auto write = [names](const QString &folder) {
        QStringList written;
        for (const QString &name : names)
            written.append(FileCreation::copyTemplateIntoFolder(name, folder));
        return written;
    };
    QPointer<AppDelegate> self(this);
    auto delivered = [self](const QStringList &paths, DropKind kind) {
        auto close = [self] {
            if (self)
                self->hidePopover();
        };
        // A staged copy is only the source of the target's own copy: nothing to open or reveal.
        for (const QString &path : paths)
            FileCreation::runDropActions(path, kind == DropKind::Folder && !path.isEmpty(), close);
    };
    const QPixmap pixmap =
        m_model->data(m_model->index(m_model->rowOfSource(ordered.constFirst())), Qt::DecorationRole)
            .value<QIcon>()
            .pixmap(48, 48);
    PromisedFileDrag::instance().exec(m_table, names, pixmap, write, delivered);
}
