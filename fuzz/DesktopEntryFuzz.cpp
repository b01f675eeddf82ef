// Desktop entries read from the autostart folders: every entry has a group and a key, and every Exec= splits into
// words without field codes and without a crash. What turns an entry off reads the same whether the entry is parsed
// whole or streamed in pieces of any size (the reader used for entries of any size), as long as no line is longer
// than the streamed reader keeps.

#include <algorithm>
#include <cstring>

#include "FuzzInput.h"
#include "startup/KeyFile.h"
#include "startup/StartupScanner.h"

using namespace corvand;
using vellumin::fuzz::expect;

namespace {

std::optional<bool> streamed(std::string_view text, size_t piece) {
    size_t offset = 0;
    return StartupScanner::entryTurnedOff([&](char* buffer, size_t size) -> long {
        const size_t n = std::min({piece, size, text.size() - offset});
        std::memcpy(buffer, text.data() + offset, n);
        offset += n;
        return static_cast<long>(n);
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = vellumin::fuzz::asText(data, size);
    const KeyFile file = KeyFile::parseDesktop(text);
    for (const KeyEntry& entry : file.entries())
        expect(!entry.group.empty() && !entry.key.empty(), "an entry has a group and a key");
    for (const std::string& exec : file.values("Desktop Entry", "Exec")) (void)desktopCommand(exec);

    const std::optional<bool> whole = streamed(text, text.size() + 1);
    expect(whole.has_value(), "a streamed entry that reads to its end has an answer");
    for (size_t piece : {size_t{1}, size_t{7}, size > 0 ? size_t{data[0]} + 1 : size_t{1}})
        expect(streamed(text, piece) == whole, "pieces of any size give the same answer");
    size_t longest = 0;
    for (size_t start = 0; start <= text.size();) {
        const size_t end = std::min(text.find('\n', start), text.size());
        longest = std::max(longest, end - start);
        start = end + 1;
    }
    if (longest < 4096)
        expect(*whole == StartupScanner::itemFromDesktop(text, "x.desktop").disabled,
               "the streamed keys agree with the whole entry's");
    return 0;
}
