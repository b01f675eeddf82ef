// staging <folder> [--items N] [--folders F]: N files spread over F folders of a home staged for the Trash in one call,
// as Duplicates › "Add All Extra Copies" stages its extra copies: the context made once with its protected places,
// then per item the safety policy's verdict and the item's stamp, as the store's staging does for each item.
//
// The home has its places filled as a user's is: masks and turned-off entries in its startup folders, the program's
// settings, support folder and journals, and a Trash with items. places_s is the time spent finding the protected
// places once; per_item_us the whole call's time per item. The store then knows each item by its identity: it reads
// the folders holding it (each folder once a batch) and keeps one item per file-system entry; identity_us is that
// step's time per item, and with_identity_us the whole call's with it.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <stdlib.h>

#include "cleanup/CleanupContext.h"
#include "cleanup/ProtectedPlaces.h"
#include "cleanup/SafetyPolicy.h"
#include "common/FileStamp.h"
#include "common/PlaceTable.h"
#include "junk/JunkLocations.h"
#include "viewmodel/QueueIdentity.h"

#include "Commands.h"

namespace vellumin::bench {

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void write(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

} // namespace

int staging(Arguments args) {
    if (args.empty()) {
        std::fprintf(stderr, "usage: vellumin-bench staging <folder> [--items N] [--folders F]\n");
        return 2;
    }
    const int items = std::max(1, std::atoi(std::string(option(args, "--items", "10000")).c_str()));
    const int folders = std::max(1, std::atoi(std::string(option(args, "--folders", "100")).c_str()));
    std::string pattern = std::string(args[0]) + "/vellumin-bench-staging-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::filesystem::path root = pattern;
    const std::filesystem::path home = root / "home";
    // A user's places: switches in the startup folders, the program's files, a Trash.
    std::filesystem::create_directories(home / ".config/systemd/user");
    std::filesystem::create_symlink("/dev/null", home / ".config/systemd/user/tracker.service");
    write(home / ".config/systemd/user/empty.service", "");
    write(home / ".config/systemd/user/sync.service", "[Service]\nExecStart=/bin/true\n");
    for (int i = 0; i < 10; ++i)
        write(home / ".config/autostart" / ("entry-" + std::to_string(i) + ".desktop"),
              "[Desktop Entry]\nExec=/bin/true\n" + std::string(i % 2 ? "Hidden=true\n" : ""));
    write(home / ".config/com.ferolt.corvand.json", "{}");
    write(home / ".local/share/Corvand/trash-1.json", "[]");
    write(home / ".local/share/Trash/files/old.txt", "old");
    write(home / ".local/share/Trash/info/old.txt.trashinfo", "[Trash Info]\nPath=/x\n");
    std::vector<std::string> paths;
    paths.reserve(static_cast<size_t>(items));
    for (int i = 0; i < items; ++i) {
        const std::filesystem::path path =
            home / "Documents/Photos" / ("album-" + std::to_string(i % folders)) / ("copy-" + std::to_string(i) + ".jpg");
        write(path, "an extra copy " + std::to_string(i));
        paths.push_back(path.string());
    }

    const auto start = Clock::now();
    corvand::CleanupContext context = corvand::CleanupContext::forPlaces(
        corvand::PlaceTable::forHome(home.string()), std::nullopt, (home / ".local/share/Corvand").string());
    corvand::JunkScanner::installJunkRule(context);
    context.protectedPlaces = corvand::ProtectedPlaces::shared(context, true);
    const double places = since(start);
    size_t staged = 0;
    for (const std::string& path : paths) {
        if (!corvand::SafetyPolicy::evaluate(path, corvand::RemovalMethod::trash, context).isAllowed())
            continue;
        if (corvand::FileStamp::read(path))
            ++staged;
    }
    const double seconds = since(start);
    // The queue's identity of each item, as the store's staging adds it: the folders holding it, then one item per
    // entry over the whole queue.
    std::vector<vellumin::QueueItem> queue(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
        queue[i].path = paths[i];
        if (const auto stamp = corvand::FileStamp::read(paths[i])) queue[i].stamp = *stamp; // read above already
    }
    const auto identityStart = Clock::now();
    vellumin::ContainingFolders holding;
    for (vellumin::QueueItem& item : queue) item.within = holding.of(item.path);
    vellumin::dropSecondSpellings(queue);
    const double identity = since(identityStart);
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    std::printf("{\"items\":%d,\"staged\":%zu,\"kept\":%zu,\"seconds\":%.6f,\"places_s\":%.6f,\"per_item_us\":%.1f,"
                "\"identity_us\":%.1f,\"with_identity_us\":%.1f}\n",
                items, staged, queue.size(), seconds, places, 1e6 * seconds / static_cast<double>(items),
                1e6 * identity / static_cast<double>(items), 1e6 * (seconds + identity) / static_cast<double>(items));
    return staged == static_cast<size_t>(items) && queue.size() == staged ? 0 : 1;
}

} // namespace vellumin::bench
