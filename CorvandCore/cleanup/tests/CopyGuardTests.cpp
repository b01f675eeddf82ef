// The last-copy rule over remembered group memberships: which members count as kept, and which groups it judges.

#include <gtest/gtest.h>

#include <set>

#include "cleanup/CopyGuard.h"

using namespace corvand;

// Judges one duplicate group, two live copies and a third in a mount's Trash, against queues of
// paths about to be removed. groupLeftWithoutCopy hands the group back when the queue touches it
// and no member remains that is standing, unqueued and outside both Trash folders; otherwise it
// returns null.
TEST(CopyGuard, AGroupTouchedByTheQueueKeepsOneStandingMemberOutsideTheQueueAndEveryTrash) {
    const auto group = std::make_shared<CopyGroup>(CopyGroup{CopyGroup::Kind::duplicate, "h", "a", {}});
    for (const char* path : {"/h/a", "/h/b", "/m/.Trash-1000/files/a"}) group->members.push_back({path, {}});
    const std::vector<std::string> trash = {"/h/.local/share/Trash", "/m/.Trash-1000"};
    struct Case {
        const char* what;
        std::vector<std::string> queued;
        std::set<std::string> gone; // members no longer standing on disk
        bool refused;
    };
    const Case cases[] = {
        {"one copy queued", {"/h/b"}, {}, false},
        {"nothing of the group queued, every copy gone", {"/x"}, {"/h/a", "/h/b"}, false},
        {"both live copies queued, the third in a Trash", {"/h/a", "/h/b"}, {}, true},
        {"a folder above both live copies queued", {"/h"}, {}, true},
        {"the other live copy changed or vanished", {"/h/a"}, {"/h/b"}, true},
        {"the System/Volumes/Data form of a queued path", {"/System/Volumes/Data/h/a"}, {"/h/b"}, true},
        {"a sibling whose name only starts the same", {"/h/a", "/h/bb"}, {}, false},
    };
    for (const Case& c : cases) {
        // Replaces the disk check, so the paths need not exist. With /h/a queued and /h/b gone,
        // only the Trash member remains; it doesn't count as a copy, so the group is refused.
        const auto standing = [&](const CopyGroup&, const CopyGroup::Member& m) { return !c.gone.contains(m.path); };
        const CopyGroup* bare = groupLeftWithoutCopy({group}, c.queued, trash, standing);
        EXPECT_EQ(bare != nullptr, c.refused) << c.what;
        if (bare) {
            EXPECT_EQ(bare->label, "a") << c.what;
        }
    }
}
