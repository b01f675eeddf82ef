// The /proc files the live monitor reads: /proc/stat, meminfo, net/dev, loadavg, <pid>/stat, <pid>/statm and
// pressure/memory.
// One input goes through every parser; each must return normally with figures in their documented ranges.

#include "FuzzInput.h"
#include "monitor/MemoryPressure.h"
#include "monitor/NetworkRateTracker.h"
#include "monitor/ProcText.h"

using namespace corvand;
using vellumin::fuzz::expect;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = vellumin::fuzz::asText(data, size);
    (void)parseCpuTicks(text);
    if (const auto m = parseMemInfo(text)) expect(m->total >= 0 && m->available >= 0, "memory figures are not negative");
    const auto counters = parseNetDev(text);
    for (const auto& [name, value] : counters) expect(!name.empty(), "interfaces have names");
    NetworkRateTracker tracker;
    tracker.update(counters, 1);
    if (const auto rates = tracker.update(counters, 2)) expect(rates->first == 0 && rates->second == 0, "no change, no rate");
    if (const auto load = parseLoadAverage(text)) expect(*load >= 0, "a load is not negative");
    if (const auto stat = parseProcessStat(text)) expect(stat->pid > 0 && stat->rssPages >= 0, "a process has a pid");
    if (const auto pages = parseStatmResident(text)) expect(*pages >= 0, "a resident size is not negative");
    (void)memoryPressureOf(parsePressure(text));
    return 0;
}
