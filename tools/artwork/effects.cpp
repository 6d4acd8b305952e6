// SPDX-License-Identifier: MIT
#include "effects.h"

#include <algorithm>
#include <vector>

namespace art {
namespace {

// One box pass along rows (horizontal) or columns, with clamped edges.
void boxPass(std::vector<int> &px, int w, int h, int r, bool horizontal)
{
    // A horizontal pass walks h rows of w pixels and a vertical pass walks w columns of h pixels;
    // n is the length of one line.
    const int n = horizontal ? w : h;
    const int lines = horizontal ? h : w;
    const int div = 2 * r + 1;
    // Holds the current line's four channels so that the running sum reads the line's unblurred
    // values while px is overwritten in place.
    std::vector<int> line(static_cast<size_t>(n) * 4);
    for (int l = 0; l < lines; ++l) {
        // Maps position i along line l to the index of that pixel's alpha in px, which stores four
        // ints per pixel in the order alpha, red, green, blue.
        auto at = [&](int i) -> size_t {
            const int x = horizontal ? i : l;
            const int y = horizontal ? l : i;
            return (static_cast<size_t>(y) * w + x) * 4;
        };
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < 4; ++c)
                line[i * 4 + c] = px[at(i) + c];
        for (int c = 0; c < 4; ++c) {
            int sum = 0;
            // Seeds the window for i = 0, with positions before the start clamped to the first
            // pixel: with r = 2 and n = 5, indexes -2..2 read 0, 0, 0, 1, 2.
            for (int k = -r; k <= r; ++k)
                sum += line[std::clamp(k, 0, n - 1) * 4 + c];
            for (int i = 0; i < n; ++i) {
                // Adding div / 2 rounds to nearest: a sum of 12 over div 5 gives (12 + 2) / 5 = 2.
                px[at(i) + c] = (sum + div / 2) / div;
                // Slides the window from i-r..i+r to i-r+1..i+r+1 by adding the entering pixel and
                // dropping the leaving one, both clamped to the line's ends.
                sum += line[std::min(i + r + 1, n - 1) * 4 + c];
                sum -= line[std::max(i - r, 0) * 4 + c];
            }
        }
    }
}

} // namespace

QImage blurred(const QImage &src, int radius)
{
    QImage img = src.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = img.width(), h = img.height();
    // A zero or negative radius, or an empty image, gives back the image only converted to
    // premultiplied form.
    if (radius <= 0 || w == 0 || h == 0)
        return img;

    // Channels are unpacked into ints so that window sums of many 8-bit values cannot overflow.
    std::vector<int> px(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const size_t i = (static_cast<size_t>(y) * w + x) * 4;
            px[i] = qAlpha(row[x]);
            px[i + 1] = qRed(row[x]);
            px[i + 2] = qGreen(row[x]);
            px[i + 3] = qBlue(row[x]);
        }
    }
    // Three box passes approximate a gaussian of the same radius.
    const int r = std::max(1, radius / 2);
    // Each box is 2r+1 wide: radius 5 gives r = 2 and boxes of 5 pixels, run three times in each
    // direction.
    for (int pass = 0; pass < 3; ++pass) {
        boxPass(px, w, h, r, true);
        boxPass(px, w, h, r, false);
    }
    for (int y = 0; y < h; ++y) {
        QRgb *row = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const size_t i = (static_cast<size_t>(y) * w + x) * 4;
            const int a = px[i];
            // Keeps each colour no greater than alpha, as premultiplied ARGB32 requires.
            row[x] = qRgba(std::min(px[i + 1], a), std::min(px[i + 2], a),
                           std::min(px[i + 3], a), a);
        }
    }
    return img;
}

} // namespace art
