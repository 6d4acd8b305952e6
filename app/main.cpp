// SPDX-License-Identifier: MIT
#include "singleinstance.h"
#include "vorlane.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    SingleInstance guard(QStringLiteral("vorlane"));
    if (!guard.acquire())
        return 0; // another instance runs: leave quietly
    // The window decides itself whether it shows, after the connect prompt.
    Vorlane window;
    return app.exec();
}
