#include "SwayIpc.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr char magic[] = "i3-ipc";
constexpr qsizetype magicSize = 6;
constexpr qsizetype headerSize = magicSize + 8;
constexpr int timeoutMs = 1000;

QByteArray socketPath()
{
    return qgetenv("SWAYSOCK");
}

class Socket
{
public:
    Socket() = default;
    ~Socket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Socket(const Socket &) = delete;
    Socket &operator=(const Socket &) = delete;

    bool connectTo(const QByteArray &path)
    {
        sockaddr_un address {};
        if (path.isEmpty() || size_t(path.size()) >= sizeof address.sun_path)
            return false;
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_fd < 0)
            return false;
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        return ::connect(m_fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    }

    bool writeAll(const QByteArray &data)
    {
        qsizetype done = 0;
        while (done < data.size()) {
            const ssize_t count = ::send(m_fd, data.constData() + done, size_t(data.size() - done), MSG_NOSIGNAL);
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                return false;
            done += count;
        }
        return true;
    }

    bool readExactly(char *buffer, qsizetype size, const QDeadlineTimer &deadline)
    {
        qsizetype done = 0;
        while (done < size) {
            pollfd descriptor { m_fd, POLLIN, 0 };
            const int ready = ::poll(&descriptor, 1, int(deadline.remainingTime()));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                return false;
            const ssize_t count = ::read(m_fd, buffer + done, size_t(size - done));
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                return false;
            done += count;
        }
        return true;
    }

private:
    int m_fd = -1;
};

} // namespace

namespace SwayIpc {

bool isAvailable()
{
    const QByteArray path = socketPath();
    return !path.isEmpty() && QFile::exists(QFile::decodeName(path));
}

QByteArray encode(Message type, const QByteArray &payload)
{
    QByteArray frame(magic, magicSize);
    const auto length = quint32(payload.size());
    const auto kind = quint32(type);
    frame.append(reinterpret_cast<const char *>(&length), sizeof length);
    frame.append(reinterpret_cast<const char *>(&kind), sizeof kind);
    frame.append(payload);
    return frame;
}

std::optional<QJsonDocument> request(Message type, const QByteArray &payload)
{
    Socket socket;
    if (!socket.connectTo(socketPath()) || !socket.writeAll(encode(type, payload)))
        return std::nullopt;
    const QDeadlineTimer deadline(timeoutMs);
    char header[headerSize];
    if (!socket.readExactly(header, headerSize, deadline) || std::memcmp(header, magic, magicSize) != 0)
        return std::nullopt;
    quint32 length = 0;
    std::memcpy(&length, header + magicSize, sizeof length);
    // A tree of a busy desktop is some hundred kilobytes; anything near this is not sway.
    constexpr quint32 maxLength = 64u << 20;
    if (length > maxLength)
        return std::nullopt;
    QByteArray body(qsizetype(length), Qt::Uninitialized);
    if (!socket.readExactly(body.data(), body.size(), deadline))
        return std::nullopt;
    QJsonParseError error {};
    QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    return document;
}

bool runCommand(const QString &command)
{
    const auto answer = request(Message::RunCommand, command.toUtf8());
    if (!answer || !answer->isArray() || answer->array().isEmpty())
        return false;
    const QJsonArray results = answer->array();
    return std::all_of(results.begin(), results.end(),
        [](const QJsonValue &result) { return result.toObject().value(QLatin1String("success")).toBool(); });
}

} // namespace SwayIpc
