#include "TrayMenu.h"

#include "TemplateListView.h"

#include "Environment.h"

namespace {

// A template name is shown as it is: "&" would otherwise mark a mnemonic.
QString literal(QString text)
{
    return text.replace(QLatin1Char('&'), QLatin1String("&&"));
}

} // namespace

TrayMenu::TrayMenu(QWidget *parent)
    : QMenu(parent)
{
    setObjectName(QStringLiteral("trayMenu"));
    addAction(localizedString(QStringLiteral("trayOpen")), this, &TrayMenu::openRequested);
    addSeparator();
    m_templatesEnd = addSeparator();
    addAction(localizedString(QStringLiteral("settings")), this, &TrayMenu::settingsRequested);
    addAction(localizedString(QStringLiteral("exitApp")), this, &TrayMenu::quitRequested);
}

void TrayMenu::setTemplates(const QStringList &names)
{
    const QStringList shown = names.mid(0, templateLimit);
    if (shown == m_names)
        return;
    m_names = shown;
    qDeleteAll(m_templateActions);
    m_templateActions.clear();
    for (const QString &name : shown) {
        auto *action = new QAction(literal(TemplateListModel::labelForName(name)), this);
        connect(action, &QAction::triggered, this, [this, name] { Q_EMIT templateRequested(name); });
        insertAction(m_templatesEnd, action);
        m_templateActions.append(action);
    }
    m_templatesEnd->setVisible(!shown.isEmpty());
}
