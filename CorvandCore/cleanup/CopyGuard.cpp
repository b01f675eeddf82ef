/*
 * Decides whether a cleanup would take the last standing copy of a group, and folds groups of the
 * same content so that they are judged together. LastCopyCheck brings the queued paths and Trash
 * folders into comparison form once; each question then walks the groups' members and asks the
 * caller's StandingCopy about those neither queued nor in a Trash. copyStandsOnDisk fits that
 * signature and leaves the verdict on the stamp to copyStandsAs. Groups are shared and const, so
 * merging edits its own copies.
 */
#include "cleanup/CopyGuard.h"

#include <algorithm>
#include <map>

namespace corvand {

bool copyStandsOnDisk(const CopyGroup& group, const CopyGroup::Member& member) {
    return copyStandsAs(group, member, FileStamp::read(member.path));
}

bool copyStandsAs(const CopyGroup& group, const CopyGroup::Member& member, const std::optional<FileStamp>& now) {
    if (!now)
        return false;
    // A photo passes on existence alone. A duplicate must match a recorded stamp, because a
    // changed file may no longer hold the group's content.
    return group.kind != CopyGroup::Kind::duplicate || *now == member.stamp ||
           std::find(member.alsoFound.begin(), member.alsoFound.end(), *now) != member.alsoFound.end();
}

std::vector<CopyGroupPtr> mergeCopyGroups(const std::vector<CopyGroupPtr>& groups) {
    std::vector<CopyGroupPtr> out;
    // One content id's merged group: its place in `out`, its members by comparison form, and its own copy once a
    // later group adds a member or a stamp.
    struct Merged {
        size_t at = 0;
        // Values are indexes into the members of out[at]. They stay valid because members are only
        // ever appended, and a copy keeps their order.
        std::map<std::string, size_t> members;
        std::shared_ptr<CopyGroup> copy;
    };
    std::map<std::string, Merged> byId;
    for (const CopyGroupPtr& group : groups) {
        if (!group)
            continue;
        if (group->kind != CopyGroup::Kind::duplicate) {
            out.push_back(group);
            continue;
        }
        const auto [at, fresh] = byId.try_emplace(group->id);
        Merged& merged = at->second;
        if (fresh) {
            // The group takes its place in the result now; later groups with this id change that
            // slot and add none.
            merged.at = out.size();
            for (size_t i = 0; i < group->members.size(); ++i)
                merged.members.emplace(cleanupComparisonPath(group->members[i].path), i);
            out.push_back(group);
            continue;
        }
        // Copies on the first change only: the slot in `out` is switched to the copy, and later
        // changes reuse it. A group that gains nothing stays the caller's own object.
        const auto own = [&]() -> CopyGroup& {
            if (!merged.copy) {
                merged.copy = std::make_shared<CopyGroup>(*out[merged.at]);
                out[merged.at] = merged.copy;
            }
            return *merged.copy;
        };
        for (const CopyGroup::Member& member : group->members) {
            // The size before the append is the new member's index: with two members recorded, a
            // third path is stored as 2 and then pushed to that position.
            const auto [known, added] =
                merged.members.try_emplace(cleanupComparisonPath(member.path), out[merged.at]->members.size());
            if (added) {
                own().members.push_back(member);
                continue;
            }
            std::vector<FileStamp> stamps = member.alsoFound;
            stamps.insert(stamps.begin(), member.stamp);
            for (const FileStamp& stamp : stamps) {
                // Fetched again for each stamp, since own() may have put a copy in the slot during
                // the previous round.
                const CopyGroup::Member& recorded = out[merged.at]->members[known->second];
                if (recorded.stamp == stamp ||
                    std::find(recorded.alsoFound.begin(), recorded.alsoFound.end(), stamp) != recorded.alsoFound.end())
                    continue;
                own().members[known->second].alsoFound.push_back(stamp);
            }
        }
    }
    return out;
}

// The set is built inside the initializer because queued_ is made directly from the finished list
// of forms.
LastCopyCheck::LastCopyCheck(const std::vector<std::string>& queued, const std::vector<std::string>& trashFolders)
    : queued_([&] {
          std::vector<std::string> forms;
          forms.reserve(queued.size());
          for (const std::string& path : queued)
              forms.push_back(cleanupComparisonPath(path));
          return PathSet(std::move(forms));
      }()) {
    trash_.reserve(trashFolders.size());
    for (const std::string& folder : trashFolders)
        trash_.push_back(cleanupComparisonPath(folder));
}

const CopyGroup* LastCopyCheck::groupLeftWithoutCopy(const std::vector<CopyGroupPtr>& groups,
                                                     const StandingCopy& standing, std::string* touched) const {
    const auto inTrash = [&](const std::string& path) {
        // The Trash folder's own path does not count as inside it.
        return std::any_of(trash_.begin(), trash_.end(),
                           [&](const std::string& folder) { return folder != path && coversPath(folder, path); });
    };
    for (const CopyGroupPtr& group : groups) {
        if (!group)
            continue;
        const CopyGroup::Member* first = nullptr;
        bool kept = false;
        for (const CopyGroup::Member& member : group->members) {
            const std::string path = cleanupComparisonPath(member.path);
            if (queued_.coversAny(path)) {
                first = first ? first : &member;
                continue;
            }
            // `standing` may read the disk, so it is asked last and no more once a copy is found.
            // The loop still runs on, as a queued member may come later.
            if (!kept && !inTrash(path) && standing(*group, member))
                kept = true;
        }
        // With members A, B and C, where A is queued, B lies under a queued folder and C is in the
        // Trash, nothing is kept: the group is returned and `touched` becomes A's path.
        if (first && !kept) {
            if (touched)
                *touched = first->path;
            return group.get();
        }
    }
    return nullptr;
}

// Builds the check for a single question; for repeated questions over one queue, keep a
// LastCopyCheck instead.
const CopyGroup* groupLeftWithoutCopy(const std::vector<CopyGroupPtr>& groups, const std::vector<std::string>& queued,
                                      const std::vector<std::string>& trashFolders, const StandingCopy& standing) {
    return LastCopyCheck(queued, trashFolders).groupLeftWithoutCopy(groups, standing);
}

std::string lastCopyRefusalText(const CopyGroup& group, const std::string& path) {
    if (group.kind == CopyGroup::Kind::duplicate)
        return "Cleanup would leave no copy of \u201C" + path +
               "\u201D outside Cleanup and the Trash. Take one of its copies off the list to keep it.";
    return "Cleanup would leave no version of the photo \u201C" + path +
           "\u201D outside Cleanup and the Trash. Take one of its similar photos off the list to keep it.";
}

} // namespace corvand
