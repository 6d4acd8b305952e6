// SPDX-License-Identifier: MIT
#include "xsession.h"

#include <QImage>
#include <QThread>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <cstring>

namespace {

// Pause between moving the pointer and pressing the button.
constexpr unsigned long ClickPauseMs = 100;
// X pointer button 1, the left button in the default mapping.
constexpr uint8_t LeftButton = 1;

} // namespace

XSession::XSession(const QString &display)
    : display(display)
{
    // A failed xcb_connect still returns an object that must be disconnected; connection then
    // stays null and error holds the reason.
    xcb_connection_t *candidate = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    if (xcb_connection_has_error(candidate)) {
        xcb_disconnect(candidate);
        error = QStringLiteral("cannot connect to X display %1").arg(display);
        return;
    }
    connection = candidate;
}

XSession::~XSession()
{
    // Only a connection that was kept is closed.
    if (connection)
        xcb_disconnect(connection);
}

QVector<XWindow> XSession::windows(const QString &title)
{
    // Straight from the server rather than through a tool: the walk asks
    // every tenth of a second, and a process start is dear in a guest under
    // software emulation. With no window manager the program's top-level
    // windows are the root's own children.
    QVector<XWindow> found;
    if (!connection)
        return found;
    // The first screen of the setup is used; its root's children are the top-level windows.
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    // A null reply (failed query) gives an empty list; the reply is freed once the children have
    // been read.
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr);
    if (!tree)
        return found;
    const xcb_window_t *children = xcb_query_tree_children(tree);
    const int count = xcb_query_tree_children_length(tree);
    const QByteArray wanted = title.toUtf8();
    for (int i = 0; i < count; ++i) {
        const xcb_window_t id = children[i];
        // The window can go between the listing and these calls: no answer.
        xcb_get_window_attributes_reply_t *attributes =
            xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, id), nullptr);
        // Only windows that are mapped and viewable count; a null reply, from a window already
        // gone, counts as not viewable.
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        free(attributes);
        // The title must match the wanted one byte for byte in UTF-8.
        if (!viewable || windowTitle(id) != wanted)
            continue;
        xcb_get_geometry_reply_t *geometry = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr);
        if (!geometry)
            continue;
        XWindow window;
        window.id = id;
        // The geometry is relative to the parent, here the root, so these are screen coordinates.
        window.geometry = QRect(geometry->x, geometry->y, geometry->width, geometry->height);
        free(geometry);
        // isDialog costs further round trips, made only for windows that passed the title check.
        window.dialog = isDialog(id);
        found.append(window);
    }
    free(tree);
    return found;
}

QByteArray XSession::windowTitle(quint32 window)
{
    // _NET_WM_NAME in UTF-8 where the program sets it, else WM_NAME.
    const xcb_atom_t names[] = {atom("_NET_WM_NAME"), XCB_ATOM_WM_NAME};
    // _NET_WM_NAME is tried before WM_NAME. Each read asks for at most 1024 32-bit units, 4096
    // bytes, so a longer title is cut and then cannot match.
    for (const xcb_atom_t name : names) {
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
        if (!reply)
            continue;
        const QByteArray value(static_cast<const char *>(xcb_get_property_value(reply)),
                               xcb_get_property_value_length(reply));
        // A reply of type none means the property is not set on the window, so the next name is
        // tried.
        const bool set = reply->type != XCB_ATOM_NONE;
        free(reply);
        if (set)
            return value;
    }
    // Neither name set: the empty title, which matches only an empty wanted title.
    return QByteArray();
}

bool XSession::click(const XWindow &window, QPoint point)
{
    if (!connection) {
        error = QStringLiteral("no X connection");
        return false;
    }
    // The point is relative to the window: a window at (100,50) and a point (200,150) give the
    // screen point (300,200).
    const QPoint at = window.geometry.topLeft() + point;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    // XTest, as xdotool does it, without a process per click.
    const auto fake = [&](uint8_t type, uint8_t detail, int16_t x, int16_t y) {
        // Checked requests, so each can be waited on and its X error reported.
        return xcb_test_fake_input_checked(connection, type, detail, XCB_CURRENT_TIME, root, x, y, 0);
    };
    const auto check = [&](xcb_void_cookie_t cookie, const char *what) {
        if (xcb_generic_error_t *failure = xcb_request_check(connection, cookie)) {
            error = QStringLiteral("X error %1 on %2").arg(failure->error_code).arg(QLatin1String(what));
            free(failure);
            return false;
        }
        return true;
    };
    // The motion carries absolute root coordinates; press and release pass 0,0, since they act
    // where the pointer already is.
    if (!check(fake(XCB_MOTION_NOTIFY, 0, int16_t(at.x()), int16_t(at.y())), "pointer motion"))
        return false;
    // A short pause lets the program see the pointer arrive before the
    // button goes down, as with a real mouse.
    QThread::msleep(ClickPauseMs);
    // A failed press stops the chain, so no release is sent after it.
    return check(fake(XCB_BUTTON_PRESS, LeftButton, 0, 0), "button press")
        && check(fake(XCB_BUTTON_RELEASE, LeftButton, 0, 0), "button release");
}

bool XSession::grab(const XWindow &window, const QString &path)
{
    // The screen cut to the window: what is on top there is what a person
    // would see.
    return grabRect(window.geometry, path);
}

bool XSession::grabScreen(const QString &path)
{
    // The whole first screen, as read from the setup.
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    return grabRect(QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels), path);
}

bool XSession::grabRect(const QRect &rect, const QString &path)
{
    // pictureOf has already set error when it returns a null image.
    const QImage image = pictureOf(rect);
    if (image.isNull())
        return false;
    // Always written as PNG, whatever the path's extension.
    if (!image.save(path, "PNG")) {
        error = QStringLiteral("cannot write %1").arg(path);
        return false;
    }
    return true;
}

QImage XSession::picture(const XWindow &window)
{
    // The same pixels as grab, kept in memory instead of written to a file.
    return pictureOf(window.geometry);
}

QImage XSession::pictureOf(const QRect &rect)
{
    // Read from the server in this process: a picture tool started for each
    // one costs seconds in a guest under software emulation.
    if (!connection) {
        error = QStringLiteral("no X connection");
        return QImage();
    }
    const xcb_setup_t *setup = xcb_get_setup(connection);
    const xcb_screen_t *screen = xcb_setup_roots_iterator(setup).data;
    xcb_generic_error_t *failure = nullptr;
    // Read from the root window, so whatever covers the window is in the picture. Coordinates are
    // cast to X's 16-bit fields, and the all-ones plane mask asks for every plane.
    xcb_get_image_reply_t *reply = xcb_get_image_reply(
        connection,
        xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, int16_t(rect.x()), int16_t(rect.y()),
                      uint16_t(rect.width()), uint16_t(rect.height()), ~0u),
        &failure);
    // Error code 0 is reported when no error came with the failed reply.
    if (!reply) {
        error = QStringLiteral("X error %1 reading the screen at %2,%3 %4x%5")
                    .arg(failure ? failure->error_code : 0)
                    .arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
        free(failure);
        return QImage();
    }
    // The virtual server's 24-bit screen keeps 32 bits a pixel, low byte first.
    const int length = xcb_get_image_data_length(reply);
    // Only depth 24, low byte first and exactly four bytes a pixel are accepted: a 400x300 window
    // must give 480000 bytes, else the image stays null.
    const bool understood = reply->depth == 24 && setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST
        && length == rect.width() * rect.height() * 4;
    QImage image;
    if (understood) {
        // copy() because this QImage only wraps the reply's buffer, which is freed just below.
        image = QImage(xcb_get_image_data(reply), rect.width(), rect.height(), rect.width() * 4, QImage::Format_RGB32)
                    .copy();
    }
    free(reply);
    if (!understood)
        error = QStringLiteral("screen pixels of an unexpected format (depth or byte order)");
    return image;
}

quint32 XSession::atom(const char *name)
{
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(strlen(name)), name), nullptr);
    // XCB_ATOM_NONE on a failed reply, which later compares unequal to any set atom.
    if (!reply)
        return XCB_ATOM_NONE;
    const quint32 value = reply->atom;
    free(reply);
    return value;
}

bool XSession::isDialog(quint32 window)
{
    if (!connection)
        return false;
    // Both atoms are interned afresh on each call, one round trip each.
    const xcb_atom_t type = atom("_NET_WM_WINDOW_TYPE");
    const xcb_atom_t dialogType = atom("_NET_WM_WINDOW_TYPE_DIALOG");
    // Reads at most 32 atoms of the window's type list.
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, type, XCB_ATOM_ATOM, 0, 32), nullptr);
    if (!reply)
        return false;
    const auto *types = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
    const int count = xcb_get_property_value_length(reply) / int(sizeof(xcb_atom_t));
    bool dialog = false;
    for (int k = 0; k < count; ++k)
        dialog = dialog || types[k] == dialogType;
    free(reply);
    // Motif hints are checked only when the type list names no dialog type.
    return dialog || withoutMinimize(window);
}

// Wine marks only owned windows as dialogs, and the connect prompt has no
// owner; like every dialog here (and unlike the main window) it offers no
// minimize function in its Motif hints, on Wine as on Qt's xcb.
bool XSession::withoutMinimize(quint32 window)
{
    // In the Motif hints the first word's bit 1 says the functions word is given; the second
    // word's bit 0x08 allows minimizing.
    constexpr quint32 FunctionsGiven = 1;
    constexpr quint32 MinimizeFunction = 0x08;
    const xcb_atom_t hints = atom("_MOTIF_WM_HINTS");
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, hints, hints, 0, 5), nullptr);
    if (!reply)
        return false;
    const auto *values = static_cast<const quint32 *>(xcb_get_property_value(reply));
    // Two words must be present before values[1] is read; without them the window does not count
    // as one lacking minimize.
    const bool given = xcb_get_property_value_length(reply) >= int(2 * sizeof(quint32)) && (values[0] & FunctionsGiven);
    const bool without = given && !(values[1] & MinimizeFunction);
    free(reply);
    return without;
}

bool XSession::move(const XWindow &window, QPoint topLeft)
{
    if (!connection) {
        error = QStringLiteral("no X connection");
        return false;
    }
    // Coordinates relative to the parent, the root for top-level windows.
    const uint32_t values[] = {uint32_t(topLeft.x()), uint32_t(topLeft.y())};
    const xcb_void_cookie_t cookie = xcb_configure_window_checked(
        connection, window.id, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
    if (xcb_generic_error_t *failure = xcb_request_check(connection, cookie)) {
        error = QStringLiteral("X error %1 moving window %2").arg(failure->error_code).arg(window.id);
        free(failure);
        return false;
    }
    return true;
}

bool XSession::askToClose(const XWindow &window)
{
    if (!connection) {
        error = QStringLiteral("no X connection");
        return false;
    }
    // A WM_PROTOCOLS client message carrying WM_DELETE_WINDOW, the ICCCM close request. Sent with
    // an empty event mask, it goes to the client that created the window.
    xcb_client_message_event_t event = {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window.id;
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    // The request's timestamp is CurrentTime.
    event.data.data32[1] = XCB_CURRENT_TIME;
    const xcb_void_cookie_t cookie = xcb_send_event_checked(connection, 0, window.id, XCB_EVENT_MASK_NO_EVENT,
                                                            reinterpret_cast<const char *>(&event));
    if (xcb_generic_error_t *failure = xcb_request_check(connection, cookie)) {
        error = QStringLiteral("X error %1 asking window %2 to close").arg(failure->error_code).arg(window.id);
        free(failure);
        return false;
    }
    return true;
}
