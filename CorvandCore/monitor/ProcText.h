#pragma once
// The kernel's text files the monitor reads, parsed. Every parser takes the whole text of one file and never throws:
// a file that does not have the expected shape gives no value (or leaves the malformed lines out), so one odd line
// from a newer kernel cannot take a whole reading down.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvand {

// The folders the monitor reads, so tests can hand it fixture trees. Paths inside are the kernel's own.
struct SystemRoots {
    std::string proc = "/proc";
    std::string sys = "/sys";
};

// The aggregate "cpu" line of /proc/stat, in clock ticks.
struct CpuTicks {
    uint64_t user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
};
std::optional<CpuTicks> parseCpuTicks(std::string_view procStat);

// /proc/meminfo figures in bytes. `available` is MemAvailable (the kernel's estimate of what can be given to new work
// without swapping); `unevictable` and `zswap` are 0 when the kernel does not list them.
struct MemoryFigures {
    int64_t total = 0, available = 0, unevictable = 0, zswap = 0;
};
std::optional<MemoryFigures> parseMemInfo(std::string_view meminfo);

// The byte counters of one network interface (64-bit on Linux).
struct NetworkCounters {
    uint64_t received = 0;
    uint64_t sent = 0;
    friend bool operator==(const NetworkCounters&, const NetworkCounters&) = default;
};
// /proc/net/dev: interface name → its received and transmitted bytes; lines that do not parse are left out.
std::map<std::string, NetworkCounters> parseNetDev(std::string_view netDev);

// The one-minute load average, the first number of /proc/loadavg.
std::optional<double> parseLoadAverage(std::string_view loadavg);

// The fields of /proc/<pid>/stat the process list uses. `name` is the command name between the parentheses (which
// may itself hold spaces and parentheses: the last ")" ends it); the times are clock ticks; `rssPages` is in pages.
struct ProcessStat {
    int32_t pid = 0;
    std::string name;
    uint64_t flags = 0;
    uint64_t cpuTicks = 0;  // utime + stime
    uint64_t startTicks = 0; // start time after boot
    int64_t rssPages = 0;
    bool kernelThread() const noexcept { return flags & 0x00200000u; } // PF_KTHREAD
};
std::optional<ProcessStat> parseProcessStat(std::string_view stat);

// The resident size in pages of /proc/<pid>/statm: its second number. None unless the text starts with two decimal
// numbers separated by one space that fit a signed 64-bit integer.
std::optional<int64_t> parseStatmResident(std::string_view statm);

// The "avg10" figures of /proc/pressure/memory.
struct PressureFigures {
    double someAvg10 = 0;
    double fullAvg10 = 0;
};
std::optional<PressureFigures> parsePressure(std::string_view pressure);

// The whole file at `path`, read with one open; none when it cannot be opened or read. Files of /proc report size 0,
// so this reads until end of file, at most `limit` bytes.
std::optional<std::string> readSmallFile(const std::string& path, size_t limit = 1 << 20);

} // namespace corvand
