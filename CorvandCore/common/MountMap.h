#pragma once
// The map of mounts: which mount holds a place the program looks at on its own account (a mount's top, a user
// folder, the target of a link in a startup folder), and whether that mount answers.
//
// Which mount holds a path comes from the mount table alone, with no call into any file system. Whether a mount
// answers is learnt once, by one bounded probe (a stat of its mount point) on a thread of its own: a probe that has
// not returned within kProbeLimit leaves the mount "not answering", and every later question about it is answered at
// once, without a new probe and without waiting. The verdict is kept for the process, by the mount's line in the
// table (id, device, mount point, type): a mount that leaves the table is forgotten, so one mounted again in its place
// is probed anew; a probe that returns late (the share came back) makes its mount answer again. A thread refused by
// the system leaves the mount not answering for that question only.
//
// The computer's own disk file systems and the kernel's pseudo file systems (autofs aside, which mounts on demand)
// answer without a probe; network, FUSE and every other file system are probed.

#include <chrono>
#include <memory>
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

    // True when `mount` answered its probe: probed now when it never was (waiting at most the probe limit, or what is
    // left of it while another thread's probe runs), remembered after.
    bool answers(const MountInfo& mount) const;
    // The mount holding `absolutePath` when that mount does not answer; null when it answers or nothing holds it.
    const MountInfo* silentHolderOf(std::string_view absolutePath) const;

    struct Resolved {
        std::string path;                // resolvedRoot(path), or as far as it was followed before a silent mount
        const MountInfo* silent = nullptr; // the mount that did not answer on the way, or null
    };
    // resolvedRoot of `path`, never calling into a mount that does not answer: the path is followed one component
    // and one link at a time (lstat and readlink, each asked of an answering mount only); the first component on a
    // mount that does not answer ends the walk, and `silent` names that mount with the path reached so far, the rest
    // appended as spelt.
    Resolved resolve(std::string_view path) const;

    // The name a note gives a mount: the last component of its mount point ("/" for the root).
    static std::string nameOf(const MountInfo& mount);
    // "<what> on “<name>” weren’t checked: it isn’t responding."
    static std::string passedOverText(std::string_view what, const MountInfo& mount);
    // Adds passedOverText(what, mount) to `notes` unless it is there already: each mount is said once.
    static void notePassedOver(std::vector<std::string>& notes, std::string_view what, const MountInfo& mount);

private:
    std::shared_ptr<const MountTable> table_;
    std::chrono::milliseconds limit_;
};

} // namespace corvand
