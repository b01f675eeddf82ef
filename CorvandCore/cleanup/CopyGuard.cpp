#include "duplicates/CopyGuard.h"

#include <algorithm>

#include "common/Paths.h"

namespace corvand {

namespace {

bool coveredByAny(const std::vector<std::string>& folders, const std::string& path, bool strictly) {
    return std::any_of(folders.begin(), folders.end(), [&](const std::string& folder) {
        return coversPath(folder, path) && !(strictly && folder == path);
    });
}

} // namespace

const CopyGroup* groupLeftWithoutCopy(const std::vector<CopyGroupPtr>& groups, const std::vector<std::string>& queued,
                                      const std::vector<std::string>& trashFolders, const StandingCopy& standing) {
    std::vector<std::string> forms;
    forms.reserve(queued.size());
    for (const std::string& path : queued) forms.push_back(cleanupComparisonPath(path));
    const PathSet targets(std::move(forms));
    std::vector<std::string> trash;
    trash.reserve(trashFolders.size());
    for (const std::string& folder : trashFolders) trash.push_back(cleanupComparisonPath(folder));

    for (const CopyGroupPtr& group : groups) {
        if (!group) continue;
        bool touched = false;
        bool kept = false;
        for (const CopyGroup::Member& member : group->members) {
            const std::string path = cleanupComparisonPath(member.path);
            if (targets.coversAny(path)) {
                touched = true;
                continue;
            }
            if (!kept && !coveredByAny(trash, path, true) && standing(*group, member)) kept = true;
        }
        if (touched && !kept) return group.get();
    }
    return nullptr;
}

} // namespace corvand
