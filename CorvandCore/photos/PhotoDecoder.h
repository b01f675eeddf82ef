#pragma once
// Decodes untrusted image files into small pictures, through libvips.
//
// Only the loaders of the photo formats are let through (JPEG, PNG, WebP, TIFF, GIF, HEIF/HEIC), chosen by the file's
// contents, never by its name; everything else, and anything the library itself flags as untrusted, is refused. A
// file must be a regular file of at most kMaxFileBytes; its declared size at most kMaxPixels (a decompression bomb is
// refused before any pixel is decoded). Truncated or damaged data fails the decode instead of being padded out.
// Large JPEGs are shrunk while they load, and the picture is turned upright by its EXIF orientation.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/FileStamp.h"

namespace corvand::PhotoDecoder {

inline constexpr int64_t kMaxPixels = 200'000'000;          // declared width × height
inline constexpr int64_t kMaxFileBytes = 512LL * 1024 * 1024; // bytes read from one file

// A picture with three 8-bit sRGB bands, rows top to bottom, no padding.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
};

struct Decoded {
    int pixelWidth = 0;  // as declared by the file, before orientation
    int pixelHeight = 0;
    Picture picture;     // upright, at most `maxSide` pixels on its longer side (see `Request::minDetail`)
    std::optional<double> captured; // EXIF DateTimeOriginal (only when asked for)
    std::string error;   // empty on success: the reason the file could not be used
    bool ok() const noexcept { return error.empty(); }
};

struct Request {
    int maxSide = 512;         // the picture's longer side at most (a smaller image is not enlarged)
    int minSide = 0;           // a declared width or height below this is refused ("too small")
    // With a value above 0, a JPEG may load shrunk (by 2, 4 or 8) below `maxSide` as long as its shorter side keeps
    // at least this many pixels: for a caller that only averages the picture down further, far less to decode.
    // 0 keeps the longer side at `maxSide` at least, as a picture to be shown needs.
    int minDetail = 0;
    bool captureDate = false;  // read the EXIF capture date too
};

// The file's contents, read without following a final symbolic link; `stamp` gets the stamp of the opened file.
// Nothing (with `error` set) for a file that is not regular, too large or unreadable.
std::optional<std::vector<uint8_t>> readFile(const std::string& path, FileStamp* stamp, std::string& error);

// Decodes image data held in memory. Never throws; a failure sets `error`.
Decoded decodeBuffer(const uint8_t* data, size_t size, const Request& request);
// Runs one step of a file's read (its open and first look, or one piece of at most kStepBytes) and says whether it
// returned. A caller reading a file on a mount that may stop answering bounds each step by that mount's silence, so a
// large file read slowly runs to its end while a read that stopped is given up. A step owns what it touches: a step
// given up on is left to finish on its own.
using Steps = std::function<bool(const std::function<void()>& step)>;
inline constexpr size_t kStepBytes = 1024 * 1024;
// Decoded::error of a file whose read was given up on (a step did not return).
inline constexpr const char* kNotAnswering = "not responding";

// readFile, then decodeBuffer. With `steps`, the read is made step by step through it (see Steps); without, at once.
Decoded decodeFile(const std::string& path, const Request& request, FileStamp* stamp = nullptr,
                   const Steps& steps = {});

// Starts libvips once for the process (safe to call from any thread, any number of times).
void initialise();

} // namespace corvand::PhotoDecoder
