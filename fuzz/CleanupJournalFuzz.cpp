// The contents of a cleanup journal (removal, action and system journals alike), as the recovery review classifies
// every journal it finds in the support folder at start, reads its rows (values kept whole through their "<key>Raw"
// companions) and folds in the progress log a removal run leaves beside its journal. The input is split at its first
// "\x1e": the journal before it, the log after it.

#include "FuzzInput.h"
#include "cleanup/JournalFolder.h"

using namespace corvand;
using vellumin::fuzz::expect;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input = vellumin::fuzz::asText(data, size);
    const size_t split = input.find('\x1e');
    const std::string_view bytes = input.substr(0, split);
    const std::string_view log = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

    const JournalState state = classifyJournal(bytes);
    expect(state == JournalState::unreadable || state == JournalState::empty || state == JournalState::unfinished ||
               state == JournalState::finished,
           "a journal has one of the four states");
    expect(classifyJournal(bytes) == state, "classifying is pure");

    auto rows = parseJournalRows(bytes);
    expect(rows.has_value() == (state != JournalState::unreadable), "rows are read exactly when the journal is");
    if (!rows)
        return 0;
    const size_t count = rows->size();
    foldJournalLog(*rows, log);
    expect(rows->size() == count, "the log changes rows, never their number");
    return 0;
}
