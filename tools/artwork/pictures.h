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
    std::function<void(QPainter &, QSize)> draw;
};

const std::vector<Picture> &pictures();

QImage render(const Picture &picture);

} // namespace art
