#include "concurrency/MountBatch.h"

namespace vellumin {

CallLane MountLanes::laneFor(const corvand::MountTable& mounts, std::string_view absolutePath) const {
    const corvand::MountInfo* holder = mounts.holderOf(absolutePath);
    // Mount ids start at 1: 0 stands for no listed mount.
    const uint64_t id = holder ? holder->id : 0;
    const std::lock_guard lock(lanes_->mutex);
    return lanes_->byMount[id];
}

CallLane MountLanes::laneFor(std::string_view absolutePath) const {
    return laneFor(corvand::MountTable::read(), absolutePath);
}

MountReach MountLanes::reach(std::string_view absolutePath) const {
    const corvand::MountMap map = corvand::MountMap::current();
    // Followed over the computer's own disks only: the first share on the way is the mount the call reaches, and
    // nothing is asked of it here.
    const corvand::MountMap::Resolved resolved = map.resolve(absolutePath, corvand::MountMap::Follow::untilShare);
    const corvand::MountInfo* holder = resolved.silent  ? resolved.silent
                                       : resolved.share ? resolved.share
                                                        : map.holderOf(resolved.path);
    MountReach reached;
    reached.lane = laneFor(map.table(), holder ? holder->mountPoint : resolved.path);
    if (holder) {
        reached.mount = *holder;
        // A share never asked is probed first (bounded): one that does not answer then costs its probe alone, not
        // the call's thread as well.
        reached.silent = resolved.silent != nullptr || !map.answers(*holder);
    }
    return reached;
}

} // namespace vellumin
