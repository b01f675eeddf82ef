/*
 * Draws synthetic pictures from a seed and writes them to disk as labelled sets of
 * near-duplicates. drawScene fills a plain RGB buffer, writeCopy and writePicture turn it into a
 * libvips image, edit or tag that image and save it, and writeLabelledSet runs the first two over
 * many scenes, giving all copies of one scene the same label. setCaptureDate works separately, on
 * a file that already exists. Each scene has its own random generator, so nothing random is shared
 * between calls.
 */
#include "photos/testing/PhotoFixtures.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <random>

#include <exiv2/exiv2.hpp>
#include <vips/vips.h>

namespace corvand::testing::photos {

namespace {

// Holds one libvips reference and drops it when the scope ends, early returns included. It starts
// null so that an operation can write its result straight into the member. It must not be copied:
// both copies would drop the same reference.
struct Ref {
    VipsImage* image = nullptr;
    ~Ref() {
        if (image)
            g_object_unref(image);
    }
};

struct Colour {
    double r, g, b;
};

Colour randomColour(std::mt19937& random) {
    std::uniform_real_distribution<double> channel(0, 255);
    // A braced list is evaluated left to right, so red, green and blue take their draws in that
    // order.
    return {channel(random), channel(random), channel(random)};
}

// The clamp comes before the cast because converting an out-of-range double to a byte is
// undefined. Fractions are cut off, so 254.9 becomes 254.
uint8_t clampByte(double value) { return static_cast<uint8_t>(std::clamp(value, 0.0, 255.0)); }

// Nothing checks the position, so callers must keep x and y inside the picture. Rows are packed at
// three bytes a pixel: in a picture 100 wide, pixel (2, 1) starts at byte (100 + 2) × 3 = 306.
void put(Picture& picture, int x, int y, Colour c) {
    uint8_t* p = picture.rgb.data() + (static_cast<size_t>(y) * static_cast<size_t>(picture.width) + x) * 3;
    p[0] = clampByte(c.r);
    p[1] = clampByte(c.g);
    p[2] = clampByte(c.b);
}

Picture blank(int width, int height) {
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.rgb.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 3, 0);
    return picture;
}

// The pixels are copied, so the image doesn't depend on the picture's lifetime. The caller owns
// the returned reference; null means libvips could not make the image.
VipsImage* toImage(const Picture& picture) {
    VipsImage* image = vips_image_new_from_memory_copy(picture.rgb.data(), picture.rgb.size(), picture.width,
                                                       picture.height, 3, VIPS_FORMAT_UCHAR);
    if (image)
        image->Type = VIPS_INTERPRETATION_sRGB;
    return image;
}

// The path's ending picks the format: exactly ".png" in lower case gives PNG, where the quality is
// ignored, and everything else gives JPEG. The length test also keeps the subtraction from
// wrapping on short paths.
bool save(VipsImage* image, const std::string& path, int quality) {
    const bool png = path.size() > 4 && path.compare(path.size() - 4, 4, ".png") == 0;
    const int failed = png ? vips_pngsave(image, path.c_str(), nullptr)
                           : vips_jpegsave(image, path.c_str(), "Q", quality, nullptr);
    // libvips gathers its messages in a shared buffer, so it is emptied here and only the result
    // code tells of a failure.
    vips_error_clear();
    return failed == 0;
}

// Capital letters on a 5 × 7 grid, one row a byte (bit 4 is the left column). The fixtures draw their own letters
// rather than ask a text renderer: a font map and the worker threads it starts are shared process state, and the
// photo suites draw from several threads at once.
struct Glyph {
    char letter;
    uint8_t rows[7];
};
constexpr Glyph kGlyphs[] = {
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}}, {'D', {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}}, {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}}, {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}}, {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}}, {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}}, {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}}, {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}}, {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04}}, {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
};

// Lower-case letters find their capital. The cast to unsigned char is needed because toupper is
// undefined for negative values. A character without a glyph gives null, which drawText leaves
// blank.
const uint8_t* glyphRows(char letter) {
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    for (const Glyph& glyph : kGlyphs)
        if (glyph.letter == upper)
            return glyph.rows;
    return nullptr;
}

// Draws `word` in capitals filling a box of the given share of the picture's width (and half that share of its
// height), centred on (cx, cy) as shares of the size. Letters are 5 × 7 cells with one empty column between them;
// each cell is a block of pixels, its edges softened so that resized copies stay close to the original.
void drawText(Picture& picture, const std::string& word, Colour ink, double share, double cx, double cy) {
    if (word.empty())
        return;
    // Each letter takes six columns, less the gap after the last one: seven letters need 7 × 6 − 1
    // = 41.
    const int columns = static_cast<int>(word.size()) * 6 - 1;
    // The tighter of the two directions decides, which keeps cells square. For seven letters at
    // share 0.5 on 800 × 600, the width allows 400 / 41 ≈ 9.8 pixels and the height 150 / 7 ≈
    // 21.4, so a cell is about 9.8.
    const double cell = std::min(picture.width * share / columns, picture.height * share / 2 / 7);
    // Cells smaller than a pixel could not be told apart, so nothing is drawn.
    if (cell < 1)
        return;
    const double boxWidth = cell * columns, boxHeight = cell * 7;
    const double left = picture.width * cx - boxWidth / 2, top = picture.height * cy - boxHeight / 2;
    // The box is rounded outwards to take in partly covered pixels, then clipped to the picture,
    // so a word placed near an edge is cut off instead of writing outside the buffer.
    const int fromX = std::max(0, static_cast<int>(std::floor(left))),
              toX = std::min(picture.width, static_cast<int>(std::ceil(left + boxWidth)));
    const int fromY = std::max(0, static_cast<int>(std::floor(top))),
              toY = std::min(picture.height, static_cast<int>(std::ceil(top + boxHeight)));
    for (int py = fromY; py < toY; ++py)
        for (int px = fromX; px < toX; ++px) {
            // Coverage of this pixel: the share of a 2 × 2 sample grid that falls on a lit cell.
            int lit = 0;
            for (int sy = 0; sy < 2; ++sy)
                for (int sx = 0; sx < 2; ++sx) {
                    // Samples sit a quarter and three quarters into the pixel, then are converted
                    // to cell units. Rounding outwards lets some fall outside the box, which the
                    // next test drops before they can index a letter or row.
                    const double gx = (px + 0.25 + 0.5 * sx - left) / cell, gy = (py + 0.25 + 0.5 * sy - top) / cell;
                    if (gx < 0 || gy < 0 || gx >= columns || gy >= 7)
                        continue;
                    const int column = static_cast<int>(gx), row = static_cast<int>(gy);
                    if (column % 6 == 5)
                        continue;
                    // Column 8, for example, belongs to letter 1 at its own column 2, which is
                    // tested by shifting the row right by 4 − 2 = 2 bits.
                    const uint8_t* rows = glyphRows(word[static_cast<size_t>(column / 6)]);
                    if (rows && (rows[row] >> (4 - column % 6)) & 1)
                        ++lit;
                }
            if (lit == 0)
                continue;
            // The ink is mixed in by coverage. With three of four samples lit, a byte of 200 under
            // ink of 40 becomes 200 × 0.25 + 40 × 0.75 = 80.
            const double a = lit / 4.0;
            uint8_t* p = picture.rgb.data() + (static_cast<size_t>(py) * picture.width + px) * 3;
            p[0] = clampByte(p[0] * (1 - a) + ink.r * a);
            p[1] = clampByte(p[1] * (1 - a) + ink.g * a);
            p[2] = clampByte(p[2] * (1 - a) + ink.b * a);
        }
}

} // namespace

// The names become part of the file names in writeLabelledSet, so they must stay distinct or
// copies would overwrite each other. The last return serves only values outside the listed ones.
const char* copyName(Copy copy) {
    switch (copy) {
    case Copy::original: return "original";
    case Copy::resized: return "resized";
    case Copy::quality60: return "quality60";
    case Copy::cropped: return "cropped";
    case Copy::brightened: return "brightened";
    case Copy::rotated: return "rotated";
    }
    return "copy";
}

Picture drawScene(SceneKind kind, unsigned seed, int width, int height) {
    // The kind is mixed into the seed so that one seed starts a different sequence for each kind;
    // the unsigned arithmetic may wrap harmlessly. Everything below draws from this one generator,
    // so adding, removing or moving a draw changes all that follows it.
    std::mt19937 random(seed * 7919u + static_cast<unsigned>(kind) * 104729u + 17u);
    std::uniform_real_distribution<double> unit(0, 1);
    Picture picture = blank(width, height);
    switch (kind) {
    case SceneKind::gradient: {
        const Colour a = randomColour(random), b = randomColour(random), c = randomColour(random);
        const double angle = unit(random) * 2 * M_PI;
        const double bend = 0.5 + unit(random);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const double u = static_cast<double>(x) / width - 0.5, v = static_cast<double>(y) / height - 0.5;
                // t runs along the chosen angle and s at right angles to it. Towards the corners
                // either can leave 0 to 1, up to about 1.21, hence the clamps; for s the clamp
                // also keeps pow from getting a negative base with a fractional exponent.
                const double t = std::clamp(0.5 + u * std::cos(angle) + v * std::sin(angle), 0.0, 1.0);
                const double s = std::pow(std::clamp(0.5 - u * std::sin(angle) + v * std::cos(angle), 0.0, 1.0), bend);
                // The three weights add up to 1, so the result stays between the colours: t = 0.5
                // and s = 0.2 give 0.5 of a, 0.4 of b and 0.1 of c.
                put(picture, x, y,
                    {a.r * (1 - t) + b.r * t * (1 - s) + c.r * t * s, a.g * (1 - t) + b.g * t * (1 - s) + c.g * t * s,
                     a.b * (1 - t) + b.b * t * (1 - s) + c.b * t * s});
            }
        break;
    }
    case SceneKind::shapes: {
        const Colour background = randomColour(random);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                put(picture, x, y, {background.r * (0.7 + 0.3 * y / height), background.g, background.b});
        // Truncation gives 0 to 3 extra, so a scene has three to six shapes. Later ones paint over
        // earlier ones.
        const int count = 3 + static_cast<int>(unit(random) * 4);
        for (int i = 0; i < count; ++i) {
            const Colour fill = randomColour(random);
            const double cx = unit(random) * width, cy = unit(random) * height;
            const double radius = (0.08 + unit(random) * 0.2) * std::min(width, height);
            const bool circle = unit(random) < 0.5;
            // A centre lies inside the picture but the shape may reach past its edge, so the loops
            // are clipped before put is called. Without the distance test the same box is filled
            // as a square.
            for (int y = std::max(0, static_cast<int>(cy - radius)); y < std::min(height, static_cast<int>(cy + radius));
                 ++y)
                for (int x = std::max(0, static_cast<int>(cx - radius));
                     x < std::min(width, static_cast<int>(cx + radius)); ++x)
                    if (!circle || std::hypot(x - cx, y - cy) <= radius)
                        put(picture, x, y, fill);
        }
        break;
    }
    case SceneKind::text: {
        // A word of random size and place on paper with a band of another colour across it.
        static const char* kWords[] = {"Harbour", "Meadow", "Lantern", "Quartz", "Orchard", "Sparrow", "Velvet",
                                       "Glacier", "Copper", "Thimble", "Juniper", "Falcon"};
        const Colour paper = randomColour(random), band = randomColour(random);
        const Colour ink = {255 - paper.r, 255 - paper.g, 255 - paper.b};
        // The band starts below 0.7 and is at most 0.3 wide, so it ends within the picture.
        const double bandFrom = unit(random) * 0.7, bandTo = bandFrom + 0.1 + unit(random) * 0.2;
        const bool across = unit(random) < 0.5;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const double along = across ? static_cast<double>(y) / height : static_cast<double>(x) / width;
                put(picture, x, y, along >= bandFrom && along < bandTo ? band : paper);
            }
        const std::string word = kWords[random() % std::size(kWords)];
        drawText(picture, word, ink, 0.4 + unit(random) * 0.4, 0.3 + unit(random) * 0.4, 0.25 + unit(random) * 0.5);
        break;
    }
    case SceneKind::noise: {
        // Coarse random colours, smoothly interpolated, with fine grain on top.
        constexpr int kCells = 6;
        std::vector<Colour> cells;
        // Colours belong to the corners of the cells, not the cells themselves: 6 × 6 cells need 7
        // × 7 = 49, stored row by row.
        for (int i = 0; i < (kCells + 1) * (kCells + 1); ++i)
            cells.push_back(randomColour(random));
        std::normal_distribution<double> grain(0, 12);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const double gx = static_cast<double>(x) / width * kCells, gy = static_cast<double>(y) / height * kCells;
                // The cap at 5 keeps the right and lower neighbours, ix + 1 and iy + 1, within the
                // seven corners of a row or column.
                const int ix = std::min(kCells - 1, static_cast<int>(gx)), iy = std::min(kCells - 1, static_cast<int>(gy));
                // The cosine eases each fraction so that the slope is zero at cell borders and
                // neighbouring cells meet without a crease: 0.25 becomes about 0.15, while 0, 0.5
                // and 1 stay as they are.
                const double fx = (1 - std::cos((gx - ix) * M_PI)) / 2, fy = (1 - std::cos((gy - iy) * M_PI)) / 2;
                const auto at = [&](int cx, int cy) { return cells[static_cast<size_t>(cy * (kCells + 1) + cx)]; };
                const auto mix = [&](double p00, double p10, double p01, double p11) {
                    return (p00 * (1 - fx) + p10 * fx) * (1 - fy) + (p01 * (1 - fx) + p11 * fx) * fy;
                };
                const Colour c00 = at(ix, iy), c10 = at(ix + 1, iy), c01 = at(ix, iy + 1), c11 = at(ix + 1, iy + 1);
                // One grain value serves all three channels, so it shifts brightness and not hue.
                // Sums outside the byte range are clamped in put.
                const double g = grain(random);
                put(picture, x, y,
                    {mix(c00.r, c10.r, c01.r, c11.r) + g, mix(c00.g, c10.g, c01.g, c11.g) + g,
                     mix(c00.b, c10.b, c01.b, c11.b) + g});
            }
        break;
    }
    }
    return picture;
}

// The orientation is only written as a tag and the pixels are not turned. 1 is the upright value,
// for which no tag is set.
bool writePicture(const Picture& picture, const std::string& path, int quality, int orientation) {
    PhotoDecoder::initialise();
    Ref image;
    image.image = toImage(picture);
    if (!image.image)
        return false;
    if (orientation != 1)
        vips_image_set_int(image.image, "orientation", orientation);
    return save(image.image, path, quality);
}

// Every edit goes into a new image and leaves the picture untouched, so one scene can serve for
// all its copies. `out` only borrows from one of the three owners, which must live until save
// returns, since libvips may compute pixels as late as the save.
bool writeCopy(const Picture& picture, Copy copy, const std::string& path) {
    PhotoDecoder::initialise();
    Ref image, changed, cast;
    image.image = toImage(picture);
    if (!image.image)
        return false;
    VipsImage* out = image.image;
    int quality = 92;
    switch (copy) {
    case Copy::original:
        break;
    case Copy::resized:
        if (vips_resize(image.image, &changed.image, 0.5, nullptr))
            return false;
        out = changed.image;
        break;
    case Copy::quality60:
        quality = 60;
        break;
    case Copy::cropped: {
        // The division drops the remainder: a width of 800 loses 20 pixels on each side and keeps
        // 760, while a side shorter than 40 pixels isn't cropped.
        const int dx = picture.width / 40, dy = picture.height / 40; // 2.5 % off each side
        if (vips_crop(image.image, &changed.image, dx, dy, picture.width - 2 * dx, picture.height - 2 * dy, nullptr))
            return false;
        out = changed.image;
        break;
    }
    case Copy::brightened:
        // The linear step yields floating-point pixels, so they are cast back to bytes, which
        // clips at the top: 200 becomes 238, but 230 would be 271.6 and ends at 255.
        if (vips_linear1(image.image, &changed.image, 1.12, 14.0, nullptr) ||
            vips_cast_uchar(changed.image, &cast.image, nullptr))
            return false;
        out = cast.image;
        break;
    case Copy::rotated:
        // The pixels are turned 270° clockwise and orientation 6 asks a viewer for 90° more, so
        // the photo displays upright while its stored width and height are swapped. The tag is set
        // on a copy because a libvips operation's result may be shared through its cache and must
        // not be modified.
        if (vips_rot(image.image, &changed.image, VIPS_ANGLE_D270, nullptr) ||
            vips_copy(changed.image, &cast.image, nullptr))
            return false;
        vips_image_set_int(cast.image, "orientation", 6);
        out = cast.image;
        break;
    }
    return save(out, path, quality);
}

// Rewrites the file in place. The existing metadata is read first and only the one tag replaced,
// so other Exif entries are kept. The text is passed on without a format check here, and an
// exception from Exiv2 becomes false.
bool setCaptureDate(const std::string& path, const std::string& text) {
    try {
        auto image = Exiv2::ImageFactory::open(path);
        if (!image.get())
            return false;
        image->readMetadata();
        Exiv2::ExifData exif = image->exifData();
        exif["Exif.Photo.DateTimeOriginal"] = text;
        image->setExifData(exif);
        image->writeMetadata();
        return true;
    } catch (...) {
        return false;
    }
}

// The first `scenes` pictures get every kind of copy and the following `singles` just the
// original, under a label no other file of the set has. With 2 and 3, pictures 0 and 1 are copied
// and 2 to 4 stand alone. The first failed write returns an empty list, but files already written
// stay in the folder.
std::vector<LabelledPhoto> writeLabelledSet(const std::string& folder, int scenes, int singles, int width, int height,
                                            unsigned seed) {
    static constexpr SceneKind kKinds[] = {SceneKind::gradient, SceneKind::shapes, SceneKind::text, SceneKind::noise};
    std::vector<LabelledPhoto> written;
    for (int i = 0; i < scenes + singles; ++i) {
        const SceneKind kind = kKinds[i % 4];
        // Seed 2 and picture 5 give 2005, so a set of up to 1000 pictures doesn't run into the
        // numbers of the next seed.
        const Picture scene = drawScene(kind, seed * 1000u + static_cast<unsigned>(i), width, height);
        const std::string label = "set" + std::to_string(seed) + "scene" + std::to_string(i);
        for (Copy copy : kAllCopies) {
            // Leaving the loop here relies on the original coming first in kAllCopies; with
            // another entry in front, a single would end before its file was written.
            if (i >= scenes && copy != Copy::original)
                break;
            const std::string path = folder + "/" + label + "-" + copyName(copy) + ".jpg";
            if (!writeCopy(scene, copy, path))
                return {};
            written.push_back({path, label});
        }
    }
    return written;
}

} // namespace corvand::testing::photos
