// Scan links and file URLs the application is asked to open (command line, the link handler, another start): the URL
// parser, the link's checks, and the folder a link names.

#include "FuzzInput.h"
#include "common/ScanLocation.h"
#include "common/StorageError.h"

using namespace corvand;
using vellumin::fuzz::expect;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = vellumin::fuzz::asText(data, size);

    if (const auto url = Url::parse(text)) {
        (void)url->path();
        (void)url->queryItems();
        expect(url->text == text, "a parsed URL keeps its text");
    }

    try {
        const std::string folder = ScanLocation::external(text);
        expect(ScanLocation::validPath(folder), "an accepted link names a valid path");
        expect(ScanLocation::external(Url::file(folder).text) == folder,
               "the file URL of an accepted folder names the same folder");
    } catch (const StorageError&) {
    }

    if (ScanLocation::validPath(text)) {
        try {
            const std::string folder = ScanLocation::validateFolder(text);
            expect(ScanLocation::validPath(folder), "a valid path stays valid once standardised");
        } catch (const StorageError&) {
            expect(false, "a valid path is an acceptable folder");
        }
    }
    return 0;
}
