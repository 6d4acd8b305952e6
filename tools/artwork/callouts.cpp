// SPDX-License-Identifier: MIT
#include "callouts.h"

#include "style.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace art {
namespace {

QPen accentPen(double width)
{
    return QPen(Accent, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// The halo is 2.5 units wider than the accent line, so 1.25 shows on each side. With the default
// width of 1.5, the halo is 4.0 wide.
QPen haloPen(const CalloutPen &pen)
{
    return QPen(pen.halo, pen.width + 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

void stroke(QPainter &p, const QPainterPath &path, const CalloutPen &pen)
{
    p.setBrush(Qt::NoBrush);
    // The halo goes down first so the accent lies on top of it. A fully transparent halo skips
    // this pass.
    if (pen.halo.alpha() > 0) {
        p.setPen(haloPen(pen));
        p.drawPath(path);
    }
    p.setPen(accentPen(pen.width));
    p.drawPath(path);
}

// Angles are in radians from the positive x axis. With y growing downwards, a growing angle turns
// clockwise on screen.
QPointF onCircle(QPointF c, double r, double rad)
{
    return c + QPointF(std::cos(rad), std::sin(rad)) * r;
}

} // namespace

void ring(QPainter &p, QPointF centre, double radius, const CalloutPen &pen)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addEllipse(centre, radius, radius);
    stroke(p, path, pen);
    p.restore();
}

void leader(QPainter &p, const QVector<QPointF> &points, const CalloutPen &pen)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addPolygon(QPolygonF(points));
    stroke(p, path, pen);
    p.restore();
}

void clockwiseArrow(QPainter &p, QPointF centre, double radius, double startDeg,
                    double sweepDeg, const CalloutPen &pen)
{
    const double a0 = startDeg * M_PI / 180.0;
    const double a1 = (startDeg + sweepDeg) * M_PI / 180.0;
    const double head = 3.0 * pen.width + 4.0;      // arrowhead length, pixels
    // With width 1.5 the head is 8.5 long; at radius 20 that is 0.425 rad of arc.
    const double headA = head / radius;              // ... as an angle

    // The shaft stops under the head so its round cap cannot poke out.
    QPainterPath shaft;
    // There is one segment per 3 degrees of sweep, never fewer than 8, so a 90° sweep gets 30
    // segments. A negative sweep is counted by its size.
    const int steps = std::max(8, int(std::abs(sweepDeg) / 3));
    // The shaft stops 0.6 of a head length before the tip, which is inside the head's span.
    const double end = a1 - headA * 0.6;
    for (int i = 0; i <= steps; ++i) {
        const QPointF pt = onCircle(centre, radius, a0 + (end - a0) * i / steps);
        if (i == 0)
            shaft.moveTo(pt);
        else
            shaft.lineTo(pt);
    }

    // Head follows the curve: tip on the circle, base a head length back.
    const QPointF tip = onCircle(centre, radius, a1);
    const QPointF base = onCircle(centre, radius, a1 - headA);
    QPointF dir = tip - base;
    dir /= std::hypot(dir.x(), dir.y());
    const QPointF normal(-dir.y(), dir.x());
    // The base of the head is 1.1 head lengths across.
    const double halfWidth = head * 0.55;
    QPainterPath arrowHead;
    arrowHead.moveTo(tip);
    arrowHead.lineTo(base + normal * halfWidth);
    arrowHead.lineTo(base - normal * halfWidth);
    arrowHead.closeSubpath();

    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (pen.halo.alpha() > 0) {
        p.setBrush(Qt::NoBrush);
        p.setPen(haloPen(pen));
        p.drawPath(shaft);
        // Filling the head with the halo colour as well as stroking it gives the head a halo
        // outline.
        p.setBrush(pen.halo);
        p.drawPath(arrowHead);
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(accentPen(pen.width));
    p.drawPath(shaft);
    // A thin accent outline rounds the head's corners.
    p.setPen(QPen(Accent, 1.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Accent);
    p.drawPath(arrowHead);
    p.restore();
}

} // namespace art
