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
// places. A program that is a link (/usr/bin/python3) is queued as the file it leads to when the links and the folders
// on the way belong to root, else reported as a link not followed, so a check never passes over it in silence. Following is bounded (kMaximumFollowUps, and the report's location limit), so a crafted folder of units
// cannot grow the queue without end. Every file is handled once per check, so cycles of launchers end.
//
// Threads: the walk, the queue and every change to the report stay on the calling thread. Each regular file becomes a
// slot in a list kept in listing order, together with what the walk itself found (issues, links); worker threads run
// the per-file step on the file slots, sharing the compiled rules read-only, and the calling thread takes finished
// slots from the head of the list only. The report, its issues and the progress calls are therefore those of a check
// on one thread, whatever the number of workers. The list is bounded, and a worker holds one file's copy at a time.
// Memory: the copies the workers hold together come out of one byte budget (kMemoryBudget), so a check of many large
// files holds about that much whatever the number of workers; a large file waits for room (ByteBudget.h).
// A place's slots are all taken before the next place is visited, so launchers join the queue in the same order too.
//
// Shares: only the computer's own file systems are called without a limit. On any other mount (a NAS in the home, a
// removable drive) every call is bounded by the share's silence, through the map of mounts as the check began: a
// folder is listed, and a file looked at, opened and copied into memory for the engine, on a thread of its own that
// the check waits for only while it goes on; the walk asks the map before it crosses onto another mount, and a launcher
// program is looked up one bounded step at a time. A mount that does not answer, or stops answering mid-check, is
// marked silent and passed over with one issue naming it, while the walk goes on; the threads left in it are never
// waited for (a file's descriptor there is closed on a thread of its own too).
//
// The report can never outgrow what its reader accepts: at most maximumCandidates files are scanned, issues are kept
// up to the report's limit, locations are capped, and the writer fits whatever remains.

#include "signatures/GuardScanner.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <functional>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_set>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filewalk/open.h>
#include <filewalk/thread.h>
#include <rulebridge/rules.h>

#include "common/MountMap.h"
#include "common/Paths.h"
#include "common/StorageError.h"
#include "signatures/ByteBudget.h"

namespace corvand {

namespace {

constexpr int64_t kMaximumLauncherBytes = 999'999;

bool sameIdentity(const struct stat& a, const struct stat& b) noexcept {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec && a.st_nlink == b.st_nlink;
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

bool isCandidate(int fd, const struct stat& status) {
    unsigned char head[4] = {0, 0, 0, 0};
    const ssize_t got = ::pread(fd, head, sizeof head, 0);
    if (got == 4 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F') return true;
    if (got >= 2 && head[0] == '#' && head[1] == '!') return true;
    return (status.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
}

// What the per-file step found. Everything but the candidate limit is decided here; the limit depends on the files
// before this one and is applied when the outcome is taken in order.
struct FileOutcome {
    enum class Kind {
        infoUnavailable, unreadable, throughLink, excluded, notAnswering, tooLarge, changed, engineFailed, checked
    };
    Kind kind = Kind::excluded;
    std::string mountPoint; // notAnswering: the mount that did not answer
    int32_t code = 0;
    std::vector<std::string> signatures;
    FileStamp stamp{};
    int64_t size = 0;
    std::vector<std::string> launchers; // absolute programs that were regular files when read
    std::vector<std::string> unfollowedLaunchers; // programs that are links this check may not follow
    std::vector<std::string> silentLaunchers;     // programs on a mount that does not answer (MountMap): not asked
    bool counts() const noexcept { return kind != Kind::infoUnavailable && kind != Kind::unreadable &&
                                          kind != Kind::throughLink && kind != Kind::excluded &&
                                          kind != Kind::notAnswering; }
};

// What is at `path` (a last link not followed), and the text of a link there, asked within the limit when its mount
// may stop answering. None when that mount did not answer.
struct Looked {
    bool exists = false;
    struct stat status {};
    std::string link; // a link's text, when `path` is a link that could be read
};
std::optional<Looked> lookAt(const MountMap& mounts, const std::string& path) {
    return mounts.withinHolderOf(path, [path] {
        Looked looked;
        if (::lstat(path.c_str(), &looked.status) != 0) return looked;
        looked.exists = true;
        if (S_ISLNK(looked.status.st_mode)) {
            std::string target(static_cast<size_t>(PATH_MAX), '\0');
            const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
            if (length > 0 && static_cast<size_t>(length) < target.size()) {
                target.resize(static_cast<size_t>(length));
                looked.link = std::move(target);
            }
        }
        return looked;
    });
}

// Where a launcher program was found to lead.
struct ProgramLookUp {
    enum class Kind { nothing, file, unfollowed, silent } kind = Kind::nothing;
    std::string path; // the regular file (file) or the link not followed (unfollowed)
};

// True when every folder of `folder` (an absolute path without links, as realpath gives it), from "/" down, is a
// folder owned by a trusted account: nobody else could have put the link or the file there. None when a mount on the
// way does not answer.
std::optional<bool> trustedFolders(const MountMap& mounts, const std::string& folder,
                                   const std::function<bool(uid_t)>& trusted) {
    std::string at = "/";
    for (size_t i = 0;;) {
        const auto looked = lookAt(mounts, at);
        if (!looked) return std::nullopt;
        if (!looked->exists || !S_ISDIR(looked->status.st_mode) || !trusted(looked->status.st_uid)) return false;
        while (i < folder.size() && folder[i] == '/') ++i;
        if (i >= folder.size()) return true;
        const size_t end = std::min(folder.find('/', i), folder.size());
        at = childPath(at, std::string_view(folder).substr(i, end - i));
        i = end;
    }
}

// `path` with its folders resolved through the map of mounts (the program file itself kept); none when it names no
// file, and `silent` set when a mount on the way does not answer.
std::optional<std::string> withResolvedFolder(const MountMap& mounts, const std::string& path, bool& silent) {
    const size_t slash = path.rfind('/');
    const std::string name = path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    const MountMap::Resolved folder = mounts.resolve(slash == 0 ? "/" : path.substr(0, slash));
    if (folder.silent) {
        silent = true;
        return std::nullopt;
    }
    return childPath(folder.path, name);
}

// Where a launcher program that is a link leads: the regular file at the end of its links, when each link and every
// folder on the way belongs to a trusted account (root), so that what runs is the file checked. Otherwise the link is
// not followed (a gap to report), or a mount on the way does not answer.
ProgramLookUp trustedLinkTarget(const MountMap& mounts, const std::string& link,
                                const std::function<bool(uid_t)>& trusted) {
    using Kind = ProgramLookUp::Kind;
    const ProgramLookUp unfollowed{Kind::unfollowed, link};
    const ProgramLookUp silent{Kind::silent, link};
    std::string at = link;
    for (int hop = 0; hop < 8; ++hop) {
        const auto looked = lookAt(mounts, at);
        if (!looked) return silent;
        if (!looked->exists) return unfollowed; // a link that leads nowhere
        const auto folders = trustedFolders(mounts, std::string(parentPath(at)), trusted);
        if (!folders) return silent;
        if (!*folders) return unfollowed;
        if (S_ISREG(looked->status.st_mode)) return {Kind::file, at};
        if (!S_ISLNK(looked->status.st_mode) || !trusted(looked->status.st_uid) || looked->link.empty())
            return unfollowed;
        std::string target = looked->link;
        if (target[0] != '/') target = childPath(parentPath(at), target);
        bool quiet = false;
        auto next = withResolvedFolder(mounts, target, quiet);
        if (quiet) return silent;
        if (!next) return unfollowed;
        at = std::move(*next);
    }
    return unfollowed;
}

// Where one absolute launcher program leads. The folders above it are resolved, as a location's root is (on a
// merged-/usr system /bin, /sbin and /lib are the system's own links into /usr), so /bin/true is followed as
// /usr/bin/true; a program file that is itself a link is followed as trustedLinkTarget says. Every look is bounded on a
// mount that may stop answering: a program on a share that does not answer, or reached through a link onto one, is
// not asked.
ProgramLookUp lookUpProgram(const MountMap& mounts, const std::string& program,
                            const std::function<bool(uid_t)>& trusted) {
    using Kind = ProgramLookUp::Kind;
    if (mounts.resolve(program).silent) return {Kind::silent, program};
    bool silent = false;
    const auto resolved = withResolvedFolder(mounts, program, silent);
    if (silent) return {Kind::silent, program};
    if (!resolved) return {};
    const auto looked = lookAt(mounts, *resolved);
    if (!looked) return {Kind::silent, program};
    if (!looked->exists) return {};
    if (S_ISLNK(looked->status.st_mode)) {
        ProgramLookUp found = trustedLinkTarget(mounts, *resolved, trusted);
        if (found.kind == Kind::silent) found.path = program;
        return found;
    }
    // Only a regular file is followed: a launcher naming a folder must not turn into a walk of that folder.
    if (!S_ISREG(looked->status.st_mode)) return {};
    return {Kind::file, *resolved};
}

// The launcher programs a checked unit file or autostart entry (read from `fd`) names, each an absolute path to a
// regular file (lookUpProgram). A program that is a link not followed is listed in `unfollowed`, one on a mount that
// does not answer in `silent`, for the report to say so: never a silent gap.
std::vector<std::string> launchersOf(const MountMap& mounts, int fd, const std::string& path, int64_t size,
                                     const std::function<bool(uid_t)>& trusted, std::vector<std::string>& unfollowed,
                                     std::vector<std::string>& silent) {
    std::optional<GuardScanner::LauncherKind> kind;
    if (path.ends_with(".service") && path.find("/systemd/") != std::string::npos)
        kind = GuardScanner::LauncherKind::unit;
    else if (path.ends_with(".desktop") && path.find("/autostart/") != std::string::npos)
        kind = GuardScanner::LauncherKind::autostart;
    if (!kind || size < 1 || size > kMaximumLauncherBytes) return {};
    std::string text(static_cast<size_t>(size), '\0');
    if (::pread(fd, text.data(), text.size(), 0) != size) return {};
    std::vector<std::string> launchers;
    const auto add = [](std::vector<std::string>& list, std::string item) {
        if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(std::move(item));
    };
    for (const std::string& program : GuardScanner::launcherPrograms(text, *kind)) {
        if (program[0] != '/') continue;
        ProgramLookUp found = lookUpProgram(mounts, program, trusted);
        switch (found.kind) {
        case ProgramLookUp::Kind::file: add(launchers, std::move(found.path)); break;
        case ProgramLookUp::Kind::unfollowed: add(unfollowed, std::move(found.path)); break;
        case ProgramLookUp::Kind::silent: add(silent, std::move(found.path)); break;
        case ProgramLookUp::Kind::nothing: break;
        }
    }
    return launchers;
}

// How often a wait on a call into a share looks whether it went on.
constexpr std::chrono::milliseconds kLook{50};
// The piece of a file on a share read in one call: each piece read is a sign the share answers.
constexpr size_t kSharePiece = 1 << 20;

// Calls `work` on a thread of its own into `mount`, a mount that may stop answering, and waits for it while it goes
// on: `work` counts each step it makes (an entry listed, a piece of a file read), so a large folder or file on a slow
// share is worked through to its end, while a call with no step for the map's limit is given up and its mount marked
// silent (every later call into it is then refused at once, until a probe learns it back). Nothing when the mount is
// known silent or went silent, when no thread could start, or when the check was stopped meanwhile. On a file system
// that always answers `work` runs here. `work` must own everything it reads: it may outlive the wait.
template <class F>
auto whileAnswering(const MountMap& mounts, const MountInfo& mount, const ScanControl& control, F work)
    -> std::optional<std::invoke_result_t<F, std::atomic<uint64_t>&>> {
    using R = std::invoke_result_t<F, std::atomic<uint64_t>&>;
    if (MountTable::answersAlways(mount.fileSystem)) {
        std::atomic<uint64_t> steps{0};
        return work(steps);
    }
    if (!mounts.answers(mount)) return std::nullopt;
    struct Call {
        std::mutex mutex;
        std::condition_variable ended;
        std::atomic<uint64_t> steps{0};
        bool done = false; // under the mutex, as are the two below
        std::optional<R> value;
        std::exception_ptr failure;
    };
    auto call = std::make_shared<Call>();
    try {
        startThread([call, work = std::move(work)]() mutable {
            std::optional<R> value;
            std::exception_ptr failure;
            try {
                value.emplace(work(call->steps));
            } catch (...) {
                failure = std::current_exception();
            }
            const std::lock_guard lock(call->mutex);
            call->value = std::move(value);
            call->failure = failure;
            call->done = true;
            call->ended.notify_all();
        }).detach();
    } catch (const ThreadRefused&) {
        return std::nullopt;
    }
    uint64_t seen = 0;
    auto seenAt = std::chrono::steady_clock::now();
    std::unique_lock lock(call->mutex);
    while (!call->ended.wait_for(lock, kLook, [&] { return call->done; })) {
        if (control.cancelAsked()) return std::nullopt;
        const uint64_t steps = call->steps.load(std::memory_order_relaxed);
        const auto now = std::chrono::steady_clock::now();
        if (steps != seen) {
            seen = steps;
            seenAt = now;
            control.alive(); // a long listing or copy that goes on is the check's sign of life
        } else if (now - seenAt >= MountMap::kProbeLimit) {
            lock.unlock();
            MountMap::markSilent(mount);
            return std::nullopt;
        }
    }
    if (call->failure) std::rethrow_exception(call->failure);
    return std::move(call->value);
}

// A descriptor of a file on a mount that may stop answering, shared by the calls that read through it and closed on
// a thread of its own: closing a file there asks the share to flush it and waits for the answer.
class ShareFile {
public:
    explicit ShareFile(int fd) noexcept : fd_(fd) {}
    ~ShareFile() {
        if (fd_ < 0) return;
        try {
            startThread([fd = fd_] { ::close(fd); }).detach();
        } catch (...) {
            // Left open: a close that may never return is not waited for.
        }
    }
    ShareFile(const ShareFile&) = delete;
    ShareFile& operator=(const ShareFile&) = delete;
    int get() const noexcept { return fd_; }

private:
    int fd_;
};

bool writeAll(int fd, const char* bytes, size_t size, off_t at) {
    while (size > 0) {
        const ssize_t put = ::pwrite(fd, bytes, size, at);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        bytes += put;
        size -= static_cast<size_t>(put);
        at += put;
    }
    return true;
}

// Fills in a checked outcome from the engine's matches and the launchers the file names (read from `fd`).
void conclude(FileOutcome& outcome, MatchSink& sink, const MountMap& mounts, int fd, const std::string& path,
              const GuardScanSeams& seams) {
    outcome.kind = FileOutcome::Kind::checked;
    auto& names = sink.identifiers;
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    outcome.signatures = std::move(names);
    const uid_t extra = seams.trustedOwner;
    outcome.launchers = launchersOf(
        mounts, fd, path, outcome.size, [extra](uid_t owner) { return owner == 0 || owner == extra; },
        outcome.unfollowedLaunchers, outcome.silentLaunchers);
}

// The per-file step for a file on `mount`, a mount that may stop answering: every call into the share is bounded by
// its silence (whileAnswering), and the engine scans a copy of the file in memory, read from the share piece by piece,
// so a share that stops answering leaves the file unchecked (notAnswering) instead of holding the worker.
FileOutcome examineOnShare(const cv_rules* rules, const std::string& path, bool executablesOnly,
                           const GuardScanSeams& seams, ByteBudget& memory, const MountMap& mounts,
                           const MountInfo& mount, const ScanControl& control) {
    using Kind = FileOutcome::Kind;
    FileOutcome outcome;
    const auto notAnswering = [&] {
        outcome.kind = Kind::notAnswering;
        outcome.mountPoint = mount.mountPoint;
        return outcome;
    };
    struct Opened {
        Kind kind = Kind::checked;
        std::shared_ptr<ShareFile> file;
        struct stat status {};
    };
    const auto opened = whileAnswering(mounts, mount, control, [path, executablesOnly](std::atomic<uint64_t>&) {
        Opened result;
        struct stat before {};
        if (::lstat(path.c_str(), &before) != 0) {
            result.kind = Kind::infoUnavailable;
            return result;
        }
        const int fd = corvand_open_nofollow(path.c_str(), O_RDONLY);
        const int error = errno;
        result.file = std::make_shared<ShareFile>(fd);
        if (fd < 0) {
            result.kind = error == ELOOP ? Kind::throughLink : Kind::unreadable;
            return result;
        }
        if (::fstat(fd, &result.status) != 0 || !S_ISREG(result.status.st_mode) ||
            (executablesOnly && !isCandidate(fd, result.status)))
            result.kind = Kind::excluded;
        return result;
    });
    if (!opened) return notAnswering();
    if (opened->kind != Kind::checked) {
        outcome.kind = opened->kind;
        return outcome;
    }
    if (opened->status.st_size > GuardScanner::kMaximumFileBytes) {
        outcome.kind = Kind::tooLarge;
        return outcome;
    }
    outcome.stamp = FileStamp::fromStat(opened->status);
    outcome.size = static_cast<int64_t>(opened->status.st_size);

    MatchSink sink{{}, &seams, &path};
    auto inMemory = std::make_shared<FileDescriptor>(::memfd_create("vellumin-guard", MFD_CLOEXEC));
    {
        // Two copies come out of the check's budget: the one read from the share and the engine's own.
        const ByteBudget::Hold copies(memory, 2 * outcome.size);
        if (seams.onHold) seams.onHold(memory.held());
        if (inMemory->get() < 0) {
            outcome.kind = Kind::unreadable;
            return outcome;
        }
        const auto copied = whileAnswering(
            mounts, mount, control,
            [from = opened->file, to = inMemory, size = outcome.size](std::atomic<uint64_t>& steps) {
                std::vector<char> piece(static_cast<size_t>(std::min<int64_t>(size, kSharePiece)));
                int64_t at = 0;
                while (at < size) {
                    const size_t want = static_cast<size_t>(std::min<int64_t>(size - at, kSharePiece));
                    const ssize_t got = ::pread(from->get(), piece.data(), want, at);
                    if (got < 0 && errno == EINTR) continue;
                    // A file that shrank is copied as far as it goes: its identity, read again below, tells it changed.
                    if (got == 0) return true;
                    if (got < 0 || !writeAll(to->get(), piece.data(), static_cast<size_t>(got), at)) return false;
                    at += got;
                    steps.fetch_add(1, std::memory_order_relaxed);
                }
                return true;
            });
        if (!copied) return notAnswering();
        if (!*copied) {
            outcome.kind = Kind::unreadable;
            return outcome;
        }
        outcome.code = cv_rules_scan_fd_within(rules, inMemory->get(), outcome.size, collectMatch, &sink);
    }

    const auto same = whileAnswering(
        mounts, mount, control, [from = opened->file, path, status = opened->status](std::atomic<uint64_t>&) {
            struct stat after {};
            const auto again = FileStamp::read(path);
            return ::fstat(from->get(), &after) == 0 && sameIdentity(status, after) && again &&
                   *again == FileStamp::fromStat(status);
        });
    if (!same) return notAnswering();
    if (!*same) {
        outcome.kind = Kind::changed;
        return outcome;
    }
    if (outcome.code != 0) {
        outcome.kind = Kind::engineFailed;
        return outcome;
    }
    conclude(outcome, sink, mounts, inMemory->get(), path, seams);
    return outcome;
}

// The per-file step; safe to run on any thread, it touches nothing shared but the read-only rules and the map of
// mounts. A file on a mount that may stop answering is examined through bounded calls (examineOnShare).
FileOutcome examine(const cv_rules* rules, const std::string& path, bool executablesOnly,
                    const GuardScanSeams& seams, ByteBudget& memory, const MountMap& mounts,
                    const ScanControl& control) {
    if (const MountInfo* holder = mounts.holderOf(path); holder && !MountTable::answersAlways(holder->fileSystem))
        return examineOnShare(rules, path, executablesOnly, seams, memory, mounts, *holder, control);
    using Kind = FileOutcome::Kind;
    FileOutcome outcome;
    struct stat before {};
    if (::lstat(path.c_str(), &before) != 0) {
        outcome.kind = Kind::infoUnavailable;
        return outcome;
    }
    FileDescriptor file(corvand_open_nofollow(path.c_str(), O_RDONLY));
    if (file.get() < 0) {
        // ELOOP: a folder on the way is a link (the file itself was not one when examined above).
        outcome.kind = errno == ELOOP ? Kind::throughLink : Kind::unreadable;
        return outcome;
    }
    struct stat opened {};
    if (::fstat(file.get(), &opened) != 0 || !S_ISREG(opened.st_mode) ||
        (executablesOnly && !isCandidate(file.get(), opened))) {
        outcome.kind = Kind::excluded;
        return outcome;
    }
    if (opened.st_size > GuardScanner::kMaximumFileBytes) {
        outcome.kind = Kind::tooLarge;
        return outcome;
    }
    outcome.stamp = FileStamp::fromStat(opened);
    outcome.size = static_cast<int64_t>(opened.st_size);

    MatchSink sink{{}, &seams, &path};
    {
        // The engine scans a copy of the file: its bytes come out of the check's budget before it is made (a file
        // larger than a budget set below kMaximumFileBytes takes the whole budget and is scanned alone), and the copy
        // is never larger than the size measured here, even when the file grew meanwhile (it is then reported changed).
        const ByteBudget::Hold copy(memory, outcome.size);
        if (seams.onHold) seams.onHold(memory.held());
        outcome.code = cv_rules_scan_fd_within(rules, file.get(), outcome.size, collectMatch, &sink);
    }

    struct stat after {};
    const auto again = FileStamp::read(path);
    if (::fstat(file.get(), &after) != 0 || !sameIdentity(opened, after) || !again || !(*again == outcome.stamp)) {
        outcome.kind = Kind::changed;
        return outcome;
    }
    if (outcome.code != 0) {
        outcome.kind = Kind::engineFailed;
        return outcome;
    }
    conclude(outcome, sink, mounts, file.get(), path, seams);
    return outcome;
}

// One entry of a check in listing order: a file for the workers, or something the walk itself found (an issue, or a
// link that is counted as excluded). Entries are taken in order on the checking thread.
struct Slot {
    std::string path;
    bool executablesOnly = false;
    bool isFile = false;
    const char* walkReason = nullptr; // for a walk entry: the issue, or none for an excluded link
    bool done = false;                // guarded by the pool's mutex
    FileOutcome outcome;
    std::exception_ptr failure;
};

// Worker threads that examine the file slots handed to them. Each worker handles one file at a time.
class WorkerPool {
public:
    WorkerPool(int count, const cv_rules* rules, const ScanControl& control, const GuardScanSeams& seams,
               const MountMap& mounts)
        : rules_(rules), control_(control), seams_(seams), mounts_(mounts),
          memory_(seams.memoryBudget > 0 ? seams.memoryBudget : GuardScanner::kMemoryBudget) {
        threads_.reserve(static_cast<size_t>(count));
        // Fewer workers than asked still examine every file; with none the check cannot run, and says why.
        try {
            for (int i = 0; i < count; ++i) threads_.emplace_back(startThread([this] { work(); }));
        } catch (const ThreadRefused&) {
            if (threads_.empty()) throw;
        }
    }
    ~WorkerPool() {
        {
            std::lock_guard lock(mutex_);
            quitting_ = true;
            waiting_.clear();
        }
        wake_.notify_all();
        for (auto& thread : threads_) thread.join();
    }
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void submit(Slot* slot) {
        {
            std::lock_guard lock(mutex_);
            waiting_.push_back(slot);
        }
        wake_.notify_one();
    }

    // Drops the files no worker has started; the ones in hand are finished and marked done.
    void abandon() {
        std::lock_guard lock(mutex_);
        for (Slot* slot : waiting_) slot->done = true;
        waiting_.clear();
    }

    // Waits until the slot is done; false when `patience` ran out first.
    bool await(const Slot& slot, std::chrono::milliseconds patience) {
        std::unique_lock lock(mutex_);
        return finished_.wait_for(lock, patience, [&] { return slot.done; });
    }

    bool isDone(const Slot& slot) {
        std::lock_guard lock(mutex_);
        return slot.done;
    }

private:
    void work() {
        for (;;) {
            Slot* slot = nullptr;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return quitting_ || !waiting_.empty(); });
                if (quitting_) return;
                slot = waiting_.front();
                waiting_.pop_front();
            }
            if (!control_.cancelled()) {
                try {
                    slot->outcome =
                        examine(rules_, slot->path, slot->executablesOnly, seams_, memory_, mounts_, control_);
                } catch (...) {
                    slot->failure = std::current_exception();
                }
            }
            {
                std::lock_guard lock(mutex_);
                slot->done = true;
            }
            finished_.notify_all();
        }
    }

    const cv_rules* rules_;
    const ScanControl& control_;
    const GuardScanSeams& seams_;
    const MountMap& mounts_;
    ByteBudget memory_; // the file copies all workers hold at once
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    std::deque<Slot*> waiting_;
    bool quitting_ = false;
    std::vector<Thread> threads_;
};

// The state of one check, shared by its steps. The walk and every change to the report happen on the calling thread.
class Check {
public:
    Check(const cv_rules* rules, GuardReport& report, const ScanControl& control, int64_t maximumCandidates,
          const std::function<void(const GuardProgress&)>& progress, const GuardScanSeams& seams, int workers)
        : report_(report), control_(control), maximumCandidates_(maximumCandidates), progress_(progress),
          window_(static_cast<size_t>(workers) * 16), pool_(workers, rules, control, seams, mounts_) {}

    Check(const Check&) = delete;
    Check& operator=(const Check&) = delete;

    void run(std::deque<GuardLocation> queue) {
        queue_ = std::move(queue);
        while (!queue_.empty()) {
            if (stopped()) break;
            GuardLocation location = std::move(queue_.front());
            queue_.pop_front();
            visit(location);
            // Every result of this place is in before the next place: launchers it names join the queue first.
            takeAll();
        }
        takeAll();
    }

private:
    bool stopped() const noexcept { return control_.cancelled() || report_.limited; }

    void issue(const std::string& path, const char* reason) {
        ++report_.skipped;
        if (report_.issues.size() < GuardReport::kMaximumIssues) report_.issues.push_back({path, reason});
    }

    // Something on the mount at `mountPoint` left unchecked because it stopped answering: counted, and the mount
    // named by one issue.
    void passedOver(const std::string& mountPoint) {
        if (silentNoted_.insert(mountPoint).second) issue(mountPoint, GuardReason::kNotAnswering);
        else ++report_.skipped;
    }

    void visit(const GuardLocation& location) {
        const std::string path = normalizedPath(location.path);
        // A standard place on a share that does not answer (a Downloads folder on a NAS) is passed over, reported.
        if (mounts_.resolve(path).silent) {
            issue(path, GuardReason::kNotAnswering);
            return;
        }
        struct Looked {
            int error = 0;
            struct stat status {};
        };
        const auto looked = mounts_.withinHolderOf(path, [path] {
            Looked l;
            if (::lstat(path.c_str(), &l.status) != 0) l.error = errno;
            return l;
        });
        if (!looked) {
            issue(path, GuardReason::kNotAnswering);
            return;
        }
        if (looked->error) {
            if (looked->error != ENOENT) issue(path, GuardReason::kLocationUnavailable);
            return;
        }
        if (S_ISLNK(looked->status.st_mode)) {
            issue(path, GuardReason::kLinkLocation);
            return;
        }
        report_.locations.push_back(path);
        if (!S_ISDIR(looked->status.st_mode)) {
            inspect(path, location.executablesOnly);
            return;
        }
        walk(path, location.executablesOnly);
    }

    // The entries of one folder, listed on a thread of their own when it lies on a mount that may stop answering.
    struct Entry {
        std::string name;
        unsigned char type = DT_UNKNOWN; // DT_UNKNOWN with noInfo: its status could not be read
        bool noInfo = false;
    };
    struct Listing {
        bool opened = false;
        bool throughLink = false; // not opened: a folder on the way is a link
        bool failed = false;      // opened, but not read to its end
        std::vector<Entry> entries;
    };
    // Each folder is opened by its whole path without following links, so a folder swapped for a link after it was
    // listed is refused rather than entered.
    static Listing list(const std::string& folder, std::atomic<uint64_t>& steps) {
        Listing listing;
        const int fd = corvand_open_nofollow(folder.c_str(), O_DIRECTORY);
        DIR* opened = fd >= 0 ? ::fdopendir(fd) : nullptr;
        if (!opened) {
            listing.throughLink = fd < 0 && errno == ELOOP;
            if (fd >= 0) ::close(fd);
            return listing;
        }
        listing.opened = true;
        errno = 0;
        while (const dirent* found = ::readdir(opened)) {
            const std::string_view name = found->d_name;
            steps.fetch_add(1, std::memory_order_relaxed);
            if (name == "." || name == "..") continue;
            Entry entry{std::string(name), found->d_type, false};
            if (entry.type == DT_UNKNOWN) {
                struct stat status {};
                if (::fstatat(::dirfd(opened), found->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
                    entry.noInfo = true;
                else
                    entry.type = S_ISLNK(status.st_mode)   ? DT_LNK
                                 : S_ISDIR(status.st_mode) ? DT_DIR
                                 : S_ISREG(status.st_mode) ? DT_REG
                                                           : DT_UNKNOWN;
            }
            listing.entries.push_back(std::move(entry));
            errno = 0;
        }
        listing.failed = errno != 0;
        ::closedir(opened);
        return listing;
    }

    // Depth first. A folder on a mount that may stop answering is listed within its silence limit; one that crosses
    // onto another mount asks the map first, and a mount that does not answer, or stops answering during the walk, is
    // passed over with one issue while the walk goes on.
    void walk(const std::string& root, bool executablesOnly) {
        std::vector<std::string> folders{root};
        while (!folders.empty() && !stopped()) {
            const std::string folder = std::move(folders.back());
            folders.pop_back();
            const MountInfo* holder = mounts_.holderOf(folder);
            std::optional<Listing> listing;
            if (!holder) {
                std::atomic<uint64_t> steps{0};
                listing = list(folder, steps);
            } else {
                listing = whileAnswering(mounts_, *holder, control_,
                                         [folder](std::atomic<uint64_t>& steps) { return list(folder, steps); });
            }
            if (!listing) {
                if (holder) passOver(*holder);
                continue;
            }
            if (!listing->opened) {
                found(folder, listing->throughLink ? GuardReason::kThroughLink
                              : folder == root     ? GuardReason::kLocationUnreadable
                                                   : GuardReason::kFolderUnreadable);
                continue;
            }
            std::vector<std::string> subfolders;
            for (Entry& entry : listing->entries) {
                if (stopped()) break;
                std::string child = childPath(folder, entry.name);
                if (entry.noInfo) found(child, GuardReason::kInfoUnavailable);
                else if (entry.type == DT_LNK) found(child, nullptr);
                else if (entry.type == DT_DIR) {
                    if (const MountInfo* other = silentMountAt(child, holder)) passOver(*other);
                    else subfolders.push_back(std::move(child));
                } else if (entry.type == DT_REG) inspect(child, executablesOnly);
            }
            if (listing->failed) found(folder, GuardReason::kFolderUnreadable);
            // Reversed, so the folders come off the stack in listing order.
            folders.insert(folders.end(), subfolders.rbegin(), subfolders.rend());
        }
    }

    // The mount `folder` lies on when the walk crosses onto it there from `from` and it does not answer; else null.
    const MountInfo* silentMountAt(const std::string& folder, const MountInfo* from) const {
        const MountInfo* holder = mounts_.holderOf(folder);
        return holder && holder != from && !mounts_.answers(*holder) ? holder : nullptr;
    }

    // A mount that does not answer, met by the walk: said once, in its place among the files.
    void passOver(const MountInfo& mount) { found(mount.mountPoint, GuardReason::kNotAnswering); }

    // Something the walk found, taken in its place among the files.
    void found(const std::string& path, const char* reason) {
        auto slot = std::make_unique<Slot>();
        slot->path = path;
        slot->walkReason = reason;
        slot->done = true;
        append(std::move(slot));
    }

    void inspect(const std::string& givenPath, bool executablesOnly) {
        if (stopped()) return;
        std::string path = normalizedPath(givenPath);
        if (!seen_.insert(path).second) return;
        auto slot = std::make_unique<Slot>();
        slot->path = std::move(path);
        slot->executablesOnly = executablesOnly;
        slot->isFile = true;
        Slot* handed = slot.get();
        append(std::move(slot));
        pool_.submit(handed);
    }

    void append(std::unique_ptr<Slot> slot) {
        slots_.push_back(std::move(slot));
        takeReady();
        while (slots_.size() >= window_ && !control_.cancelled()) {
            pool_.await(*slots_.front(), std::chrono::milliseconds(50));
            takeReady();
        }
    }

    // Takes the finished slots at the head of the list, in order.
    void takeReady() {
        while (!slots_.empty() && pool_.isDone(*slots_.front())) {
            const std::unique_ptr<Slot> slot = std::move(slots_.front());
            slots_.pop_front();
            take(*slot);
        }
    }

    void takeAll() {
        if (control_.cancelled()) pool_.abandon();
        while (!slots_.empty()) {
            if (!pool_.await(*slots_.front(), std::chrono::milliseconds(50)) && control_.cancelled()) pool_.abandon();
            takeReady();
        }
    }

    void take(Slot& slot) {
        if (stopped()) return;
        if (slot.failure) std::rethrow_exception(slot.failure);
        if (!slot.isFile) {
            if (slot.walkReason == GuardReason::kNotAnswering) passedOver(slot.path);
            else if (slot.walkReason) issue(slot.path, slot.walkReason);
            else ++report_.excluded;
            return;
        }
        using Kind = FileOutcome::Kind;
        FileOutcome& outcome = slot.outcome;
        const std::string& path = slot.path;
        switch (outcome.kind) {
        case Kind::infoUnavailable: issue(path, GuardReason::kInfoUnavailable); return;
        case Kind::unreadable: issue(path, GuardReason::kUnreadable); return;
        case Kind::throughLink: issue(path, GuardReason::kThroughLink); return;
        case Kind::excluded: ++report_.excluded; return;
        case Kind::notAnswering: passedOver(outcome.mountPoint); return;
        default: break;
        }
        if (++candidates_ > maximumCandidates_) {
            report_.limited = true;
            return;
        }
        switch (outcome.kind) {
        case Kind::tooLarge: issue(path, GuardReason::kTooLarge); return;
        case Kind::changed: issue(path, GuardReason::kChanged); return;
        case Kind::engineFailed:
            ++report_.skipped;
            if (report_.issues.size() < GuardReport::kMaximumIssues)
                report_.issues.push_back(
                    {path, "Signature check could not finish (engine code " + std::to_string(outcome.code) + ")."});
            return;
        default: break;
        }
        ++report_.checked;
        if (!outcome.signatures.empty())
            report_.matches.push_back({path, std::move(outcome.signatures), outcome.stamp, outcome.size});
        for (std::string& launcher : outcome.launchers) follow(std::move(launcher));
        for (const std::string& link : outcome.unfollowedLaunchers) issue(link, GuardReason::kLinkLocation);
        for (const std::string& program : outcome.silentLaunchers) issue(program, GuardReason::kNotAnswering);
        reportProgress(path);
    }

    void follow(std::string program) {
        // A program several launchers name is followed once.
        if (seen_.contains(program) || !followed_.insert(program).second) return;
        if (followUps_ >= GuardScanner::kMaximumFollowUps ||
            report_.locations.size() + queue_.size() >= GuardReport::kMaximumLocations) {
            // Left out, but never in silence: a check with a program it did not follow is not complete.
            issue(program, GuardReason::kNotFollowed);
            return;
        }
        ++followUps_;
        queue_.push_back({std::move(program), false});
    }

    void reportProgress(const std::string& path) {
        const auto now = std::chrono::steady_clock::now();
        if (lastProgress_ && now - *lastProgress_ <= std::chrono::milliseconds(120)) return;
        lastProgress_ = now;
        if (progress_) progress_({report_.checked, static_cast<int64_t>(report_.matches.size()), path});
    }

    GuardReport& report_;
    const ScanControl& control_;
    const int64_t maximumCandidates_;
    const std::function<void(const GuardProgress&)>& progress_;
    const size_t window_;
    // The mounts as the check began. Every call that may reach a mount that may stop answering is bounded through it.
    const MountMap mounts_ = MountMap::current();
    std::unordered_set<std::string> silentNoted_; // mounts passed over, each said once
    std::deque<GuardLocation> queue_;
    std::unordered_set<std::string> seen_;
    std::unordered_set<std::string> followed_; // programs queued by follow()
    std::deque<std::unique_ptr<Slot>> slots_;
    int64_t candidates_ = 0;
    int followUps_ = 0;
    std::optional<std::chrono::steady_clock::time_point> lastProgress_;
    WorkerPool pool_; // last: its threads stop before the rest of the check goes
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

int defaultWorkers() {
    const unsigned threads = std::thread::hardware_concurrency();
    return std::clamp(static_cast<int>(threads), 1, kMaximumWorkers);
}

GuardReport check(const SignatureSource& source, const std::vector<GuardLocation>& locations,
                  const ScanControl& control, int64_t maximumCandidates,
                  const std::function<void(const GuardProgress&)>& progress, const GuardScanSeams& seams) {
    if (locations.size() > GuardReport::kMaximumLocations) throw StorageError::invalid(kGuardReportInvalid);
    char error[1024] = {};
    RulesHandle handle{cv_rules_compile(source.source.c_str(), error, sizeof error)};
    if (!handle.rules) throw StorageError::invalid(std::string(kRulesDidNotCompile) + error);
    control.alive(); // compiling is one long step

    GuardReport report;
    report.date = secondsSince1970();
    report.version = source.version;
    report.ruleCount = cv_rules_count(handle.rules);
    if (report.ruleCount == 0) throw StorageError::invalid(kNoPublicRules);

    Check(handle.rules, report, control, maximumCandidates, progress, seams,
          seams.workers > 0 ? std::min(seams.workers, kMaximumWorkers) : defaultWorkers())
        .run(std::deque<GuardLocation>(locations.begin(), locations.end()));

    report.cancelled = control.cancelled();
    report.date = secondsSince1970();
    if (progress) progress({report.checked, static_cast<int64_t>(report.matches.size()), ""});
    return report;
}

std::vector<std::string> launcherPrograms(std::string_view text, LauncherKind kind) {
    const std::string_view key = kind == LauncherKind::unit ? "ExecStart=" : "Exec=";
    std::vector<std::string> programs;
    size_t start = 0;
    while (start <= text.size() && programs.size() < kMaximumLauncherPrograms) {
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
        if (!word.empty() && std::find(programs.begin(), programs.end(), word) == programs.end())
            programs.push_back(std::move(word));
        if (kind == LauncherKind::autostart) break; // an entry starts the program of its first Exec= line
    }
    return programs;
}

} // namespace GuardScanner

} // namespace corvand
