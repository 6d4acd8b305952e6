// SPDX-License-Identifier: MIT
#include "textfit.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextFrameFormat>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace {

// QLineEdit keeps its text this far from the sides of its contents.
constexpr int LineEditHorizontalMargin = 2;
constexpr qreal MetresPerInch = 0.0254;
constexpr int AntialiasFringe = 1;

using Draw = std::function<void(QPainter &)>;

// How a widget lays out its text: where the lines go, in its own
// coordinates, and how to draw them there.
struct Layout
{
    QRect box;
    QRect lines;
    Draw draw;
};

// What the drawing puts on a canvas of the widget's dpi and device pixel
// ratio around the box, unclipped, as a rectangle in the widget's
// coordinates.
QRectF inkOf(const QWidget *widget, const QRect &around, const Draw &draw)
{
    const qreal ratio = widget->devicePixelRatioF();
    const int spare = std::max(around.width(), around.height());
    const QRect canvas = around.adjusted(-spare, -spare, spare, spare);
    QImage image(QSize(int(std::ceil(canvas.width() * ratio)), int(std::ceil(canvas.height() * ratio))),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.setDotsPerMeterX(qRound(widget->logicalDpiX() / MetresPerInch));
    image.setDotsPerMeterY(qRound(widget->logicalDpiY() / MetresPerInch));
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.translate(-canvas.topLeft());
        painter.setFont(widget->font());
        painter.setPen(Qt::black);
        draw(painter);
    }
    int left = image.width(), top = image.height(), right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(row[x]) == 0)
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right < 0)
        return QRectF();
    return QRectF(left / ratio, top / ratio, (right - left + 1) / ratio, (bottom - top + 1) / ratio)
        .translated(canvas.topLeft());
}

// Trailing line breaks only push the visible lines up (the headings use
// them so): they count for where the text sits, not for its size.
QRect shownLines(const QFontMetrics &metrics, const QRect &box, int flags, const QString &text)
{
    const QRect all = metrics.boundingRect(box, flags, text);
    QString shown = text;
    while (shown.endsWith(QLatin1Char('\n')))
        shown.chop(1);
    QRect lines = metrics.boundingRect(box, flags, shown);
    lines.moveTop(all.top());
    return lines;
}

Layout labelLayout(const QLabel *label)
{
    Layout l;
    const int m = label->margin();
    l.box = label->contentsRect().adjusted(m, m, -m, -m);
    const QString text = label->text();
    const bool rich = label->textFormat() == Qt::RichText
                      || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    if (!rich) {
        const int flags = int(label->alignment()) | (label->wordWrap() ? int(Qt::TextWordWrap) : 0);
        l.lines = shownLines(QFontMetrics(label->font(), label), l.box, flags, text);
        const QRect box = l.box;
        l.draw = [box, flags, text](QPainter &p) { p.drawText(box, flags | Qt::TextDontClip, text); };
        return l;
    }
    // As QLabel lays rich text out: a document without margin, as wide as
    // the box when it wraps, centred vertically but never moved above the top.
    auto doc = std::make_shared<QTextDocument>();
    doc->documentLayout()->setPaintDevice(const_cast<QLabel *>(label));
    doc->setDefaultFont(label->font());
    doc->setHtml(text);
    QTextFrameFormat frame = doc->rootFrame()->frameFormat();
    frame.setMargin(0);
    doc->rootFrame()->setFrameFormat(frame);
    if (label->wordWrap())
        doc->setTextWidth(l.box.width());
    const QSize size(int(std::ceil(label->wordWrap() ? doc->idealWidth() : doc->size().width())),
                     int(std::ceil(doc->size().height())));
    int y = l.box.top();
    if (label->alignment() & Qt::AlignVCenter)
        y += std::max((l.box.height() - size.height()) / 2, 0);
    else if (label->alignment() & Qt::AlignBottom)
        y += std::max(l.box.height() - size.height(), 0);
    l.lines = QRect(QPoint(l.box.left(), y), size);
    const QPoint at = l.lines.topLeft();
    l.draw = [doc, at](QPainter &p) {
        p.translate(at);
        doc->drawContents(&p);
    };
    return l;
}

Layout lineEditLayout(const QLineEdit *edit)
{
    Layout l;
    QStyleOptionFrame panel;
    panel.initFrom(edit);
    panel.rect = edit->rect();
    panel.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &panel, edit) : 0;
    panel.midLineWidth = 0;
    panel.state |= QStyle::State_Sunken;
    if (edit->isReadOnly())
        panel.state |= QStyle::State_ReadOnly;
    const QMargins margins = edit->textMargins();
    l.box = edit->style()->subElementRect(QStyle::SE_LineEditContents, &panel, edit)
                .adjusted(margins.left(), margins.top(), -margins.right(), -margins.bottom());
    // One line as QLineEdit places it: centred, a fixed margin at the sides.
    const QFontMetrics metrics(edit->font(), edit);
    const QString text = edit->text();
    const int width = metrics.horizontalAdvance(text);
    const int top = l.box.y() + (l.box.height() - metrics.height() + 1) / 2;
    int left = l.box.x() + LineEditHorizontalMargin;
    if (edit->alignment() & Qt::AlignHCenter)
        left += (l.box.width() - 2 * LineEditHorizontalMargin - width) / 2;
    l.lines = QRect(left, top, width, metrics.height());
    const QPoint baseline(left, top + metrics.ascent());
    l.draw = [baseline, text](QPainter &p) { p.drawText(baseline, text); };
    return l;
}

Layout buttonLayout(const QPushButton *button)
{
    Layout l;
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    option.features = QStyleOptionButton::None;
    if (button->isFlat())
        option.features |= QStyleOptionButton::Flat;
    if (button->autoDefault())
        option.features |= QStyleOptionButton::AutoDefaultButton;
    if (button->isDefault())
        option.features |= QStyleOptionButton::DefaultButton;
    l.box = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    const int flags = Qt::AlignCenter | Qt::TextShowMnemonic;
    const QString text = button->text();
    l.lines = QFontMetrics(button->font(), button).boundingRect(l.box, flags, text);
    const QRect box = l.box;
    l.draw = [box, flags, text](QPainter &p) { p.drawText(box, flags | Qt::TextDontClip, text); };
    return l;
}

// The layout of a widget that shows text, or none.
bool layoutOf(const QWidget *w, Layout *l, QString *text)
{
    if (auto *label = qobject_cast<const QLabel *>(w)) {
        *text = label->text();
        if (text->isEmpty())
            return false;
        *l = labelLayout(label);
        return true;
    }
    if (auto *edit = qobject_cast<const QLineEdit *>(w)) {
        *text = edit->text();
        if (text->isEmpty())
            return false;
        *l = lineEditLayout(edit);
        return true;
    }
    if (auto *button = qobject_cast<const QPushButton *>(w)) {
        *text = button->text();
        if (text->isEmpty())
            return false;
        *l = buttonLayout(button);
        return true;
    }
    return false;
}

QRect inWindow(const QWidget *widget, const QWidget *window, const QRect &rect)
{
    return QRect(widget->mapTo(window, rect.topLeft()), rect.size());
}

// The part of a widget's rectangle that can be seen: inside the window and
// every parent (in window coordinates).
QRect seen(const QWidget *widget, const QWidget *window, const QRect &rect)
{
    QRect visible = inWindow(widget, window, rect);
    for (const QWidget *w = widget; w != window; w = w->parentWidget())
        visible &= QRect(w->parentWidget()->mapTo(window, w->pos()), w->size());
    return visible & window->rect();
}

// What a widget painted above a text puts over it: a text only its ink, a
// bare container its children, anything else its whole rectangle.
void coverBy(const QWidget *above, const QWidget *window, TextFit *fit)
{
    if (!fit->coveredBy.isEmpty() || !above->isVisibleTo(window) || above->isWindow())
        return;
    if (above->metaObject() == &QWidget::staticMetaObject && !above->autoFillBackground()
        && above->styleSheet().isEmpty()) {
        for (QObject *o : above->children()) {
            if (o->isWidgetType())
                coverBy(static_cast<QWidget *>(o), window, fit);
        }
        return;
    }
    QRectF painted = seen(above, window, above->rect());
    Layout l;
    QString text;
    if (layoutOf(above, &l, &text) && qobject_cast<const QLabel *>(above))
        painted = inkOf(above, l.box, l.draw).translated(above->mapTo(window, QPoint())) & painted;
    const QRectF overlap = painted & fit->ink;
    if (overlap.width() > 0 && overlap.height() > 0) {
        fit->coveredBy = above->objectName();
        fit->cover = overlap;
    }
}

// Widgets painted above the text: later siblings of it and of its parents.
void findCover(const QWidget *widget, const QWidget *window, TextFit *fit)
{
    for (const QWidget *w = widget; w != window; w = w->parentWidget()) {
        const QObjectList &siblings = w->parentWidget()->children();
        for (int i = siblings.indexOf(const_cast<QWidget *>(w)) + 1; i < siblings.size(); ++i) {
            if (siblings.at(i)->isWidgetType())
                coverBy(static_cast<QWidget *>(siblings.at(i)), window, fit);
        }
    }
}

} // namespace

int TextFit::overflow() const
{
    if (ink.isEmpty())
        return 0;
    const qreal r = pixelRatio;
    const qreal beyond = std::max({box.left() - ink.left(), ink.right() - (box.left() + box.width()),
                                   box.top() - ink.top(), ink.bottom() - (box.top() + box.height()), qreal(0)});
    qreal under = 0;
    if (!cover.isEmpty())
        under = std::min(cover.width(), cover.height());
    // Whole device pixels. A glyph's antialiased edge may reach one device
    // pixel past the pen's box (a faint fringe the widget's clip takes);
    // more than that is the glyph itself.
    const int pixels = int(std::ceil(std::max(beyond, under) * r - 0.01));
    return pixels <= AntialiasFringe ? 0 : pixels;
}

QVector<TextFit> measureTexts(QWidget *window)
{
    QVector<TextFit> fits;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(window) || w->isWindow())
            continue;
        Layout l;
        TextFit fit;
        if (!layoutOf(w, &l, &fit.text))
            continue;
        fit.widget = w->objectName();
        fit.pixelRatio = w->devicePixelRatioF();
        fit.layout = inWindow(w, window, l.lines);
        fit.ink = inkOf(w, l.box, l.draw).translated(w->mapTo(window, QPoint()));
        fit.box = seen(w, window, l.box);
        findCover(w, window, &fit);
        fits << fit;
    }
    return fits;
}
