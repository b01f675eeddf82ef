#pragma once
// The rule that a cleanup never takes the last copy of a group: at least one copy of a duplicate group, and one
// version of a similar-photo group, stays outside the cleanup queue and outside every Trash folder.
//
// The groups a search publishes change with every search and every scan, but a queued item keeps the membership of
// the group it was staged from (a `CopyGroup`), so the rule holds whatever happened between staging and the move. It
// is judged twice: before the confirmation (to explain early) and by the removal engine at the moment each target
// moves, over the groups the target belongs to. Duplicate groups with one content id are one group, whichever search
// found them: their members are judged together. Similar photos are not copies: a photo group is judged only for the
// items staged from it.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/FileStamp.h"
#include "common/Paths.h"

namespace corvand {

struct CopyGroup {
    enum class Kind { duplicate, similarPhoto };
    struct Member {
        std::string path;  // as found by the search
        FileStamp stamp;   // the member's identity when the search found it
        // Its identities as other searches of the same content found it (mergeCopyGroups): a later search that read
        // the same bytes after a change of metadata (chmod, a new link) vouches for it as much as the first.
        std::vector<FileStamp> alsoFound = {};
    };

    Kind kind = Kind::duplicate;
    std::string id;              // the content hash of a duplicate group, the id of a similar-photo group
    std::string label;           // the name of the kept copy or the best photo
    std::vector<Member> members; // every copy or version of the group, at least two
};

using CopyGroupPtr = std::shared_ptr<const CopyGroup>;

// Answers whether a member that no queued path covers and no Trash folder holds still stands as a copy on disk.
using StandingCopy = std::function<bool(const CopyGroup& group, const CopyGroup::Member& member)>;

// The standing rule on disk: a duplicate counts while it holds the contents it was found with (its stamp reads as
// one of the stamps recorded for it: `stamp` or `alsoFound`), a similar photo while it exists.
bool copyStandsOnDisk(const CopyGroup& group, const CopyGroup::Member& member);
// The same rule for the member's stamp as read now (nothing: it is gone).
bool copyStandsAs(const CopyGroup& group, const CopyGroup::Member& member, const std::optional<FileStamp>& now);

// `groups` with every duplicate group of one content id folded into one: the union of their members (one per
// comparison form, keeping every distinct stamp the groups recorded for it, so the order of the groups does not
// decide which search a member is judged by), the first group's label. Similar-photo groups and null entries pass
// unchanged (nulls dropped). Order: by first appearance.
std::vector<CopyGroupPtr> mergeCopyGroups(const std::vector<CopyGroupPtr>& groups);

// The rule over one queue: built once from the queued paths and the Trash folders (any form; compared in cleanup
// comparison form), then asked for any number of group lists at a cost that does not grow with the queue.
class LastCopyCheck {
public:
    LastCopyCheck(const std::vector<std::string>& queued, const std::vector<std::string>& trashFolders);

    // The first group of `groups` (in order) that the queue touches and would leave without any standing member: each
    // member is covered by a queued path, lies inside one of the Trash folders, or is not `standing`. A group that no
    // queued path touches is not judged. `touched`, when given, receives the first member of the returned group that
    // a queued path covers. nullptr when every touched group keeps a copy.
    const CopyGroup* groupLeftWithoutCopy(const std::vector<CopyGroupPtr>& groups, const StandingCopy& standing,
                                          std::string* touched = nullptr) const;

private:
    PathSet queued_;
    std::vector<std::string> trash_;
};

// LastCopyCheck(queued, trashFolders).groupLeftWithoutCopy(groups, standing).
const CopyGroup* groupLeftWithoutCopy(const std::vector<CopyGroupPtr>& groups, const std::vector<std::string>& queued,
                                      const std::vector<std::string>& trashFolders, const StandingCopy& standing);

// The refusal for a group left without a copy, naming the queued member `path` as the user should see it:
//   "Cleanup would leave no copy of “<path>” outside Cleanup and the Trash. Take one of its copies off the list to
//   keep it."
//   "Cleanup would leave no version of the photo “<path>” outside Cleanup and the Trash. Take one of its similar
//   photos off the list to keep it."
std::string lastCopyRefusalText(const CopyGroup& group, const std::string& path);

} // namespace corvand
