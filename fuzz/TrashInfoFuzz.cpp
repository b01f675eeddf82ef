// A ".trashinfo" record from a Trash folder, and the percent-encoded "Path=" value alone. A record read back is
// written again and must read back the same; any decoded path must survive its own encoding.

#include "FuzzInput.h"
#include "trash/TrashInfo.h"

using namespace corvand;
using vellumin::fuzz::expect;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = vellumin::fuzz::asText(data, size);

    if (const auto info = parseTrashInfo(text)) {
        expect(!info->path.empty() && info->path.find('\0') == std::string::npos, "a path is non-empty without NUL");
        expect(info->deletionDate.find('\n') == std::string::npos, "a date is one line");
        expect(parseTrashInfo(trashInfoText(info->path, info->deletionDate)) == info, "a record reads back the same");
    }

    if (const auto decoded = percentDecodePath(text)) {
        expect(decoded->find('\0') == std::string::npos, "a decoded path holds no NUL");
        expect(percentDecodePath(percentEncodePath(*decoded)) == decoded, "a decoded path survives its encoding");
    }
    if (text.find('\0') == std::string_view::npos)
        expect(percentDecodePath(percentEncodePath(text)) == std::string(text), "any byte string survives encoding");
    return 0;
}
