#include "AgentController.h"

#include "PNLog.h"
#include "loginitems/LoginItems.h"

#include <QCoreApplication>

bool AgentController::checkLoginForIdentifier(const QString &identifier)
{
    const bool enabled = LoginItems::shared().isEnabled(identifier);
    PNLog("login item", identifier, enabled ? "on" : "off");
    return enabled;
}

bool AgentController::enableLoginItemForIdentifier(const QString &identifier, bool status)
{
    const QString helper = helperPath();
    const bool accepted = LoginItems::shared().setEnabled(identifier, status, helper);
    PNLog("login item", identifier, status ? "on" : "off", helper, accepted ? "accepted" : "refused");
    return accepted;
}

QString AgentController::helperPath()
{
    if (!QCoreApplication::instance())
        return {};
    return QCoreApplication::applicationDirPath() + QStringLiteral("/papernest-helper");
}
