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

// Depth of the window tree searched for a drop site (root, frame, client and a few more).
constexpr int searchDepth = 8;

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

std::shared_ptr<XdsSource> XdsSource::create(const QString &proposedName, int fileCount)
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return {};
    std::shared_ptr<XdsSource> source(new XdsSource(x11->connection(), proposedName.toUtf8(), fileCount));
    if (!source->m_property || !source->m_textPlain || !source->m_selection || !source->m_typeList
        || !source->m_aware)
        return {};
    return source;
}

XdsSource::XdsSource(xcb_connection_t *connection, QByteArray name, int fileCount)
    : m_connection(connection)
    , m_name(std::move(name))
    , m_fileCount(fileCount)
{
    m_property = internAtom(connection, Xds::typeName);
    m_textPlain = internAtom(connection, "text/plain");
    m_selection = internAtom(connection, "XdndSelection");
    m_typeList = internAtom(connection, "XdndTypeList");
    m_aware = internAtom(connection, "XdndAware");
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
    xcb_query_pointer_reply_t *pointer
        = xcb_query_pointer_reply(m_connection, xcb_query_pointer(m_connection, m_window), nullptr);
    if (pointer) {
        m_root = pointer->root;
        const QPoint position(pointer->root_x, pointer->root_y);
        std::free(pointer);
        offerTypesAt(position);
    }
    return true;
}

void XdsSource::offerTypesAt(const QPoint &position)
{
    if (m_window == XCB_WINDOW_NONE || m_root == XCB_WINDOW_NONE)
        return;
    if (!m_typesRead) {
        m_typesRead = true;
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, m_window, m_typeList, XCB_ATOM_ATOM, 0, 1024), nullptr);
        if (reply && reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
            const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
            const int count = xcb_get_property_value_length(reply) / 4;
            for (int i = 0; i < count; ++i)
                m_allTypes.append(atoms[i]);
        }
        std::free(reply);
        m_writtenTypes = m_allTypes;
    }
    if (!m_allTypes.contains(m_property))
        return;

    const xcb_window_t site = dropSiteAt(position);
    if (m_lastDropSite == site)
        return;
    m_lastDropSite = site;

    QByteArray wmClass;
    if (site != XCB_WINDOW_NONE) {
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, site, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256),
            nullptr);
        if (reply && reply->format == 8)
            wmClass = QByteArray(static_cast<const char *>(xcb_get_property_value(reply)),
                                 xcb_get_property_value_length(reply));
        std::free(reply);
    }
    if (Xds::takesDirectSaveOnlyAlone(wmClass)) {
        writeTypes({m_property});
        return;
    }
    QList<quint32> types = m_allTypes;
    if (m_fileCount > 1)
        types.removeAll(m_property);
    writeTypes(types);
}

void XdsSource::writeTypes(const QList<quint32> &types)
{
    if (types == m_writtenTypes)
        return;
    m_writtenTypes = types;
    // Sent on Qt's connection ahead of the XdndEnter Qt sends next, so the drop site reads these.
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_window, m_typeList, XCB_ATOM_ATOM, 32,
                        static_cast<uint32_t>(types.size()), types.constData());
    xcb_flush(m_connection);
}

bool XdsSource::hasProperty(quint32 window, quint32 property) const
{
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        m_connection, xcb_get_property(m_connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0), nullptr);
    const bool has = reply && reply->type != XCB_ATOM_NONE;
    std::free(reply);
    return has;
}

quint32 XdsSource::dropSiteAt(const QPoint &position) const
{
    // The window Qt sends the drop to: from the root down along the windows under the point to
    // the first that is XdndAware; where that path ends elsewhere (our own drag image, say), the
    // topmost XdndAware window containing the point.
    const xcb_window_t root = m_root;
    const int rootX = position.x();
    const int rootY = position.y();
    xcb_window_t from = root;
    xcb_window_t window = root;
    int x = rootX;
    int y = rootY;
    for (int depth = 0; depth < searchDepth; ++depth) {
        xcb_translate_coordinates_reply_t *step = xcb_translate_coordinates_reply(
            m_connection, xcb_translate_coordinates(m_connection, from, window, static_cast<int16_t>(x),
                                                    static_cast<int16_t>(y)),
            nullptr);
        if (!step)
            break;
        x = step->dst_x;
        y = step->dst_y;
        const xcb_window_t child = step->child;
        std::free(step);
        if (window != root && hasProperty(window, m_aware))
            return window;
        if (child == XCB_WINDOW_NONE)
            break;
        from = window;
        window = child;
    }
    return awareWindowAt(root, rootX, rootY, searchDepth);
}

quint32 XdsSource::awareWindowAt(quint32 window, int x, int y, int depth) const
{
    // `x`, `y` are in the coordinates of `window`'s parent (or of the root for the root).
    if (depth <= 0)
        return XCB_WINDOW_NONE;
    xcb_query_tree_reply_t *tree
        = xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr);
    if (!tree)
        return XCB_WINDOW_NONE;
    const xcb_window_t *children = xcb_query_tree_children(tree);
    const int count = xcb_query_tree_children_length(tree);
    xcb_window_t found = XCB_WINDOW_NONE;
    // Topmost first.
    for (int i = count - 1; i >= 0 && found == XCB_WINDOW_NONE; --i) {
        const xcb_window_t child = children[i];
        xcb_get_window_attributes_reply_t *attributes = xcb_get_window_attributes_reply(
            m_connection, xcb_get_window_attributes(m_connection, child), nullptr);
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        if (!viewable)
            continue;
        xcb_get_geometry_reply_t *geometry
            = xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, child), nullptr);
        if (!geometry)
            continue;
        const int left = geometry->x;
        const int top = geometry->y;
        const bool inside = x >= left && y >= top && x < left + geometry->width && y < top + geometry->height;
        std::free(geometry);
        if (!inside)
            continue;
        if (hasProperty(child, m_aware))
            found = child;
        else
            found = awareWindowAt(child, x - left, y - top, depth - 1);
    }
    std::free(tree);
    return found;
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
