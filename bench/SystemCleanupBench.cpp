// system-cleanup: the application's side of a system clean-up of N items (JournaledSystemCleanup with its real
// journal, written and flushed in a temporary support folder) against a helper that answers at once, so the time is
// the journal's and the engine's own. One JSON line: items and seconds.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Commands.h"
#include "common/testing/TempFolder.h"
#include "journal/JournaledSystemCleanup.h"
#include "protocol/WireRecords.h"

namespace vellumin::bench {

int systemCleanup(Arguments args) {
    const int items = std::max(1, std::atoi(std::string(option(args, "--items", "2000")).c_str()));
    corvand::testing::TempFolder temp("system-cleanup-bench");
    std::vector<corvand::PrivilegedRequest> requests;
    requests.reserve(static_cast<size_t>(items));
    for (int i = 0; i < items; ++i)
        requests.push_back({"/var/cache/apt/archives/package-" + std::to_string(i) + "_1.0-1_amd64.deb", 2049,
                            static_cast<uint64_t>(100'000 + i)});
    // The helper: every request of the body removed at once.
    const auto send = [](const std::string& body) {
        const auto sent = corvand::decodeRequests(body);
        std::vector<corvand::PrivilegedResult> results;
        for (const auto& request : sent.value_or(std::vector<corvand::PrivilegedRequest>{}))
            results.push_back({request.path, corvand::PrivilegedResult::Status::removed, "", 90'000, std::nullopt});
        return corvand::encode(results);
    };
    const auto start = std::chrono::steady_clock::now();
    const auto report = corvand::JournaledSystemCleanup::perform(requests, temp.path("system-bench.json"), send);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (report.interruption || report.results.size() != requests.size()) {
        std::fprintf(stderr, "system-cleanup: the run stopped: %s\n", report.interruption.value_or("").c_str());
        return 1;
    }
    std::printf("{\"items\":%d,\"seconds\":%.3f}\n", items, seconds);
    return 0;
}

} // namespace vellumin::bench
