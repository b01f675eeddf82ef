// vellumin-bench <subcommand> [arguments]: measurements of the engines, one JSON object per line.

#include <cstdio>
#include <cstring>
#include <string_view>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "Commands.h"

namespace vellumin::bench {

// The scan runs in a process of its own, the scanner with nothing else loaded (this program also carries the storage
// map, the helper's bus service and the image libraries), so that its peak memory is the scan's. Without that program
// beside this one the scan runs here.
int scanAlone(Arguments args) {
    // The link names the running program whatever the working directory or PATH, so the scanner is
    // looked for in the same folder. With the error argument a failed read does not throw, and the
    // scan runs here.
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        const std::string alone = (self.parent_path() / "vellumin-bench-scan").string();
        if (access(alone.c_str(), X_OK) == 0) {
            // execv wants a null-terminated array whose first element is the program's own name.
            // The arguments already lack the subcommand, so "vellumin-bench scan /data --plain"
            // becomes "vellumin-bench-scan /data --plain". The pointers refer to alone and to
            // main's argv, which both last until the call.
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(alone.c_str()));
            for (char* a : args) argv.push_back(a);
            argv.push_back(nullptr);
            // On success this does not return: the scanner replaces this process and its exit
            // status becomes the command's. On failure control falls through to the scan below.
            execv(alone.c_str(), argv.data());
        }
    }
    return scan(args);
}

} // namespace vellumin::bench

namespace {

// One subcommand: the exact word that selects it, the function whose result becomes the exit
// status, and its line in the usage text.
struct Command {
    const char* name;
    int (*run)(vellumin::bench::Arguments);
    const char* usage;
};

// Both the dispatch and the usage text in main read this table, so a new subcommand needs one
// entry here, and the usage lists entries in this order. The scan entry goes through scanAlone,
// which falls back to scan itself.
constexpr Command kCommands[] = {
    {"tree", vellumin::bench::tree, "tree --synthetic N   bytes per node of a generated tree and its index"},
    {"measure", vellumin::bench::measure, "measure <folder> [--plain]   seconds, allocated bytes and files of a tree"},
    {"derive", vellumin::bench::derive, "derive <folder> | --synthetic N [--runs R]   projection, summary, lists, layout"},
    {"scan", vellumin::bench::scanAlone, "scan <folder> [--workers N] [--plain]   one real scan: totals, seconds, peak RSS"},
    {"table", vellumin::bench::table, "table <folder> [--runs R]   Files table model over the largest folder: build, sorts"},
    {"trash", vellumin::bench::trash, "trash <folder> --items N   queue cleanup of N small files to the Trash vs gio trash"},
    {"store-cleanup", vellumin::bench::storeCleanup, "store-cleanup <folder> [--items N] [--folders F]   N items staged through the store and moved to the Trash, as the window does"},
    {"staging", vellumin::bench::staging, "staging <folder> [--items N] [--folders F]   N items staged for the Trash in one call, as Add All Extra Copies stages them"},
    {"guard", vellumin::bench::guard, "guard <folder> --rules FILE   signature check of every file vs yara -r -p 8"},
    {"snapshot", vellumin::bench::snapshot, "snapshot <folder> [--runs R] [--no-peer]   scan, save, load and compare a snapshot vs gdu export/import"},
    {"map", vellumin::bench::map, "map [--boxes N] [--frames F] [--size WxH]   storage map frame and engine step, offscreen"},
    {"large", vellumin::bench::large, "large <folder> [--minimum BYTES]   large-file scan vs find -size, seconds and files"},
    {"sample", vellumin::bench::sample, "sample --count N   live readings of this machine vs reading every /proc/<pid>/stat"},
    {"junk", vellumin::bench::junk, "junk <home> [--generate]   the junk scan of that home beside du -s over the same places"},
    {"developer", vellumin::bench::developer, "developer <folder> [--generate]   a scan, then the developer clean-up over its tree"},
    {"helper", vellumin::bench::helper, "helper   root helper on a private bus: Version latency, scan of 2,000 items"},
    {"system-cleanup", vellumin::bench::systemCleanup, "system-cleanup --items N   the system clean-up's journal and batches against a helper that answers at once"},
    {"apps", vellumin::bench::apps, "apps <root> [--generate]   the application inventory with <root> as system root and home"},
    {"dups", vellumin::bench::dups, "dups <folder> [--minimum BYTES] [--workers N] [--groups]   scan, then the duplicate finder"},
    {"photos", vellumin::bench::photos, "photos <folder> [--minimum B] [--labelled] | --synthetic-vectors N | --make-set <folder>   similar photos"},
};

} // namespace

// Runs the subcommand named by the first argument and hands it only what follows: with argc 4 it
// gets two arguments. Since argc is at least 2 there, the subtraction cannot wrap when converted
// to size_t.
int main(int argc, char** argv) {
    if (argc >= 2) {
        for (const auto& command : kCommands)
            if (std::strcmp(argv[1], command.name) == 0)
                return command.run(vellumin::bench::Arguments(argv + 2, static_cast<size_t>(argc - 2)));
    }
    // A missing and an unknown subcommand both end here with status 2. The text goes to stderr,
    // which keeps it out of the JSON output.
    std::fprintf(stderr, "usage: vellumin-bench <subcommand> [arguments]\n");
    for (const auto& command : kCommands) std::fprintf(stderr, "  %s\n", command.usage);
    return 2;
}
