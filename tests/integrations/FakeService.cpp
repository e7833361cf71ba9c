#include "FakeService.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>

namespace {
const QString service = QStringLiteral("com.tamberlin.papernest.extension");
const QString path = QStringLiteral("/com/tamberlin/papernest/extension");
const QString control = QStringLiteral("com.tamberlin.papernest.TestControl");
} // namespace

FakeService::FakeService()
    : m_log(m_dir.filePath(QStringLiteral("calls.jsonl")))
{
}

FakeService::~FakeService()
{
    stop();
}

bool FakeService::start(const QStringList &options)
{
    stop();
    QFile::remove(m_log);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral(PN_FAKE_EXTENSION), QStringList(options) << QStringLiteral("--log") << m_log);
    if (!m_process.waitForStarted(10000))
        return false;
    QByteArray seen;
    const QDeadlineTimer deadline(20000);
    while (!seen.contains("ready\n") && !deadline.hasExpired()) {
        if (!m_process.waitForReadyRead(int(deadline.remainingTime())))
            break;
        seen += m_process.readAllStandardOutput();
    }
    return seen.contains("ready\n");
}

void FakeService::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished(10000);
}

bool FakeService::quit()
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, control, QStringLiteral("Quit"));
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 20000);
    return reply.type() == QDBusMessage::ReplyMessage && m_process.waitForFinished(20000);
}

QList<QJsonArray> FakeService::calls(const QString &method) const
{
    QFile file(m_log);
    QList<QJsonArray> calls;
    if (!file.open(QIODevice::ReadOnly))
        return calls;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QJsonArray call = QJsonDocument::fromJson(line).array();
        if (!call.isEmpty() && (method.isEmpty() || call.at(0).toString() == method))
            calls.append(call);
    }
    return calls;
}

bool FakeService::setDirectoryURLs(const QStringList &uris)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, control, QStringLiteral("SetDirectoryURLs"));
    call << uris;
    return QDBusConnection::sessionBus().call(call, QDBus::Block, 20000).type() == QDBusMessage::ReplyMessage;
}
