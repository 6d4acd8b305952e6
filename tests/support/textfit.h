// SPDX-License-Identifier: MIT
#ifndef TEXTFIT_H
#define TEXTFIT_H

// Whether a window's texts fit the boxes their widgets give them. Each text
// is laid out as its widget lays it out when it paints: its own font (as its
// style sheet resolved it, at its screen's dpi), its own alignment, wrapping
// and box. It is then drawn, at the widget's device pixel ratio, to see what
// of it is ink: a text fits when its ink lies inside what can be seen of its
// box (within the window and every parent) and under no widget painted
// above it. Ink, not line boxes: the space a line box keeps above the
// capitals may poke out of a tight label by a pixel without cutting a thing.

#include <QRect>
#include <QRectF>
#include <QString>
#include <QVector>

class QWidget;

struct TextFit
{
    QString widget;     // object name
    QString text;
    qreal pixelRatio = 1;   // device pixels per pixel of the window
    QRect layout;       // the lines as laid out, in window coordinates
    QRectF ink;         // what is drawn of them
    QRect box;          // the part of the text's box that can be seen
    QString coveredBy;  // a widget painted above the ink, if any
    QRectF cover;       // where it lies over the ink
    bool fits() const { return overflow() == 0; }
    // How far the ink reaches beyond its box or under a widget above it, in
    // device pixels (0 when it fits).
    int overflow() const;
};

// Every visible label, line edit and button with text in the window.
QVector<TextFit> measureTexts(QWidget *window);

#endif // TEXTFIT_H
