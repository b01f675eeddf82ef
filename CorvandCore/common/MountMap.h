#pragma once
// The map of mounts: which mount holds a place the program looks at on its own account (a mount's top, a user
// folder, the target of a link in a startup folder), and whether that mount answers.
//
// Which mount holds a path comes from the mount table alone, with no call into any file system. The computer's own
// disk file systems and the kernel's pseudo file systems (MountTable::answersAlways, on no removable drive) are called
// without a limit; every other mount (network, FUSE, removable, autofs) only through a bounded call (within), every
// time, because a share that answered a minute ago can stop now (a laptop leaves the network).
//
// The map remembers silence, not answers. A mount never asked is probed once, bounded (its mount point listed on a
// thread of its own, as a scan's root is: a status a cache can answer proves nothing). Any bounded call into a mount
// that has not returned within the limit marks the mount silent at once, so every later question about it is answered
// "silent" in no time, with the mount's name, and no thread is added to the one in the kernel. A silent mount is
// probed again in the background, one probe at a time; when that probe returns (the share came back), the mount
// answers again. The verdicts are kept for the process, by the mount's line in the table (id, device, mount point,
// type): a mount that leaves the table is forgotten, so one mounted again in its place is new. A thread refused by
// the system leaves the mount not answering for that question only.

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <string>
#include <string_view>
#include <vector>

#include "scan/MountTable.h"

namespace corvand {

class MountMap {
public:
    static constexpr std::chrono::milliseconds kProbeLimit{2000};

    // The map of `table`; its probes' verdicts are shared with every other map of this process.
    explicit MountMap(std::shared_ptr<const MountTable> table,
                      std::chrono::milliseconds probeLimit = kProbeLimit);
    // This process's mounts now, from /proc/self/mountinfo (an empty table when it cannot be read). Forgets the
    // verdicts on mounts no longer listed.
    static MountMap current();

    const MountTable& table() const noexcept { return *table_; }
    const MountInfo* holderOf(std::string_view absolutePath) const noexcept { return table_->holderOf(absolutePath); }

    // False when `mount` is known silent (and then a background probe is under way), or did not answer its first probe
    // (made now when it never was, waiting at most the limit, or what is left of it while another thread's first probe
    // runs). True is no licence for an unbounded call: only `within` calls into a mount that may stop answering.
    bool answers(const MountInfo& mount) const;
    // A bounded call into `mount` went silent: every later question about it is answered "silent" until a background
    // probe learns it back. Nothing for a file system that always answers.
    static void markSilent(const MountInfo& mount);
    // True while `mount` is known silent (no probe is made).
    static bool knownSilent(const MountInfo& mount);
    // The mount points of the mounts known silent now, sorted: what a job ended for its silence was most likely held
    // by.
    static std::vector<std::string> silentMountPoints();

    // Calls `call` into `mount`: directly on a file system that always answers, else on a thread of its own waited for
    // at most the limit, the mount marked silent when it does not return in time. Nothing when the mount is known
    // silent, did not answer, or no thread could start. `call` must own everything it reads (it may outlive the
    // wait, and then its answer is dropped); an exception it throws in time is thrown here.
    template <class F>
    auto within(const MountInfo& mount, F call) const -> std::optional<std::invoke_result_t<F>> {
        using R = std::invoke_result_t<F>;
        if (MountTable::answersAlways(mount.fileSystem) && !mount.removable) return call();
        struct Slot {
            std::optional<R> value;
            std::exception_ptr failure;
        };
        auto slot = std::make_shared<Slot>();
        const bool answered = runWithin(mount, [slot, call = std::move(call)]() mutable {
            try {
                slot->value.emplace(call());
            } catch (...) {
                slot->failure = std::current_exception();
            }
        });
        if (!answered) return std::nullopt;
        if (slot->failure) std::rethrow_exception(slot->failure);
        return std::move(slot->value);
    }
    // The same for the mount holding `absolutePath`; a path on no listed mount is called directly.
    template <class F>
    auto withinHolderOf(std::string_view absolutePath, F call) const -> std::optional<std::invoke_result_t<F>> {
        const MountInfo* holder = holderOf(absolutePath);
        if (!holder) return call();
        return within(*holder, std::move(call));
    }
    // The mount holding `absolutePath` when that mount does not answer; null when it answers or nothing holds it.
    const MountInfo* silentHolderOf(std::string_view absolutePath) const;

    struct Resolved {
        std::string path;                // resolvedRoot(path), or as far as it was followed before a silent mount
        const MountInfo* silent = nullptr; // the mount that did not answer on the way, or null
        const MountInfo* share = nullptr;  // with untilShare: the first mount on the way that may stop answering
    };
    // How far resolve follows a path: to its end, or only over the computer's own disks, stopping (with no call) at
    // the first component on a mount that may stop answering, which `share` then names. A call charged by the second
    // costs no request of a share, however deep the path lies in it.
    enum class Follow { whole, untilShare };
    // resolvedRoot of `path`, never waiting on a mount that does not answer: the path is followed one component and
    // one link at a time (lstat and readlink, bounded on every mount that may stop answering); the first component on
    // a mount that is silent or goes silent ends the walk, and `silent` names that mount with the path reached so far,
    // the rest appended as spelt. The mount a path reaches is the holder of `path` in the result.
    Resolved resolve(std::string_view path, Follow follow = Follow::whole) const;

    // The name a note gives a mount: the last component of its mount point ("/" for the root).
    static std::string nameOf(const MountInfo& mount);
    // "<what> on “<name>” weren’t checked: it isn’t responding."
    static std::string passedOverText(std::string_view what, const MountInfo& mount);
    // Adds passedOverText(what, mount) to `notes` unless it is there already: each mount is said once.
    static void notePassedOver(std::vector<std::string>& notes, std::string_view what, const MountInfo& mount);

private:
    // True when `run` returned within the limit (see within).
    bool runWithin(const MountInfo& mount, std::function<void()> run) const;

    std::shared_ptr<const MountTable> table_;
    std::chrono::milliseconds limit_;
};

} // namespace corvand
