#pragma once

#include "TemplateIntake.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <optional>

class QDBusConnection;

// Files taken in as templates in one batch, and how a batch reaches the running tray
// application: its method AddTemplates(as paths) -> (as added, a(ss) refused) on
// /com/tamberlin/papernest, interface com.tamberlin.papernest.Application
// (com.tamberlin.papernest.Application.xml). The application answers once the files are in the
// table, so a caller reports what really happened; a caller that gets no answer (the
// application ended first) knows nothing was confirmed. Used by the application, the command
// line and the file-manager extension.
namespace TemplateHandOver {

inline const QString serviceName = QStringLiteral("com.tamberlin.papernest");
inline const QString objectPath = QStringLiteral("/com/tamberlin/papernest");
inline const QString interfaceName = QStringLiteral("com.tamberlin.papernest.Application");
inline const QString addTemplatesMethod = QStringLiteral("AddTemplates");

// A file that was not taken in: its path as given and why, as a reason name (reasonName).
struct Refusal {
    QString path;
    QString reason;

    bool operator==(const Refusal &) const = default;
};
using Refusals = QList<Refusal>;

// What became of a batch: the paths taken in and the refused ones, each in the order given.
struct Answer {
    QStringList added;
    Refusals refused;
};

// Takes the files in, in the order given, through the template intake: the one place every
// batch (a drop, a hand-over, the command line) reaches it. `checkFolders` as in
// TemplateIntake::addTemplate. The caller refreshes its views once afterwards.
Answer takeIn(const QStringList &paths, bool checkFolders = true);

// The reason names of the bus: "duplicate", "notFound", "folder", "importFailed", "badName",
// "reserved", "notAFile", "saveFailed"; "refused" for any other result.
QString reasonName(TemplateIntake::Result result);
// The intake result a reason name stands for; none for a name this program does not know.
std::optional<TemplateIntake::Result> resultForReason(const QString &reason);

// The call of AddTemplates with `paths` (absolute paths). It may start the application by D-Bus
// activation when it does not run and its service file is installed.
QDBusMessage addTemplatesCall(const QStringList &paths);
// The answer in a reply of AddTemplates; none for an error reply or a malformed one, with the
// reason in `error`. Needs no registerTypes.
std::optional<Answer> parseAddTemplatesReply(const QDBusMessage &reply, QString *error = nullptr);

// True when the message came from a process of this process's user (the bus tells the
// sender's uid); a message that did not come over a bus counts as our own.
bool isFromSameUser(const QDBusConnection &connection, const QDBusMessage &message);

// Registers Refusal and Refusals with QtDBus (a(ss)); idempotent.
void registerTypes();

} // namespace TemplateHandOver

Q_DECLARE_METATYPE(TemplateHandOver::Refusal)

QDBusArgument &operator<<(QDBusArgument &argument, const TemplateHandOver::Refusal &refusal);
const QDBusArgument &operator>>(const QDBusArgument &argument, TemplateHandOver::Refusal &refusal);
