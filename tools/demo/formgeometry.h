// SPDX-License-Identifier: MIT
#ifndef FORMGEOMETRY_H
#define FORMGEOMETRY_H

// Where a widget sits in its window, read from the form (.ui) the window
// is built from: the demo clicks the buttons where the forms put them.

#include <QRect>
#include <QString>

// The widget's rectangle in window coordinates (its parents' offsets added,
// the form's top level being the window itself). An empty rectangle and an
// error text when the file or the widget is not there.
QRect formWidgetRect(const QString &uiFile, const QString &objectName, QString *error = nullptr);

#endif // FORMGEOMETRY_H
