// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QPainterPath>
#include <QPointF>
#include <QStringList>

class QPainter;

namespace art {

// Text is drawn as outlines rather than with drawText(): that way the
// result does not depend on the machine's hinting or subpixel settings.
struct TextStyle {
    double px = 13;          // font pixel size
    bool bold = false;
    double tracking = 0;     // extra space after each letter, in pixels
    QColor color;
};

// Outline of a single line of text, baseline at y = 0, starting at x = 0.
QPainterPath textPath(const QString &text, const TextStyle &s);
double textWidth(const QString &text, const TextStyle &s);
double capHeight(const TextStyle &s);

// Draws lines of text aligned to anchor. Vertical alignment uses the cap
// height, so centred labels sit optically centred on a leader line.
void drawText(QPainter &p, const QStringList &lines, QPointF anchor,
              Qt::Alignment align, const TextStyle &s);

} // namespace art
