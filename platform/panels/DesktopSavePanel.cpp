#include "DesktopSavePanel.h"

#include "PortalFileChooser.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QWidget>

namespace {

const QString typeChoiceId = QStringLiteral("type");

QString parentWindowHandle()
{
    const QWidget *window = QApplication::activeWindow();
    if (!window || QGuiApplication::platformName() != QLatin1String("xcb"))
        return {};
    return QStringLiteral("x11:") + QString::number(window->winId(), 16);
}

QList<PortalFilter> filtersFor(const QStringList &types)
{
    if (types.isEmpty())
        return {};
    PortalFilter filter;
    QStringList comments;
    const QMimeDatabase mimes;
    for (const QString &type : types) {
        filter.rules.append({0, QStringLiteral("*.") + type});
        const QList<QMimeType> matches = mimes.mimeTypesForFileName(QStringLiteral("file.") + type);
        const QString comment = matches.isEmpty() ? QString() : matches.constFirst().comment();
        if (!comment.isEmpty() && !comments.contains(comment))
            comments.append(comment);
    }
    filter.name = comments.isEmpty() ? QStringLiteral("*.") + types.join(QStringLiteral(", *."))
                                     : comments.join(QStringLiteral(", "));
    return {filter};
}

} // namespace

DesktopSavePanel::DesktopSavePanel(std::unique_ptr<SavePanel> fallback, const QDBusConnection &bus)
    : m_fallback(std::move(fallback))
    , m_bus(bus)
{
}

DesktopSavePanel::~DesktopSavePanel()
{
    m_handler = nullptr;
    if (m_portal) {
        m_portal->disconnect(this);
        m_portal->close();
    }
    if (m_loop)
        m_loop->quit();
}

void DesktopSavePanel::setNameFieldStringValue(const QString &name)
{
    m_name = name;
    m_fallback->setNameFieldStringValue(name);
}

QString DesktopSavePanel::nameFieldStringValue() const
{
    return m_mode == Mode::Fallback ? m_fallback->nameFieldStringValue() : m_name;
}

void DesktopSavePanel::setTitle(const QString &title)
{
    m_title = title;
    m_fallback->setTitle(title);
}

void DesktopSavePanel::setDirectory(const QString &path)
{
    m_directory = path;
    m_fallback->setDirectory(path);
}

void DesktopSavePanel::setAllowedFileTypes(const QStringList &types)
{
    m_types = normalizedFileTypes(types);
    m_fallback->setAllowedFileTypes(types);
}

QStringList DesktopSavePanel::allowedFileTypes() const
{
    return m_types;
}

void DesktopSavePanel::setCanCreateDirectories(bool canCreate)
{
    m_fallback->setCanCreateDirectories(canCreate);
}

void DesktopSavePanel::setShowsHiddenFiles(bool shows)
{
    m_fallback->setShowsHiddenFiles(shows);
}

void DesktopSavePanel::setAccessoryView(QWidget *view)
{
    m_accessory = view;
    m_fallback->setAccessoryView(view);
}

void DesktopSavePanel::setExtensionHidden(bool hidden)
{
    m_fallback->setExtensionHidden(hidden);
}

void DesktopSavePanel::center()
{
    m_fallback->center();
}

int DesktopSavePanel::runModal()
{
    if (isVisible())
        return Cancel;
    m_url.clear();
    m_handler = nullptr;
    m_modal = true;
    if (!startPortal()) {
        m_mode = Mode::Fallback;
        return m_fallback->runModal();
    }
    QEventLoop loop;
    m_loop = &loop;
    m_loopResult = Cancel;
    m_loopFellBack = false;
    const QPointer<DesktopSavePanel> self(this);
    loop.exec();
    if (!self)
        return Cancel;
    m_loop = nullptr;
    if (m_loopFellBack)
        return m_fallback->runModal();
    return m_loopResult;
}

void DesktopSavePanel::beginWithCompletionHandler(std::function<void(int)> handler)
{
    if (isVisible())
        return;
    m_url.clear();
    m_modal = false;
    m_handler = std::move(handler);
    if (startPortal())
        return;
    m_mode = Mode::Fallback;
    m_fallback->beginWithCompletionHandler(std::exchange(m_handler, nullptr));
}

QString DesktopSavePanel::url() const
{
    return m_mode == Mode::Fallback ? m_fallback->url() : m_url;
}

bool DesktopSavePanel::isVisible() const
{
    return m_portalUp || m_fallback->isVisible();
}

void DesktopSavePanel::orderFront()
{
    if (!m_portalUp && m_fallback->isVisible())
        m_fallback->orderFront();
}

QComboBox *DesktopSavePanel::typeChooser() const
{
    return m_accessory ? m_accessory->findChild<QComboBox *>() : nullptr;
}

bool DesktopSavePanel::startPortal()
{
    if (!PortalFileChooser::isAvailable(m_bus))
        return false;
    if (!m_portal) {
        m_portal = new PortalFileChooser(m_bus, this);
        connect(m_portal, &PortalFileChooser::finished, this, [this](const PortalFileChooser::Result &result) {
            QList<QPair<QString, QString>> choices;
            for (const PortalChoiceOption &choice : result.choices)
                choices.append({choice.id, choice.label});
            if (result.status == PortalFileChooser::Status::Failed)
                qInfo("desktop file chooser unavailable (%s): using our own dialog", qPrintable(result.error));
            portalFinished(int(result.status), result.path, choices);
        });
    }
    PortalSaveRequest request;
    request.parentWindow = parentWindowHandle();
    request.title = m_title;
    request.modal = m_modal;
    request.currentName = m_name;
    request.currentFolder = m_directory;
    if (QComboBox *chooser = typeChooser(); chooser && chooser->count() > 0) {
        PortalChoice choice;
        choice.id = typeChoiceId;
        const auto *label = m_accessory->findChild<QLabel *>();
        choice.label = label ? label->text() : QString();
        for (int item = 0; item < chooser->count(); ++item)
            choice.options.append({QString::number(item), chooser->itemText(item)});
        choice.initial = QString::number(qMax(0, chooser->currentIndex()));
        request.choices.append(choice);
    }
    request.filters = filtersFor(m_types);
    request.currentFilter = request.filters.isEmpty() ? -1 : 0;
    if (!m_portal->saveFile(request))
        return false;
    m_proposed = m_name;
    m_mode = Mode::Portal;
    m_portalUp = true;
    return true;
}

void DesktopSavePanel::portalFinished(int status, const QString &path, const QList<QPair<QString, QString>> &choices)
{
    m_portalUp = false;
    if (status == int(PortalFileChooser::Status::Failed)) {
        m_mode = Mode::Fallback;
        if (m_loop) {
            m_loopFellBack = true;
            m_loop->quit();
            return;
        }
        m_fallback->beginWithCompletionHandler(std::exchange(m_handler, nullptr));
        return;
    }
    if (status == int(PortalFileChooser::Status::Cancelled)) {
        complete(Cancel);
        return;
    }

    bool typeChanged = false;
    if (QComboBox *chooser = typeChooser()) {
        for (const auto &choice : choices) {
            bool ok = false;
            const int item = choice.second.toInt(&ok);
            if (choice.first != typeChoiceId || !ok || item < 0 || item >= chooser->count()
                || item == chooser->currentIndex())
                continue;
            typeChanged = true;
            chooser->setCurrentIndex(item);
            // The owner answers as for a pick in the accessory: new allowed types and name.
            const QPointer<DesktopSavePanel> self(this);
            Q_EMIT chooser->activated(item);
            if (!self)
                return;
        }
    }
    const QFileInfo chosen(path);
    const QString folder = chosen.absolutePath();
    const QString returned = chosen.fileName();
    const QString name = typeChanged && returned == m_proposed ? m_name : fileNameWithAllowedType(returned, m_types);
    const QString target = QDir(folder).filePath(name);
    // The desktop's dialog asked about the name it returned, not about this one.
    if (name != returned && QFileInfo::exists(target) && !confirmReplace(target)) {
        m_name = name;
        m_fallback->setNameFieldStringValue(name);
        m_directory = folder;
        m_fallback->setDirectory(folder);
        if (startPortal())
            return;
        complete(Cancel);
        return;
    }
    m_url = QDir::cleanPath(target);
    complete(OK);
}

bool DesktopSavePanel::confirmReplace(const QString &path) const
{
    QMessageBox box(QMessageBox::Warning, m_title,
                    QFileDialog::tr("%1 already exists.\nDo you want to replace it?").arg(QFileInfo(path).fileName()),
                    QMessageBox::Yes | QMessageBox::No);
    box.setObjectName(QStringLiteral("replaceQuestion"));
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::No);
    box.setWindowModality(Qt::ApplicationModal);
    return box.exec() == QMessageBox::Yes;
}

void DesktopSavePanel::complete(int response)
{
    if (m_loop) {
        m_loopResult = response;
        m_loop->quit();
        return;
    }
    std::function<void(int)> handler = std::exchange(m_handler, nullptr);
    if (!handler)
        return;
    // Queued, so the handler may destroy this panel or run it again.
    QMetaObject::invokeMethod(
        this, [handler, response] { handler(response); }, Qt::QueuedConnection);
}
