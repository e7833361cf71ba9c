#include "TemplateHandOver.h"

#include "PNLog.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QHash>
#include <QMutex>

#include <array>
#include <utility>

#include <unistd.h>

QDBusArgument &operator<<(QDBusArgument &argument, const TemplateHandOver::Refusal &refusal)
{
    argument.beginStructure();
    argument << refusal.path << refusal.reason;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, TemplateHandOver::Refusal &refusal)
{
    argument.beginStructure();
    argument >> refusal.path >> refusal.reason;
    argument.endStructure();
    return argument;
}

namespace TemplateHandOver {
namespace {

using Result = TemplateIntake::Result;

const std::array<std::pair<Result, const char *>, 8> reasons = { {
    { Result::Duplicate, "duplicate" },
    { Result::NotFound, "notFound" },
    { Result::Folder, "folder" },
    { Result::ImportFailed, "importFailed" },
    { Result::BadName, "badName" },
    { Result::Reserved, "reserved" },
    { Result::NotAFile, "notAFile" },
    { Result::SaveFailed, "saveFailed" },
} };

} // namespace

void registerTypes()
{
    static const bool registered = [] {
        qDBusRegisterMetaType<Refusal>();
        qDBusRegisterMetaType<Refusals>();
        return true;
    }();
    Q_UNUSED(registered);
}

Answer takeIn(const QStringList &paths, bool checkFolders)
{
    Answer answer;
    // One change of the table for the whole batch: one load, one save, under its lock.
    const QList<Result> results = TemplateIntake::addTemplates(paths, checkFolders);
    for (qsizetype i = 0; i < paths.size(); ++i) {
        if (results.at(i) == Result::Added)
            answer.added.append(paths.at(i));
        else
            answer.refused.append({ paths.at(i), reasonName(results.at(i)) });
    }
    return answer;
}

QString reasonName(TemplateIntake::Result result)
{
    for (const auto &[known, name] : reasons) {
        if (known == result)
            return QString::fromLatin1(name);
    }
    return QStringLiteral("refused");
}

std::optional<TemplateIntake::Result> resultForReason(const QString &reason)
{
    for (const auto &[result, name] : reasons) {
        if (reason == QLatin1String(name))
            return result;
    }
    return std::nullopt;
}

QDBusMessage addTemplatesCall(const QStringList &paths)
{
    QDBusMessage call = QDBusMessage::createMethodCall(serviceName, objectPath, interfaceName, addTemplatesMethod);
    call << paths;
    return call;
}

std::optional<Answer> parseAddTemplatesReply(const QDBusMessage &reply, QString *error)
{
    auto fail = [error](const QString &message) {
        if (error)
            *error = message;
        return std::nullopt;
    };
    if (reply.type() == QDBusMessage::ErrorMessage)
        return fail(reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage());
    if (reply.type() != QDBusMessage::ReplyMessage)
        return fail(QStringLiteral("no answer"));
    if (reply.signature() != QLatin1String("asa(ss)") || reply.arguments().size() != 2)
        return fail(QStringLiteral("unexpected answer (%1)").arg(reply.signature()));
    Answer answer;
    answer.added = qdbus_cast<QStringList>(reply.arguments().at(0));
    // Read by hand, so that a caller needs no registered types: a command line that registers
    // some and exits at once can meet QtDBus's thread still using them.
    const QVariant refused = reply.arguments().at(1);
    if (refused.metaType() == QMetaType::fromType<QDBusArgument>()) {
        const QDBusArgument argument = refused.value<QDBusArgument>();
        argument.beginArray();
        while (!argument.atEnd()) {
            Refusal refusal;
            argument >> refusal;
            answer.refused.append(refusal);
        }
        argument.endArray();
    } else {
        answer.refused = qdbus_cast<Refusals>(refused);
    }
    return answer;
}

bool isFromSameUser(const QDBusConnection &connection, const QDBusMessage &message)
{
    if (message.service().isEmpty())
        return true;
    if (!connection.isConnected() || !connection.interface())
        return false;
    // A unique name (":1.42") belongs to one connection for the life of the bus and is never
    // given again: its user is asked once, not on every call (a menu request is a round trip
    // less).
    static QMutex mutex;
    // Per connection, the unique names asked about and whether each is ours; looked up without
    // building a key, and our own uid taken once.
    static QHash<QString, QHash<QString, bool>> sameUser;
    static const uint ownUid = ::getuid();
    const bool unique = message.service().startsWith(QLatin1Char(':'));
    if (unique) {
        QMutexLocker lock(&mutex);
        const auto names = sameUser.constFind(connection.name());
        if (names != sameUser.constEnd()) {
            const auto known = names->constFind(message.service());
            if (known != names->constEnd())
                return *known;
        }
    }
    const auto uid = connection.interface()->serviceUid(message.service());
    if (!uid.isValid())
        return false;
    const bool ours = uid.value() == ownUid;
    if (unique) {
        QMutexLocker lock(&mutex);
        QHash<QString, bool> &names = sameUser[connection.name()];
        if (names.size() > 4096)
            names.clear();
        names.insert(message.service(), ours);
    }
    return ours;
}

} // namespace TemplateHandOver
