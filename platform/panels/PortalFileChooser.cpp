#include "PortalFileChooser.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusObjectPath>
#include <QFile>
#include <QRandomGenerator>
#include <QUrl>

const QString PortalFileChooser::service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString PortalFileChooser::objectPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString PortalFileChooser::interface = QStringLiteral("org.freedesktop.portal.FileChooser");

namespace {
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");
} // namespace

QDBusArgument &operator<<(QDBusArgument &argument, const PortalChoiceOption &option)
{
    argument.beginStructure();
    argument << option.id << option.label;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, PortalChoiceOption &option)
{
    argument.beginStructure();
    argument >> option.id >> option.label;
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const PortalChoice &choice)
{
    argument.beginStructure();
    argument << choice.id << choice.label << choice.options << choice.initial;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, PortalChoice &choice)
{
    argument.beginStructure();
    argument >> choice.id >> choice.label >> choice.options >> choice.initial;
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const PortalFilterRule &rule)
{
    argument.beginStructure();
    argument << rule.kind << rule.pattern;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, PortalFilterRule &rule)
{
    argument.beginStructure();
    argument >> rule.kind >> rule.pattern;
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const PortalFilter &filter)
{
    argument.beginStructure();
    argument << filter.name << filter.rules;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, PortalFilter &filter)
{
    argument.beginStructure();
    argument >> filter.name >> filter.rules;
    argument.endStructure();
    return argument;
}

QVariantMap PortalSaveRequest::options() const
{
    QVariantMap options;
    options.insert(QStringLiteral("modal"), modal);
    if (!currentName.isEmpty())
        options.insert(QStringLiteral("current_name"), currentName);
    if (!currentFolder.isEmpty()) {
        // A byte string with its terminating NUL, as the portal reads it.
        QByteArray folder = QFile::encodeName(currentFolder);
        folder.append('\0');
        options.insert(QStringLiteral("current_folder"), folder);
    }
    if (!choices.isEmpty())
        options.insert(QStringLiteral("choices"), QVariant::fromValue(choices));
    if (!filters.isEmpty()) {
        options.insert(QStringLiteral("filters"), QVariant::fromValue(filters));
        if (currentFilter >= 0 && currentFilter < filters.size())
            options.insert(QStringLiteral("current_filter"), QVariant::fromValue(filters.at(currentFilter)));
    }
    return options;
}

void PortalFileChooser::registerTypes()
{
    static const bool registered = [] {
        qDBusRegisterMetaType<PortalChoiceOption>();
        qDBusRegisterMetaType<QList<PortalChoiceOption>>();
        qDBusRegisterMetaType<PortalChoice>();
        qDBusRegisterMetaType<QList<PortalChoice>>();
        qDBusRegisterMetaType<PortalFilterRule>();
        qDBusRegisterMetaType<QList<PortalFilterRule>>();
        qDBusRegisterMetaType<PortalFilter>();
        qDBusRegisterMetaType<QList<PortalFilter>>();
        return true;
    }();
    Q_UNUSED(registered);
}

bool PortalFileChooser::isAvailable(const QDBusConnection &bus)
{
    if (!bus.isConnected() || !bus.interface())
        return false;
    if (bus.interface()->isServiceRegistered(service).value())
        return true;
    const QDBusReply<QStringList> activatable = bus.interface()->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(service);
}

PortalFileChooser::PortalFileChooser(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
{
    registerTypes();
}

PortalFileChooser::~PortalFileChooser()
{
    close();
}

bool PortalFileChooser::saveFile(const PortalSaveRequest &request)
{
    if (m_running)
        return false;
    m_running = true;
    // The answer comes as a signal on a request object whose path the portal derives from our
    // bus name and this token; listening there before calling means no answer can be missed.
    const QString token = QStringLiteral("papernest%1_%2")
                              .arg(++m_serial)
                              .arg(QRandomGenerator::global()->generate() & 0xffffff);
    QString sender = m_bus.baseService();
    if (sender.startsWith(QLatin1Char(':')))
        sender.remove(0, 1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    watch(objectPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token);

    QVariantMap options = request.options();
    options.insert(QStringLiteral("handle_token"), token);
    QDBusMessage call = QDBusMessage::createMethodCall(service, objectPath, interface, QStringLiteral("SaveFile"));
    call << request.parentWindow << request.title << options;
    const quint64 serial = m_serial;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, callTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, serial] {
        watcher->deleteLater();
        if (serial != m_serial || !m_running)
            return;
        const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        if (reply.isError()) {
            Result failed;
            failed.error = reply.error().name() + QStringLiteral(": ") + reply.error().message();
            finish(failed);
            return;
        }
        const QString handle = reply.value().path();
        if (!handle.isEmpty() && handle != m_requestPath)
            watch(handle); // an older portal that ignores the token
    });
    return true;
}

void PortalFileChooser::close()
{
    if (!m_running)
        return;
    const QString path = m_requestPath;
    unwatch();
    m_running = false;
    ++m_serial;
    if (!path.isEmpty() && m_bus.isConnected())
        m_bus.asyncCall(QDBusMessage::createMethodCall(service, path, requestInterface, QStringLiteral("Close")));
}

void PortalFileChooser::watch(const QString &path)
{
    unwatch();
    m_requestPath = path;
    // No sender filter: the portal may only now be starting, and the path is ours alone.
    m_bus.connect(QString(), path, requestInterface, QStringLiteral("Response"), this,
                  SLOT(response(uint, QVariantMap)));
}

void PortalFileChooser::unwatch()
{
    if (m_requestPath.isEmpty())
        return;
    m_bus.disconnect(QString(), m_requestPath, requestInterface, QStringLiteral("Response"), this,
                     SLOT(response(uint, QVariantMap)));
    m_requestPath.clear();
}

void PortalFileChooser::response(uint code, const QVariantMap &results)
{
    if (!m_running)
        return;
    Result result;
    if (code == 1) {
        result.status = Status::Cancelled;
        finish(result);
        return;
    }
    if (code != 0) {
        result.error = QStringLiteral("the dialog ended with response %1").arg(code);
        finish(result);
        return;
    }
    const QStringList uris = results.value(QStringLiteral("uris")).toStringList();
    const QUrl url(uris.value(0));
    if (!url.isLocalFile() || url.toLocalFile().isEmpty()) {
        result.error = QStringLiteral("no local file in the answer: ") + uris.join(QLatin1Char(' '));
        finish(result);
        return;
    }
    result.status = Status::Accepted;
    result.path = url.toLocalFile();
    const QVariant choices = results.value(QStringLiteral("choices"));
    if (choices.canConvert<QDBusArgument>())
        choices.value<QDBusArgument>() >> result.choices;
    finish(result);
}

void PortalFileChooser::finish(const Result &result)
{
    unwatch();
    m_running = false;
    ++m_serial;
    Q_EMIT finished(result);
}
