// snapper's listing as the application reads it: the names it shows, and the batch of snapper numbers a deletion
// without the helper hands to pkexec. The first line of the input is asked for as a name besides every listed one.

#include <algorithm>

#include "FuzzInput.h"
#include "helperclient/LocalSnapshotNames.h"
#include "snapshots/LocalSnapshots.h"

using vellumin::fuzz::expect;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = vellumin::fuzz::asText(data, size);
    std::vector<std::string> names = vellumin::localSnapshotNames(text);
    for (const std::string& name : names)
        expect(corvand::isSnapshotName(name), "every shown name is a snapshot name");
    names.emplace_back(vellumin::fuzz::splitFirstLine(text).first);
    const vellumin::SnapshotBatch batch = vellumin::snapshotBatch(names, text);
    expect(batch.names.size() == batch.numbers.size(), "one list of numbers per name");
    for (size_t i = 0; i < batch.names.size(); ++i) {
        expect(batch.names[i] == names[i], "the batch is a prefix of the asked names");
        expect(corvand::isSnapshotName(batch.names[i]), "only snapshot names are deleted");
        expect(!batch.numbers[i].empty(), "every name deletes at least one snapshot");
    }
    const std::vector<std::string> argv = batch.command({});
    for (size_t i = 4; i < argv.size(); ++i)
        expect(!argv[i].empty() && argv[i].front() != '-' && argv[i] != "0" &&
                   std::all_of(argv[i].begin(), argv[i].end(), [](char c) { return c >= '0' && c <= '9'; }),
               "only snapshot numbers follow --");
    return 0;
}
