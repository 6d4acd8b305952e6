// SPDX-License-Identifier: MIT
#include "pictures.h"

#include "callouts.h"
#include "controller.h"
#include "style.h"
#include "text.h"

#include <QPainter>
#include <QPainterPath>

namespace art {
namespace {

// Labels on the instruction pictures.
TextStyle labelText(double px = 13)
{
    return {px, true, 0, Ink};
}

// ---------------------------------------------------------------- logo

void drawLogo(QPainter &p, QSize size)
{
    p.setRenderHint(QPainter::Antialiasing);
    const double h = size.height();

    // Emblem: the chevron in a disc, as on the controller's Nexus button.
    const double r = h / 2 - 1;
    // The disc keeps one pixel clear of the left, top and bottom edges: at height 25, r = 11.5 and
    // the centre is (12.5, 12.5).
    const QPointF c(1 + r, h / 2);
    p.setPen(Qt::NoPen);
    p.setBrush(Accent);
    p.drawEllipse(c, r, r);
    QPainterPath v;
    // The chevron's points and its pen width (0.24 r, 2.76 px at r = 11.5) are fractions of r, so
    // the emblem scales with the disc.
    v.moveTo(c + QPointF(-0.46 * r, -0.30 * r));
    v.lineTo(c + QPointF(0, 0.36 * r));
    v.lineTo(c + QPointF(0.46 * r, -0.30 * r));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Paper, r * 0.24, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(v);

    // Wordmark: fills the rest of the width, optically centred on the disc.
    const QString word = QStringLiteral("VELMAR");
    TextStyle t{19, true, 2.0, Ink};
    const double left = c.x() + r + 6;
    // With width 132 and r = 11.5, left is 30 and room is 101 pixels, ending one pixel short of
    // the right edge.
    const double room = size.width() - 1 - left;
    // Scales the font size by the ratio of room to the measured width so the word roughly fills
    // the room; the tracking stays in pixels and does not scale with it.
    t.px *= room / textWidth(word, t);
    const double cap = capHeight(t);
    p.setPen(Qt::NoPen);
    p.setBrush(Ink);
    // A baseline half the cap height below the disc's centre centres the capitals on it.
    p.drawPath(textPath(word, t).translated(left, h / 2 + cap / 2));
}

// ------------------------------------------------------- instructions

// A controller of the given scale, centred across the picture.
ControllerLayout centred(QPainter &p, QSize size, double scale, double top,
                         const ControllerOptions &o)
{
    const QSizeF box = controllerSize(scale);
    return drawController(p, QRectF(QPointF((size.width() - box.width()) / 2, top), box), o);
}

void drawPlugIn(QPainter &p, QSize size)
{
    ControllerOptions o;
    o.stroke = Stroke;
    // Leaves 4-pixel margins at the sides and bottom and 24 pixels above, where the cable runs up
    // to y = 0 by the default options.
    drawController(p, QRectF(4, 24, size.width() - 8, size.height() - 28), o);
}

void drawThreeButtons(QPainter &p, QSize size)
{
    ControllerOptions o;
    o.stroke = Stroke;
    const double s = 1.2;
    // The top is chosen so that the controller's box ends 2 pixels above the picture's bottom
    // edge.
    const ControllerLayout l = centred(p, size, s, size.height() - controllerSize(s).height() - 2, o);

    const CalloutPen pen;
    const TextStyle t = labelText();
    const double gap = 2.5;                       // ring clear of the button
    const double smallRing = l.smallButtonRadius + gap;
    const double high = l.body.top() - 10;        // leaders run above the shoulders

    // View and Menu: up clear of the shell, then out to the sides.
    ring(p, l.view, smallRing, pen);
    ring(p, l.menu, smallRing, pen);
    const double outL = l.body.left() + 6, outR = l.body.right() - 6;
    leader(p, {l.view - QPointF(0, smallRing), QPointF(l.view.x(), high), QPointF(outL, high)}, pen);
    leader(p, {l.menu - QPointF(0, smallRing), QPointF(l.menu.x(), high), QPointF(outR, high)}, pen);
    drawText(p, {QStringLiteral("View")}, QPointF(outL - 6, high), Qt::AlignRight | Qt::AlignVCenter, t);
    drawText(p, {QStringLiteral("Menu")}, QPointF(outR + 6, high), Qt::AlignLeft | Qt::AlignVCenter, t);

    // Nexus: straight down between the sticks to below the shell.
    const double nexusRing = l.nexusRadius + gap;
    ring(p, l.nexus, nexusRing, pen);
    // The design point (100, 104) is mapped to pixels and taken 8 pixels lower; the Nexus label
    // hangs 4 pixels below that.
    const double low = l.map({100, 104}).y() + 8;
    leader(p, {l.nexus + QPointF(0, nexusRing), QPointF(l.nexus.x(), low)}, pen);
    drawText(p, {QStringLiteral("Nexus")}, QPointF(l.nexus.x(), low + 4), Qt::AlignHCenter | Qt::AlignTop, t);
}

// Arrows round both sticks, labels out to the sides.
void stickCallouts(QPainter &p, QSize size, const ControllerLayout &l, const CalloutPen &pen,
                   double textPx)
{
    const double r = l.stickRadius * 1.42;
    const QStringList label = {QStringLiteral("Rotate 3\u00D7"), QStringLiteral("clockwise")};
    const TextStyle t = labelText(textPx);
    const double margin = 10;   // labels keep this far from the picture's edge
    // Only the first label line is measured, and that width positions the label block on both
    // sides.
    const double textW = textWidth(label[0], t);

    clockwiseArrow(p, l.leftStick, r, -55, 290, pen);
    clockwiseArrow(p, l.rightStick, r, -55, 290, pen);

    // Takes whichever end lies further left: 4 pixels outside the shell, or where a label of width
    // textW ends 2 pixels inside the margin (its right edge is at leftEnd - 6).
    const double leftEnd = std::min(l.body.left() - 4, margin + textW + 8);
    leader(p, {l.leftStick - QPointF(r, 0), QPointF(leftEnd, l.leftStick.y())}, pen);
    drawText(p, label, QPointF(leftEnd - 6, l.leftStick.y()), Qt::AlignRight | Qt::AlignVCenter, t);

    // Mirrors the left side: the leader ends either 4 pixels outside the shell or where a label of
    // width textW reaches 2 pixels inside the right margin.
    const double rightEnd = std::max(l.body.right() + 4, size.width() - margin - textW - 8);
    leader(p, {l.rightStick + QPointF(r, 0), QPointF(rightEnd, l.rightStick.y())}, pen);
    drawText(p, label, QPointF(rightEnd + 6, l.rightStick.y()), Qt::AlignLeft | Qt::AlignVCenter, t);
}

void drawSticks(QPainter &p, QSize size)
{
    ControllerOptions o;
    o.stroke = Stroke;
    const double s = 1.2;
    const ControllerLayout l = centred(p, size, s, (size.height() - controllerSize(s).height()) / 2 + 10, o);
    stickCallouts(p, size, l, CalloutPen(), 13);
}

void drawSticksPhoto(QPainter &p, QSize size)
{
    ControllerOptions o;
    o.finish = Finish::Shaded;
    o.shadow = true;
    const double s = 1.32;
    const ControllerLayout l = centred(p, size, s, (size.height() - controllerSize(s).height()) / 2 + 6, o);
    CalloutPen pen;
    // A 2-pixel line with a fully transparent halo colour.
    pen.width = 2.0;
    pen.halo = QColor(255, 255, 255, 0);
    stickCallouts(p, size, l, pen, 13.5);
}

// ---------------------------------------------------------------- home

void drawHome(QPainter &p, QSize size)
{
    ControllerOptions o;
    o.finish = Finish::Shaded;
    o.shadow = true;
    o.cableSway = -70;
    // The scale is the free width between 92-pixel margins divided by the box width at scale 1;
    // the box's vertical centre sits at 57 % of the height.
    const QSizeF box = controllerSize((size.width() - 2 * 92) / controllerSize(1).width());
    drawController(p, QRectF(QPointF(92, size.height() * 0.57 - box.height() / 2), box), o);
}

void drawHomeSmall(QPainter &p, QSize size)
{
    ControllerOptions o;
    o.finish = Finish::Shaded;
    o.shadow = true;
    // The same placement as the large picture, with 8-pixel margins and no cable sway.
    const QSizeF box = controllerSize((size.width() - 2 * 8) / controllerSize(1).width());
    drawController(p, QRectF(QPointF(8, size.height() * 0.57 - box.height() / 2), box), o);
}

} // namespace

const std::vector<Picture> &pictures()
{
    // Built once on first call; each entry gives the file, the exact size, whether the background
    // is transparent, whether an @2x source is made, and the drawing function.
    static const std::vector<Picture> all = {
        {QStringLiteral("velmar.png"), {132, 25}, true, true, drawLogo},
        {QStringLiteral("home3.png"), {190, 140}, false, true, drawPlugIn},
        {QStringLiteral("imge_1.png"), {410, 237}, false, true, drawThreeButtons},
        {QStringLiteral("imge_2.png"), {430, 277}, false, true, drawSticks},
        {QStringLiteral("imge_3.png"), {480, 296}, false, true, drawSticksPhoto},
        {QStringLiteral("home.png"), {802, 851}, false, false, drawHome},
        {QStringLiteral("HOME2.png"), {150, 159}, false, false, drawHomeSmall},
    };
    return all;
}

QImage render(const Picture &picture, int scale)
{
    // The pixels grow with scale, but p.scale below lets every drawing function keep working in
    // the picture's unscaled size.
    QImage img(picture.size * scale, QImage::Format_ARGB32_Premultiplied);
    // The resolution goes into the file (PNG's pHYs chunk) and would
    // otherwise be the screen's: pinned, the same program writes the same
    // bytes on any platform and display.
    img.setDotsPerMeterX(DotsPerMeter * scale);
    img.setDotsPerMeterY(DotsPerMeter * scale);
    // Filled before painting so every pixel starts defined: transparent only for pictures marked
    // so, Paper otherwise.
    img.fill(picture.transparent ? QColor(Qt::transparent) : Paper);
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(scale, scale);
        picture.draw(p, picture.size);
    }
    // Converted to non-premultiplied ARGB32 for writing.
    return img.convertToFormat(QImage::Format_ARGB32);
}

QString sharpSourceFile(const Picture &picture)
{
    QString name = picture.file;
    return name.insert(name.lastIndexOf(QLatin1Char('.')), QLatin1String("@2x"));
}

} // namespace art
