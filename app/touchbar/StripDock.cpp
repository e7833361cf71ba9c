#include "StripDock.h"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <array>
#include <cstdlib>

namespace {

xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, uint16_t(qstrlen(name)), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (!reply)
        return XCB_ATOM_NONE;
    const xcb_atom_t result = reply->atom;
    std::free(reply);
    return result;
}

} // namespace

namespace StripDock {

void reserve(QWidget *window)
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!window || !x11 || !x11->connection())
        return;
    xcb_connection_t *connection = x11->connection();
    const auto id = xcb_window_t(window->winId());
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen)
        return;

    const xcb_atom_t type = atom(connection, "_NET_WM_WINDOW_TYPE");
    const xcb_atom_t dock = atom(connection, "_NET_WM_WINDOW_TYPE_DOCK");
    if (type != XCB_ATOM_NONE && dock != XCB_ATOM_NONE)
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, type, XCB_ATOM_ATOM, 32, 1, &dock);

    // Struts are in the root window's pixels; Qt's geometry is in device-independent pixels.
    const qreal ratio = window->devicePixelRatioF();
    const QRect frame = window->geometry();
    const auto left = uint32_t(qMax(0, qRound(frame.left() * ratio)));
    const auto right = uint32_t(qMax(0, qRound((frame.left() + frame.width()) * ratio) - 1));
    const int top = qRound(frame.top() * ratio);
    const auto bottom = uint32_t(qMax(0, int(screen->height_in_pixels) - top));
    // left, right, top, bottom, then the start and end of each: left_y, right_y, top_x, bottom_x.
    const std::array<uint32_t, 12> partial{0, 0, 0, bottom, 0, 0, 0, 0, 0, 0, left, right};
    const xcb_atom_t strutPartial = atom(connection, "_NET_WM_STRUT_PARTIAL");
    const xcb_atom_t strut = atom(connection, "_NET_WM_STRUT");
    if (strutPartial != XCB_ATOM_NONE)
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, strutPartial, XCB_ATOM_CARDINAL, 32,
                            uint32_t(partial.size()), partial.data());
    if (strut != XCB_ATOM_NONE)
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, strut, XCB_ATOM_CARDINAL, 32, 4, partial.data());
    xcb_flush(connection);
}

} // namespace StripDock
