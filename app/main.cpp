// SPDX-License-Identifier: MIT
#include "displayscaling.h"
#include "singleinstance.h"
#include "vorlane.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    // Nothing here draws with OpenGL, yet on X11 Qt loads its GLX
    // integration at start, and with it the GL driver (Mesa's software
    // rasteriser alone doubles our memory). A user who asks for it still
    // gets it.
    if (qEnvironmentVariableIsEmpty("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
    setUpDisplayScaling();
    QApplication app(argc, argv);
    // Ties the window to its desktop entry on Wayland (the app id); on X11
    // Qt names the window's class after argv[0], which StartupWMClass matches.
    QGuiApplication::setDesktopFileName(QStringLiteral(VORLANE_APP_ID));
    SingleInstance guard(QStringLiteral("vorlane"));
    if (!guard.acquire())
        return 0; // another instance runs: leave quietly
    // The window decides itself whether it shows, after the connect prompt.
    Vorlane window;
    return app.exec();
}
