// Image files from the user's folders: the decoder and the feature print never crash on any bytes, keep to their
// limits, and a decoded picture always has a print of length 1.

#include <cmath>

#include "FuzzInput.h"
#include "photos/ExifDate.h"
#include "photos/FeaturePrint.h"
#include "photos/PhotoDecoder.h"

using namespace corvand;
using vellumin::fuzz::expect;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PhotoDecoder::Request request;
    request.maxSide = 64;
    request.minSide = 1;
    request.captureDate = true;
    // Half the inputs take the analysis' shrink rule (a JPEG loads shrunk as far as its shorter side allows).
    request.minDetail = size % 2 == 0 ? 0 : 16;
    const PhotoDecoder::Decoded decoded = PhotoDecoder::decodeBuffer(data, size, request);
    (void)exifCaptureDate(data, size);
    if (!decoded.ok())
        return 0;
    expect(int64_t{decoded.pixelWidth} * decoded.pixelHeight <= PhotoDecoder::kMaxPixels, "declared size in limits");
    const PhotoDecoder::Picture& picture = decoded.picture;
    expect(picture.width > 0 && picture.height > 0 && picture.width <= 64 && picture.height <= 64,
           "the picture is at most the asked size");
    expect(picture.rgb.size() == static_cast<size_t>(picture.width) * picture.height * 3, "three bands");
    const std::vector<float> print = FeaturePrint::compute(picture);
    expect(print.size() == FeaturePrint::kLength, "a print of the fixed length");
    double length = 0;
    for (float v : print)
        length += double{v} * v;
    expect(std::isfinite(length) && (length < 1e-9 || std::abs(length - 1.0) < 1e-3), "length 0 or 1");
    return 0;
}
