#include "cleanup/CopyGuard.h"

#include <algorithm>
#include <map>
#include <set>

namespace corvand {

bool copyStandsOnDisk(const CopyGroup& group, const CopyGroup::Member& member) {
    const std::optional<FileStamp> now = FileStamp::read(member.path);
    return now && (group.kind != CopyGroup::Kind::duplicate || *now == member.stamp);
}

std::vector<CopyGroupPtr> mergeCopyGroups(const std::vector<CopyGroupPtr>& groups) {
    std::vector<CopyGroupPtr> out;
    std::map<std::string, size_t> byId; // duplicate content id → index in `out`
    std::map<std::string, std::set<std::string>> seen; // content id → members' comparison forms
    for (const CopyGroupPtr& group : groups) {
        if (!group)
            continue;
        if (group->kind != CopyGroup::Kind::duplicate) {
            out.push_back(group);
            continue;
        }
        const auto [at, fresh] = byId.emplace(group->id, out.size());
        std::set<std::string>& forms = seen[group->id];
        if (fresh) {
            for (const CopyGroup::Member& member : group->members)
                forms.insert(cleanupComparisonPath(member.path));
            out.push_back(group);
            continue;
        }
        std::shared_ptr<CopyGroup> merged;
        for (const CopyGroup::Member& member : group->members) {
            if (!forms.insert(cleanupComparisonPath(member.path)).second)
                continue;
            if (!merged)
                merged = std::make_shared<CopyGroup>(*out[at->second]);
            merged->members.push_back(member);
        }
        if (merged)
            out[at->second] = std::move(merged);
    }
    return out;
}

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
            if (!kept && !inTrash(path) && standing(*group, member))
                kept = true;
        }
        if (first && !kept) {
            if (touched)
                *touched = first->path;
            return group.get();
        }
    }
    return nullptr;
}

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
