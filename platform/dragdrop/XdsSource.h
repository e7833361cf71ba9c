#pragma once

#include <QByteArray>
#include <QList>
#include <QPoint>
#include <QString>

#include <memory>
#include <optional>

struct xcb_connection_t;

// The XdndDirectSave0 property on the window Qt announces as our drag's source (the owner of
// the XdndSelection), through Qt's own xcb connection, and which of the drag's types each drop
// site is shown. Only on the xcb platform.
//
// A drop site reads the drag's types from our XdndTypeList property when the pointer enters it.
// Qt writes the full list once, at the start of the drag; we rewrite it as the pointer moves:
// a file manager that would take the file list rather than X Direct Save
// (Xds::takesDirectSaveOnlyAlone) is shown XdndDirectSave0 alone, every other drop site every
// type (without XdndDirectSave0 for a drag of several files, which X Direct Save names one of).
class XdsSource
{
public:
    // Null when the application does not run on X11. `fileCount` is the number of files dragged;
    // `proposedName` the one the drop site is told (the first).
    static std::shared_ptr<XdsSource> create(const QString &proposedName, int fileCount = 1);
    ~XdsSource();

    // Puts the proposed name (text/plain, UTF-8) on the drag's source window and the types for
    // the drop site under the pointer. Call once the drag has started (Qt owns the XdndSelection
    // and has written the type list from then on). Answers whether the name was set.
    bool attach();
    // Shows the drop site at `position` (root coordinates in device pixels) its types. Call with
    // each pointer move of the drag before Qt handles it (Qt sends XdndEnter from there). Does
    // nothing when Qt sent its types in its messages alone (three types or fewer: no list).
    void offerTypesAt(const QPoint &position);
    // What the target wrote into the property (empty when unset or unreadable).
    QByteArray destination() const;
    // Removes the property, unless a newer drag has put its own name there since.
    void clear();

private:
    XdsSource(xcb_connection_t *connection, QByteArray name, int fileCount);

    quint32 dropSiteAt(const QPoint &position) const;
    quint32 awareWindowAt(quint32 window, int x, int y, int depth) const;
    bool hasProperty(quint32 window, quint32 property) const;
    void writeTypes(const QList<quint32> &types);

    xcb_connection_t *m_connection = nullptr;
    QByteArray m_name;
    int m_fileCount = 1;
    quint32 m_typeList = 0;
    quint32 m_aware = 0;
    QList<quint32> m_allTypes;
    QList<quint32> m_writtenTypes;
    std::optional<quint32> m_lastDropSite;
    bool m_typesRead = false;
    quint32 m_window = 0;
    quint32 m_root = 0;
    quint32 m_property = 0;
    quint32 m_textPlain = 0;
    quint32 m_selection = 0;
    quint64 m_generation = 0;
};
