// `junk <home> [--generate]`: the junk scan with that folder as the home, beside `du -s` over the same places in one
// call; an untimed du runs first, so both find the metadata equally cached. --generate first fills <home> with about 300,000 entries: application caches, Flatpak caches, logs, developer
// caches, a Trash, installers and old downloads, and (outside every junk place) projects with node_modules and
// Documents.
// `developer <folder> [--generate]`: a scan of the folder, then the developer clean-up over its tree. --generate first
// fills <folder> with about 500,000 nodes: projects with node_modules, target and .build folders beside their
// manifests, the same folders without one, build folders, a .git and developer caches at their known places.
// Both generators are deterministic: the same folder comes out on every run.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include "common/PlaceTable.h"
#include "Commands.h"
#include "cleanup/CleanupContext.h"
#include "developer/DeveloperCleanup.h"
#include "junk/JunkLocations.h"
#include "junk/JunkScanner.h"
#include "scan/Scanner.h"
#include "scan/MountTable.h"

extern char** environ;

namespace vellumin::bench {

namespace {

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Seconds of one `du -s` over `paths`, output discarded; -1 when it cannot run.
double duSeconds(const std::vector<std::string>& paths) {
    if (paths.empty()) return 0;
    std::vector<char*> argv = {const_cast<char*>("du"), const_cast<char*>("-s")};
    for (const auto& path : paths) argv.push_back(const_cast<char*>(path.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "du", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return since(start);
}


// A fixed pseudo-random sequence, so the generated folders are the same on every run.
struct Sequence {
    uint64_t state;
    uint32_t next(uint32_t bound) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<uint32_t>((state >> 33) % bound);
    }
};

void makeFolder(const std::string& path) { std::filesystem::create_directories(path); }

// A file of `bytes` bytes (0 for an empty one).
void makeFile(const std::string& path, size_t bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
    static const std::string filler(8192, 'v');
    if (bytes > 0 && ::write(fd, filler.data(), std::min(bytes, filler.size())) < 0) std::perror(path.c_str());
    ::close(fd);
}

// `files` files in `folders` sub-folders of `path`; one file in four holds 1 to 6,000 bytes, the others are empty.
void fill(const std::string& path, int folders, int files, Sequence& random) {
    for (int f = 0; f < folders; ++f) makeFolder(path + "/d" + std::to_string(f));
    for (int i = 0; i < files; ++i) {
        const std::string name = path + "/d" + std::to_string(i % std::max(folders, 1)) + "/f" + std::to_string(i);
        makeFile(folders > 0 ? name : path + "/f" + std::to_string(i), random.next(4) == 0 ? 1 + random.next(6000) : 0);
    }
}

// Sets the modification and access dates of `path` to `days` days ago.
void age(const std::string& path, int days) {
    const timespec when{std::time(nullptr) - static_cast<time_t>(days) * 86'400, 0};
    const timespec both[2] = {when, when};
    ::utimensat(AT_FDCWD, path.c_str(), both, AT_SYMLINK_NOFOLLOW);
}

void generateHome(const std::string& home) {
    Sequence random{14};
    for (int i = 0; i < 150; ++i) {
        char id[32];
        std::snprintf(id, sizeof id, "org.bench.Cache%03d", i);
        const std::string cache = home + "/.cache/" + id;
        makeFolder(cache);
        fill(cache, 20, 700, random);
    }
    for (const char* developer : {".cache/pip", ".npm/_cacache", ".cache/go-build"}) {
        makeFolder(home + "/" + developer);
        fill(home + "/" + developer, 40, 7'000, random);
    }
    for (int i = 0; i < 40; ++i) {
        const std::string app = home + "/.var/app/org.bench.Flat" + std::to_string(i);
        makeFolder(app + "/cache");
        makeFolder(app + "/data");
        makeFile(app + "/data/keep", 100);
        fill(app + "/cache", 5, 500, random);
    }
    for (int i = 0; i < 30; ++i) {
        const std::string state = home + "/.local/state/bench" + std::to_string(i);
        makeFolder(state + "/logs");
        makeFile(state + "/log.1", 2'000);
        makeFile(state + "/log.2.gz", 500);
        fill(state + "/logs", 0, 100, random);
    }
    const std::string trash = home + "/.local/share/Trash";
    makeFolder(trash + "/files");
    makeFolder(trash + "/info");
    for (int i = 0; i < 200; ++i) {
        const std::string name = "thrown" + std::to_string(i);
        if (i % 2 == 0) {
            makeFolder(trash + "/files/" + name);
            fill(trash + "/files/" + name, 2, 200, random);
        } else {
            makeFile(trash + "/files/" + name, 1 + random.next(50'000));
        }
        makeFile(trash + "/info/" + name + ".trashinfo", 80);
    }
    const std::string downloads = home + "/Downloads";
    makeFolder(downloads);
    const char* kinds[] = {".deb", ".AppImage", ".tar.gz", ".pdf", ".zip", ".txt"};
    for (int i = 0; i < 300; ++i) {
        const std::string path = downloads + "/download" + std::to_string(i) + kinds[i % 6];
        makeFile(path, 1 + random.next(8'000));
        age(path, i % 3 == 0 ? 10 : 120 + i);
    }
    makeFolder(downloads + "/old-folder");
    fill(downloads + "/old-folder", 5, 2'000, random);
    age(downloads + "/old-folder", 200);
    for (int i = 0; i < 10; ++i) {
        const std::string project = home + "/code/project" + std::to_string(i);
        makeFolder(project + "/node_modules");
        makeFile(project + "/package.json", 40);
        fill(project + "/node_modules", 100, 5'000, random);
    }
    for (int i = 0; i < 150; ++i) {
        const std::string documents = home + "/Documents/set" + std::to_string(i);
        makeFolder(documents);
        fill(documents, 4, 500, random);
    }
}

// A project folder of the developer tree: `kind` picks the manifest and generated folder (or none).
void project(const std::string& path, int kind, int files, Sequence& random) {
    struct Kind {
        const char* manifest;
        const char* generated;
    };
    static constexpr Kind kinds[] = {{"package.json", "node_modules"}, {"Cargo.toml", "target"},
                                     {"Package.swift", ".build"},      {"CMakeLists.txt", "build"},
                                     {nullptr, "node_modules"},        {"package.json", ".next"}};
    const Kind k = kinds[kind % 6];
    makeFolder(path + "/src");
    fill(path + "/src", 3, files / 5, random);
    if (k.manifest) makeFile(path + "/" + k.manifest, 60);
    const std::string generated = path + "/" + k.generated;
    makeFolder(generated);
    fill(generated, files / 40, files - files / 5, random);
}

void generateDeveloper(const std::string& root) {
    Sequence random{111};
    // 180 projects of about 2,500 nodes in groups of ten, one group inside the next owner's folder.
    for (int i = 0; i < 180; ++i) {
        const std::string path = root + "/work/group" + std::to_string(i / 10) + "/project" + std::to_string(i);
        makeFolder(path);
        project(path, i, 2'400, random);
        if (i % 30 == 0) {
            makeFolder(path + "/.git/objects");
            fill(path + "/.git/objects", 16, 800, random);
            makeFolder(path + "/.git/node_modules");
            makeFile(path + "/.git/package.json", 10);
        }
    }
    for (const char* developer : {".cache/pip", ".npm/_cacache", ".cargo/registry/cache", ".gradle/caches"}) {
        makeFolder(root + "/" + developer);
        fill(root + "/" + developer, 50, 5'000, random);
    }
    makeFolder(root + "/.local/share/tool/node_modules");
    makeFile(root + "/.local/share/tool/package.json", 10);
    fill(root + "/.local/share/tool/node_modules", 10, 3'000, random);
    makeFolder(root + "/Documents");
    fill(root + "/Documents", 50, 40'000, random);
}

bool flag(Arguments args, std::string_view name) {
    for (const char* arg : args)
        if (name == arg) return true;
    return false;
}

} // namespace

int junk(Arguments args) {
    if (args.empty()) {
        std::fprintf(stderr, "usage: vellumin-bench junk <home> [--generate]\n");
        return 2;
    }
    const std::string home = args[0];
    if (flag(args, "--generate")) generateHome(home);
    corvand::CleanupContext context = corvand::CleanupContext::forPlaces(corvand::PlaceTable::forHome(home));
    context.mounts = std::make_shared<const corvand::MountTable>(corvand::MountTable::read());
    std::vector<std::string> places;
    for (const char* relative : {".cache", ".var/app", ".local/state", ".xsession-errors.old", ".local/share/xorg",
                                 "Downloads"})
        places.push_back(home + "/" + relative);
    for (auto location : corvand::JunkScanner::developerLocations()) places.push_back(home + "/" + std::string(location));
    const auto trash = corvand::JunkScanner::trashFolders(context);
    places.insert(places.end(), trash.begin(), trash.end());
    std::vector<std::string> existing;
    struct stat s {};
    for (const auto& place : places)
        if (::lstat(place.c_str(), &s) == 0) existing.push_back(place);
    // du marks the folders it lists as just used, and the last use of a download is its access date: the dates of
    // the downloads are put back after every du, so the scan and the next run find the same old downloads.
    std::vector<std::pair<std::string, timespec>> accessed;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(home + "/Downloads", error))
        if (::lstat(entry.path().c_str(), &s) == 0) accessed.emplace_back(entry.path().string(), s.st_atim);
    auto du = [&] {
        const double took = duSeconds(existing);
        for (const auto& [path, when] : accessed) {
            const timespec times[2] = {when, {0, UTIME_OMIT}};
            ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
        }
        return took;
    };
    du(); // an untimed pass first, so both timed passes find the same cached metadata

    corvand::JunkScanner::ScanOptions options;
    corvand::ScanControl control;
    const auto start = std::chrono::steady_clock::now();
    const corvand::JunkReport report = corvand::JunkScanner::scan(context, options, control, nullptr);
    const double seconds = since(start);
    const double duTook = du();
    std::printf("{\"seconds\":%.6f,\"items\":%zu,\"bytes\":%lld,\"du_seconds\":%.6f}\n", seconds,
                report.items().size(), static_cast<long long>(report.bytes()), duTook);
    return 0;
}

int developer(Arguments args) {
    if (args.empty()) {
        std::fprintf(stderr, "usage: vellumin-bench developer <folder> [--generate]\n");
        return 2;
    }
    const std::string folder = args[0];
    if (flag(args, "--generate")) generateDeveloper(folder);
    corvand::ScanControl control;
    auto start = std::chrono::steady_clock::now();
    const corvand::ScanResult result =
        corvand::Scanner::scan(folder, control);
    const double scanSeconds = since(start);
    start = std::chrono::steady_clock::now();
    const auto hits = corvand::DeveloperCleanup::find(result.tree, result.root, folder, control);
    const double findSeconds = since(start);
    size_t nodes = 0;
    for (const auto& hit : hits) nodes += hit.nodes.size();
    std::printf("{\"scan_s\":%.6f,\"find_s\":%.6f,\"hits\":%zu,\"nodes\":%lld}\n", scanSeconds, findSeconds, nodes,
                static_cast<long long>(result.root->files() + result.root->folders()));
    return 0;
}

} // namespace vellumin::bench
