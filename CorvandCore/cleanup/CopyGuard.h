#pragma once
// The rule that a cleanup never takes the last copy of a group: at least one copy of a duplicate group, and one
// version of a similar-photo group, stays outside the cleanup queue and outside every Trash folder.
//
// The groups a search publishes change with every search and every scan, but a queued item keeps the membership of
// the group it was staged from (a `CopyGroup`), so the rule can be checked at confirmation, where every road to a
// removal meets, whatever happened between staging and confirming. Everything here is pure; what "still standing on
// disk" means is the caller's answer.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/FileStamp.h"

namespace corvand {

struct CopyGroup {
    enum class Kind { duplicate, similarPhoto };
    struct Member {
        std::string path;  // as found by the search
        FileStamp stamp;   // the member's identity when the search found it
    };

    Kind kind = Kind::duplicate;
    std::string id;              // the content hash of a duplicate group, the id of a similar-photo group
    std::string label;           // the name a refusal shows: the kept copy or the best photo
    std::vector<Member> members; // every copy or version of the group, at least two
};

using CopyGroupPtr = std::shared_ptr<const CopyGroup>;

// Answers whether a member that no queued path covers and no Trash folder holds still stands as a copy on disk.
using StandingCopy = std::function<bool(const CopyGroup& group, const CopyGroup::Member& member)>;

// The first group of `groups` (in order) that the cleanup of `queued` touches and that it would leave without any
// standing member: each member is covered by a queued path, lies inside one of `trashFolders`, or is not `standing`.
// A group that no queued path touches is not judged (the cleanup changes nothing for it). All paths are compared in
// cleanup comparison form; nullptr when every touched group keeps a copy.
const CopyGroup* groupLeftWithoutCopy(const std::vector<CopyGroupPtr>& groups, const std::vector<std::string>& queued,
                                      const std::vector<std::string>& trashFolders, const StandingCopy& standing);

} // namespace corvand
