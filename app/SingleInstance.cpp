#include "SingleInstance.h"

#include "Constants.h"
#include "PNLog.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDir>

SingleInstance::SingleInstance(QObject *parent)
    : QObject(parent)
{
    TemplateHandOver::registerTypes();
}

bool SingleInstance::claim()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        PNLog("no session bus: running without single-instance check");
        return true;
    }
    if (!bus.registerObject(TemplateHandOver::objectPath, this, QDBusConnection::ExportScriptableSlots)) {
        PNLog("cannot export", TemplateHandOver::objectPath);
        return false;
    }
    const auto reply = bus.interface()->registerService(Papernest::appBundleIdentifier,
                                                        QDBusConnectionInterface::DontQueueService,
                                                        QDBusConnectionInterface::DontAllowReplacement);
    return reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered;
}

bool SingleInstance::toggleRunningInstance()
{
    QDBusMessage call = QDBusMessage::createMethodCall(Papernest::appBundleIdentifier, TemplateHandOver::objectPath,
        TemplateHandOver::interfaceName, QStringLiteral("TogglePopover"));
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

void SingleInstance::TogglePopover()
{
    Q_EMIT toggleRequested();
}

void SingleInstance::TableChanged()
{
    Q_EMIT tableChanged();
}

QStringList SingleInstance::AddTemplates(const QStringList &paths, QList<TemplateHandOver::Refusal> &refused)
{
    if (calledFromDBus() && !TemplateHandOver::isFromSameUser(connection(), message())) {
        PNLog("AddTemplates refused: caller of another user");
        sendErrorReply(QDBusError::AccessDenied, QStringLiteral("caller of another user"));
        return {};
    }
    if (!m_intake) {
        if (calledFromDBus())
            sendErrorReply(QDBusError::Failed, QStringLiteral("not ready to take templates in"));
        return {};
    }
    // Relative paths would name files in this process's folder, not the caller's.
    QStringList absolute;
    absolute.reserve(paths.size());
    for (const QString &path : paths) {
        if (!QDir::isAbsolutePath(path)) {
            refused.append({ path, TemplateHandOver::reasonName(TemplateIntake::Result::NotFound) });
            continue;
        }
        absolute.append(path);
    }
    TemplateHandOver::Answer answer = m_intake(absolute);
    refused.append(answer.refused);
    PNLog("AddTemplates:", answer.added.size(), "added,", refused.size(), "refused");
    return answer.added;
}
