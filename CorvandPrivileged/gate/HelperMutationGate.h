#pragma once
// At most one mutation at a time, within one process and, through a lock file, across processes; nobody ever waits.

#include <atomic>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include <sys/types.h>

namespace corvand {

// The root helper's lock file. A parameter everywhere, so tests use a file in their own folder.
inline constexpr const char* kHelperMutationLockPath = "/run/com.ferolt.corvand.mutation.lock";

// A gate that refuses at once instead of waiting: a caller that finds it taken gets nothing back and must tell its
// user. The root helper holds one for all its system changes; the saved-scan store holds one on its own lock file.
//
// With a lock file, a run also takes an exclusive flock on it. The file is created empty with mode 0600 when missing
// and never removed; it must be reached without any link in its path, be a regular file owned by `owner` (the
// effective user unless told otherwise), have exactly one link and carry no permission bits for group or others.
// A lock file that breaks any of these refuses every run until it is repaired by hand.
class HelperMutationGate final {
public:
    explicit HelperMutationGate(std::optional<std::string> lockFile = std::nullopt,
                                std::optional<uid_t> owner = std::nullopt);
    HelperMutationGate(const HelperMutationGate&) = delete;
    HelperMutationGate& operator=(const HelperMutationGate&) = delete;

    // Runs `body` on the calling thread when the gate can be taken at once, and returns its result (true for a body
    // that returns nothing). Returns nothing (false) without running the body when the gate is held in this process
    // (also by a run of this gate further up the same thread), when another process holds the lock file, or when the
    // lock file is unusable. The in-process hold is taken before the file lock and released after it, also when the
    // body throws.
    template <class Body> auto run(Body&& body) {
        using Result = std::invoke_result_t<Body&>;
        if constexpr (std::is_void_v<Result>) {
            Hold hold(*this);
            if (!hold.taken()) return false;
            body();
            return true;
        } else {
            Hold hold(*this);
            if (!hold.taken()) return std::optional<Result>{};
            return std::optional<Result>(body());
        }
    }

    // True while a run of this gate in this process holds it. A plain read of a flag: it never takes the gate itself,
    // so asking never makes a run refused, and a run in another process does not make the gate busy.
    bool isBusy() const noexcept { return held_.load(std::memory_order_acquire); }

private:
    // Takes the in-process flag, then the lock file; releases both in the opposite order.
    class Hold {
    public:
        explicit Hold(HelperMutationGate& gate);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        bool taken() const noexcept { return taken_; }

    private:
        HelperMutationGate& gate_;
        bool taken_ = false;
        int fd_ = -1;
    };

    // Opens, checks and flocks the lock file: its descriptor, or -1 when it cannot be taken.
    int lockFile() const;

    std::atomic<bool> held_{false};
    std::optional<std::string> file_;
    uid_t owner_;
};

} // namespace corvand
