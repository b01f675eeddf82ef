#pragma once
// Work over many paths that may lie on file systems that do not answer, bounded by silence rather than by time.
//
// The paths are grouped by the mount that holds each (from the mount table: no file system is asked), and each group
// is worked through in order on a thread of its own, on its mount's lane. A group is "not answering" only when none
// of its items has been answered within the limit: a share that answers each request in a millisecond, or a hundred
// thousand items on a local disk, run to their end however long that takes, while a mount that stopped answering is
// given up after the limit and its items left without an answer (on the computer's own disks, which never go away as
// a share does, a silence is given more time: there it is the machine's load). Items of the other mounts are answered
// all the same, so every path is judged on its own. A mount whose lane still waits for an earlier call that did not
// answer is not asked again: its items are left without an answer at once, and no thread is added to the one in the
// kernel.
//
// The waiter owns the batch and looks at it when it likes (settle), from one thread; the threads write each item's
// result before counting it answered, and read nothing the waiter changes. A thread given up on stops at its next
// item, and whatever it holds is shared with it, so the batch may be dropped at any time.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <filewalk/thread.h>

#include "concurrency/BoundedCall.h"
#include "common/MountMap.h"
#include "scan/MountTable.h"

namespace vellumin {

// Where a call into a path lands: the mount the path reaches, links followed.
struct MountReach {
    CallLane lane;                           // that mount's lane
    std::optional<corvand::MountInfo> mount; // that mount, or the silent one met on the way; none when none is listed
    bool silent = false;                     // the way, or the mount reached, is known not to answer
};

// One lane per mount, by mount id (a mount made again at the same point is a new mount, with a lane of its own).
// Copies share the lanes.
class MountLanes {
public:
    // The lane of the mount that holds `absolutePath` in `mounts`; paths on no listed mount share one lane. For a
    // path whose every folder is as the system spells it (no link on the way).
    CallLane laneFor(const corvand::MountTable& mounts, std::string_view absolutePath) const;
    // The same from the mount table now (read from the kernel, no file system asked).
    CallLane laneFor(std::string_view absolutePath) const;
    // The lane of the mount `absolutePath` reaches: the path is followed one component and one link at a time over
    // the computer's own disks, so a call through a link in the home onto a share is charged to the share, never to
    // the home's disk. The first share on the way is the mount reached; one that is known silent, or does not answer
    // its first probe, makes the reach silent.
    MountReach reach(std::string_view absolutePath) const;

private:
    struct Lanes {
        std::mutex mutex;
        std::unordered_map<uint64_t, CallLane> byMount;
    };
    std::shared_ptr<Lanes> lanes_ = std::make_shared<Lanes>();
};

// A call into the file system `path` reaches, made on that mount's lane (see callWithinLimit and MountLanes::reach):
// refused at once when the way or the mount is known silent; a call that goes silent marks its mount silent in the
// map of mounts, so every later call into it, from any feature, is refused at once until the share answers again.
// The answer names the mount reached.
template <class F>
auto callOnMount(const MountLanes& lanes, std::string_view path, F call,
                 std::chrono::milliseconds limit = kFileSystemAnswerLimit) {
    MountReach reached = lanes.reach(path);
    BoundedAnswer<std::invoke_result_t<F>> answer;
    if (!reached.silent) answer = callWithinLimit(std::move(call), &reached.lane, limit);
    if (reached.mount) {
        answer.mountPoint = reached.mount->mountPoint;
        if (answer.end == CallEnd::notAnswering) corvand::MountMap::markSilent(*reached.mount);
    }
    return answer;
}

template <class Result>
class MountBatch {
public:
    // Judges item `index` (an index into the paths given); runs on the thread of the item's mount and must not throw.
    using Judge = std::function<Result(size_t index)>;

    // Starts the threads. `paths` are absolute; `judge` must own everything it reads.
    MountBatch(const std::vector<std::string>& paths, const corvand::MountTable& mounts, const MountLanes& lanes,
               Judge judge)
        : shared_(std::make_shared<Shared>()) {
        shared_->results.resize(paths.size());
        shared_->judge = std::move(judge);
        std::unordered_map<const corvand::MountInfo*, size_t> byMount;
        for (size_t i = 0; i < paths.size(); ++i) {
            const corvand::MountInfo* holder = mounts.holderOf(paths[i]);
            auto [at, added] = byMount.try_emplace(holder, shared_->groups.size());
            if (added) {
                auto group = std::make_unique<Group>();
                if (holder) {
                    group->mountPoint = holder->mountPoint;
                    group->mount = *holder;
                }
                group->ownDisk = holder && ownFileSystem(*holder);
                group->lane = lanes.laneFor(mounts, paths[i]);
                shared_->groups.push_back(std::move(group));
            }
            shared_->groups[at->second]->items.push_back(i);
        }
        positions_.resize(paths.size());
        for (const auto& group : shared_->groups)
            for (size_t p = 0; p < group->items.size(); ++p) positions_[group->items[p]] = {group.get(), p};
        const auto now = std::chrono::steady_clock::now();
        for (const auto& owned : shared_->groups) {
            Group& group = *owned;
            group.seenAt = now;
            if (group.lane.waiting() || (group.mount && corvand::MountMap::knownSilent(*group.mount))) {
                group.settle(CallEnd::notAnswering, 0);
                continue;
            }
            group.call = std::make_shared<LaneCall>(&group.lane);
            try {
                corvand::startThread([shared = shared_, g = &group] { work(*shared, *g); }).detach();
            } catch (const corvand::ThreadRefused&) {
                group.settle(CallEnd::threadRefused, 0);
            }
        }
    }
    MountBatch(const MountBatch&) = delete;
    MountBatch& operator=(const MountBatch&) = delete;
    ~MountBatch() {
        for (const auto& group : shared_->groups)
            if (!group->settled) group->giveUp(group->done.load(std::memory_order_acquire), false);
    }

    // Looks at the threads: a group that finished is settled as answered, one with no item answered within `limit`
    // since it was last seen to progress as not answering (it is given up). True when every group is settled.
    bool settle(std::chrono::milliseconds limit = kFileSystemAnswerLimit) {
        const auto now = std::chrono::steady_clock::now();
        bool all = true;
        for (const auto& owned : shared_->groups) {
            Group& group = *owned;
            if (group.settled) continue;
            if (group.finished.load(std::memory_order_acquire)) {
                group.settle(CallEnd::answered, group.items.size());
                continue;
            }
            const size_t done = group.done.load(std::memory_order_acquire);
            if (done != group.seen) {
                group.seen = done;
                group.seenAt = now;
            } else if (now - group.seenAt >= (group.ownDisk ? std::max(limit, kOwnDiskSilenceLimit) : limit)) {
                group.giveUp(done, true);
                continue;
            }
            all = false;
        }
        return all;
    }

    // Waits on the calling thread until every group is settled or `patience` has passed; true when settled.
    bool waitSettled(std::chrono::milliseconds patience, std::chrono::milliseconds limit = kFileSystemAnswerLimit) {
        return lookUntilSettled(
            patience, kLook, [&] { return settle(limit); },
            [this](std::chrono::steady_clock::duration rest) {
                std::unique_lock lock(shared_->mutex);
                shared_->changed.wait_for(lock, rest);
            });
    }

    size_t size() const noexcept { return positions_.size(); }
    // Items answered so far, over all mounts.
    size_t answered() const noexcept {
        size_t sum = 0;
        for (const auto& group : shared_->groups) sum += group->done.load(std::memory_order_relaxed);
        return sum;
    }
    // Once the item's group is settled: how its call ended (answered only when the item itself was).
    CallEnd endOf(size_t index) const noexcept {
        const auto [group, position] = positions_[index];
        if (position < group->usable) return CallEnd::answered;
        return group->end == CallEnd::answered ? CallEnd::notAnswering : group->end;
    }
    // Once the item's group is settled: its result when it was answered (moved out; asked once per item).
    std::optional<Result> take(size_t index) {
        if (endOf(index) != CallEnd::answered) return std::nullopt;
        return std::move(shared_->results[index]);
    }
    // The mount point of the mount holding the item ("" when no listed mount holds it).
    const std::string& mountPointOf(size_t index) const noexcept { return positions_[index].first->mountPoint; }

private:
    // How often a waiting thread looks again when nothing finished (a group's silence is judged to about this).
    static constexpr std::chrono::milliseconds kLook{50};

    // The computer's own disk and kernel file systems answer (the map of mounts never probes them): a silence there
    // is the machine's load, so it is judged with more patience than a share's or a removable drive's.
    static constexpr std::chrono::milliseconds kOwnDiskSilenceLimit{10000};
    static bool ownFileSystem(const corvand::MountInfo& mount) {
        return corvand::MountTable::answersAlways(mount.fileSystem) && !mount.removable;
    }

    struct Group {
        std::vector<size_t> items;
        std::string mountPoint;
        std::optional<corvand::MountInfo> mount; // the mount holding the items, when one is listed
        bool ownDisk = false; // on one of the computer's own file systems: judged with kOwnDiskSilenceLimit
        CallLane lane;
        std::shared_ptr<LaneCall> call;
        std::atomic<size_t> done{0};       // items answered, in order; written by the thread
        std::atomic<bool> finished{false}; // every item answered
        std::atomic<bool> givenUp{false};  // the thread stops at its next item
        // The waiter's own.
        size_t seen = 0;
        std::chrono::steady_clock::time_point seenAt;
        bool settled = false;
        CallEnd end = CallEnd::answered;
        size_t usable = 0; // items whose results the waiter may take

        void settle(CallEnd how, size_t answered) {
            settled = true;
            end = how;
            usable = answered;
        }
        // `silent`: given up for its silence, not because the batch was dropped.
        void giveUp(size_t answered, bool silent) {
            givenUp.store(true);
            if (call) call->giveUp();
            // Silent past the limit: every later call into the mount is refused at once until it answers again (a
            // silence on the computer's own disks is its load, and the map never marks them).
            if (silent && mount && !finished.load(std::memory_order_acquire)) corvand::MountMap::markSilent(*mount);
            settle(CallEnd::notAnswering, answered);
        }
    };
    struct Shared {
        std::vector<std::optional<Result>> results; // sized once; each slot written by its group's thread only
        std::vector<std::unique_ptr<Group>> groups;
        Judge judge;
        std::mutex mutex;
        std::condition_variable changed; // a group finished
    };

    static void work(Shared& shared, Group& group) {
        for (size_t p = 0; p < group.items.size(); ++p) {
            if (group.givenUp.load(std::memory_order_relaxed)) break;
            const size_t index = group.items[p];
            shared.results[index].emplace(shared.judge(index));
            group.done.store(p + 1, std::memory_order_release);
        }
        // The lane is settled before the waiter can see the group finished (it may ask the lane again at once).
        group.call->returned();
        group.finished.store(true, std::memory_order_release);
        const std::lock_guard lock(shared.mutex);
        shared.changed.notify_all();
    }

    std::shared_ptr<Shared> shared_;
    std::vector<std::pair<Group*, size_t>> positions_; // per item: its group and its place in it
};

} // namespace vellumin
