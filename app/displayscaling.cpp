// SPDX-License-Identifier: MIT
#include "displayscaling.h"

#include <QGuiApplication>

void setUpDisplayScaling()
{
    const bool userScales = qEnvironmentVariableIsSet("QT_ENABLE_HIGHDPI_SCALING")
                            || qEnvironmentVariableIsSet("QT_AUTO_SCREEN_SCALE_FACTOR")
                            || qEnvironmentVariableIsSet("QT_SCALE_FACTOR");
    if (!userScales)
        QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    // 120 dpi is 1.25, not 1.0 (still cut) as with Qt's default rounding,
    // and 144 dpi is 1.5, not 2.0.
    if (!qEnvironmentVariableIsSet("QT_SCALE_FACTOR_ROUNDING_POLICY"))
        QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    // Icons (the time-out box's and its button's) at the display's
    // resolution rather than enlarged; style-sheet pictures take their
    // larger source (name@2x.png) by themselves.
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
}
