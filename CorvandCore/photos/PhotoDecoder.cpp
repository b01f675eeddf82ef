#include "photos/PhotoDecoder.h"

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vips/vips.h>

#include <filewalk/open.h>

#include "photos/ExifDate.h"

namespace corvand::PhotoDecoder {

namespace {

// The loaders of photo formats; every other loader libvips may have (PDF, SVG, ImageMagick …) is refused.
// Named by their class, as libvips reports the loader it would pick.
constexpr size_t kSniffBytes = 4096;

constexpr std::string_view kLoaders[] = {"VipsForeignLoadJpeg", "VipsForeignLoadPng",   "VipsForeignLoadWebp",
                                         "VipsForeignLoadTiff", "VipsForeignLoadNsgif", "VipsForeignLoadGif",
                                         "VipsForeignLoadHeif"};

void dropMessage(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

struct ImageRef {
    VipsImage* image = nullptr;
    ~ImageRef() {
        if (image)
            g_object_unref(image);
    }
    ImageRef() = default;
    ImageRef(const ImageRef&) = delete;
    ImageRef& operator=(const ImageRef&) = delete;
};

std::string vipsError(const char* what) {
    std::string text = what;
    const char* detail = vips_error_buffer();
    if (detail && *detail) {
        std::string_view line(detail);
        line = line.substr(0, line.find('\n'));
        text += ": ";
        text += line;
    }
    vips_error_clear();
    return text;
}

bool allowedLoader(const char* name) {
    if (!name)
        return false;
    const std::string_view loader(name);
    for (std::string_view allowed : kLoaders)
        if (loader.substr(0, allowed.size()) == allowed)
            return true;
    return false;
}

// Brings any decoded image to three 8-bit sRGB bands (alpha flattened on white) and copies its pixels out.
bool toPicture(VipsImage* in, Picture& picture, std::string& error) {
    ImageRef flat, srgb, cast, bands;
    VipsImage* current = in;
    if (vips_image_hasalpha(current)) {
        VipsArrayDouble* white = vips_array_double_newv(1, 255.0);
        const int failed = vips_flatten(current, &flat.image, "background", white, nullptr);
        vips_area_unref(VIPS_AREA(white));
        if (failed) {
            error = vipsError("cannot flatten");
            return false;
        }
        current = flat.image;
    }
    if (vips_colourspace(current, &srgb.image, VIPS_INTERPRETATION_sRGB, nullptr)) {
        error = vipsError("cannot convert colours");
        return false;
    }
    current = srgb.image;
    if (vips_image_get_format(current) != VIPS_FORMAT_UCHAR) {
        if (vips_cast_uchar(current, &cast.image, nullptr)) {
            error = vipsError("cannot convert");
            return false;
        }
        current = cast.image;
    }
    if (vips_image_get_bands(current) > 3) {
        if (vips_extract_band(current, &bands.image, 0, "n", 3, nullptr)) {
            error = vipsError("cannot convert");
            return false;
        }
        current = bands.image;
    }
    if (vips_image_get_bands(current) != 3) {
        error = "unexpected colour layout";
        return false;
    }
    // The pixels are computed here on the calling thread, a strip of rows at a time (so the steps before ask for
    // bounded areas of the source), without handing each small picture to libvips' worker threads and back.
    const int width = vips_image_get_width(current);
    const int height = vips_image_get_height(current);
    if (width <= 0 || height <= 0 || VIPS_IMAGE_SIZEOF_PEL(current) != 3) {
        error = "unexpected picture size";
        return false;
    }
    const size_t line = static_cast<size_t>(width) * 3;
    std::vector<uint8_t> rgb(line * static_cast<size_t>(height));
    VipsRegion* region = vips_region_new(current);
    if (!region) {
        error = vipsError("cannot decode");
        return false;
    }
    constexpr int kStripRows = 16;
    bool ok = true;
    for (int top = 0; ok && top < height; top += kStripRows) {
        const VipsRect strip{0, top, width, std::min(kStripRows, height - top)};
        if (vips_region_prepare(region, &strip)) {
            error = vipsError("cannot decode");
            ok = false;
            break;
        }
        for (int y = top; y < top + strip.height; ++y)
            std::memcpy(rgb.data() + static_cast<size_t>(y) * line, VIPS_REGION_ADDR(region, 0, y), line);
    }
    g_object_unref(region);
    if (!ok)
        return false;
    picture.width = width;
    picture.height = height;
    picture.rgb = std::move(rgb);
    return true;
}

} // namespace

void initialise() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (VIPS_INIT("vellumin"))
            return;
        vips_block_untrusted_set(TRUE);
        vips_cache_set_max(0);     // files are read once; nothing to keep
        vips_concurrency_set(1);   // the callers run their own workers
        g_log_set_handler("VIPS", static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE |
                                                              G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG),
                          dropMessage, nullptr);
    });
}

namespace {

// A file's contents in a buffer that is not cleared before it is read into.
struct FileBytes {
    std::unique_ptr<uint8_t[]> data;
    size_t size = 0;
};

// What the steps of one read share: a step given up on may still write here, so the reader leaves it to that step.
struct Reading {
    int fd = -1;
    struct stat info {};
    uint8_t head[kSniffBytes];
    size_t headSize = 0;
    FileBytes bytes;
    std::string error;
    Reading() = default;
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;
    ~Reading() {
        if (fd >= 0)
            ::close(fd);
    }

    // Reads up to `want` bytes into `into`; fewer at the end of the file or on an error (then `error` is set).
    size_t readInto(uint8_t* into, size_t want) {
        size_t filled = 0;
        while (filled < want) {
            const ssize_t got = ::read(fd, into + filled, want - filled);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                error = std::strerror(errno);
                break;
            }
            if (got == 0)
                break;
            filled += static_cast<size_t>(got);
        }
        return filled;
    }
};

// Reads the whole file through one descriptor (a final symbolic link is not followed), each look and each piece of at
// most kStepBytes one step of `steps`. With `sniff`, the first bytes must name an allowed image format, so a file of
// any other kind (a raw camera file, a video) is refused before the rest of it is read.
std::optional<FileBytes> readWhole(const std::string& path, FileStamp* stamp, std::string& error, bool sniff,
                                   const Steps& steps) {
    auto reading = std::make_shared<Reading>();
    const auto made = [&](std::function<void()> step) {
        if (!steps) {
            step();
            return true;
        }
        if (steps(step))
            return true;
        error = kNotAnswering;
        return false;
    };
    if (!made([reading, path, sniff] {
            Reading& r = *reading;
            r.fd = corvand_openat_noatime(AT_FDCWD, path.c_str(),
                                          O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
            if (r.fd < 0)
                r.error = std::strerror(errno);
            else if (::fstat(r.fd, &r.info) != 0)
                r.error = std::strerror(errno);
            else if (S_ISREG(r.info.st_mode) && sniff)
                r.headSize = r.readInto(r.head, sizeof r.head);
        }))
        return std::nullopt;
    Reading& r = *reading;
    const size_t declared = static_cast<size_t>(std::max<off_t>(r.info.st_size, 0));
    if (!r.error.empty()) {
        error = r.error;
        return std::nullopt;
    }
    if (!S_ISREG(r.info.st_mode)) {
        error = "not a regular file";
        return std::nullopt;
    }
    if (r.headSize > 0 && !allowedLoader(vips_foreign_find_load_buffer(r.head, r.headSize))) {
        vips_error_clear();
        error = "not a supported image";
        return std::nullopt;
    }
    if (r.info.st_size > kMaxFileBytes) {
        error = "file too large";
        return std::nullopt;
    }
    if (stamp)
        *stamp = FileStamp::fromStat(r.info);
    // At most the declared size is used: a file that grew or shrank while read is decoded as it was read (and likely
    // fails).
    r.bytes = FileBytes{std::make_unique_for_overwrite<uint8_t[]>(std::max(declared, r.headSize) + 1), 0};
    r.bytes.size = std::min(r.headSize, declared);
    std::memcpy(r.bytes.data.get(), r.head, r.bytes.size);
    while (r.bytes.size < declared) {
        const size_t want = std::min(declared - r.bytes.size, kStepBytes);
        auto got = std::make_shared<size_t>(0);
        if (!made([reading, want, got] {
                *got = reading->readInto(reading->bytes.data.get() + reading->bytes.size, want);
            }))
            return std::nullopt;
        if (!r.error.empty()) {
            error = r.error;
            return std::nullopt;
        }
        r.bytes.size += *got;
        if (*got < want)
            break; // the file ended early
    }
    return std::move(r.bytes);
}

} // namespace

std::optional<std::vector<uint8_t>> readFile(const std::string& path, FileStamp* stamp, std::string& error) {
    std::optional<FileBytes> bytes = readWhole(path, stamp, error, false, {});
    if (!bytes)
        return std::nullopt;
    return std::vector<uint8_t>(bytes->data.get(), bytes->data.get() + bytes->size);
}

Decoded decodeBuffer(const uint8_t* data, size_t size, const Request& request) {
    Decoded result;
    initialise();
    if (!data || size == 0) {
        result.error = "empty file";
        return result;
    }
    const char* loader = vips_foreign_find_load_buffer(data, size);
    if (!allowedLoader(loader)) {
        vips_error_clear();
        result.error = "not a supported image";
        return result;
    }
    ImageRef header;
    header.image = vips_image_new_from_buffer(data, size, "", "access", VIPS_ACCESS_SEQUENTIAL, "fail_on",
                                              VIPS_FAIL_ON_ERROR, nullptr);
    if (!header.image) {
        result.error = vipsError("cannot read image header");
        return result;
    }
    result.pixelWidth = vips_image_get_width(header.image);
    result.pixelHeight = vips_image_get_height(header.image);
    if (result.pixelWidth <= 0 || result.pixelHeight <= 0) {
        result.error = "no pixel size";
        return result;
    }
    if (int64_t{result.pixelWidth} * int64_t{result.pixelHeight} > kMaxPixels) {
        result.error = "image too large";
        return result;
    }
    if (result.pixelWidth < request.minSide || result.pixelHeight < request.minSide) {
        result.error = "image too small";
        return result;
    }
    const int side = request.maxSide > 0 ? request.maxSide : 1;
    // JPEGs shrink while they load (by 2, 4 or 8, staying at least `side` on the longer side, or `minDetail` on the
    // shorter one when asked); the loader is opened again for that. Every load stops at damaged or missing data
    // (fail_on), which libvips' own thumbnail call would pad out with grey instead.
    ImageRef shrunk;
    VipsImage* source = header.image;
    const int longer = std::max(result.pixelWidth, result.pixelHeight);
    const int shorter = std::min(result.pixelWidth, result.pixelHeight);
    int shrink = 1;
    if (request.minDetail > 0) {
        while (shrink < 8 && shorter / (shrink * 2) >= request.minDetail)
            shrink *= 2;
    } else {
        while (shrink < 8 && longer / (shrink * 2) >= side)
            shrink *= 2;
    }
    if (shrink > 1 && std::string_view(loader).starts_with("VipsForeignLoadJpeg")) {
        const std::string options = "[shrink=" + std::to_string(shrink) + "]";
        shrunk.image = vips_image_new_from_buffer(data, size, options.c_str(), "access", VIPS_ACCESS_SEQUENTIAL,
                                                  "fail_on", VIPS_FAIL_ON_ERROR, nullptr);
        if (!shrunk.image) {
            result.error = vipsError("cannot read image header");
            return result;
        }
        source = shrunk.image;
    }
    ImageRef thumbnail;
    if (vips_thumbnail_image(source, &thumbnail.image, side, "height", side, "size", VIPS_SIZE_DOWN, nullptr)) {
        result.error = vipsError("cannot decode");
        return result;
    }
    if (!toPicture(thumbnail.image, result.picture, result.error))
        return result;
    if (request.captureDate)
        result.captured = exifCaptureDate(data, size);
    return result;
}

Decoded decodeFile(const std::string& path, const Request& request, FileStamp* stamp, const Steps& steps) {
    Decoded result;
    initialise();
    const std::optional<FileBytes> bytes = readWhole(path, stamp, result.error, true, steps);
    if (!bytes)
        return result;
    return decodeBuffer(bytes->data.get(), bytes->size, request);
}

} // namespace corvand::PhotoDecoder
