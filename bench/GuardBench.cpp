// guard <folder> --rules FILE [--workers N] [--memory-budget BYTES]: one signature check of every file below <folder>
// with the given rules (N scanning threads, the check's own choice by default; BYTES of file copies held at once,
// the check's own budget by default), against
// `yara -r -p 8 FILE <folder>` on the same warm tree when the yara program is installed (yara_s null otherwise).
// same_matches says whether both found the same set of files; peak_rss_bytes is the peak resident memory of the
// check (taken before yara runs, which is a separate process).
//
// guard --generate <new folder> [--files N] [--megabytes M]: writes the standard test tree (20,000 files, about
// 2,000 MB): random binary data, text, files that start like ELF programs or "#!" scripts (some with an execute bit),
// and one file in a thousand that carries a marker of the shipped rules (the EICAR test file, a miner's pool address,
// a web shell's request call). Deterministic: the same arguments give the same tree.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>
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

int generate(const std::string& root, int64_t count, int64_t megabytes) {
    std::error_code error;
    if (!std::filesystem::create_directory(root, error) || error) {
        std::fprintf(stderr, "%s: cannot create a new folder\n", root.c_str());
        return 1;
    }
    static constexpr const char* kMarkers[] = {
        "X5O!P%@AP[4\\PZX54(P^)7CC)7}$EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*",
        "pool=stratum+tcp://pool.example.invalid:3333\n",
        "<?php system($_GET['c']); ?>\n",
    };
    static constexpr const char* kWords[] = {"alpha ", "value ", "return ", "config ", "string ", "buffer\n", "data "};
    std::mt19937_64 random(20240502);
    std::uniform_real_distribution<double> unit(0, 1);
    // Log-uniform sizes from 512 bytes up to a ceiling chosen so the mean lands near the wanted total.
    const double mean = static_cast<double>(megabytes) * 1e6 / static_cast<double>(std::max<int64_t>(count, 1));
    double ceiling = 1024;
    while ((ceiling - 512) / std::log(ceiling / 512) < mean && ceiling < 1e9) ceiling *= 1.05;
    int64_t bytes = 0, marked = 0, executables = 0;
    std::vector<char> contents;
    for (int64_t i = 0; i < count; ++i) {
        const std::string folder = root + "/d" + std::to_string(i / 200);
        std::filesystem::create_directories(folder);
        const auto kind = i % 4;
        const bool marker = i % 1000 == 999;
        std::string path = folder + "/f" + std::to_string(i);
        contents.clear();
        if (marker && i % 3000 == 999) {
            const std::string_view eicar = kMarkers[0];
            contents.assign(eicar.begin(), eicar.end());
            path += ".com";
        } else {
            const auto size = static_cast<size_t>(512 * std::exp(unit(random) * std::log(ceiling / 512)));
            if (kind == 1) {
                while (contents.size() < size) {
                    const std::string_view word = kWords[random() % 7];
                    contents.insert(contents.end(), word.begin(), word.end());
                }
                contents.resize(size);
            } else {
                contents.resize(size);
                for (char& c : contents) c = static_cast<char>(random());
            }
            if (kind == 2) std::copy_n("\x7f" "ELF\x02\x01\x01", 7, contents.begin());
            if (kind == 3) std::copy_n("#!/bin/sh\n", 10, contents.begin());
            if (marker) {
                const std::string_view text = kMarkers[1 + (i / 1000) % 2];
                const size_t at = contents.size() > text.size() + 64 ? contents.size() / 2 : 0;
                contents.resize(std::max(contents.size(), at + text.size()));
                std::copy(text.begin(), text.end(), contents.begin() + static_cast<ptrdiff_t>(at));
            }
        }
        std::ofstream(path, std::ios::binary).write(contents.data(), static_cast<std::streamsize>(contents.size()));
        if (kind >= 2 && i % 8 < 4) {
            std::filesystem::permissions(path, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
            ++executables;
        }
        bytes += static_cast<int64_t>(contents.size());
        marked += marker;
    }
    std::printf("{\"generated\":\"%s\",\"files\":%lld,\"bytes\":%lld,\"marked\":%lld,\"executable\":%lld}\n",
                root.c_str(), static_cast<long long>(count), static_cast<long long>(bytes),
                static_cast<long long>(marked), static_cast<long long>(executables));
    return 0;
}

} // namespace

int guard(Arguments args) {
    if (!args.empty() && std::string_view(args[0]) == "--generate" && args.size() >= 2)
        return generate(args[1], std::stoll(std::string(option(args, "--files", "20000"))),
                        std::stoll(std::string(option(args, "--megabytes", "2000"))));
    if (args.empty() || option(args, "--rules").empty()) {
        std::fprintf(stderr, "usage: vellumin-bench guard <folder> --rules FILE [--workers N] [--memory-budget BYTES]\n"
                             "       vellumin-bench guard --generate <new folder> [--files N] [--megabytes M]\n");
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
    corvand::GuardScanSeams seams;
    seams.workers = std::stoi(std::string(option(args, "--workers", "0")));
    // The bytes of file copies the workers may hold at once; 0 keeps the check's own budget. A budget of workers ×
    // 128 MiB or more lets every worker hold its own copy, as before the budget was shared.
    seams.memoryBudget = std::stoll(std::string(option(args, "--memory-budget", "0")));
    const int workers = seams.workers > 0 ? std::min(seams.workers, corvand::GuardScanner::kMaximumWorkers)
                                          : corvand::GuardScanner::defaultWorkers();
    const auto start = Clock::now();
    const corvand::GuardReport report =
        corvand::GuardScanner::check(source, {{folder, false}}, control, INT64_MAX, {}, seams);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::set<std::string> ours;
    for (const auto& match : report.matches) ours.insert(match.path);

    const auto peer = yaraRun(rulesPath, folder);
    std::printf("{\"bench\":\"guard\",\"files\":%lld,\"bytes\":%lld,\"checked\":%lld,\"matches\":%zu,\"workers\":%d,"
                "\"seconds\":%.4f,\"peak_rss_bytes\":%lld,",
                static_cast<long long>(files), static_cast<long long>(bytes), static_cast<long long>(report.checked),
                ours.size(), workers, seconds, peakResidentBytes());
    if (peer)
        std::printf("\"yara_s\":%.4f,\"same_matches\":%s}\n", peer->first, peer->second == ours ? "true" : "false");
    else
        std::printf("\"yara_s\":null,\"same_matches\":null}\n");
    return 0;
}

} // namespace vellumin::bench
