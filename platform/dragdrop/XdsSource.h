#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

struct xcb_connection_t;

// The XdndDirectSave0 property on the window Qt announces as our drag's source (the owner of
// the XdndSelection), through Qt's own xcb connection. Only on the xcb platform.
class XdsSource
{
public:
    // Null when the application does not run on X11.
    static std::shared_ptr<XdsSource> create(const QString &proposedName);
    ~XdsSource();

    // Puts the proposed name (text/plain, UTF-8) on the drag's source window. Call once the drag
    // has started (Qt owns the XdndSelection from then on). Answers whether it was set.
    bool attach();
    // What the target wrote into the property (empty when unset or unreadable).
    QByteArray destination() const;
    // Removes the property, unless a newer drag has put its own name there since.
    void clear();

private:
    XdsSource(xcb_connection_t *connection, QByteArray name);

    xcb_connection_t *m_connection = nullptr;
    QByteArray m_name;
    quint32 m_window = 0;
    quint32 m_property = 0;
    quint32 m_textPlain = 0;
    quint32 m_selection = 0;
    quint64 m_generation = 0;
};
