// apps <root> [--generate]: the application inventory with <root> as both the system root and (as <root>/home) the
// home folder. --generate first fills <root> with 300 applications (200 system entries, 150 of them owned by a dpkg
// package, 60 entries of the user's and 40 AppImages) and 3,100 support entries with 200,000 files inside them: ten
// per application in five locations (an AppImage has no identifier, so its five family entries are unclaimed) and 100
// leftovers. One scan warms the tree; the second is timed.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/PlaceTable.h"
#include "Commands.h"
#include "applications/ApplicationScanner.h"

namespace vellumin::bench {

namespace {

namespace fs = std::filesystem;

constexpr int kApps = 300;
constexpr int kFiles = 200'000;

void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

void generate(const fs::path& root) {
    const fs::path home = root / "home";
    std::string status, owned;
    const char* locations[] = {".config", ".cache", ".local/share", ".local/state", ".var/app"};
    int files = 0;
    for (int i = 0; i < kApps; ++i) {
        char number[8];
        std::snprintf(number, sizeof number, "%03d", i); // no identifier begins with another
        const std::string id = "org.bench.App" + std::string(number);
        const std::string entry = "[Desktop Entry]\nType=Application\nName=Bench App " + std::to_string(i) +
                                  "\nExec=benchapp" + std::to_string(i) + " %U\nIcon=" + id + "\n";
        if (i < 200) {
            write(root / "usr/share/applications" / (id + ".desktop"), entry);
            if (i < 150) {
                status += "Package: benchapp" + std::to_string(i) +
                          "\nStatus: install ok installed\nVersion: 1." + std::to_string(i) +
                          "\nInstalled-Size: 4096\n\n";
                write(root / "var/lib/dpkg/info" / ("benchapp" + std::to_string(i) + ".list"),
                      "/usr/share/applications/" + id + ".desktop\n/usr/bin/benchapp" + std::to_string(i) + "\n");
            }
        } else if (i < 260) {
            write(home / ".local/share/applications" / (id + ".desktop"), entry);
        } else {
            write(home / "Applications" / (id + ".AppImage"), std::string(4096, 'a')); // claims by its name
        }
        // Ten support entries: the identifier and its family name in five locations. The caches hold the files.
        for (const char* location : locations) {
            const fs::path folder = home / location / id;
            fs::create_directories(folder);
            write(home / location / (id + ".agent"), "x");
            if (std::string(location) == ".cache") {
                const int here = (kFiles - files) / (kApps - i);
                for (int f = 0; f < here; ++f)
                    write(folder / ("part" + std::to_string(f % 20)) / ("blob" + std::to_string(f)), "");
                files += here;
            } else {
                write(folder / "settings", "value");
            }
        }
    }
    for (int i = 0; i < 100; ++i) write(home / ".config" / ("org.gone.App" + std::to_string(i)) / "left", "over");
    write(root / "var/lib/dpkg/status", status);
}

} // namespace

int apps(Arguments args) {
    if (args.empty()) {
        std::fprintf(stderr, "usage: vellumin-bench apps <root> [--generate]\n");
        return 2;
    }
    const std::string root = fs::absolute(args[0]).lexically_normal().string();
    for (char* const arg : args)
        if (std::string_view(arg) == "--generate") generate(root);
    const auto places = corvand::ApplicationScanner::standardPlaces(root, corvand::PlaceTable::forHome(root + "/home"), {}, {"/usr/bin"});
    corvand::ScanControl control;
    const auto once = [&] {
        return corvand::ApplicationScanner::scan(control, {}, places, corvand::PackageQueries::forRoot(root));
    };
    (void)once(); // warms the tree
    const auto start = std::chrono::steady_clock::now();
    const corvand::AppInventory inventory = once();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    size_t support = inventory.orphans.size();
    for (const auto& app : inventory.apps) support += app.support.size();
    std::printf("{\"apps\":%zu,\"support_items\":%zu,\"orphans\":%zu,\"partial\":%s,\"seconds\":%.6f}\n",
                inventory.apps.size(), support, inventory.orphans.size(), inventory.partial ? "true" : "false",
                seconds);
    return 0;
}

} // namespace vellumin::bench
