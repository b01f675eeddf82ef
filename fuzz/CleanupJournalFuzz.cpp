// The contents of a cleanup journal (removal, action and system journals alike), as the recovery review classifies
// every journal it finds in the support folder at start.

#include "FuzzInput.h"
#include "cleanup/JournalFolder.h"

using namespace corvand;
using vellumin::fuzz::expect;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes = vellumin::fuzz::asText(data, size);
    const JournalState state = classifyJournal(bytes);
    expect(state == JournalState::unreadable || state == JournalState::empty || state == JournalState::unfinished ||
               state == JournalState::finished,
           "a journal has one of the four states");
    expect(classifyJournal(bytes) == state, "classifying is pure");
    return 0;
}
