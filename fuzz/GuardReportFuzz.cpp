// The saved signature-check report read back at start: whatever reads is a valid report, and writing it gives a file
// that reads again with the same contents.

#include "FuzzInput.h"
#include "signatures/GuardReport.h"

using namespace corvand;
using vellumin::fuzz::expect;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto report = GuardReport::fromJson(vellumin::fuzz::asText(data, size));
    if (!report) return 0;
    (void)report->complete();
    const auto again = GuardReport::fromJson(report->toJson());
    expect(again.has_value(), "a restored report writes as a file that reads back");
    bool samePaths = again->matches.size() == report->matches.size();
    for (size_t i = 0; samePaths && i < report->matches.size(); ++i)
        samePaths = again->matches[i].path == report->matches[i].path &&
                    again->matches[i].signatures == report->matches[i].signatures &&
                    again->matches[i].bytes == report->matches[i].bytes;
    expect(samePaths && again->locations == report->locations && again->issues == report->issues &&
               again->checked == report->checked && again->version == report->version,
           "a valid report keeps its contents when written again");
    return 0;
}
