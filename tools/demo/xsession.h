// SPDX-License-Identifier: MIT
#ifndef XSESSION_H
#define XSESSION_H

// The X display the demo drives the updater on, seen and used from the
// outside as a person would, over an X connection of our own: windows found
// by asking the server, clicks through the XTest extension, pictures read
// from the screen. There is no window manager on the virtual server,
// so windows sit where the program puts them and nobody draws frames; the
// one thing a window manager would do for us, asking a window to close, is
// done here over xcb.

#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVector>

typedef struct xcb_connection_t xcb_connection_t;

struct XWindow
{
    quint32 id = 0;
    QRect geometry;         // on the screen
    bool dialog = false;    // _NET_WM_WINDOW_TYPE_DIALOG, as Qt marks QDialogs, or no minimize (Wine)
};

class XSession
{
public:
    explicit XSession(const QString &display);
    ~XSession();
    XSession(const XSession &) = delete;
    XSession &operator=(const XSession &) = delete;

    bool isConnected() const { return connection != nullptr; }

    // The mapped windows with this exact title.
    QVector<XWindow> windows(const QString &title);
    // A left click at a point in window coordinates.
    bool click(const XWindow &window, QPoint point);
    // What the window shows on the screen, as PNG.
    bool grab(const XWindow &window, const QString &path);
    bool grabScreen(const QString &path);
    // The same, in memory; null on failure.
    QImage picture(const XWindow &window);
    // Moves the window's top-left corner to a point on the screen, as a
    // person drags a dialog aside to see what is behind it.
    bool move(const XWindow &window, QPoint topLeft);
    // WM_DELETE_WINDOW, as a window manager sends it for the close button.
    bool askToClose(const XWindow &window);

    QString lastError() const { return error; }

private:
    bool isDialog(quint32 window);
    bool withoutMinimize(quint32 window);
    QByteArray windowTitle(quint32 window);
    bool grabRect(const QRect &rect, const QString &path);
    QImage pictureOf(const QRect &rect);
    quint32 atom(const char *name);

    const QString display;
    xcb_connection_t *connection = nullptr;
    QString error;
};

#endif // XSESSION_H
