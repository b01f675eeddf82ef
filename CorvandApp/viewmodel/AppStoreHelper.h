#pragma once
// The store's system actions through the root helper, over the wire records: listing and removing system junk,
// quarantining and restoring a system startup item, deleting a local snapshot. The junk and startup screens turn their
// own items into these records and back.
//
// Every action sends one request through the helper client (helperOperationTimeout) and believes only an answer that
// names what was asked. A change is journalled before it can happen: junk removal in a "system-" journal, one item at a time (the
// journal work runs on a pool thread; each request hops to the GUI thread to be sent), the others in an "action-"
// journal through recordedAction. All run and answer on the GUI thread; `done` is not called when the store is gone.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "journal/JournaledSystemCleanup.h"
#include "junk/JunkReport.h"
#include "protocol/WireRecords.h"

namespace vellumin {

class AppStore;

// What a system junk removal did: the removed paths in order, the bytes the helper measured as freed by them, and one
// sentence per other outcome (the run's interruption first, then "<name>: <helper's detail>").
struct SystemJunkRemoval {
    std::vector<std::string> cleaned;
    std::vector<std::string> failures;
    int64_t freed = 0;
};

// The helper's system junk; nothing without contacting it unless the helper is registered. A failed call or an
// unreadable answer becomes helperConnectionIssue and a lasting notice, and lists nothing; a good answer clears the
// issue. A scan the helper stopped at its time limit lists what it found, with a lasting notice that it is partial.
void fetchSystemJunk(AppStore& store, std::function<void(std::vector<corvand::SystemItem>)> done);

// The local snapshot names, each once in snapper's order. snapper's default configuration lets only root list them, so
// with the helper registered they come from the helper; otherwise, and when the helper's listing fails or cannot be
// read (an older helper has none), from snapper run as the user with the store's snapshot tools, off the GUI thread.
// `done` runs on the GUI thread, not when the store is gone.
void listLocalSnapshots(AppStore& store, std::function<void(std::vector<std::string>)> done);

// The helper's items as junk items of their categories, in order: named by the last path component, not in use,
// selected by the category's default, "Saved <date>" noted on deleted-user archives. Items of a category the junk
// table does not know are dropped.
std::vector<corvand::JunkItem> systemJunkItems(const std::vector<corvand::SystemItem>& items);

// Removes the items (path, device and inode are sent; the rest of each request is dropped) under a new "system-"
// journal in the support folder. The caller holds the action token. `write` replaces the journal writer (tests).
void removeSystemJunk(AppStore& store, std::vector<corvand::PrivilegedRequest> requests,
                      std::function<void(SystemJunkRemoval)> done,
                      corvand::JournaledSystemCleanup::JournalWriter write = {});

// Quarantines a system startup item's file, which must still be exactly the file the request describes (all six
// fields). Success appends the quarantine location to quarantinedStartupItems and saves it, also when the closing
// journal row could not be written (`done` then gets that sentence as a note); otherwise `done` gets the sentence to
// show, or none.
void quarantineSystemStartupItem(AppStore& store, const corvand::PrivilegedRequest& request,
                                 std::function<void(std::optional<std::string>)> done);

// Asks the helper what it holds in quarantine (ListQuarantinedLaunchJobs, its own records) and adds each file not yet
// in quarantinedStartupItems, so Restore is offered for a quarantine that finished after the application stopped
// waiting for it. Nothing is ever taken off the list here; nothing happens without the helper or with an answer that
// is not such a list.
void adoptHelperQuarantines(AppStore& store);

// Under its own action token: restores the quarantined file at `location`, removes every entry equal to it from
// quarantinedStartupItems and says so; a failure leaves the list and posts a lasting notice.
void restoreStartupItem(AppStore& store, const std::string& location);

// Deletes the local snapshot named `name` (yyyy-MM-dd-HHmmss, ASCII digits) through the helper; `done` gets none only
// when the helper confirms exactly that name as removed, else the sentence to show.
void deleteSnapshotWithHelper(AppStore& store, const std::string& name,
                              std::function<void(std::optional<std::string>)> done);

// Deletes the listed local snapshots under the action token and after a confirmation alert, each in its own "action-"
// journal, and stops at the first failure. With the helper enabled (read once, after the alert) they go one at a time
// through the helper; otherwise the store's snapshot tools resolve them from snapper's listing and delete the whole
// batch in one pkexec run off the GUI thread, so the password is asked once, every journal written before it. The
// snapshots are then listed again, with `list` off the GUI thread when given, else with listLocalSnapshots above, into
// localSnapshots, and `relisted` gets them too; the status line says how many deletions were confirmed and by how much free space on
// "/" grew meanwhile (measured, not promised). A list holding a name that is not a snapshot name does nothing at all.
void deleteLocalSnapshots(AppStore& store, std::vector<std::string> names,
                          std::function<void(std::vector<std::string>)> relisted,
                          std::function<std::vector<std::string>()> list = {});

// True when the request's file is still the regular file it describes: device, inode, size, modification and change
// time, compared exactly as the helper compares them.
bool sameStartupFile(const corvand::PrivilegedRequest& request);

} // namespace vellumin
