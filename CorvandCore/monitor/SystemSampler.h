#pragma once
// One reading of the machine's live state: processors, load, memory, network, the busiest processes and the mounted
// volumes, read from /proc and /sys.
//
// Processor and network figures are differences between two readings, so the sampler keeps the previous counters
// (its baselines); so are the processes' processor shares, kept per process by pid and start time. The first reading
// after creation or after a reset therefore shows 0 for all of them. Each source fails alone and only clears its own
// flag: a reading never fails as a whole.
//
// Linux meanings: `cpu` is the busy share, user + nice + system + irq + softirq + steal over all ticks (idle and
// iowait count as idle); `user` is user + nice and `system` the rest of the busy ticks. `memory` is MemTotal −
// MemAvailable: what is in use and cannot be handed back without swapping (page cache the kernel can drop counts
// as free). `wired` is the unevictable memory (mlocked and the like), `compressed` the zswap pool. Network counts
// interfaces with a device behind them (/sys/class/net/<name>/device), so loopback, bridges, tunnels and container
// veths are left out. Processes come from /proc/<pid>/stat, kernel threads included (with no resident memory of
// their own), as every process lister shows them; the rows kept take their resident size from statm. A process's
// share may exceed 100 % across several cores.
//
// Each processor counter is stepped on its own: one that went back since the previous reading (the kernel's iowait
// is an estimate that may) adds nothing, and the others still give the reading.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "monitor/MountedVolumes.h"
#include "monitor/NetworkRateTracker.h"
#include "monitor/ProcText.h"

namespace corvand {

// One row of the process list.
struct ProcessSample {
    std::string startToken; // the start time after boot as "seconds:microseconds"
    int64_t pid = 0;
    std::string name;       // the command name, or the executable's file name when the command name is cut short
    double cpu = 0;         // percent of one processor since the previous reading
    int64_t memory = 0;     // resident bytes (statm's figure; 0 for a kernel thread)
    std::string id() const { return std::to_string(pid) + ":" + startToken; }
};

struct MonitorSample {
    double cpu = 0, user = 0, system = 0;
    double load = 0;
    int64_t memory = 0, wired = 0, compressed = 0, totalMemory = 0;
    double download = 0, upload = 0;
    int64_t received = 0, sent = 0;
    std::vector<ProcessSample> processes; // at most 40, busiest first
    std::vector<VolumeInfo> volumes;
    bool cpuAvailable = false;
    bool memoryAvailable = false;
    bool networkAvailable = false;
    bool processesAvailable = false;
    bool loadAvailable = false;
};

struct SamplerSource {
    SystemRoots roots;
    VolumeSource volumes;
    std::function<double()> uptime;   // monotonic seconds; default CLOCK_MONOTONIC
    int64_t ticksPerSecond = 0;       // default sysconf(_SC_CLK_TCK)
    int64_t pageSize = 0;             // default sysconf(_SC_PAGESIZE)
    // The physical memory size when /proc/meminfo cannot be read; default sysconf(_SC_PHYS_PAGES) × the page size,
    // 0 when unknown.
    std::function<int64_t()> physicalMemory;
    bool listVolumes = true;          // false: readings carry no volumes (the benchmark's process-only reading)
};

class SystemSampler {
public:
    static constexpr size_t kProcessLimit = 40;

    explicit SystemSampler(SamplerSource source = {});

    // Takes one reading. With `resetBaselines` the processor, network and per-process baselines are dropped first
    // (the network totals stay). Blocking; callable from any thread: calls run one after the other under a lock.
    MonitorSample sample(bool resetBaselines);

private:
    void readProcessors(MonitorSample& m);
    void readMemory(MonitorSample& m);
    void readNetwork(MonitorSample& m);
    void readProcesses(MonitorSample& m, double now);

    SamplerSource source_;
    std::mutex lock_;
    std::optional<CpuTicks> cpuBase_;
    NetworkRateTracker network_;
    // Per process (by pid and start time, so a reused pid starts afresh): its processor ticks at the previous reading.
    std::map<std::pair<int32_t, uint64_t>, uint64_t> processBase_;
    std::optional<double> processTime_;
};

} // namespace corvand
