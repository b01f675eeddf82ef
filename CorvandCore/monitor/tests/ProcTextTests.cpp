/*
 * Checks the parsers for the text of /proc files, and the memory pressure levels derived from the
 * kernel's pressure stall figures. The inputs are literal strings, so no live /proc is read; one
 * case uses a path that does not exist to check the failure result. Malformed, truncated and
 * out-of-range text has to give an empty result or an unknown level, while oversized memory
 * figures are clamped.
 */
#include <gtest/gtest.h>

#include "monitor/MemoryPressure.h"
#include "monitor/ProcText.h"

using namespace corvand;

TEST(ProcText, ProcessStatLines) {
    // Fields 3…24 after the name: state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime stime
    // cutime cstime priority nice threads itrealvalue starttime vsize rss.
    const std::string tail = " S 1 2 3 4 5 4194560 6 7 8 9 120 30 0 0 20 0 1 0 5000 123456 512 more fields";
    // The name may itself hold spaces and parentheses, so it ends at the last closing one: "77
    // (Web Content (x))" gives "Web Content (x)". Fields can be counted only from there on.
    struct Case {
        std::string text;
        bool parses;
        int32_t pid;
        std::string name;
        bool kernel;
    } cases[] = {
        {"412 (bash)" + tail, true, 412, "bash", false},
        {"77 (Web Content (x))" + tail, true, 77, "Web Content (x)", false},
        {"2 (kthreadd) S 0 0 0 0 -1 2129984 0 0 0 0 0 0 0 0 20 0 1 0 1 0 0", true, 2, "kthreadd", true},
        {"412 (bash) S 1 2", false, 0, "", false},           // cut short
        {"x (bash)" + tail, false, 0, "", false},             // pid not a number
        {"0 (idle)" + tail, false, 0, "", false},             // pid 0 is no process
        {"99999999999 (big)" + tail, false, 0, "", false},    // beyond the 32-bit range
        {"5 bash" + tail, false, 0, "", false},               // no parentheses
        {"5 (a) S 1 2 3 4 5 x 6 7 8 9 1 1 0 0 20 0 1 0 1 1 1", false, 0, "", false}, // flags not a number
        {"5 (a) S 1 2 3 4 5 0 6 7 8 9 1 1 0 0 20 0 1 0 1 1 -4", false, 0, "", false}, // negative resident size
    };
    for (const auto& c : cases) {
        const auto s = parseProcessStat(c.text);
        ASSERT_EQ(s.has_value(), c.parses) << c.text;
        // Rejected rows have no value to look into; their pid and name columns are just fillers.
        if (!s) continue;
        EXPECT_EQ(s->pid, c.pid);
        EXPECT_EQ(s->name, c.name);
        EXPECT_EQ(s->kernelThread(), c.kernel) << c.text;
    }
    const auto s = parseProcessStat("412 (bash)" + tail);
    // User and system time are added: 120 + 30 ticks.
    EXPECT_EQ(s->cpuTicks, 150u);
    EXPECT_EQ(s->startTicks, 5000u);
    EXPECT_EQ(s->rssPages, 512);
}

TEST(ProcText, CountersAndFigures) {
    // The totals come from the "cpu" line alone; the "cpu0" line of a single processor must
    // neither add to them nor stand in for them, as the next rejection shows.
    const auto cpu = parseCpuTicks("cpu  10 2 30 400 5 6 7 8 0 0\ncpu0 1 1 1 1 1 1 1 1 0 0\nintr 1\n");
    ASSERT_TRUE(cpu);
    EXPECT_EQ(cpu->user, 10u);
    EXPECT_EQ(cpu->steal, 8u);
    EXPECT_FALSE(parseCpuTicks("cpu0 1 2 3 4\n"));
    EXPECT_FALSE(parseCpuTicks("cpu 1 2 x 4\n"));
    EXPECT_EQ(parseCpuTicks("cpu 1 2 3 4\n")->iowait, 0u); // older kernels list four fields

    // Figures in kB are multiplied by 1024, and a line without a unit, such as HugePages_Total,
    // must not upset the parse.
    const auto mem = parseMemInfo("MemTotal:       16000 kB\nMemFree: 1 kB\nMemAvailable:    6000 kB\n"
                                  "Unevictable: 10 kB\nZswap: 20 kB\nHugePages_Total: 0\n");
    ASSERT_TRUE(mem);
    EXPECT_EQ(mem->total, 16000 * 1024);
    EXPECT_EQ(mem->available, 6000 * 1024);
    EXPECT_EQ(mem->unevictable, 10 * 1024);
    EXPECT_EQ(mem->zswap, 20 * 1024);
    EXPECT_FALSE(parseMemInfo("MemTotal: 16000 kB\n")); // no MemAvailable (kernels before 3.14)
    // This many kB times 1024 is about 1.02e20, beyond the signed 64-bit range, so the result is
    // clamped.
    EXPECT_EQ(parseMemInfo("MemTotal: 99999999999999999 kB\nMemAvailable: 1 kB\n")->total, INT64_MAX);

    // Received bytes are the first number after the colon and sent bytes the ninth. The eth0 line
    // has no space after its colon and must still parse; wlan0 has just seven numbers, so it is
    // left out and two interfaces remain.
    const auto net = parseNetDev("Inter-|   Receive |  Transmit\n face |bytes packets\n"
                                 "    lo: 100 1 0 0 0 0 0 0 100 1 0 0 0 0 0 0\n"
                                 "  eth0:18446744073709551615 2 0 0 0 0 0 0 77 3 0 0 0 0 0 0\n"
                                 "wlan0: 5 1 0 0 0 0 0\n");
    ASSERT_EQ(net.size(), 2u);
    EXPECT_EQ(net.at("eth0"), (NetworkCounters{UINT64_MAX, 77}));
    EXPECT_EQ(net.at("lo").sent, 100u);

    EXPECT_DOUBLE_EQ(*parseLoadAverage("0.52 0.40 0.30 1/200 999\n"), 0.52);
    EXPECT_FALSE(parseLoadAverage("abc"));
    EXPECT_FALSE(parseLoadAverage(""));
}

TEST(MemoryPressure, LevelsFromPressureStallFigures) {
    // Only the avg10 figures vary between the well-formed rows. "some" reaches warning at 10 and
    // critical at 40, and "full" reaches critical at 5 whatever "some" says: 6 with a "full" of
    // 5.00 is critical. The limits are inclusive, and a missing "full" line is accepted.
    struct Case {
        const char* text;
        MemoryPressure level;
    } cases[] = {
        {"some avg10=0.00 avg60=0.00 avg300=0.00 total=0\nfull avg10=0.00 avg60=0.00 avg300=0.00 total=0\n",
         MemoryPressure::normal},
        {"some avg10=9.99 avg60=0 avg300=0 total=0\nfull avg10=4.99 avg60=0 avg300=0 total=0\n",
         MemoryPressure::normal},
        {"some avg10=10.00 avg60=0 avg300=0 total=0\nfull avg10=0 avg60=0 avg300=0 total=0\n",
         MemoryPressure::warning},
        {"some avg10=39.99 avg60=0 avg300=0 total=0\n", MemoryPressure::warning},
        {"some avg10=40.00 avg60=0 avg300=0 total=0\n", MemoryPressure::critical},
        {"some avg10=6 avg60=0 avg300=0 total=0\nfull avg10=5.00 avg60=0 avg300=0 total=0\n",
         MemoryPressure::critical},
        {"full avg10=50 avg60=0 avg300=0 total=0\n", MemoryPressure::unknown}, // no "some" line
        {"some avg10=abc\n", MemoryPressure::unknown},
        {"", MemoryPressure::unknown},
    };
    for (const auto& c : cases) EXPECT_EQ(memoryPressureOf(parsePressure(c.text)), c.level) << c.text;
    EXPECT_EQ(currentMemoryPressure({.proc = "/nonexistent"}), MemoryPressure::unknown);
    EXPECT_EQ(text(MemoryPressure::warning), "Elevated");
    // The level is found again from its display text; a text that belongs to no level gives
    // nothing.
    EXPECT_EQ(memoryPressureFromText("High"), MemoryPressure::critical);
    EXPECT_FALSE(memoryPressureFromText("fine"));
}
