#include "XdsSource.h"

#include "XdsProtocol.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {

// Every drag that puts a name on the (shared, long-lived) source window takes a new number;
// an older drag's clean-up must not remove a newer drag's name.
quint64 s_latestGeneration = 0;

xcb_atom_t internAtom(xcb_connection_t *connection, const char *name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    if (!reply)
        return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

} // namespace

std::shared_ptr<XdsSource> XdsSource::create(const QString &proposedName)
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return {};
    std::shared_ptr<XdsSource> source(new XdsSource(x11->connection(), proposedName.toUtf8()));
    if (!source->m_property || !source->m_textPlain || !source->m_selection)
        return {};
    return source;
}

XdsSource::XdsSource(xcb_connection_t *connection, QByteArray name)
    : m_connection(connection)
    , m_name(std::move(name))
{
    m_property = internAtom(connection, Xds::typeName);
    m_textPlain = internAtom(connection, "text/plain");
    m_selection = internAtom(connection, "XdndSelection");
}

XdsSource::~XdsSource() = default;

bool XdsSource::attach()
{
    xcb_get_selection_owner_reply_t *owner
        = xcb_get_selection_owner_reply(m_connection, xcb_get_selection_owner(m_connection, m_selection), nullptr);
    if (!owner)
        return false;
    m_window = owner->owner;
    std::free(owner);
    if (m_window == XCB_WINDOW_NONE)
        return false;
    m_generation = ++s_latestGeneration;
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_window, m_property, m_textPlain, 8,
                        static_cast<uint32_t>(m_name.size()), m_name.constData());
    xcb_flush(m_connection);
    return true;
}

QByteArray XdsSource::destination() const
{
    if (m_window == XCB_WINDOW_NONE)
        return {};
    // Up to 64 KiB (the length is in 32-bit units); a file URI is far shorter.
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        m_connection,
        xcb_get_property(m_connection, 0, m_window, m_property, XCB_GET_PROPERTY_TYPE_ANY, 0, 16384), nullptr);
    if (!reply)
        return {};
    QByteArray value;
    if (reply->format == 8 && reply->type != XCB_ATOM_NONE)
        value = QByteArray(static_cast<const char *>(xcb_get_property_value(reply)),
                           xcb_get_property_value_length(reply));
    std::free(reply);
    return value;
}

void XdsSource::clear()
{
    if (m_window == XCB_WINDOW_NONE || m_generation != s_latestGeneration)
        return;
    xcb_delete_property(m_connection, m_window, m_property);
    xcb_flush(m_connection);
    m_window = XCB_WINDOW_NONE;
}
