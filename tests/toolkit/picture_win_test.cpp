#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/errors.hpp"
#include "toolkit/picture_win.hpp"

namespace tb {
namespace {

// A bottom-up 24-bit Windows bitmap file of one row: the pixels' colours as 0xRRGGBB.
std::string BitmapFile(const std::vector<std::uint32_t>& row) {
    const std::uint32_t stride = (static_cast<std::uint32_t>(row.size()) * 3 + 3) & ~3u;
    std::string file;
    auto put = [&](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) file.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    put('B' | 'M' << 8, 2);
    put(14 + 40 + stride, 4);
    put(0, 4);
    put(14 + 40, 4);
    put(40, 4);
    put(static_cast<std::uint32_t>(row.size()), 4);
    put(1, 4);  // one row
    put(1, 2);
    put(24, 2);
    put(0, 4);  // no compression
    put(stride, 4);
    put(2835, 4);
    put(2835, 4);
    put(0, 4);
    put(0, 4);
    for (std::uint32_t colour : row) put(colour, 3);  // blue, green, red
    file.append(stride - row.size() * 3, '\0');
    return file;
}

// The picture's pixels as 0xRRGGBB.
std::vector<std::uint32_t> Colours(const TPicture& picture) {
    DIBSECTION section = {};
    if (GetObjectW(picture.Bitmap(), sizeof section, &section) != sizeof section) return {};
    const auto* bits = static_cast<const std::uint32_t*>(section.dsBm.bmBits);
    std::vector<std::uint32_t> colours;
    for (int i = 0; i < picture.Width() * picture.Height(); ++i) colours.push_back(bits[i] & 0xFFFFFF);
    return colours;
}

// A further window decodes its logo again from the same bytes: each picture is a bitmap of its
// own with the file's pixels, also when the one before is gone, and another file is never taken
// for one decoded before.
TEST(PictureFromBytes, EveryLoadGivesTheFilesOwnPixels) {
    const std::string red_green = BitmapFile({0xFF0000, 0x00FF00});
    const std::string blue_white = BitmapFile({0x0000FF, 0xFFFFFF});
    TPicture first;
    first.LoadBitmapFromBytes(red_green);
    EXPECT_EQ(Colours(first), (std::vector<std::uint32_t>{0xFF0000, 0x00FF00}));
    HBITMAP first_bitmap = first.Bitmap();
    {
        TPicture again;
        again.LoadBitmapFromBytes(red_green);
        EXPECT_EQ(Colours(again), Colours(first));
        EXPECT_NE(again.Bitmap(), first_bitmap);
    }
    first.Clear();
    TPicture other;
    other.LoadBitmapFromBytes(blue_white);
    EXPECT_EQ(Colours(other), (std::vector<std::uint32_t>{0x0000FF, 0xFFFFFF}));
    TPicture after_clear;
    after_clear.LoadBitmapFromBytes(red_green);
    EXPECT_EQ(Colours(after_clear), (std::vector<std::uint32_t>{0xFF0000, 0x00FF00}));
}

// A damaged file fails every time it is loaded, and the picture keeps what it held.
TEST(PictureFromBytes, ADamagedFileFailsEachTime) {
    std::string damaged = BitmapFile({0xFF0000, 0x00FF00});
    damaged.resize(20);
    TPicture picture;
    picture.LoadBitmapFromBytes(BitmapFile({0x123456}));
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_THROW(picture.LoadBitmapFromBytes(damaged), Error) << attempt;
        EXPECT_EQ(Colours(picture), (std::vector<std::uint32_t>{0x123456}));
    }
}

}  // namespace
}  // namespace tb
