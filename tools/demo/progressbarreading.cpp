// SPDX-License-Identifier: MIT
#include "progressbarreading.h"

#include "formgeometry.h"

#include <QImage>

namespace ProgressBarReading {

namespace {

const QString ProgressBar = QStringLiteral("progressBar");
// The chunks' colour in the form's style sheet, and the border's width.
constexpr QRgb ChunkColour = 0x05B8CC;
// The bar's pixels inside this border are the only ones sampled.
constexpr int BarBorder = 2;
// How far right of the main window a dialog is dragged.
constexpr int AsideGap = 20;

} // namespace

// Only the bar's middle row is sampled, with alpha masked off before the colour compare. The
// picture must be in window coordinates, as formWidgetRect gives them. Example: a bar 204 wide has
// 200 inner pixels; 100 of them in the chunk colour read as 100 * 512 / 200 = 256.
int valueIn(const QString &picture, const QString &mainForm)
{
    const QImage image(picture);
    const QRect bar = formWidgetRect(mainForm, ProgressBar);
    if (image.isNull() || bar.isEmpty())
        return -1;
    const int y = bar.center().y();
    const int left = bar.left() + BarBorder;
    const int width = bar.width() - 2 * BarBorder;
    int filled = 0;
    for (int x = left; x < left + width; ++x)
        filled += (image.pixel(x, y) & RGB_MASK) == ChunkColour ? 1 : 0;
    return qRound(double(filled) * ProgressDone / width);
}

bool shows(int seen, int value, const QString &mainForm)
{
    const QRect bar = formWidgetRect(mainForm, ProgressBar);
    if (bar.isEmpty())
        return false;
    // The integer division plus one rounds the values per pixel up: 200 inner pixels give 512 /
    // 200 + 1 = 3, so a reading within 6 of the value passes.
    const int pixelInValues = ProgressDone / (bar.width() - 2 * BarBorder) + 1;
    return qAbs(seen - value) <= 2 * pixelInValues;
}

// The picture is taken only once the window list shows the dialog at the aside point, so the
// dialog is not in front of the bar.
XWindow uncover(WizardWalk &walk, const XWindow &dialog, const XWindow &mainWindow, const QString &picture,
                const QString &mainForm, int timeoutMs, int *barSeen)
{
    const QPoint aside = mainWindow.geometry.topRight() + QPoint(AsideGap, 0);
    walk.moveTo(dialog, aside);
    const XWindow moved = walk.waitForWindow(QStringLiteral("the dialog to move aside"), timeoutMs,
                                             [&](const XWindow &w) {
                                                 return w.id == dialog.id && w.geometry.topLeft() == aside;
                                             },
                                             WizardWindows::nothing);
    *barSeen = valueIn(walk.shoot(mainWindow, picture), mainForm);
    return moved;
}

} // namespace ProgressBarReading
