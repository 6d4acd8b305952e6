// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>

namespace art {

// Gaussian-like blur (three box passes) of a premultiplied ARGB image.
// Plain integer arithmetic, so it gives the same pixels everywhere.
QImage blurred(const QImage &src, int radius);

} // namespace art
