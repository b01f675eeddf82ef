// measure <folder> [--plain]: one measurement of a tree with corvand_measure_fast (or the plain traversal), timed.

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string_view>

#include <filewalk/measure.h>

#include "Commands.h"

namespace vellumin::bench {

int measure(Arguments args) {
    if (args.empty()) {
        std::fprintf(stderr, "usage: vellumin-bench measure <folder> [--plain]\n");
        return 2;
    }
    bool plain = false;
    // The option counts wherever it stands, but the folder is always read from the first argument.
    for (const char* argument : args) plain = plain || std::string_view(argument) == "--plain";
    // Zeroed first, so the totals printed below have defined values even if the call fails without
    // filling them in.
    corvand_measurement m{};
    const auto start = std::chrono::steady_clock::now();
    const int result = plain ? corvand_measure(args[0], nullptr, nullptr, &m)
                             : corvand_measure_fast(args[0], nullptr, nullptr, &m);
    // Taken before printing, so output is not part of the time.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("{\"seconds\":%.6f,\"allocated\":%lld,\"files\":%lld,\"reclaimable\":%lld,\"unreadable\":%lld,"
                "\"result\":%d,\"walk\":\"%s\"}\n",
                seconds, static_cast<long long>(m.allocated), static_cast<long long>(m.files),
                static_cast<long long>(m.reclaimable), static_cast<long long>(m.unreadable), result,
                plain ? "plain" : "fast");
    // A failed measurement still prints its line with the result code; the exit status is then 1,
    // while 2 is kept for a missing folder.
    return result == 0 ? 0 : 1;
}

} // namespace vellumin::bench
