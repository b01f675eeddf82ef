// sample --count N: N live readings of this machine by SystemSampler, against the floor of one reading.
//
// proc_floor_ms is the median time to open and read every /proc/<pid>/stat once (listing /proc included), which a
// reading cannot avoid; sample_ms_p50 and _p99 time whole readings (processors, memory, network, processes and
// volumes). processes is the number of processes in the last listing; rss_bytes the peak resident memory.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "monitor/SystemSampler.h"

#include "Commands.h"

namespace vellumin::bench {

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double percentile(std::vector<double> values, double share) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(share * static_cast<double>(values.size())))];
}

// Opens and reads every /proc/<pid>/stat once; returns how many were read.
int readEveryStat() {
    DIR* dir = ::opendir("/proc");
    if (!dir) return 0;
    int count = 0;
    char buffer[4096];
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
        const std::string path = std::string("/proc/") + entry->d_name + "/stat";
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        if (::read(fd, buffer, sizeof buffer) > 0) ++count;
        ::close(fd);
    }
    ::closedir(dir);
    return count;
}

} // namespace

int sample(Arguments args) {
    const int count = std::max(1, std::atoi(std::string(option(args, "--count", "200")).c_str()));
    std::vector<double> floor, readings;
    for (int i = 0; i < count; ++i) {
        const auto start = Clock::now();
        readEveryStat();
        floor.push_back(millisecondsSince(start));
    }
    corvand::SystemSampler sampler;
    size_t processes = 0;
    for (int i = 0; i < count; ++i) {
        const auto start = Clock::now();
        const corvand::MonitorSample m = sampler.sample(i == 0);
        readings.push_back(millisecondsSince(start));
        processes = m.processes.size();
    }
    std::printf("{\"bench\":\"sample\",\"count\":%d,\"processes\":%d,\"listed\":%zu,\"sample_ms_p50\":%.3f,"
                "\"sample_ms_p99\":%.3f,\"proc_floor_ms\":%.3f,\"rss_bytes\":%lld}\n",
                count, readEveryStat(), processes, percentile(readings, 0.5), percentile(readings, 0.99),
                percentile(floor, 0.5), peakResidentBytes());
    return 0;
}

} // namespace vellumin::bench
