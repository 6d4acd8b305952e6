// SPDX-License-Identifier: MIT
#include "xsession.h"
#include "preload.h"

#include <QHash>
#include <QProcess>
#include <QRegularExpression>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr int ToolTimeoutMs = 10000;

} // namespace

XSession::XSession(const QString &display)
    : display(display)
{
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
    if (connection)
        xcb_disconnect(connection);
}

bool XSession::run(const QString &program, const QStringList &arguments, QByteArray *output)
{
    QProcess tool;
    QProcessEnvironment environment = withoutPreload(QProcessEnvironment::systemEnvironment());
    environment.insert(QStringLiteral("DISPLAY"), display);
    tool.setProcessEnvironment(environment);
    tool.start(program, arguments);
    if (!tool.waitForStarted(ToolTimeoutMs)) {
        error = QStringLiteral("cannot start %1: %2").arg(program, tool.errorString());
        return false;
    }
    if (!tool.waitForFinished(ToolTimeoutMs)) {
        tool.kill();
        tool.waitForFinished();
        error = QStringLiteral("%1 %2 did not finish").arg(program, arguments.join(QLatin1Char(' ')));
        return false;
    }
    if (output)
        *output = tool.readAllStandardOutput();
    if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
        error = QStringLiteral("%1 %2 failed: %3")
                    .arg(program, arguments.join(QLatin1Char(' ')),
                         QString::fromLocal8Bit(tool.readAllStandardError()).trimmed());
        return false;
    }
    return true;
}

QVector<XWindow> XSession::windows(const QString &title)
{
    QVector<XWindow> found;
    QByteArray ids;
    // xdotool fails when nothing matches: that is just an empty list.
    run(QStringLiteral("xdotool"),
        {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
         QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$')},
        &ids);
    for (const QByteArray &line : ids.split('\n')) {
        bool ok = false;
        const quint32 id = line.trimmed().toUInt(&ok);
        if (!ok)
            continue;
        QByteArray shell;
        // The window can go between the search and this call.
        if (!run(QStringLiteral("xdotool"),
                 {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), QString::number(id)}, &shell))
            continue;
        QHash<QString, int> values;
        for (const QByteArray &assignment : shell.split('\n')) {
            const int equals = assignment.indexOf('=');
            if (equals > 0)
                values.insert(QString::fromLatin1(assignment.left(equals)), assignment.mid(equals + 1).toInt());
        }
        XWindow window;
        window.id = id;
        window.geometry = QRect(values.value(QStringLiteral("X")), values.value(QStringLiteral("Y")),
                                values.value(QStringLiteral("WIDTH")), values.value(QStringLiteral("HEIGHT")));
        window.dialog = isDialog(id);
        found.append(window);
    }
    return found;
}

bool XSession::click(const XWindow &window, QPoint point)
{
    const QPoint at = window.geometry.topLeft() + point;
    // A short pause lets the program see the pointer arrive before the
    // button goes down, as with a real mouse.
    return run(QStringLiteral("xdotool"),
               {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                QStringLiteral("sleep"), QStringLiteral("0.1"), QStringLiteral("click"), QStringLiteral("1")});
}

bool XSession::grab(const XWindow &window, const QString &path)
{
    // The screen cut to the window: what is on top there is what a person
    // would see.
    const QRect &g = window.geometry;
    return run(QStringLiteral("import"),
               {QStringLiteral("-silent"), QStringLiteral("-display"), display, QStringLiteral("-window"),
                QStringLiteral("root"), QStringLiteral("-crop"),
                QStringLiteral("%1x%2+%3+%4").arg(g.width()).arg(g.height()).arg(g.x()).arg(g.y()),
                QStringLiteral("+repage"), QStringLiteral("-define"), QStringLiteral("png:exclude-chunks=date,time"),
                path});
}

bool XSession::grabScreen(const QString &path)
{
    return run(QStringLiteral("import"),
               {QStringLiteral("-silent"), QStringLiteral("-display"), display, QStringLiteral("-window"),
                QStringLiteral("root"), path});
}

quint32 XSession::atom(const char *name)
{
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(strlen(name)), name), nullptr);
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
    const xcb_atom_t type = atom("_NET_WM_WINDOW_TYPE");
    const xcb_atom_t dialogType = atom("_NET_WM_WINDOW_TYPE_DIALOG");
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
    return dialog;
}

bool XSession::askToClose(const XWindow &window)
{
    if (!connection) {
        error = QStringLiteral("no X connection");
        return false;
    }
    xcb_client_message_event_t event = {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window.id;
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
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
