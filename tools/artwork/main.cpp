// SPDX-License-Identifier: MIT
// vorlane_artwork: draws the program's pictures into a folder.
//   vorlane_artwork <output-dir> [name.png ...]
#include "pictures.h"
#include "style.h"

#include <QDir>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QImageWriter>

#include <cstdio>
#include <utility>

namespace {

// Uses the font files themselves, so a fontconfig substitute can never
// slip into the pictures.
bool loadFonts()
{
    const QString dir = QStringLiteral("/usr/share/fonts/truetype/liberation/");
    for (const char *f : {"LiberationSans-Regular.ttf", "LiberationSans-Bold.ttf"}) {
        if (QFontDatabase::addApplicationFont(dir + QLatin1String(f)) < 0) {
            std::fprintf(stderr, "cannot load %s%s (Debian package fonts-liberation)\n",
                         qPrintable(dir), f);
            return false;
        }
    }
    return QFontInfo(QFont(art::Family)).family() == art::Family;
}

} // namespace

int main(int argc, char **argv)
{
    // Nothing is shown, so no display is needed; and whatever the desktop
    // is, the pictures come out the same.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: vorlane_artwork <output-dir> [name.png ...]\n");
        return 2;
    }
    if (!loadFonts())
        return 1;

    const QDir out(args.first());
    if (!out.exists() && !QDir().mkpath(out.path())) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(out.path()));
        return 1;
    }
    const QStringList only = args.mid(1);

    int written = 0;
    for (const art::Picture &pic : art::pictures()) {
        // The picture itself, and its twice-size source where it has one.
        const std::pair<QString, int> files[] = {
            {pic.file, 1},
            {pic.sharpSource ? art::sharpSourceFile(pic) : QString(), 2},
        };
        for (const auto &[file, scale] : files) {
            if (file.isEmpty() || (!only.isEmpty() && !only.contains(file)))
                continue;
            const QImage img = art::render(pic, scale);
            const QString path = out.filePath(file);
            QImageWriter writer(path, "png");
            writer.setCompression(100);   // Qt's scale: 100 is zlib level 9
            if (img.size() != pic.size * scale || !writer.write(img)) {
                std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(path),
                             qPrintable(writer.errorString()));
                return 1;
            }
            std::printf("%s %dx%d\n", qPrintable(path), img.width(), img.height());
            ++written;
        }
    }
    if (written == 0) {
        std::fprintf(stderr, "no such picture\n");
        return 2;
    }
    return 0;
}
