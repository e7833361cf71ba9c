// Template intake: files dropped on the list and files handed over by the file manager.
#include "AppDelegate.h"

#include "TemplateListView.h"

#include "Constants.h"
#include "Environment.h"
#include "Events.h"
#include "PNLog.h"
#include "TemplateIntake.h"

#include <QFileInfo>

void AppDelegate::addTemplateFromURL(const QUrl &url)
{
    const QString source = url.toLocalFile();
    const TemplateIntake::Result result = TemplateIntake::addTemplate(source, false);
    if (result == TemplateIntake::Result::Duplicate) {
        showWarningAlert(localizedString(QStringLiteral("warning")), localizedString(QStringLiteral("templateExists")));
        return;
    }
    if (result != TemplateIntake::Result::Added) {
        PNLog("not added:", source);
        return;
    }
    m_dataFiles = loadEnabledTemplates();
    reloadTable();
    if (m_table && !m_dataFiles.isEmpty())
        m_table->scrollTo(m_model->index(int(m_dataFiles.size()) - 1));
    postEvent(Papernest::eventUpdateTableFromPreferences);
}

bool AppDelegate::acceptDrop(const QList<QUrl> &urls)
{
    for (const QUrl &url : urls) {
        const QString path = url.toLocalFile();
        if (TemplateIntake::isSkippedFolder(path))
            continue;
        addTemplateFromURL(url);
        PNLog("url path: ", path);
    }
    reloadTable();
    postEvent(Papernest::eventUpdateTableFromPreferences);
    return true;
}
