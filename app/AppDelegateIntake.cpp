// Template intake: files dropped on the list, files handed over by the file manager and by the
// command line.
#include "AppDelegate.h"

#include "TemplateListView.h"

#include "Constants.h"
#include "Environment.h"
#include "Events.h"
#include "PNLog.h"
#include "Preferences.h"
#include "TemplateIntake.h"

#include <QFileInfo>

TemplateHandOver::Answer AppDelegate::addTemplatesFromPaths(const QStringList &paths, bool checkFolders, bool warn)
{
    const TemplateHandOver::Answer answer = TemplateHandOver::takeIn(paths, checkFolders);
    QStringList taken;
    for (const TemplateHandOver::Refusal &refusal : answer.refused) {
        PNLog("not added:", refusal.path, refusal.reason);
        if (refusal.reason == TemplateHandOver::reasonName(TemplateIntake::Result::Duplicate))
            taken.append(QFileInfo(refusal.path).fileName());
    }
    // The lists are refreshed once for the whole batch: a hand-over of a thousand files must
    // not reload and redraw them a thousand times.
    if (!answer.added.isEmpty()) {
        m_appSettings = Preferences::loadAppSettings();
        refreshLists();
        if (m_table && !m_dataFiles.isEmpty())
            m_table->scrollTo(m_model->index(m_model->rowOfSource(int(m_dataFiles.size()) - 1)));
        postEvent(Papernest::eventUpdateTableFromPreferences);
    }
    if (warn && !taken.isEmpty()) {
        QString text = localizedString(QStringLiteral("templateExists"));
        if (taken.size() > 1)
            text += QStringLiteral("\n\n") + taken.join(QLatin1Char('\n'));
        showWarningAlert(localizedString(QStringLiteral("warning")), text);
    }
    return answer;
}

void AppDelegate::addTemplateFromURL(const QUrl &url)
{
    addTemplatesFromPaths({ url.toLocalFile() }, false, true);
}

bool AppDelegate::acceptDrop(const QList<QUrl> &urls)
{
    QStringList paths;
    for (const QUrl &url : urls) {
        const QString path = url.toLocalFile();
        PNLog("url path: ", path);
        if (TemplateIntake::isSkippedFolder(path))
            continue;
        paths.append(path);
    }
    addTemplatesFromPaths(paths, false, true);
    reloadTable();
    postEvent(Papernest::eventUpdateTableFromPreferences);
    return true;
}

void AppDelegate::eventAddFileFromExtensionFinder()
{
    addTemplatesFromPaths(Preferences::filesSelectionFinder(), false, true);
    PNLog("arrived in eventAddFileFromExtensionFinder");
}
