/*
 * Gives fixed-size dialogs that lack minimise or maximise hints a close-only frame under openbox,
 * by rewriting the window's _NET_WM_WINDOW_TYPE over the X11 connection. MatchFrameButtons first
 * filters the window by its flags and size, then asks underOpenbox. That finds the manager through
 * the root window's _NET_SUPPORTING_WM_CHECK window and the _NET_WM_NAME of that window, read with
 * property and atom, and caches the answer for the rest of the process.
 */
#include "FrameButtons.h"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

// Interns the atom, creating it on the server when it does not exist yet; XCB_ATOM_NONE when no
// reply comes. The reply is allocated by xcb with malloc, hence std::free.
xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return result;
}

// The value of a property holding one window or a text; empty when missing.
QByteArray property(xcb_connection_t *c, xcb_window_t window, xcb_atom_t name, xcb_atom_t type)
{
    // Asks for at most 256 32-bit units, so a longer value comes back cut at 1024 bytes; a value
    // of another type counts as missing.
    xcb_get_property_reply_t *reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, name, type, 0, 256), nullptr);
    QByteArray value;
    if (reply && reply->type == type)
        value =
            QByteArray(static_cast<const char *>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
    std::free(reply);
    return value;
}

// The manager's name as it announces itself (_NET_SUPPORTING_WM_CHECK, _NET_WM_NAME).
QByteArray managerName(xcb_connection_t *c)
{
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (!screen)
        return {};
    const QByteArray check = property(c, screen->root, atom(c, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW);
    // The check property must hold exactly one window ID; anything else means no compliant manager
    // announced itself.
    if (check.size() != sizeof(xcb_window_t))
        return {};
    xcb_window_t manager;
    std::memcpy(&manager, check.constData(), sizeof manager);
    return property(c, manager, atom(c, "_NET_WM_NAME"), atom(c, "UTF8_STRING"));
}

bool underOpenbox(xcb_connection_t *c)
{
    static std::optional<bool> openbox;
    if (!openbox)
        openbox = managerName(c).compare("Openbox", Qt::CaseInsensitive) == 0;
    return *openbox;
}

} // namespace

void MatchFrameButtons(QWidget *window)
{
    if (!window->isWindow() || !window->testAttribute(Qt::WA_WState_Created))
        return;
    const Qt::WindowFlags flags = window->windowFlags();
    const bool dialog = (flags & Qt::WindowType_Mask) == Qt::Dialog;
    const bool fixed = window->minimumSize() == window->maximumSize();
    if (!dialog || !fixed || (flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)) ||
        (flags & Qt::FramelessWindowHint))
        return;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *c = x11 ? x11->connection() : nullptr;
    if (!c || !underOpenbox(c))
        return;
    const xcb_atom_t types[] = {atom(c, "_NET_WM_WINDOW_TYPE_TOOLBAR"), atom(c, "_NET_WM_WINDOW_TYPE_DIALOG")};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, xcb_window_t(window->winId()), atom(c, "_NET_WM_WINDOW_TYPE"),
                        XCB_ATOM_ATOM, 32, 2, types);
    // Sent at once, so the property reaches the server before the window is mapped.
    xcb_flush(c);
}
