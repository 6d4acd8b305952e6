// SPDX-License-Identifier: MIT
#ifndef DISPLAYSCALING_H
#define DISPLAYSCALING_H

// The forms are laid out in pixels for 96 dpi. Left alone, Qt 5 grows
// point-size fonts with the display's dpi while every window keeps its pixel
// size, so at 125 % and more the texts no longer fit their boxes. Scaling
// the whole window by the display's own factor (not rounded to a whole
// number) keeps every form as drawn; at 96 dpi the factor is 1 and nothing
// changes. The user's own Qt scaling settings win:
//  - QT_ENABLE_HIGHDPI_SCALING, QT_AUTO_SCREEN_SCALE_FACTOR or QT_SCALE_FACTOR
//    set: the display's factor is not switched on here, so the user's
//    settings alone say whether and how much the program scales;
//  - QT_SCALE_FACTOR_ROUNDING_POLICY set: its rounding, not ours.
// Must run before the application object exists.
void setUpDisplayScaling();

#endif // DISPLAYSCALING_H
