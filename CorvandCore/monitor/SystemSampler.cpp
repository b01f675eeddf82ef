// How a reading is taken.
//
// Every source is one small /proc file read with a single open (no streams), so a reading costs little more than
// the unavoidable part: one open and read of /proc/<pid>/stat per process. Names longer than the kernel's 15-byte
// command name are completed from the executable link, but only for the rows that are kept, so that extra call is
// made at most 40 times, and so is the read of statm that gives the shown rows their resident size. Per-process
// processor shares are differences against the previous reading, keyed by pid and start time: a process that ended is
// dropped from the baseline, a new one (or a reused pid) shows 0 once.

#include "monitor/SystemSampler.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include <dirent.h>
#include <unistd.h>

namespace corvand {
namespace {

double monotonicSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The step of one counter between two readings; a counter that went back (the kernel's iowait estimate may, and
// counters restart after a CPU goes offline) adds nothing, so the others still give a reading.
uint64_t step(uint64_t now, uint64_t before) { return now >= before ? now - before : 0; }

struct CpuSteps {
    uint64_t user = 0, system = 0, total = 0; // user + nice; the other busy kinds; every kind
};

CpuSteps steps(const CpuTicks& now, const CpuTicks& before) {
    CpuSteps d;
    d.user = step(now.user, before.user) + step(now.nice, before.nice);
    d.system = step(now.system, before.system) + step(now.irq, before.irq) + step(now.softirq, before.softirq) +
               step(now.steal, before.steal);
    d.total = d.user + d.system + step(now.idle, before.idle) + step(now.iowait, before.iowait);
    return d;
}

std::optional<int32_t> pidName(const char* name) {
    int64_t pid = 0;
    if (!*name) return std::nullopt;
    for (const char* c = name; *c; ++c) {
        if (*c < '0' || *c > '9' || pid > INT32_MAX) return std::nullopt;
        pid = pid * 10 + (*c - '0');
    }
    if (pid <= 0 || pid > INT32_MAX) return std::nullopt;
    return int32_t(pid);
}

// The executable's file name when the command name is a cut-short prefix of it; otherwise the command name.
std::string fullName(const std::string& procRoot, int64_t pid, const std::string& comm) {
    static constexpr size_t kCommLength = 15; // TASK_COMM_LEN less its terminator
    if (comm.size() < kCommLength) return comm;
    char target[4096];
    const std::string link = procRoot + "/" + std::to_string(pid) + "/exe";
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) return comm;
    std::string_view path(target, size_t(n));
    if (path.ends_with(" (deleted)")) path.remove_suffix(10);
    const std::string_view base = path.substr(path.rfind('/') + 1);
    return base.starts_with(comm) ? std::string(base) : comm;
}

} // namespace

SystemSampler::SystemSampler(SamplerSource source) : source_(std::move(source)) {
    if (!source_.uptime) source_.uptime = monotonicSeconds;
    if (source_.ticksPerSecond <= 0) source_.ticksPerSecond = std::max<long>(::sysconf(_SC_CLK_TCK), 1);
    if (source_.pageSize <= 0) source_.pageSize = std::max<long>(::sysconf(_SC_PAGESIZE), 1);
    if (!source_.physicalMemory)
        source_.physicalMemory = [] {
            const long pages = ::sysconf(_SC_PHYS_PAGES), size = ::sysconf(_SC_PAGESIZE);
            int64_t bytes = 0;
            if (pages <= 0 || size <= 0 || __builtin_mul_overflow(int64_t(pages), int64_t(size), &bytes)) return int64_t(0);
            return bytes;
        };
}

MonitorSample SystemSampler::sample(bool resetBaselines) {
    std::lock_guard guard(lock_);
    if (resetBaselines) {
        cpuBase_.reset();
        network_.reset();
        processBase_.clear();
        processTime_.reset();
    }
    MonitorSample m;
    readProcessors(m);
    if (const auto text = readSmallFile(source_.roots.proc + "/loadavg", 256)) {
        if (const auto load = parseLoadAverage(*text)) {
            m.load = *load;
            m.loadAvailable = true;
        }
    }
    readMemory(m);
    const double now = source_.uptime();
    readNetwork(m);
    readProcesses(m, now);
    if (source_.listVolumes) m.volumes = mountedVolumes(source_.volumes);
    return m;
}

void SystemSampler::readProcessors(MonitorSample& m) {
    const auto text = readSmallFile(source_.roots.proc + "/stat", 1 << 20);
    const auto ticks = text ? parseCpuTicks(*text) : std::nullopt;
    if (!ticks) return; // the baseline stays
    m.cpuAvailable = true;
    if (cpuBase_) {
        const CpuSteps d = steps(*ticks, *cpuBase_);
        if (d.total > 0) {
            m.user = double(d.user) / double(d.total) * 100;
            m.system = double(d.system) / double(d.total) * 100;
            m.cpu = m.user + m.system;
        }
    }
    cpuBase_ = ticks;
}

void SystemSampler::readMemory(MonitorSample& m) {
    const auto text = readSmallFile(source_.roots.proc + "/meminfo", 64 << 10);
    const auto figures = text ? parseMemInfo(*text) : std::nullopt;
    if (!figures) {
        // The use of memory is unknown, but its size is still the machine's (0 when even that cannot be told).
        m.totalMemory = std::max<int64_t>(source_.physicalMemory(), 0);
        return;
    }
    m.totalMemory = figures->total;
    m.memoryAvailable = true;
    m.memory = std::clamp<int64_t>(figures->total - figures->available, 0, figures->total);
    m.wired = std::min(figures->unevictable, figures->total);
    m.compressed = std::min(figures->zswap, figures->total);
}

void SystemSampler::readNetwork(MonitorSample& m) {
    std::optional<NetworkRateTracker::Counters> counters;
    if (const auto text = readSmallFile(source_.roots.proc + "/net/dev", 1 << 20)) {
        counters.emplace();
        for (auto& [name, value] : parseNetDev(*text)) {
            // Only interfaces with hardware (or a virtual device a hypervisor provides) behind them.
            const std::string device = source_.roots.sys + "/class/net/" + name + "/device";
            if (::access(device.c_str(), F_OK) == 0) counters->emplace(name, value);
        }
    }
    if (const auto rates = network_.update(counters, source_.uptime())) {
        m.networkAvailable = true;
        m.download = rates->first;
        m.upload = rates->second;
    }
    m.received = network_.received();
    m.sent = network_.sent();
}

void SystemSampler::readProcesses(MonitorSample& m, double now) {
    DIR* dir = ::opendir(source_.roots.proc.c_str());
    if (!dir) {
        processBase_.clear();
        processTime_.reset();
        return;
    }
    m.processesAvailable = true;
    const double elapsed = processTime_ && now > *processTime_ ? now - *processTime_ : 0;
    const double hz = double(source_.ticksPerSecond);
    std::map<std::pair<int32_t, uint64_t>, uint64_t> base;
    std::vector<ProcessSample> rows;
    std::string path = source_.roots.proc + "/";
    const size_t prefix = path.size();
    while (const dirent* entry = ::readdir(dir)) {
        const auto pid = pidName(entry->d_name);
        if (!pid) continue;
        path.resize(prefix);
        path += entry->d_name;
        path += "/stat";
        const auto text = readSmallFile(path, 4096);
        const auto stat = text ? parseProcessStat(*text) : std::nullopt;
        if (!stat || stat->pid != *pid) continue; // ended meanwhile
        const auto key = std::pair{stat->pid, stat->startTicks};
        base.emplace(key, stat->cpuTicks);
        ProcessSample row;
        row.pid = stat->pid;
        row.startToken = std::to_string(stat->startTicks / uint64_t(source_.ticksPerSecond)) + ":" +
                         std::to_string((stat->startTicks % uint64_t(source_.ticksPerSecond)) * 1'000'000 /
                                        uint64_t(source_.ticksPerSecond));
        row.name = stat->name;
        if (const auto before = processBase_.find(key);
            elapsed > 0 && before != processBase_.end() && stat->cpuTicks >= before->second)
            row.cpu = double(stat->cpuTicks - before->second) / hz / elapsed * 100;
        if (__builtin_mul_overflow(stat->rssPages, source_.pageSize, &row.memory)) row.memory = INT64_MAX;
        rows.push_back(std::move(row));
    }
    ::closedir(dir);
    processBase_ = std::move(base);
    processTime_ = now;
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; });
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.cpu > b.cpu; });
    if (rows.size() > kProcessLimit) rows.resize(kProcessLimit);
    for (auto& row : rows) {
        row.name = fullName(source_.roots.proc, row.pid, row.name);
        // stat's resident count is an estimate the kernel folds in lazily; statm's is the one `ps` and `top` show.
        const auto statm = readSmallFile(source_.roots.proc + "/" + std::to_string(row.pid) + "/statm", 4096);
        if (const auto pages = statm ? parseStatmResident(*statm) : std::nullopt)
            if (__builtin_mul_overflow(*pages, source_.pageSize, &row.memory)) row.memory = INT64_MAX;
    }
    m.processes = std::move(rows);
}

} // namespace corvand
