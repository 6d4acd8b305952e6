// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <functional>
#include <vector>

class QPainter;

namespace art {

struct Picture {
    QString file;                  // name inside resources/
    QSize size;                    // the forms show it unscaled, so exact
    bool transparent;              // otherwise on white
    bool sharpSource;              // shown by a form: also drawn at twice the
                                   // size (name@2x.png) for scaled displays
    std::function<void(QPainter &, QSize)> draw;
};

const std::vector<Picture> &pictures();

// At scale 2 the same drawing on twice the pixels: the source Qt takes on
// displays scaled above 100 %.
QImage render(const Picture &picture, int scale = 1);

// The name of the picture's larger source: "name@2x.png".
QString sharpSourceFile(const Picture &picture);

} // namespace art
