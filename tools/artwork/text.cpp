// SPDX-License-Identifier: MIT
#include "text.h"

#include "style.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QTransform>

#include <cmath>

namespace art {
namespace {

// Outlines are taken from a large font and scaled down, which keeps
// fractional sizes exact and avoids hinting tuned to one pixel size.
constexpr int Master = 200;

QFont masterFont(const TextStyle &s)
{
    QFont f(Family);
    f.setPixelSize(Master);
    f.setBold(s.bold);
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setStyleStrategy(QFont::NoFontMerging);
    f.setLetterSpacing(QFont::AbsoluteSpacing, s.tracking * Master / s.px);
    return f;
}

double lineHeight(const TextStyle &s) { return s.px * 1.22; }

} // namespace

QPainterPath textPath(const QString &text, const TextStyle &s)
{
    QPainterPath path;
    path.addText(0, 0, masterFont(s), text);
    const double k = s.px / Master;
    return QTransform::fromScale(k, k).map(path);
}

double textWidth(const QString &text, const TextStyle &s)
{
    const QFontMetricsF fm(masterFont(s));
    // Tracking is also added after the last letter; it is not ink.
    return (fm.horizontalAdvance(text) - s.tracking * Master / s.px) * s.px / Master;
}

double capHeight(const TextStyle &s)
{
    const QFontMetricsF fm(masterFont(s));
    return fm.capHeight() * s.px / Master;
}

void drawText(QPainter &p, const QStringList &lines, QPointF anchor,
              Qt::Alignment align, const TextStyle &s)
{
    const double cap = capHeight(s);
    const double lh = lineHeight(s);
    const double block = cap + lh * (lines.size() - 1);

    double baseline = anchor.y() + cap;                 // AlignTop
    if (align & Qt::AlignVCenter)
        baseline = anchor.y() - block / 2 + cap;
    else if (align & Qt::AlignBottom)
        baseline = anchor.y() - block + cap;

    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(s.color);
    for (const QString &line : lines) {
        const double w = textWidth(line, s);
        double x = anchor.x();
        if (align & Qt::AlignRight)
            x -= w;
        else if (align & Qt::AlignHCenter)
            x -= w / 2;
        // Whole pixels keep the baseline and stems crisp.
        p.drawPath(textPath(line, s).translated(std::round(x), std::round(baseline)));
        baseline += lh;
    }
    p.restore();
}

} // namespace art
