// SPDX-License-Identifier: MIT
#include "controller.h"

#include "effects.h"
#include "style.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTransform>

#include <cmath>
#include <vector>

namespace art {
namespace {

// Design space: the shell is 200 units wide, centred on x = 100, with y
// growing downwards from its top edge. The triggers reach up to y = -4,
// the grips down to y = 143. The box below adds room for the outline.
constexpr double BoxLeft = -5, BoxTop = -7, BoxWidth = 210, BoxHeight = 153;

// These are centres in design units, on the shell frame described above.
const QPointF LeftStick(48, 46), RightStick(122, 80);
const QPointF Dpad(78, 80), Face(152, 46);
const QPointF Nexus(100, 33), View(83, 53), Menu(117, 53);

// Each stick is drawn as well, then cap, then dish, so each radius must be smaller than the one
// before it to stay visible.
constexpr double WellR = 15.5, CapR = 11.5, DishR = 7.6;
constexpr double DpadWellR = 13.5, DpadArm = 10.2, DpadHalf = 3.9;
constexpr double FaceOffset = 11, FaceR = 5.6;
constexpr double NexusR = 8.5, SmallR = 3.5;
constexpr double CableW = 4.6;
constexpr double CableRoot = 10;   // where the cable disappears into its collar

// Maps x to 200 - x, reflecting about the centre line x = 100.
const QTransform Mirror(-1, 0, 0, 1, 200, 0);

// Each segment starts where the previous one ended. The first starts at the path's start point.
struct Cubic {
    QPointF c1, c2, end;
};

// A closed outline from its right half; the left half is its mirror image.
QPainterPath symmetric(QPointF start, const std::vector<Cubic> &right)
{
    QPainterPath path(start);
    for (const Cubic &s : right)
        path.cubicTo(s.c1, s.c2, s.end);
    auto m = [](QPointF p) { return QPointF(200 - p.x(), p.y()); };
    // Walks the right half backwards with its control points swapped and mirrored, so each segment
    // ends at the mirror of the previous segment's end. The last one ends at the mirror of start.
    // Start is on x = 100, so that is start itself.
    for (int i = int(right.size()) - 1; i >= 0; --i) {
        const QPointF from = i > 0 ? right[i - 1].end : start;
        path.cubicTo(m(right[i].c2), m(right[i].c1), m(from));
    }
    path.closeSubpath();
    return path;
}

QPainterPath shellPath()
{
    // The right half must begin and end on x = 100. Here it runs from (100, 19) to (100, 102), so
    // both seams meet without a step.
    return symmetric({100, 19}, {
        {{120, 19}, {136, 11}, {156, 11}},     // top edge to the shoulder
        {{180, 11}, {194, 22}, {197, 40}},     // round the shoulder
        {{200, 58}, {206, 88}, {203, 111}},    // outer side of the grip
        {{200, 131}, {190, 143}, {176, 143}},  // grip end
        {{163, 143}, {155, 134}, {149, 122}},  // inner side of the grip
        {{142, 109}, {130, 102}, {100, 102}},  // underside between the grips
    });
}

// Bumpers and triggers only show above the shell, which is drawn over
// them, so their lower parts are left rough.
QPainterPath bumperPath(bool right)
{
    QPainterPath p({118, 22});
    p.cubicTo({124, 9}, {142, 3}, {160, 3});
    p.cubicTo({180, 3}, {194, 13}, {198, 30});
    p.lineTo(188, 34);
    p.closeSubpath();
    // The right-hand shape is built first; the left one is its reflection.
    return right ? p : Mirror.map(p);
}

QPainterPath triggerPath(bool right)
{
    QPainterPath p({142, 12});
    p.cubicTo({146, 1}, {158, -4}, {170, -4});
    p.cubicTo({182, -4}, {189, 3}, {191, 14});
    p.closeSubpath();
    return right ? p : Mirror.map(p);
}

QPainterPath collarPath()
{
    QPainterPath p;
    // A tapered tip, 6.4 wide at y = 8 and 2.8 at y = 0, sits over a rounded block spanning y
    // 7–21.
    p.moveTo(96.8, 8);
    p.lineTo(97.9, 0.5);
    p.quadTo(98, 0, 98.6, 0);
    p.lineTo(101.4, 0);
    p.quadTo(102, 0, 102.1, 0.5);
    p.lineTo(103.2, 8);
    p.addRoundedRect(QRectF(95, 7, 10, 14), 2, 2);
    // simplified() merges the overlapping tip and block into one outline, so no seam is stroked
    // between them.
    return p.simplified();
}

QPainterPath cablePath(double topY, double sway)
{
    // The controls sit at 45% and 55% of the length, so the cable leaves its root vertically and
    // ends vertically, shifted by sway. For example, topY = -50 gives len 60 and controls at y -17
    // and -23.
    const double len = CableRoot - topY;
    QPainterPath p({100, CableRoot});
    p.cubicTo(100, CableRoot - len * 0.45, 100 + sway, CableRoot - len * 0.55,
              100 + sway, topY);
    return p;
}

// A plus with rounded ends and small fillets in the inner corners.
QPainterPath dpadPath(QPointF c)
{
    // a is the arm reach, h the half width, r the end corner radius and f the fillet size in the
    // inner corners.
    const double a = DpadArm, h = DpadHalf, r = 1.6, f = 0.9;
    QPainterPath arm;
    // One upward arm runs from the lower end of the left fillet to the end of the right fillet at
    // (h + f, -h).
    arm.moveTo(-h, -h - f);
    arm.lineTo(-h, -a + r);
    arm.quadTo(-h, -a, -h + r, -a);
    arm.lineTo(h - r, -a);
    arm.quadTo(h, -a, h, -a + r);
    arm.lineTo(h, -h - f);
    arm.quadTo(h, -h, h + f, -h);

    QPainterPath p;
    for (int i = 0; i < 4; ++i) {
        // Rotating by 90° maps this arm's start (-h, -h - f) onto (h + f, -h), the previous arm's
        // end. That is why only the first copy needs a moveTo.
        const QPainterPath part = QTransform().rotate(90 * i).map(arm);
        if (i == 0)
            p.moveTo(part.elementAt(0));
        for (int e = 1; e < part.elementCount(); ++e) {
            const auto el = part.elementAt(e);
            if (el.type == QPainterPath::LineToElement) {
                p.lineTo(el);
            } else if (el.type == QPainterPath::CurveToElement) {
                // A quadTo is stored as a cubic: one CurveToElement followed by two data elements.
                // The three are consumed together.
                p.cubicTo(el, part.elementAt(e + 1), part.elementAt(e + 2));
                e += 2;
            }
        }
    }
    p.closeSubpath();
    return p.translated(c);
}

QPainterPath circle(QPointF c, double r)
{
    QPainterPath p;
    p.addEllipse(c, r, r);
    return p;
}

// Top, right, bottom, left around the face cluster.
std::vector<QPointF> faceCentres()
{
    return {Face + QPointF(0, -FaceOffset), Face + QPointF(FaceOffset, 0),
            Face + QPointF(0, FaceOffset), Face + QPointF(-FaceOffset, 0)};
}

// The maker's chevron, as on the logo, sized to fit a circle of radius r.
QPainterPath chevron(QPointF c, double r)
{
    QPainterPath p;
    p.moveTo(c + QPointF(-0.46 * r, -0.30 * r));
    p.lineTo(c + QPointF(0, 0.36 * r));
    p.lineTo(c + QPointF(0.46 * r, -0.30 * r));
    return p;
}

// ----------------------------------------------------------------------
// Line finish

struct LinePens {
    QPen main, detail, fine;
};

LinePens linePens(double stroke, double scale)
{
    // Dividing by scale keeps line widths constant in device pixels after the painter is scaled.
    // For example, stroke 1.5 at scale 3 gives 0.5 units, with detail 0.375 and fine 0.25.
    const double w = stroke / scale;
    LinePens pens;
    pens.main = QPen(Ink, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pens.detail = QPen(Ink, w * 0.75, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pens.fine = QPen(Ink, w * 0.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    return pens;
}

void lineStick(QPainter &p, const LinePens &pen, QPointF c)
{
    p.setPen(pen.detail);
    p.setBrush(Well);
    p.drawPath(circle(c, WellR));
    p.setPen(pen.main);
    p.setBrush(Paper);
    p.drawPath(circle(c, CapR));
    p.setPen(pen.fine);
    p.setBrush(Qt::NoBrush);
    p.drawPath(circle(c, DishR));
}

void lineDpad(QPainter &p, const LinePens &pen, double scale, double stroke)
{
    p.setPen(pen.detail);
    p.setBrush(Well);
    p.drawPath(circle(Dpad, DpadWellR));
    p.setPen(pen.main);
    p.setBrush(Paper);
    p.drawPath(dpadPath(Dpad));
    p.setPen(pen.fine);
    p.setBrush(Qt::NoBrush);
    p.drawPath(circle(Dpad, 1.9));
    // The arms must be at least 20 device pixels long per 1.5 of stroke. For stroke 1.5, that
    // means scale 1.96 or more.
    if (scale * DpadArm < 20 * stroke / 1.5)
        return;
    // Direction marks, only where they are large enough to read.
    p.setPen(Qt::NoPen);
    p.setBrush(Ink);
    for (int i = 0; i < 4; ++i) {
        QPainterPath t;
        t.moveTo(0, -DpadArm + 2.2);
        t.lineTo(1.5, -DpadArm + 4.4);
        t.lineTo(-1.5, -DpadArm + 4.4);
        t.closeSubpath();
        // The triangle is built for the upward arm and rotated about the pad centre into each arm.
        p.drawPath(QTransform().translate(Dpad.x(), Dpad.y()).rotate(90 * i).map(t));
    }
}

void lineSmallButtons(QPainter &p, const LinePens &pen, bool glyphs)
{
    p.setPen(pen.main);
    p.setBrush(Paper);
    p.drawPath(circle(View, SmallR));
    p.drawPath(circle(Menu, SmallR));
    if (!glyphs)
        return;
    p.setPen(pen.fine);
    p.setBrush(Qt::NoBrush);
    // View: two overlapping panes. Menu: three bars.
    p.drawRect(QRectF(View + QPointF(-1.6, -1.4), QSizeF(2.2, 1.8)));
    p.drawRect(QRectF(View + QPointF(-0.6, -0.4), QSizeF(2.2, 1.8)));
    for (int i = -1; i <= 1; ++i)
        p.drawLine(Menu + QPointF(-1.5, i * 1.0), Menu + QPointF(1.5, i * 1.0));
}

void drawLineFinish(QPainter &p, const ControllerOptions &o, double s, double cableTopY,
                    double sway)
{
    const LinePens pen = linePens(o.stroke, s);
    const QPainterPath shell = shellPath();
    // Detail is added once the box is over 400 device pixels wide, which means a scale above about
    // 1.9.
    const bool detailed = s * BoxWidth > 400;

    if (o.cable) {
        const QPainterPath cable = cablePath(cableTopY, sway);
        p.setBrush(Qt::NoBrush);
        // Ink one line-width wider, then paper one line-width narrower, leaves an ink edge of one
        // line-width on each side. Flat caps keep the ends square under the collar.
        p.setPen(QPen(Ink, CableW + pen.main.widthF(), Qt::SolidLine, Qt::FlatCap));
        p.drawPath(cable);
        p.setPen(QPen(Paper, CableW - pen.main.widthF(), Qt::SolidLine, Qt::FlatCap));
        p.drawPath(cable);
    }

    // Triggers sit further back: a touch of tone sets them behind the bumpers.
    p.setPen(pen.main);
    p.setBrush(Well);
    for (bool right : {false, true})
        p.drawPath(triggerPath(right));
    p.setBrush(Paper);
    for (bool right : {false, true})
        p.drawPath(bumperPath(right));
    if (o.cable)
        p.drawPath(collarPath());
    p.drawPath(shell);

    if (detailed) {
        // Headset socket on the underside.
        p.setPen(pen.detail);
        p.setBrush(Well);
        p.drawRoundedRect(QRectF(95, 97.4, 10, 2.6), 1.2, 1.2);
    }

    lineStick(p, pen, LeftStick);
    lineStick(p, pen, RightStick);
    lineDpad(p, pen, s, o.stroke);

    p.setPen(pen.main);
    p.setBrush(Paper);
    for (const QPointF &c : faceCentres())
        p.drawPath(circle(c, FaceR));

    p.drawPath(circle(Nexus, NexusR));
    // The inner ring and chevron appear only once the button's radius reaches 5.5 device pixels,
    // at a scale of about 0.65.
    if (s * NexusR >= 5.5) {
        p.setPen(pen.fine);
        p.setBrush(Qt::NoBrush);
        p.drawPath(circle(Nexus, NexusR - 1.8));
        p.setPen(pen.detail);
        p.drawPath(chevron(Nexus, NexusR - 1.8));
    }
    lineSmallButtons(p, pen, detailed);
}

// ----------------------------------------------------------------------
// Shaded finish

QColor rgb(int v) { return QColor(QRgb(v)); }
// Pure white or black at the given alpha, for light and shade laid over other colours.
QColor white(int alpha) { return QColor(255, 255, 255, alpha); }
QColor black(int alpha) { return QColor(0, 0, 0, alpha); }

// A thin light line just inside the upper edges of a shape: its rim
// catching the light from above.
void rimLight(QPainter &p, const QPainterPath &shape, double px, int alpha, double offset)
{
    p.save();
    // Only the part of the shifted outline inside the shape shows. Shifting it down keeps the
    // upper edges inside and pushes the lower edges out past the clip.
    p.setClipPath(shape, Qt::IntersectClip);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(white(alpha), px));
    p.drawPath(shape.translated(0, offset));
    p.restore();
}

// The edge of a recess: dark where it faces the light, lit opposite.
QBrush recessEdge(QPointF c, double r)
{
    // The gradient runs across the diameter from top to bottom, so the top rim is darkest and the
    // bottom rim is lit.
    QLinearGradient g(c.x(), c.y() - r, c.x(), c.y() + r);
    g.setColorAt(0, black(150));
    g.setColorAt(0.5, black(60));
    g.setColorAt(1, white(70));
    return g;
}

void shadedWell(QPainter &p, QPointF c, double r, double px)
{
    // The focal point sits above the centre.
    QRadialGradient g(c, r, c + QPointF(0, -r * 0.25));
    g.setColorAt(0, rgb(0x111214));
    g.setColorAt(0.75, rgb(0x16171A));
    g.setColorAt(1, rgb(0x25282C));
    p.setPen(QPen(recessEdge(c, r), px * 1.2));
    p.setBrush(g);
    p.drawPath(circle(c, r));
}

// Soft contact shadow under a raised part.
void dropShadow(QPainter &p, QPointF c, double r, double dy, int alpha)
{
    // The shadow is solid out to 60% of its radius, then fades to nothing at 1.25 r. It is shifted
    // down by dy.
    QRadialGradient g(c + QPointF(0, dy), r * 1.25);
    g.setColorAt(0.6, black(alpha));
    g.setColorAt(1, black(0));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawPath(circle(c + QPointF(0, dy), r * 1.25));
}

void shadedStick(QPainter &p, QPointF c, double px, bool detailed)
{
    shadedWell(p, c, WellR, px);
    // The shadow goes down before the cap so the cap covers its centre and only the fringe shows.
    dropShadow(p, c, CapR, 1.6, 170);

    QRadialGradient cap(c, CapR, c + QPointF(-3.5, -4.5));
    cap.setColorAt(0, rgb(0x6E737B));
    cap.setColorAt(0.45, rgb(0x3A3D43));
    cap.setColorAt(1, rgb(0x18191C));
    p.setPen(QPen(rgb(0x0B0C0D), px));
    p.setBrush(cap);
    p.drawPath(circle(c, CapR));

    if (detailed) {
        // Grip texture on the rubber ring around the dish.
        p.setBrush(Qt::NoBrush);
        for (int i = 0; i < 36; ++i) {
            const double a = i * 10.0 * M_PI / 180.0;
            const QPointF d(std::cos(a), std::sin(a));
            // There are 36 ticks 10° apart. Alpha runs from 46 at the top (d.y = -1) to 32 at the
            // sides and 18 at the bottom.
            const int shade = 18 + int(14 * (1 - d.y()));
            p.setPen(QPen(white(shade), px * 0.8, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(c + d * (DishR + 1.0), c + d * (CapR - 1.0));
        }
    }

    // Concave top: dark where it faces up, lighter towards the bottom.
    QRadialGradient dish(c, DishR, c + QPointF(1.8, 3.0));
    dish.setColorAt(0, rgb(0x45494F));
    dish.setColorAt(1, rgb(0x1B1C1F));
    p.setPen(QPen(recessEdge(c, DishR), px));
    p.setBrush(dish);
    p.drawPath(circle(c, DishR));
}

void shadedDpad(QPainter &p, double px, bool detailed)
{
    shadedWell(p, Dpad, DpadWellR, px);
    const QPainterPath cross = dpadPath(Dpad);
    p.setPen(Qt::NoPen);
    p.setBrush(black(120));
    // A copy shifted 1.3 down serves as the cross's shadow in the well.
    p.drawPath(cross.translated(0, 1.3));

    QLinearGradient g(Dpad.x(), Dpad.y() - DpadArm, Dpad.x(), Dpad.y() + DpadArm);
    g.setColorAt(0, rgb(0x5E636A));
    g.setColorAt(0.5, rgb(0x383B40));
    g.setColorAt(1, rgb(0x222428));
    p.setPen(QPen(rgb(0x0B0C0D), px));
    p.setBrush(g);
    p.drawPath(cross);
    rimLight(p, cross, px, 90, 0.6);

    QRadialGradient dimple(Dpad, 2.2, Dpad + QPointF(0.5, 0.9));
    dimple.setColorAt(0, rgb(0x44474D));
    dimple.setColorAt(1, rgb(0x1E2023));
    p.setPen(Qt::NoPen);
    p.setBrush(dimple);
    p.drawPath(circle(Dpad, 2.2));

    if (!detailed)
        return;
    p.setBrush(rgb(0x1A1B1E));
    // These are the same direction marks as in the line finish, shaded dark.
    for (int i = 0; i < 4; ++i) {
        QPainterPath t;
        t.moveTo(0, -DpadArm + 2.2);
        t.lineTo(1.5, -DpadArm + 4.4);
        t.lineTo(-1.5, -DpadArm + 4.4);
        t.closeSubpath();
        p.drawPath(QTransform().translate(Dpad.x(), Dpad.y()).rotate(90 * i).map(t));
    }
}

// A glossy round button with a highlight on its upper half.
void glossyButton(QPainter &p, QPointF c, double r, double px)
{
    dropShadow(p, c, r, 1.0, 150);
    QRadialGradient g(c, r, c + QPointF(-r * 0.3, -r * 0.45));
    g.setColorAt(0, rgb(0x60646C));
    g.setColorAt(0.6, rgb(0x2E3035));
    g.setColorAt(1, rgb(0x141517));
    p.setPen(QPen(rgb(0x0A0B0C), px));
    p.setBrush(g);
    p.drawPath(circle(c, r));

    QLinearGradient gloss(c.x(), c.y() - r, c.x(), c.y());
    gloss.setColorAt(0, white(85));
    gloss.setColorAt(1, white(0));
    p.setPen(Qt::NoPen);
    p.setBrush(gloss);
    // The gloss covers the upper part of the button, from 0.86 r above the centre to 0.04 r below
    // it, and 1.36 r wide.
    p.drawEllipse(QRectF(c.x() - r * 0.68, c.y() - r * 0.86, r * 1.36, r * 0.9));
}

void shadedNexus(QPainter &p, double px)
{
    dropShadow(p, Nexus, NexusR, 1.2, 160);
    // Light, dark, then light again from top to bottom gives the ring a metallic look.
    QLinearGradient ring(Nexus.x(), Nexus.y() - NexusR, Nexus.x(), Nexus.y() + NexusR);
    ring.setColorAt(0, rgb(0xE8EBEE));
    ring.setColorAt(0.5, rgb(0x8A9198));
    ring.setColorAt(1, rgb(0xC4C9CE));
    p.setPen(QPen(rgb(0x0A0B0C), px));
    p.setBrush(ring);
    p.drawPath(circle(Nexus, NexusR));

    // The dark inner face leaves a 1.7-unit metallic ring showing.
    const double inner = NexusR - 1.7;
    QRadialGradient face(Nexus, inner, Nexus + QPointF(-1.5, -2.5));
    face.setColorAt(0, rgb(0x3A3D42));
    face.setColorAt(1, rgb(0x101113));
    p.setPen(Qt::NoPen);
    p.setBrush(face);
    p.drawPath(circle(Nexus, inner));

    // The emblem is lit from inside: a soft halo, then the bright mark.
    const QPainterPath mark = chevron(Nexus, inner);
    p.setBrush(Qt::NoBrush);
    QColor halo = Accent;
    // Two soft passes go first, 3.2 wide at alpha 45 and then 2.3 wide at alpha 80. The 1.2-wide
    // bright line follows. All of these widths are in design units, so they scale with the
    // drawing.
    for (double w : {3.2, 2.3}) {
        halo.setAlpha(w > 3 ? 45 : 80);
        p.setPen(QPen(halo, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(mark);
    }
    p.setPen(QPen(Accent.lighter(135), 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(mark);

    QLinearGradient gloss(Nexus.x(), Nexus.y() - inner, Nexus.x(), Nexus.y());
    gloss.setColorAt(0, white(60));
    gloss.setColorAt(1, white(0));
    p.setPen(Qt::NoPen);
    p.setBrush(gloss);
    p.drawEllipse(QRectF(Nexus.x() - inner * 0.7, Nexus.y() - inner * 0.9, inner * 1.4,
                         inner * 0.85));
}

void drawShadedFinish(QPainter &p, const ControllerOptions &o, double s, double cableTopY,
                      double sway)
{
    // One device pixel in design units; at scale 2, px is 0.5.
    const double px = 1.0 / s;   // one device pixel in design units
    // The shaded finish turns on detail sooner than the line finish, above 300 device pixels of
    // box width instead of 400.
    const bool detailed = s * BoxWidth > 300;
    const QPainterPath shell = shellPath();

    if (o.cable) {
        const QPainterPath cable = cablePath(cableTopY, sway);
        p.setBrush(Qt::NoBrush);
        // A dark edge 1.2 px wider goes first, then the body. A thin highlight follows, shifted
        // left by a fifth of the cable width.
        p.setPen(QPen(rgb(0x0E0F10), CableW + 1.2 * px, Qt::SolidLine, Qt::FlatCap));
        p.drawPath(cable);
        p.setPen(QPen(rgb(0x2A2C30), CableW, Qt::SolidLine, Qt::FlatCap));
        p.drawPath(cable);
        p.setPen(QPen(white(40), CableW * 0.28, Qt::SolidLine, Qt::FlatCap));
        p.drawPath(cable.translated(-CableW * 0.2, 0));
    }

    for (bool right : {false, true}) {
        const QPainterPath t = triggerPath(right);
        // The gradient is in design coordinates and spans the triggers' height. Both sides share
        // it.
        QLinearGradient g(0, -9, 0, 12);
        g.setColorAt(0, rgb(0x53575E));
        g.setColorAt(1, rgb(0x1C1E21));
        p.setPen(QPen(rgb(0x0B0C0D), px));
        p.setBrush(g);
        p.drawPath(t);
        rimLight(p, t, 1.2 * px, 70, 0.7);
    }
    for (bool right : {false, true}) {
        const QPainterPath b = bumperPath(right);
        QLinearGradient g(0, 3, 0, 22);
        g.setColorAt(0, rgb(0x6C7179));
        g.setColorAt(1, rgb(0x26292D));
        p.setPen(QPen(rgb(0x0B0C0D), px));
        p.setBrush(g);
        p.drawPath(b);
        rimLight(p, b, 1.2 * px, 110, 0.7);
    }

    if (o.cable) {
        const QPainterPath collar = collarPath();
        QLinearGradient g(95, 0, 105, 0);
        g.setColorAt(0, rgb(0x1E2023));
        g.setColorAt(0.35, rgb(0x5A5E65));
        g.setColorAt(1, rgb(0x191A1D));
        p.setPen(QPen(rgb(0x0B0C0D), px));
        p.setBrush(g);
        p.drawPath(collar);
    }

    // Shell: dark plastic, lit from above and slightly in front.
    QLinearGradient body(0, 8, 0, 137);
    body.setColorAt(0, rgb(0x575B62));
    body.setColorAt(0.3, rgb(0x393C41));
    body.setColorAt(1, rgb(0x141517));
    p.setPen(Qt::NoPen);
    p.setBrush(body);
    p.drawPath(shell);

    QRadialGradient sheen(QPointF(100, 30), 92, QPointF(100, 20));
    sheen.setColorAt(0, white(46));
    sheen.setColorAt(0.6, white(14));
    sheen.setColorAt(1, white(0));
    p.setBrush(sheen);
    p.drawPath(shell);

    // The sides curve away from the viewer.
    QLinearGradient sides(0, 0, 200, 0);
    sides.setColorAt(0, black(95));
    sides.setColorAt(0.15, black(0));
    sides.setColorAt(0.85, black(0));
    sides.setColorAt(1, black(95));
    p.setBrush(sides);
    p.drawPath(shell);

    // The grips turn away from the light.
    for (const QTransform &t : {QTransform(), Mirror}) {
        // The grip shading is centred at (176, 122) on the right and (24, 122) on the left. It is
        // clipped so none of it falls outside the shell.
        QRadialGradient grip(t.map(QPointF(176, 122)), 34);
        grip.setColorAt(0, black(70));
        grip.setColorAt(1, black(0));
        p.save();
        p.setClipPath(shell);
        p.setBrush(grip);
        p.drawEllipse(t.map(QPointF(176, 122)), 34.0, 34.0);
        p.restore();
    }

    rimLight(p, shell, 1.4 * px, 95, 0.8);
    p.save();
    p.setClipPath(shell);
    p.setPen(QPen(black(120), 2.5 * px));
    p.setBrush(Qt::NoBrush);
    // A dark line shifted up and clipped to the shell shows only inside the lower edges, as the
    // underside turning away.
    p.drawPath(shell.translated(0, -1.2));
    p.restore();
    p.setPen(QPen(rgb(0x0A0B0C), px));
    p.setBrush(Qt::NoBrush);
    // The outline goes last so no overlay softens it.
    p.drawPath(shell);

    if (detailed) {
        p.setPen(QPen(white(40), px));
        p.setBrush(rgb(0x0C0D0E));
        p.drawRoundedRect(QRectF(95, 97.4, 10, 2.6), 1.2, 1.2);
    }

    shadedStick(p, LeftStick, px, detailed);
    shadedStick(p, RightStick, px, detailed);
    shadedDpad(p, px, detailed);
    for (const QPointF &c : faceCentres())
        glossyButton(p, c, FaceR, px);
    shadedNexus(p, px);
    for (const QPointF &c : {View, Menu})
        glossyButton(p, c, SmallR, px);
    // The glyphs appear only once the small buttons reach a radius of 6 device pixels, at a scale
    // of about 1.7 or more.
    if (s * SmallR >= 6) {
        const QPen glyph(rgb(0xB8BDC2), 0.45, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(glyph);
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(View + QPointF(-1.6, -1.4), QSizeF(2.2, 1.8)));
        p.drawRect(QRectF(View + QPointF(-0.6, -0.4), QSizeF(2.2, 1.8)));
        for (int i = -1; i <= 1; ++i)
            p.drawLine(Menu + QPointF(-1.5, i * 1.0), Menu + QPointF(1.5, i * 1.0));
    }
}

// A soft shadow on the surface the controller lies on, drawn in device
// pixels on its own layer so it can be blurred.
void floorShadow(QPainter &p, const ControllerLayout &l)
{
    const QSize size(p.device()->width(), p.device()->height());
    // The layer matches the device in size, so it can later be drawn at (0, 0) with no transform.
    QImage layer(size, QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        QPainter q(&layer);
        q.setRenderHint(QPainter::Antialiasing);
        // The layer copies the painter's current transform and then adds the layout, the same
        // mapping drawController applies afterwards.
        q.setTransform(p.worldTransform());
        q.translate(l.origin);
        q.scale(l.scale, l.scale);
        q.setPen(Qt::NoPen);
        q.setBrush(black(70));
        // The shell is shifted 5 units down, with a flat ellipse under the grips for the floor
        // contact.
        q.drawPath(shellPath().translated(0, 5));
        q.setBrush(black(60));
        q.drawEllipse(QPointF(100, 134), 86.0, 9.0);
    }
    p.save();
    p.resetTransform();
    // The blur is in device pixels: as wide on a larger source as on the picture.
    p.drawImage(0, 0, blurred(layer, qRound(l.scale * 7 * p.worldTransform().m11())));
    p.restore();
}

} // namespace

QPointF ControllerLayout::map(QPointF design) const
{
    // Maps design units into the painter coordinates that rect was given in.
    return origin + design * scale;
}

QSizeF controllerSize(double scale)
{
    return QSizeF(BoxWidth, BoxHeight) * scale;
}

ControllerLayout layoutController(const QRectF &rect)
{
    ControllerLayout l;
    // One uniform scale fits the box on the tighter axis. For a 420×300 rect, 420/210 = 2 and
    // 300/153 ≈ 1.96, so the scale is 1.96.
    l.scale = std::min(rect.width() / BoxWidth, rect.height() / BoxHeight);
    // The box centre is (100, 69.5). The origin is chosen so that this point lands on the rect's
    // centre.
    const QPointF boxCentre(BoxLeft + BoxWidth / 2, BoxTop + BoxHeight / 2);
    l.origin = rect.center() - boxCentre * l.scale;
    // The body runs from the triggers' top (y = -4) to the grips' end (y = 143), across the full
    // shell width.
    l.body = QRectF(l.map({0, -4}), l.map({200, 143}));
    l.leftStick = l.map(LeftStick);
    l.rightStick = l.map(RightStick);
    l.dpad = l.map(Dpad);
    l.faceButtons = l.map(Face);
    l.nexus = l.map(Nexus);
    l.view = l.map(View);
    l.menu = l.map(Menu);
    l.stickRadius = WellR * l.scale;
    l.nexusRadius = NexusR * l.scale;
    l.smallButtonRadius = SmallR * l.scale;
    return l;
}

ControllerLayout drawController(QPainter &p, const QRectF &rect, const ControllerOptions &o)
{
    const ControllerLayout l = layoutController(rect);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The shadow is drawn before the translate and scale, since floorShadow applies the layout
    // itself from the world transform.
    if (o.shadow)
        floorShadow(p, l);
    p.translate(l.origin);
    p.scale(l.scale, l.scale);
    // cableTop is in the same coordinates as rect and is converted to design units, with the top
    // pushed one unit higher. For example, origin y 50, scale 2 and cableTop 10 give -21.
    const double cableTopY = (o.cableTop - l.origin.y()) / l.scale - 1;
    // Sway is also converted from painter units into design units.
    const double sway = o.cableSway / l.scale;
    if (o.finish == Finish::Line)
        drawLineFinish(p, o, l.scale, cableTopY, sway);
    else
        drawShadedFinish(p, o, l.scale, cableTopY, sway);
    p.restore();
    return l;
}

} // namespace art
