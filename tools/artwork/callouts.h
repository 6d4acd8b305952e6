// SPDX-License-Identifier: MIT
// Leader lines, rings and arrows that point things out on a drawing.
#pragma once

#include <QColor>
#include <QPointF>
#include <QVector>

class QPainter;

namespace art {

struct CalloutPen {
    double width = 1.5;
    // Drawn under the accent line so it stays readable where it crosses
    // the drawing's own lines. Transparent for none.
    QColor halo = Qt::white;
};

// An accent ring around a button.
void ring(QPainter &p, QPointF centre, double radius, const CalloutPen &pen);

// A leader line through the given points (first = at the target).
void leader(QPainter &p, const QVector<QPointF> &points, const CalloutPen &pen);

// A circular arrow round centre turning clockwise on screen. Angles in
// degrees, 0 = right, 90 = down; the head sits at start + sweep.
void clockwiseArrow(QPainter &p, QPointF centre, double radius, double startDeg,
                    double sweepDeg, const CalloutPen &pen);

} // namespace art
