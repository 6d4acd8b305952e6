// SPDX-License-Identifier: MIT
// Palette and sizes shared by every picture, so they read as one set.
#pragma once

#include <QColor>
#include <QString>

namespace art {

inline const QColor Ink{0x33, 0x39, 0x40};      // outlines and text
inline const QColor InkSoft{0x7A, 0x82, 0x8A};  // secondary text
inline const QColor Well{0xEC, 0xEF, 0xF2};     // recesses in the line drawings
inline const QColor Paper{0xFF, 0xFF, 0xFF};
inline const QColor Accent{0x05, 0xB8, 0xCC};   // callouts, arrows, the emblem

inline const QString Family = QStringLiteral("Liberation Sans");

// Outline width in pixels for the small pictures; the hero scales it up.
constexpr double Stroke = 1.5;

// 100 dpi, what the pictures have always said they were drawn for.
constexpr int DotsPerMeter = 3937;

} // namespace art
