// SPDX-License-Identifier: MIT
// The controller drawing every picture is built from.
#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

class QPainter;

namespace art {

enum class Finish {
    Line,    // manual-style line art on white
    Shaded,  // dark plastic, lit from above, for the "photo" pictures
};

struct ControllerOptions {
    Finish finish = Finish::Line;
    double stroke = 1.5;      // outline width in pixels (Line finish)
    bool cable = true;        // USB cable from the top edge up to cableTop
    double cableTop = 0;      // y in pixels where the cable leaves the picture
    double cableSway = 0;     // sideways offset of the cable's far end, pixels
    bool shadow = false;      // soft floor shadow (Shaded finish)
};

// Where things ended up, in pixels, for callouts to point at.
struct ControllerLayout {
    double scale = 1;         // pixels per design unit
    QRectF body;              // the shell including bumpers and triggers
    QPointF leftStick, rightStick, dpad, faceButtons;
    QPointF nexus, view, menu;
    double stickRadius = 0;   // outer edge of a stick's well
    double nexusRadius = 0;
    double smallButtonRadius = 0;

    QPointF map(QPointF design) const;
    QPointF origin;
};

// The box the controller fills at a given scale (pixels per design unit);
// the shell is 200 units wide.
QSizeF controllerSize(double scale);

// Fits the controller (not counting the cable) into rect, centred.
ControllerLayout layoutController(const QRectF &rect);

// Draws into rect and returns the layout used.
ControllerLayout drawController(QPainter &p, const QRectF &rect, const ControllerOptions &o);

} // namespace art
