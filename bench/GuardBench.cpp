// guard <folder> --rules FILE: one signature check of every file below <folder> with the given rules, against
// `yara -r -p 8 FILE <folder>` on the same warm tree when the yara program is installed (yara_s null otherwise).
// same_matches says whether both found the same set of files.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "signatures/GuardScanner.h"

#include "Commands.h"

namespace vellumin::bench {

namespace {

using Clock = std::chrono::steady_clock;

// The files yara reports ("RULE PATH" lines) and the seconds it took, or nothing when it cannot run.
std::optional<std::pair<double, std::set<std::string>>> yaraRun(const std::string& rules, const std::string& folder) {
    const std::string command = "yara -r -p 8 '" + rules + "' '" + folder + "' 2>/dev/null";
    const auto start = Clock::now();
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return std::nullopt;
    std::set<std::string> files;
    char line[8192];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string text(line);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        const size_t space = text.find(' ');
        if (space != std::string::npos) files.insert(text.substr(space + 1));
    }
    const int status = ::pclose(pipe);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (status != 0) return std::nullopt;
    return std::pair{seconds, files};
}

} // namespace

int guard(Arguments args) {
    if (args.empty() || option(args, "--rules").empty()) {
        std::fprintf(stderr, "usage: vellumin-bench guard <folder> --rules FILE\n");
        return 2;
    }
    const std::string folder = std::filesystem::absolute(args[0]).lexically_normal().string();
    const std::string rulesPath(option(args, "--rules"));
    std::stringstream text;
    text << std::ifstream(rulesPath).rdbuf();
    const corvand::SignatureSource source{text.str(), "bench", std::nullopt, rulesPath};

    // Warm the tree and count what is there.
    int64_t files = 0, bytes = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file() || entry.is_symlink()) continue;
        ++files;
        bytes += static_cast<int64_t>(entry.file_size());
        std::ifstream in(entry.path(), std::ios::binary);
        char buffer[65536];
        while (in.read(buffer, sizeof buffer)) {}
    }

    corvand::ScanControl control;
    const auto start = Clock::now();
    const corvand::GuardReport report =
        corvand::GuardScanner::check(source, {{folder, false}}, control, INT64_MAX, {});
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::set<std::string> ours;
    for (const auto& match : report.matches) ours.insert(match.path);

    const auto peer = yaraRun(rulesPath, folder);
    std::printf("{\"bench\":\"guard\",\"files\":%lld,\"bytes\":%lld,\"checked\":%lld,\"matches\":%zu,\"seconds\":%.4f,",
                static_cast<long long>(files), static_cast<long long>(bytes), static_cast<long long>(report.checked),
                ours.size(), seconds);
    if (peer)
        std::printf("\"yara_s\":%.4f,\"same_matches\":%s}\n", peer->first, peer->second == ours ? "true" : "false");
    else
        std::printf("\"yara_s\":null,\"same_matches\":null}\n");
    return 0;
}

} // namespace vellumin::bench
