#pragma once

#include <QByteArray>
#include <QMimeData>
#include <QPointer>

#include <functional>

class DragSession;

// The data of a promised-files drag: every type is produced only when a target asks for it.
//   text/uri-list                  the staged copy (written on the first request)
//   the two dndextract types       our bus name and the session's object path (KDE targets)
//   XdndDirectSave0                X Direct Save: reads the target's URI, writes, answers S/F/E
// Once the session is gone, every type answers nothing.
class PromisedMimeData final : public QMimeData
{
    Q_OBJECT

public:
    struct Offers
    {
        // Offer the dndextract types (the session's object is published).
        bool dndExtract = false;
        // Offer X Direct Save; reads what the target wrote into our XdndDirectSave0 property.
        std::function<QByteArray()> directSaveDestination;
    };

    PromisedMimeData(DragSession *session, Offers offers);

    QStringList formats() const override;
    bool hasFormat(const QString &mimeType) const override;

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override;

private:
    QByteArray directSaveReply() const;

    QPointer<DragSession> m_session;
    Offers m_offers;
    mutable QByteArray m_directSaveReply;
};
