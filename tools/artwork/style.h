// SPDX-License-Identifier: MIT
// Palette and sizes shared by every picture, so they read as one set.
#pragma once

#include <QColor>
#include <QString>

namespace art {

inline const QColor kInk{0x33, 0x39, 0x40};      // outlines and text
inline const QColor kInkSoft{0x7A, 0x82, 0x8A};  // secondary text
inline const QColor kWell{0xEC, 0xEF, 0xF2};     // recesses in the line drawings
inline const QColor kPaper{0xFF, 0xFF, 0xFF};
inline const QColor kAccent{0x05, 0xB8, 0xCC};   // callouts, arrows, the emblem

inline const QString kFamily = QStringLiteral("Liberation Sans");

// Outline width in pixels for the small pictures; the hero scales it up.
constexpr double kStroke = 1.5;

} // namespace art
