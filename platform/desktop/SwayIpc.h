#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QString>

#include <optional>

// sway's IPC (the i3 protocol) over the socket named by $SWAYSOCK: a message is the magic
// "i3-ipc", the payload's length and the message type (native 32-bit integers), then the
// payload; the answer has the same frame, and JSON as its payload.
//
// Calls are synchronous and short (the compositor answers at once); each opens its own
// connection. Without $SWAYSOCK, or when sway does not answer within a second, nothing.
namespace SwayIpc {

enum class Message : quint32 {
    RunCommand = 0,
    GetWorkspaces = 1,
    GetTree = 4,
};

bool isAvailable();
std::optional<QJsonDocument> request(Message type, const QByteArray &payload = QByteArray());
// Runs a command list; true when every command succeeded.
bool runCommand(const QString &command);

// The frame of one message (exposed for the tests).
QByteArray encode(Message type, const QByteArray &payload);

} // namespace SwayIpc
