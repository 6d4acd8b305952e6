// SPDX-License-Identifier: MIT
// Builds the 64 KiB firmware image shipped in the resource bundle.
// Deterministic: the same program always writes the same bytes, so the
// committed image can be checked against it at any time.
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr std::size_t ImageSize = 65536;
constexpr std::size_t CodeEnd = 0xB400;      // code and tables, then erased flash
constexpr std::uint32_t Version = 115;        // 1.15

struct XorShift {
    std::uint32_t s;
    std::uint32_t next()
    {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
};

void put32(std::vector<std::uint8_t> &img, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        img[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

} // namespace

std::vector<std::uint8_t> makeImage()
{
    std::vector<std::uint8_t> img(ImageSize, 0xFF);
    XorShift rng{0x56314E15u};

    // Vector table: stack top, then handlers pointing into the code area.
    put32(img, 0, 0x20002000u);
    for (std::size_t v = 1; v < 48; ++v)
        put32(img, v * 4, 0x08000101u + 2 * (rng.next() % 0x5000));

    // Code: 16-bit opcodes drawn from a small working set, as compiled code is.
    std::uint16_t working[96];
    for (auto &op : working)
        op = static_cast<std::uint16_t>(rng.next());
    for (std::size_t at = 0xC0; at < CodeEnd - 0x400; at += 2) {
        std::uint32_t r = rng.next();
        std::uint16_t op = (r & 3) ? working[(r >> 2) % 96] : static_cast<std::uint16_t>(r >> 8);
        img[at] = static_cast<std::uint8_t>(op);
        img[at + 1] = static_cast<std::uint8_t>(op >> 8);
    }

    // Constant tables: slowly varying curves.
    for (std::size_t i = 0; i < 0x3F0; ++i)
        img[CodeEnd - 0x400 + i] = static_cast<std::uint8_t>((i * i / 37 + i) & 0xFF);

    // Version record at the end of the used area.
    const char tag[] = "VRLN";
    for (int i = 0; i < 4; ++i)
        img[CodeEnd - 0x10 + i] = static_cast<std::uint8_t>(tag[i]);
    put32(img, CodeEnd - 0x0C, Version);
    put32(img, CodeEnd - 0x08, static_cast<std::uint32_t>(CodeEnd));
    return img;
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
        return 2;
    }
    const std::vector<std::uint8_t> img = makeImage();
    std::FILE *f = std::fopen(argv[1], "wb");
    if (!f || std::fwrite(img.data(), 1, img.size(), f) != img.size() || std::fclose(f) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
