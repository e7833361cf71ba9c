#include "DndExtract.h"

#include "DragSession.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QStandardPaths>
#include <QUrl>

namespace DndExtract {

QString folderForArgument(const QString &argument)
{
    if (argument.isEmpty() || argument.contains(QChar(0)))
        return {};
    if (argument.startsWith(QLatin1Char('/')))
        return QDir::cleanPath(argument);

    const QUrl url(argument, QUrl::StrictMode);
    if (!url.isValid())
        return {};
    if (url.isLocalFile()) {
        const QString path = url.toLocalFile();
        return path.startsWith(QLatin1Char('/')) ? QDir::cleanPath(path) : QString();
    }
    if (url.scheme() == QLatin1String("desktop") && url.host().isEmpty()) {
        const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        if (desktop.isEmpty())
            return {};
        return QDir::cleanPath(desktop + QLatin1Char('/') + url.path(QUrl::FullyDecoded));
    }
    return {};
}

} // namespace DndExtract

DndExtractObject::DndExtractObject(DragSession *session)
    : QObject(session)
    , m_session(session)
{
}

void DndExtractObject::extractSelectedFilesTo(const QString &path)
{
    if (!m_session) {
        sendErrorReply(QLatin1String(DndExtract::errorAlreadyDelivered), QStringLiteral("The drag is over."));
        return;
    }
    const QString folder = DndExtract::folderForArgument(path);
    if (folder.isEmpty()) {
        sendErrorReply(QLatin1String(DndExtract::errorNotAFolder), QStringLiteral("Not a local folder: %1").arg(path));
        return;
    }
    const DragSession::FolderDelivery result = m_session->deliverToFolder(folder);
    switch (result.outcome) {
    case DragSession::FolderDelivery::Written:
        return;
    case DragSession::FolderDelivery::NotAFolder:
        sendErrorReply(QLatin1String(DndExtract::errorNotAFolder), QStringLiteral("Not a local folder: %1").arg(path));
        return;
    case DragSession::FolderDelivery::AlreadyDelivered:
        sendErrorReply(QLatin1String(DndExtract::errorAlreadyDelivered),
                       QStringLiteral("The files of this drag were delivered already."));
        return;
    case DragSession::FolderDelivery::WriteFailed:
        sendErrorReply(QLatin1String(DndExtract::errorWriteFailed), QStringLiteral("Could not write into %1").arg(folder));
        return;
    }
}
