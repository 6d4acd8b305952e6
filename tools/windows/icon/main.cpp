// SPDX-License-Identifier: MIT
// vorlane_icon: draws the program's scalable icon into a Windows .ico with
// the sizes Explorer and the Start menu use, each a PNG inside the file.
//   vorlane_icon <icon.svg> <out.ico>
#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

namespace {

void putU16(QByteArray &out, int value)
{
    out.append(char(value & 0xff)).append(char(value >> 8 & 0xff));
}

void putU32(QByteArray &out, quint32 value)
{
    putU16(out, int(value & 0xffff));
    putU16(out, int(value >> 16));
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: vorlane_icon <icon.svg> <out.ico>\n");
        return 2;
    }
    QSvgRenderer svg(QString::fromLocal8Bit(argv[1]));
    if (!svg.isValid()) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    const int sizes[] = {16, 24, 32, 48, 64, 256};
    QList<QByteArray> pngs;
    for (const int size : sizes) {
        QImage image(size, size, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        svg.render(&painter);
        painter.end();
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        pngs << png;
    }
    // ICONDIR, one ICONDIRENTRY per size, then the images.
    QByteArray ico;
    putU16(ico, 0);
    putU16(ico, 1);
    putU16(ico, int(pngs.size()));
    quint32 offset = quint32(6 + 16 * pngs.size());
    for (int k = 0; k < pngs.size(); ++k) {
        const int size = sizes[k];
        ico.append(char(size >= 256 ? 0 : size)).append(char(size >= 256 ? 0 : size));
        ico.append(char(0)).append(char(0)); // no palette, reserved
        putU16(ico, 1);                      // planes
        putU16(ico, 32);                     // bits per pixel
        putU32(ico, quint32(pngs[k].size()));
        putU32(ico, offset);
        offset += quint32(pngs[k].size());
    }
    for (const QByteArray &png : pngs)
        ico += png;
    QFile out(QString::fromLocal8Bit(argv[2]));
    if (!out.open(QIODevice::WriteOnly) || out.write(ico) != ico.size()) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
