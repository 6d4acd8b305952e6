// SPDX-License-Identifier: MIT
#ifndef BUNDLEDIMAGE_H
#define BUNDLEDIMAGE_H

#include <QByteArray>

// The firmware image as the program carries it in its resource bundle;
// empty when the bundle has none.
QByteArray bundledImage();

#endif // BUNDLEDIMAGE_H
