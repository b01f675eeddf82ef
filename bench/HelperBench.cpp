// helper: the root helper's service on a private bus with an allow-all authoriser. 1,000 sequential Version calls
// on one connection, then one ScanSystemJunk over a generated catalog of 2,000 items.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <vector>

#include <sys/stat.h>

#include "Commands.h"
#include "PrivateBus.h"
#include "common/testing/TempFolder.h"
#include "protocol/HelperIdentity.h"
#include "protocol/WireRecords.h"

namespace vellumin::bench {

namespace {

// The daemon claims this name, and the client waits for it and sends its calls to it, so all three
// must use the same constant.
constexpr const char* kName = "com.ferolt.corvand.helper.bench";

// 2,000 junk items: 800 cache files, 400 cache folders of 5 files, 400 crash reports, 400 rotated logs.
void generateCatalog(const std::string& root) {
    // The empty entry comes first because mkdir makes one level at a time: root itself must exist
    // before its subfolders can be made.
    for (const char* folder : {"", "/cache", "/crash", "/coredump", "/log", "/system", "/autostart", "/dpkg"})
        mkdir((root + folder).c_str(), 0755);
    const std::string bytes(6000, 'x');
    const auto write = [&](const std::string& path) { std::ofstream(path) << bytes; };
    for (int i = 0; i < 800; ++i) write(root + "/cache/file-" + std::to_string(i));
    // Each folder is meant to count as one item whatever it holds, so 800 + 400 + 400 + 400 gives
    // 2,000 items from 3,600 files.
    for (int i = 0; i < 400; ++i) {
        const std::string folder = root + "/cache/app-" + std::to_string(i);
        mkdir(folder.c_str(), 0755);
        for (int j = 0; j < 5; ++j) write(folder + "/" + std::to_string(j));
    }
    for (int i = 0; i < 400; ++i) write(root + "/crash/report-" + std::to_string(i) + ".crash");
    for (int i = 0; i < 400; ++i) write(root + "/log/syslog." + std::to_string(i) + ".gz");
}

// The floating-point duration keeps fractions of a millisecond: 1,500 microseconds become 1.5, not
// 1.
double milliseconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

} // namespace

int helper(Arguments) {
    corvand::testing::TempFolder temp("helper-bench");
    chmod(temp.root().c_str(), 0755);
    const std::string root = temp.path("root");
    generateCatalog(root);
    // Locals are destroyed in reverse order, so the client goes first, then the daemon, then the
    // bus, and the folder they use last.
    corvand::testing::PrivateBus bus(temp.root());
    if (bus.address().empty()) {
        std::fprintf(stderr, "helper: dbus-daemon cannot run here\n");
        return 1;
    }
    corvand::testing::Process daemon({VELLUMIN_TEST_HELPER, "--service", kName, "--address", bus.address(), "--root",
                                      root, "--authoriser", "allow"},
                                     temp.path("helper.log"));
    corvand::testing::BusClient client(bus.address());
    // The connection is tested first, so a failed one does not spend up to ten seconds waiting for
    // the name.
    if (!client.connected() || !client.waitForName(kName, std::chrono::seconds(10))) {
        std::fprintf(stderr, "helper: the service did not start\n");
        return 1;
    }
    std::vector<double> times;
    for (int i = 0; i < 1000; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (client.call(kName, "Version") != corvand::HelperIdentity::version) {
            std::fprintf(stderr, "helper: Version did not answer \"2\"\n");
            return 1;
        }
        times.push_back(milliseconds(std::chrono::steady_clock::now() - start));
    }
    // The percentiles are read by position, so the times must be in ascending order. With exactly
    // 1,000 samples, index 499 is the 500th smallest (p50) and index 989 the 990th (p99); another
    // loop count needs other indexes.
    std::sort(times.begin(), times.end());
    const auto start = std::chrono::steady_clock::now();
    // Decoding happens before the clock is read again, so scan_ms covers the call and the decoding
    // of its reply.
    const auto items = corvand::decodeSystemItems(client.call(kName, "ScanSystemJunk"));
    const double scan = milliseconds(std::chrono::steady_clock::now() - start);
    std::printf("{\"version_p50_ms\":%.3f,\"version_p99_ms\":%.3f,\"scan_ms\":%.1f,\"scan_items\":%zu}\n", times[499],
                times[989], scan, items ? items->size() : 0);
    return 0;
}

} // namespace vellumin::bench
