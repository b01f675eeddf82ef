// The signature check.
//
// A check is a queue of places. Each place is examined without following a final link; a folder is walked depth
// first, every entry examined with lstat-like information from its folder, links counted as excluded and never
// entered. Each regular file then goes through one per-file step that trusts nothing it was told earlier: it opens the
// path one component at a time without following links, checks the opened object's type, chooses candidates by
// content (ELF, "#!") or mode (an execute bit), and scans the descriptor. The rule engine sees a private copy of the
// bytes, so a file truncated by another program meanwhile cannot fault the process. Identity is compared after the
// scan, from the descriptor and again from the path: a file that changed while it was read is reported, never counted
// as checked, whatever the engine said about it.
//
// Launchers: a unit file or autostart entry that was checked names a program; when that program is an absolute path to
// a regular file it is queued as a further place, so the file a startup item runs is checked even outside the standard
// places. Following is bounded (kMaximumFollowUps, and the report's location limit), so a crafted folder of units
// cannot grow the queue without end. Every file is handled once per check, so cycles of launchers end.
//
// The report can never outgrow what its reader accepts: at most maximumCandidates files are scanned, issues are kept
// up to the report's limit, locations are capped, and the writer fits whatever remains.

#include "signatures/GuardScanner.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <unordered_set>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filewalk/open.h>
#include <rulebridge/rules.h>

#include "common/Paths.h"
#include "common/StorageError.h"

namespace corvand {

namespace {

constexpr int64_t kMaximumLauncherBytes = 999'999;

bool sameIdentity(const struct stat& a, const struct stat& b) noexcept {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec && a.st_nlink == b.st_nlink;
}

bool endsWith(std::string_view text, std::string_view tail) noexcept {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const noexcept { return fd_; }

private:
    int fd_;
};

struct MatchSink {
    std::vector<std::string> identifiers;
    const GuardScanSeams* seams = nullptr;
    const std::string* path = nullptr;
};

void collectMatch(const char* identifier, void* context) {
    if (!identifier || !context) return;
    auto* sink = static_cast<MatchSink*>(context);
    sink->identifiers.emplace_back(identifier);
    if (sink->seams && sink->seams->onMatch) sink->seams->onMatch(*sink->path);
}

// The state of one check, shared by its steps.
class Check {
public:
    Check(const cv_rules* rules, GuardReport& report, const ScanControl& control, int64_t maximumCandidates,
          const std::function<void(const GuardProgress&)>& progress, const GuardScanSeams& seams)
        : rules_(rules), report_(report), control_(control), maximumCandidates_(maximumCandidates),
          progress_(progress), seams_(seams) {}

    void run(std::deque<GuardLocation> queue) {
        queue_ = std::move(queue);
        while (!queue_.empty()) {
            if (stopped()) break;
            GuardLocation location = std::move(queue_.front());
            queue_.pop_front();
            visit(location);
        }
    }

private:
    bool stopped() const noexcept { return control_.cancelled() || report_.limited; }

    void issue(const std::string& path, const char* reason) {
        ++report_.skipped;
        if (report_.issues.size() < GuardReport::kMaximumIssues) report_.issues.push_back({path, reason});
    }

    void visit(const GuardLocation& location) {
        const std::string path = normalizedPath(location.path);
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0) {
            if (errno != ENOENT) issue(path, GuardReason::kLocationUnavailable);
            return;
        }
        if (S_ISLNK(status.st_mode)) {
            issue(path, GuardReason::kLinkLocation);
            return;
        }
        report_.locations.push_back(path);
        if (!S_ISDIR(status.st_mode)) {
            inspect(path, location.executablesOnly);
            return;
        }
        walk(path, location.executablesOnly);
    }

    // Depth first; each folder is opened by its whole path without following links, so a folder swapped for a link
    // after it was listed is refused rather than entered.
    void walk(const std::string& root, bool executablesOnly) {
        std::vector<std::string> folders{root};
        while (!folders.empty() && !stopped()) {
            const std::string folder = std::move(folders.back());
            folders.pop_back();
            const int fd = corvand_open_nofollow(folder.c_str(), O_DIRECTORY);
            DIR* listing = fd >= 0 ? ::fdopendir(fd) : nullptr;
            if (!listing) {
                if (fd >= 0) ::close(fd);
                issue(folder, folder == root ? GuardReason::kLocationUnreadable : GuardReason::kFolderUnreadable);
                continue;
            }
            std::vector<std::string> subfolders;
            errno = 0;
            while (const dirent* entry = ::readdir(listing)) {
                if (stopped()) break;
                const std::string_view name = entry->d_name;
                if (name == "." || name == "..") continue;
                const std::string child = childPath(folder, name);
                unsigned char type = entry->d_type;
                if (type == DT_UNKNOWN) {
                    struct stat status {};
                    if (::fstatat(::dirfd(listing), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
                        issue(child, GuardReason::kInfoUnavailable);
                        continue;
                    }
                    type = S_ISLNK(status.st_mode) ? DT_LNK : S_ISDIR(status.st_mode) ? DT_DIR
                                                                : S_ISREG(status.st_mode) ? DT_REG : DT_UNKNOWN;
                }
                if (type == DT_LNK) ++report_.excluded;
                else if (type == DT_DIR) subfolders.push_back(child);
                else if (type == DT_REG) inspect(child, executablesOnly);
                errno = 0;
            }
            if (errno != 0 && !stopped()) issue(folder, GuardReason::kFolderUnreadable);
            ::closedir(listing);
            // Reversed, so the folders come off the stack in listing order.
            folders.insert(folders.end(), subfolders.rbegin(), subfolders.rend());
        }
    }

    static bool isCandidate(int fd, const struct stat& status) {
        unsigned char head[4] = {0, 0, 0, 0};
        const ssize_t got = ::pread(fd, head, sizeof head, 0);
        if (got == 4 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F') return true;
        if (got >= 2 && head[0] == '#' && head[1] == '!') return true;
        return (status.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
    }

    void inspect(const std::string& givenPath, bool executablesOnly) {
        if (stopped()) return;
        const std::string path = normalizedPath(givenPath);
        if (!seen_.insert(path).second) return;

        struct stat before {};
        if (::lstat(path.c_str(), &before) != 0) {
            issue(path, GuardReason::kInfoUnavailable);
            return;
        }
        FileDescriptor file(corvand_open_nofollow(path.c_str(), O_RDONLY));
        if (file.get() < 0) {
            issue(path, GuardReason::kUnreadable);
            return;
        }
        struct stat opened {};
        if (::fstat(file.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) {
            ++report_.excluded;
            return;
        }
        if (executablesOnly && !isCandidate(file.get(), opened)) {
            ++report_.excluded;
            return;
        }
        if (++candidates_ > maximumCandidates_) {
            report_.limited = true;
            return;
        }
        if (opened.st_size > GuardScanner::kMaximumFileBytes) {
            issue(path, GuardReason::kTooLarge);
            return;
        }
        const FileStamp stamp = FileStamp::fromStat(opened);

        MatchSink sink{{}, &seams_, &path};
        const int32_t code = cv_rules_scan_fd(rules_, file.get(), collectMatch, &sink);

        struct stat after {};
        const auto again = FileStamp::read(path);
        if (::fstat(file.get(), &after) != 0 || !sameIdentity(opened, after) || !again || !(*again == stamp)) {
            issue(path, GuardReason::kChanged);
            return;
        }
        if (code != 0) {
            ++report_.skipped;
            if (report_.issues.size() < GuardReport::kMaximumIssues)
                report_.issues.push_back(
                    {path, "Signature check could not finish (engine code " + std::to_string(code) + ")."});
            return;
        }
        ++report_.checked;
        if (!sink.identifiers.empty()) {
            auto& names = sink.identifiers;
            std::sort(names.begin(), names.end());
            names.erase(std::unique(names.begin(), names.end()), names.end());
            report_.matches.push_back({path, std::move(names), stamp, static_cast<int64_t>(opened.st_size)});
        }
        followLauncher(file.get(), path, opened.st_size);
        reportProgress(path);
    }

    void followLauncher(int fd, const std::string& path, int64_t size) {
        std::optional<GuardScanner::LauncherKind> kind;
        if (endsWith(path, ".service") && path.find("/systemd/") != std::string::npos)
            kind = GuardScanner::LauncherKind::unit;
        else if (endsWith(path, ".desktop") && path.find("/autostart/") != std::string::npos)
            kind = GuardScanner::LauncherKind::autostart;
        if (!kind || size < 1 || size > kMaximumLauncherBytes) return;
        if (followUps_ >= GuardScanner::kMaximumFollowUps ||
            report_.locations.size() + queue_.size() >= GuardReport::kMaximumLocations)
            return;
        std::string text(static_cast<size_t>(size), '\0');
        if (::pread(fd, text.data(), text.size(), 0) != size) return;
        const auto program = GuardScanner::launcherProgram(text, *kind);
        if (!program || program->empty() || (*program)[0] != '/') return;
        // Only a regular file is followed: a launcher naming a folder must not turn into a walk of that folder.
        struct stat status {};
        if (::lstat(program->c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return;
        ++followUps_;
        queue_.push_back({*program, false});
    }

    void reportProgress(const std::string& path) {
        const auto now = std::chrono::steady_clock::now();
        if (lastProgress_ && now - *lastProgress_ <= std::chrono::milliseconds(120)) return;
        lastProgress_ = now;
        if (progress_) progress_({report_.checked, static_cast<int64_t>(report_.matches.size()), path});
    }

    const cv_rules* rules_;
    GuardReport& report_;
    const ScanControl& control_;
    const int64_t maximumCandidates_;
    const std::function<void(const GuardProgress&)>& progress_;
    const GuardScanSeams& seams_;
    std::deque<GuardLocation> queue_;
    std::unordered_set<std::string> seen_;
    int64_t candidates_ = 0;
    int followUps_ = 0;
    std::optional<std::chrono::steady_clock::time_point> lastProgress_;
};

double secondsSince1970() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

struct RulesHandle {
    cv_rules* rules;
    ~RulesHandle() { cv_rules_destroy(rules); }
};

} // namespace

namespace GuardScanner {

GuardReport check(const SignatureSource& source, const std::vector<GuardLocation>& locations,
                  const ScanControl& control, int64_t maximumCandidates,
                  const std::function<void(const GuardProgress&)>& progress, const GuardScanSeams& seams) {
    if (locations.size() > GuardReport::kMaximumLocations) throw StorageError::invalid(kGuardReportInvalid);
    char error[1024] = {};
    RulesHandle handle{cv_rules_compile(source.source.c_str(), error, sizeof error)};
    if (!handle.rules) throw StorageError::invalid(std::string(kRulesDidNotCompile) + error);

    GuardReport report;
    report.date = secondsSince1970();
    report.version = source.version;
    report.ruleCount = cv_rules_count(handle.rules);
    if (report.ruleCount == 0) throw StorageError::invalid(kNoPublicRules);

    Check(handle.rules, report, control, maximumCandidates, progress, seams)
        .run(std::deque<GuardLocation>(locations.begin(), locations.end()));

    report.cancelled = control.cancelled();
    report.date = secondsSince1970();
    if (progress) progress({report.checked, static_cast<int64_t>(report.matches.size()), ""});
    return report;
}

std::optional<std::string> launcherProgram(std::string_view text, LauncherKind kind) {
    const std::string_view key = kind == LauncherKind::unit ? "ExecStart=" : "Exec=";
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        if (line.substr(0, key.size()) != key) continue;
        line.remove_prefix(key.size());
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        if (kind == LauncherKind::unit)
            while (!line.empty() && std::string_view("-@+!:").find(line.front()) != std::string_view::npos)
                line.remove_prefix(1);
        std::string word;
        if (!line.empty() && line.front() == '"') {
            const size_t close = line.find('"', 1);
            word = std::string(line.substr(1, close == std::string_view::npos ? line.size() - 1 : close - 1));
        } else {
            const size_t stop = line.find_first_of(" \t\r");
            word = std::string(line.substr(0, stop));
        }
        if (word.empty()) return std::nullopt;
        return word;
    }
    return std::nullopt;
}

} // namespace GuardScanner

} // namespace corvand
