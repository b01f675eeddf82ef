// What every subcommand of the benchmarks shares: options and the process's peak memory.

#include <cstdio>
#include <cstring>

#include <sys/resource.h>

#include "Commands.h"

namespace vellumin::bench {

// The high-water mark of this program's own memory (VmHWM). The kernel's rusage figure would do, but it carries the
// peak of whatever ran in the process before an exec, and `scan` is started through one.
long long peakResidentBytes() {
    if (FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        long long kib = -1;
        while (std::fgets(line, sizeof line, status))
            if (std::strncmp(line, "VmHWM:", 6) == 0 && std::sscanf(line + 6, "%lld", &kib) == 1)
                break;
        std::fclose(status);
        if (kib >= 0)
            return kib * 1024;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<long long>(usage.ru_maxrss) * 1024;
}

std::string_view option(Arguments args, std::string_view name, std::string_view fallback) {
    for (size_t i = 0; i + 1 < args.size(); ++i)
        if (name == args[i]) return args[i + 1];
    return fallback;
}

} // namespace vellumin::bench
