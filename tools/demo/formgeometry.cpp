// SPDX-License-Identifier: MIT
#include "formgeometry.h"

#include <QFile>
#include <QVector>
#include <QXmlStreamReader>

namespace {

// One entry for each widget element that has opened and not yet closed, so the vector is a stack
// that mirrors the form's nesting, with the innermost widget last.
struct OpenWidget
{
    QString name;
    QPoint offset;      // of its origin in the window
    QRect geometry;     // relative to its parent
};

// Reads the children of a geometry property up to its end tag, and only a rect child counts;
// fields that are missing stay at QRect's defaults, and text that is not a number reads as 0, so x
// 10, y 20, width 100 and height 30 give QRect(10, 20, 100, 30).
QRect readRect(QXmlStreamReader &xml)
{
    QRect rect;
    while (xml.readNextStartElement()) {
        if (xml.name() != QLatin1String("rect")) {
            xml.skipCurrentElement();
            continue;
        }
        while (xml.readNextStartElement()) {
            const QStringRef field = xml.name();
            const int value = xml.readElementText().toInt();
            if (field == QLatin1String("x"))
                rect.moveLeft(value);
            else if (field == QLatin1String("y"))
                rect.moveTop(value);
            else if (field == QLatin1String("width"))
                rect.setWidth(value);
            else if (field == QLatin1String("height"))
                rect.setHeight(value);
        }
    }
    return rect;
}

} // namespace

// Widgets are stacked as their start tags come and popped at their end tags. A child's offset is
// built from its parent's geometry, so this relies on a widget's geometry property coming before
// its child widgets.
QRect formWidgetRect(const QString &uiFile, const QString &objectName, QString *error)
{
    QFile file(uiFile);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot read %1").arg(uiFile);
        return QRect();
    }

    QXmlStreamReader xml(&file);
    QVector<OpenWidget> open;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("widget")) {
            // Example: window, then centralwidget at (0,0), then a groupBox at (10,40), then a
            // button at (5,20); the button's offset is (10,40) and the result is (15,60).
            OpenWidget widget;
            widget.name = xml.attributes().value(QLatin1String("name")).toString();
            // The top level is the window: children count from its origin.
            if (open.size() > 1)
                widget.offset = open.last().offset + open.last().geometry.topLeft();
            open.append(widget);
        } else if (xml.isStartElement() && xml.name() == QLatin1String("property")
                   && xml.attributes().value(QLatin1String("name")) == QLatin1String("geometry") && !open.isEmpty()) {
            // The property belongs to the innermost open widget; readRect consumes the stream up
            // to the property's end.
            open.last().geometry = readRect(xml);
        } else if (xml.isEndElement() && xml.name() == QLatin1String("widget") && !open.isEmpty()) {
            const OpenWidget widget = open.takeLast();
            // The top level, the only widget left with an empty stack behind it, is never
            // returned, even when its name matches.
            if (widget.name == objectName && !open.isEmpty())
                return widget.geometry.translated(widget.offset);
        }
    }
    if (error) {
        *error = xml.hasError() ? QStringLiteral("%1: %2").arg(uiFile, xml.errorString())
                                : QStringLiteral("%1 has no widget %2").arg(uiFile, objectName);
    }
    return QRect();
}
