/*
 * Runs SystemSampler against a fake /proc and /sys in a temporary folder with a clock set by hand.
 * A test writes files, takes a sample as baseline, rewrites files, moves the clock and samples
 * again; rates and processor shares come from the difference between the two readings. The sampler
 * keeps those baselines between calls, so the order of writes and samples matters. Further tests
 * check that sources fail independently, how memory figures are chosen, and how process rows are
 * ranked, cut off and named.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <sys/stat.h>

#include "common/testing/TempFolder.h"
#include "monitor/SystemSampler.h"

using namespace corvand;
using corvand::testing::TempFolder;

namespace {

// A fixture /proc and /sys: write files, then take readings with a hand-driven clock.
class FakeSystem {
public:
    FakeSystem() {
        std::filesystem::create_directories(folder_.path("proc/net"));
        // Beyond their names, the device entry is what sets eth0 apart from lo in the fake /sys;
        // the tests expect eth0's traffic to count and the loopback's not to.
        std::filesystem::create_directories(folder_.path("sys/class/net/eth0/device"));
        std::filesystem::create_directories(folder_.path("sys/class/net/lo"));
        write("proc/loadavg", "1.25 0.50 0.25 2/300 4000\n");
        write("proc/meminfo", "MemTotal: 1000 kB\nMemAvailable: 250 kB\nUnevictable: 8 kB\nZswap: 4 kB\n");
        write("proc/net/dev", netDev(0, 0, 500));
        write("proc/stat", "cpu  100 0 100 800 0 0 0 0 0 0\n");
        // An empty mount table keeps the volumes of the machine running the tests out of the
        // samples.
        write("proc/self/mountinfo", "");
    }
    // Replaces the whole file. The stream is a temporary, so the text is flushed and closed before
    // the call returns and the next sample sees all of it.
    void write(const std::string& relative, const std::string& text) {
        std::filesystem::create_directories(std::filesystem::path(folder_.path(relative)).parent_path());
        std::ofstream(folder_.path(relative)) << text;
    }
    static std::string netDev(uint64_t ethIn, uint64_t ethOut, uint64_t loopback) {
        return "Inter-| Receive\n face |bytes\n  lo: " + std::to_string(loopback) + " 0 0 0 0 0 0 0 " +
               std::to_string(loopback) + " 0 0 0 0 0 0 0\n  eth0: " + std::to_string(ethIn) +
               " 0 0 0 0 0 0 0 " + std::to_string(ethOut) + " 0 0 0 0 0 0 0\n";
    }
    // A process: cpu ticks split into utime and stime, start ticks, resident pages; `flags` marks kernel threads.
    void process(int pid, const std::string& name, uint64_t ticks, uint64_t start, int64_t pages,
                 uint64_t flags = 4194560) {
        // All ticks go into utime and stime stays 0, so `ticks` is the process's total processor
        // time.
        write("proc/" + std::to_string(pid) + "/stat",
              std::to_string(pid) + " (" + name + ") S 1 1 1 0 -1 " + std::to_string(flags) + " 0 0 0 0 " +
                  std::to_string(ticks) + " 0 0 0 20 0 1 0 " + std::to_string(start) + " 1000 " +
                  std::to_string(pages) + " 0 0\n");
    }
    std::string path(const std::string& relative) const { return folder_.path(relative); }
    // Removing the whole pid directory is how an ended process looks in /proc.
    void end(int pid) { std::filesystem::remove_all(folder_.path("proc/" + std::to_string(pid))); }

    SystemSampler sampler() {
        SamplerSource source;
        source.roots = {folder_.path("proc"), folder_.path("sys")};
        source.volumes.mountinfo = folder_.path("proc/self/mountinfo");
        // The lambda reads `now` through this object at sampling time, so assigning fake.now moves
        // the sampler's clock. The FakeSystem must therefore outlive the sampler and stay where it
        // is.
        source.uptime = [this] { return now; };
        // Fixed tick and page sizes keep the expected numbers independent of the machine: 100
        // ticks are one second of processor time.
        source.ticksPerSecond = 100;
        source.pageSize = 4096;
        return SystemSampler(source);
    }
    double now = 100;

private:
    TempFolder folder_{"monitor"};
};

} // namespace

TEST(SystemSampler, FirstReadingHasNoActivityAndTheSecondMeasuresIt) {
    FakeSystem fake;
    fake.process(10, "editor", 100, 250, 10);
    fake.process(11, "compiler", 50, 300, 20);
    fake.process(2, "kthreadd", 999, 1, 0, 0x00208040); // a kernel thread
    fake.process(12, "short-lived", 0, 400, 1);
    SystemSampler sampler = fake.sampler();

    const MonitorSample first = sampler.sample(false);
    EXPECT_TRUE(first.cpuAvailable);
    EXPECT_EQ(first.cpu, 0);
    EXPECT_TRUE(first.networkAvailable);
    EXPECT_EQ(first.download, 0);
    EXPECT_TRUE(first.loadAvailable);
    EXPECT_DOUBLE_EQ(first.load, 1.25);
    EXPECT_TRUE(first.memoryAvailable);
    EXPECT_EQ(first.totalMemory, 1000 * 1024);
    // Used memory is the total less what is available: 1000 - 250 kB.
    EXPECT_EQ(first.memory, 750 * 1024);
    EXPECT_EQ(first.wired, 8 * 1024);
    EXPECT_EQ(first.compressed, 4 * 1024);
    ASSERT_TRUE(first.processesAvailable);
    ASSERT_EQ(first.processes.size(), 4u); // the kernel thread is listed too, with no memory of its own
    for (const auto& p : first.processes) EXPECT_EQ(p.cpu, 0) << p.name;
    EXPECT_EQ(first.processes[0].name, "kthreadd"); // equal shares keep pid order
    EXPECT_EQ(first.processes[0].memory, 0);
    EXPECT_EQ(first.processes[1].pid, 10);
    // The token is the start time as seconds and microseconds: 250 ticks at 100 per second are 2.5
    // s, hence 2 and 500000. It tells apart processes that get the same pid.
    EXPECT_EQ(first.processes[1].startToken, "2:500000");
    EXPECT_EQ(first.processes[1].memory, 10 * 4096);

    // Two seconds later: 100 of 400 ticks busy (75 user + nice, 25 system, irq, softirq and steal), 4,000 bytes in and 1,000 out on eth0
    // (the loopback's traffic never counts), the compiler used a whole core, the short-lived process ended.
    fake.now = 102;
    fake.write("proc/stat", "cpu  150 25 110 1090 10 5 5 5 0 0\n");
    fake.write("proc/net/dev", FakeSystem::netDev(4000, 1000, 99999));
    fake.process(11, "compiler", 250, 300, 20);
    fake.process(10, "editor", 110, 250, 10);
    fake.end(12);
    const MonitorSample second = sampler.sample(false);
    EXPECT_NEAR(second.user, 75.0 / 400 * 100, 1e-9);
    EXPECT_NEAR(second.system, 25.0 / 400 * 100, 1e-9);
    EXPECT_NEAR(second.cpu, 100.0 / 400 * 100, 1e-9);
    EXPECT_DOUBLE_EQ(second.download, 2000);
    EXPECT_DOUBLE_EQ(second.upload, 500);
    EXPECT_EQ(second.received, 4000);
    ASSERT_EQ(second.processes.size(), 3u);
    EXPECT_EQ(second.processes[0].name, "compiler");
    // A process's share is of one core and uses the clock: 200 more ticks are 2 s of work in 2 s,
    // so 100 %. The editor's 10 ticks are 0.1 s, so 5 %.
    EXPECT_DOUBLE_EQ(second.processes[0].cpu, 100);
    EXPECT_DOUBLE_EQ(second.processes[1].cpu, 5);

    // A reused pid (new start time) starts at 0; a counter that went backwards gives 0 % but a reading.
    fake.now = 104;
    // If the sampler matched on pid alone, the step from 250 to 900 ticks would show as 325 %.
    fake.process(11, "other", 900, 777, 1);
    // All counters are now at or below their last values, so no step is left to divide by; the
    // expected share is 0 and the source still counts as available.
    fake.write("proc/stat", "cpu  10 0 10 10 0 0 0 0 0 0\n");
    const MonitorSample third = sampler.sample(false);
    EXPECT_TRUE(third.cpuAvailable);
    EXPECT_EQ(third.cpu, 0);
    for (const auto& p : third.processes) {
        if (p.pid == 11) {
            EXPECT_EQ(p.cpu, 0);
        }
    }

    // A reset drops every baseline but keeps the network totals.
    fake.now = 106;
    fake.write("proc/net/dev", FakeSystem::netDev(9000, 1000, 0));
    // Passing true drops the baselines before measuring. Without it, the 5,000 new bytes over 2 s
    // would show as 2,500 per second and raise the total to 9,000.
    const MonitorSample reset = sampler.sample(true);
    EXPECT_EQ(reset.download, 0);
    EXPECT_EQ(reset.received, 4000);
}

TEST(SystemSampler, EachProcessorCounterStepsOnItsOwn) {
    // The kernel lets iowait go back (it is an estimate): that counter adds nothing, the others still count.
    struct Case {
        const char* before;
        const char* after;
        double cpu;
    };
    const Case cases[] = {
        {"cpu  100 0 100 800 50 0 0 0 0 0\n", "cpu  150 0 150 900 40 0 0 0 0 0\n", 50},  // iowait back by 10
        {"cpu  100 0 100 800 50 0 0 0 0 0\n", "cpu  200 0 100 800 60 0 0 0 0 0\n", 100.0 / 110 * 100},
        {"cpu  100 0 100 800 50 0 0 0 0 0\n", "cpu  10 0 10 10 0 0 0 0 0 0\n", 0},     // every counter back
    };
    for (const Case& c : cases) {
        // A new fixture and sampler for each row keep one row's baseline from reaching the next.
        FakeSystem fake;
        fake.write("proc/stat", c.before);
        SystemSampler sampler = fake.sampler();
        sampler.sample(false);
        fake.write("proc/stat", c.after);
        // The clock has not moved since the baseline: the overall processor share rests on the
        // tick counters alone, not on elapsed time.
        const MonitorSample m = sampler.sample(false);
        EXPECT_TRUE(m.cpuAvailable);
        EXPECT_NEAR(m.cpu, c.cpu, 1e-9) << c.after;
    }
}

TEST(SystemSampler, ShownRowsTakeTheirMemoryFromStatm) {
    // stat's resident count is the kernel's cheap estimate; statm's is the figure a user compares with.
    FakeSystem fake;
    fake.process(10, "editor", 100, 250, 10);
    // The second number of statm is the resident page count. It is 25 here against 10 in stat, so
    // the test can tell which source was used.
    fake.write("proc/10/statm", "500 25 3 1 0 40 0\n");
    fake.process(11, "compiler", 50, 300, 20); // no statm: stat's figure stays
    SystemSampler sampler = fake.sampler();
    const MonitorSample m = sampler.sample(false);
    ASSERT_EQ(m.processes.size(), 2u);
    EXPECT_EQ(m.processes[0].pid, 10);
    EXPECT_EQ(m.processes[0].memory, 25 * 4096);
    EXPECT_EQ(m.processes[1].memory, 20 * 4096);
}

TEST(SystemSampler, EachSourceFailsAlone) {
    FakeSystem fake;
    fake.write("proc/stat", "garbage\n");
    // A total without MemAvailable is not enough to work out used memory, so the whole memory
    // reading fails.
    fake.write("proc/meminfo", "MemTotal: 5 kB\n");
    fake.write("proc/loadavg", "");
    SystemSampler sampler = fake.sampler();
    const MonitorSample m = sampler.sample(false);
    EXPECT_FALSE(m.cpuAvailable);
    EXPECT_FALSE(m.memoryAvailable);
    EXPECT_FALSE(m.loadAvailable);
    EXPECT_TRUE(m.networkAvailable);
    EXPECT_TRUE(m.processesAvailable);

    // With no files at all, a sample must still return, with its flags off and no volumes.
    SamplerSource missing;
    missing.roots = {"/nonexistent/proc", "/nonexistent/sys"};
    missing.volumes.mountinfo = "/nonexistent/mountinfo";
    const MonitorSample none = SystemSampler(missing).sample(false);
    EXPECT_FALSE(none.cpuAvailable || none.memoryAvailable || none.networkAvailable || none.processesAvailable ||
                 none.loadAvailable);
    EXPECT_TRUE(none.volumes.empty());
}

TEST(SystemSampler, WithoutMeminfoTheMemorySizeStillComesFromTheSystem) {
    SamplerSource source;
    source.roots = {"/nonexistent/proc", "/nonexistent/sys"};
    source.volumes.mountinfo = "/nonexistent/mountinfo";
    // The cast comes before the shift because 8 << 30 does not fit a 32-bit int. The size is
    // reported although used memory stays unknown, shown as 0 with memoryAvailable off.
    source.physicalMemory = [] { return int64_t(8) << 30; };
    MonitorSample m = SystemSampler(source).sample(false);
    EXPECT_FALSE(m.memoryAvailable);
    EXPECT_EQ(m.totalMemory, int64_t(8) << 30);
    EXPECT_EQ(m.memory, 0);
    // A negative answer must become 0 and not be passed on as a size.
    source.physicalMemory = [] { return int64_t(-1); }; // not known either
    m = SystemSampler(source).sample(false);
    EXPECT_EQ(m.totalMemory, 0);
}

TEST(SystemSampler, KeepsTheFortyBusiestAndCompletesLongNames) {
    FakeSystem fake;
    // These 45 processes and the two below make 47 candidates, more than the rows a sample keeps.
    for (int pid = 100; pid < 145; ++pid) fake.process(pid, "p" + std::to_string(pid), 0, 1, 1);
    fake.process(200, "a-very-long-nam", 0, 1, 1); // the kernel's 15-byte cut of the name below
    // The link's target need not exist, since its text is what matters. Linux adds " (deleted)"
    // once the program file is gone, and the suffix must not end up in the name.
    std::filesystem::create_symlink("/opt/tools/a-very-long-name-indeed (deleted)", fake.path("proc/200/exe"));
    fake.process(201, "another-long-na", 0, 1, 1); // its link names another program: the command name stays
    std::filesystem::create_symlink("/usr/bin/python3", fake.path("proc/201/exe"));
    SystemSampler sampler = fake.sampler();
    sampler.sample(false);
    fake.now = 102;
    // In 2 s, 20 ticks are 10 %, 10 are 5 % and 5 are 2.5 %. The busy processes have the highest
    // pids, so a cut made by pid before ranking by use would lose them.
    fake.process(144, "p144", 20, 1, 1);
    fake.process(143, "p143", 20, 1, 1);
    fake.process(200, "a-very-long-nam", 10, 1, 1);
    fake.process(201, "another-long-na", 5, 1, 1);
    const MonitorSample m = sampler.sample(false);
    ASSERT_EQ(m.processes.size(), SystemSampler::kProcessLimit);
    EXPECT_EQ(m.processes[0].pid, 143); // equal shares: pid order
    EXPECT_EQ(m.processes[1].pid, 144);
    EXPECT_EQ(m.processes[2].pid, 200);
    EXPECT_EQ(m.processes[2].name, "a-very-long-name-indeed");
    for (const auto& p : m.processes) {
        if (p.pid == 201) {
            EXPECT_EQ(p.name, "another-long-na");
        }
    }
}
