#include "PromisedMimeData.h"

#include "DndExtract.h"
#include "DragSession.h"
#include "DragStaging.h"
#include "XdsProtocol.h"

namespace {

const QString uriListType = QStringLiteral("text/uri-list");

} // namespace

PromisedMimeData::PromisedMimeData(DragSession *session, Offers offers)
    : m_session(session)
    , m_offers(std::move(offers))
{
}

QStringList PromisedMimeData::formats() const
{
    QStringList types;
    if (m_offers.directSaveDestination)
        types << QLatin1String(Xds::typeName);
    if (m_offers.dndExtract)
        types << QLatin1String(DndExtract::serviceType) << QLatin1String(DndExtract::pathType);
    types << uriListType;
    return types;
}

bool PromisedMimeData::hasFormat(const QString &mimeType) const
{
    return formats().contains(mimeType);
}

QVariant PromisedMimeData::retrieveData(const QString &mimeType, QMetaType type) const
{
    Q_UNUSED(type)
    if (!m_session || !hasFormat(mimeType))
        return {};
    if (mimeType == uriListType)
        return DragStaging::uriList(m_session->stagedPaths());
    if (mimeType == QLatin1String(DndExtract::serviceType)) {
        m_session->noteKdeTarget();
        return m_session->busService().toUtf8();
    }
    if (mimeType == QLatin1String(DndExtract::pathType)) {
        m_session->noteKdeTarget();
        return m_session->busPath().toUtf8();
    }
    if (mimeType == QLatin1String(Xds::typeName))
        return directSaveReply();
    return {};
}

QByteArray PromisedMimeData::directSaveReply() const
{
    // A target may ask twice; the files are written once and the answer stays. A request before
    // the target has named a place (our property still holds the plain name: some drop sites ask
    // while the pointer moves) is answered E and leaves the answer to the drop.
    if (!m_directSaveReply.isEmpty())
        return m_directSaveReply;
    const Xds::Destination destination
        = Xds::parseDestination(m_offers.directSaveDestination(), Xds::localHostNames());
    if (destination.kind == Xds::Destination::Kind::Invalid)
        return Xds::replyBytes(Xds::Reply::Error);
    bool written = false;
    if (destination.kind == Xds::Destination::Kind::Local)
        written = m_session->deliverToFolder(destination.folder).outcome == DragSession::FolderDelivery::Written;
    m_directSaveReply = Xds::replyBytes(Xds::reply(destination.kind, written));
    return m_directSaveReply;
}
