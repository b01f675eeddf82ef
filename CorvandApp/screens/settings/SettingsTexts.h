#pragma once
// The texts of the Settings window that are computed: the version line and the interrupted-cleanup section.

#include <cstdint>
#include <string>
#include <vector>

#include <QString>

namespace vellumin {

// Short version, a space and the build in parentheses; "—" for a part that is empty: "2.1 (57)", "1.4 (—)".
QString versionText(const std::string& shortVersion, const std::string& build);

// The unfinished cleanup records as the cleanup feature lists them: journal paths, possibly ending with the support
// folder itself as the marker that the listing stopped at its limit.
struct RecoveryRecords {
    std::vector<std::string> entries;
    std::string supportPath;
    int64_t limit = 0; // how many records the listing reads at most
};

// The sentence of the "Interrupted cleanup" section. The marker is not a record: without it the count is the
// number of records; with it the listing stopped early (at its limit of records, or of names or bytes read), so the
// sentence says "At least" and the number of records found, or, when it stopped before finding one, only that some
// did not finish. Counts use the locale's grouping.
QString interruptedCleanupSentence(const RecoveryRecords& records);
// "Show Records" reveals the first entry that is not the marker, else the support folder.
std::string recordToShow(const RecoveryRecords& records);
// How a record is named beside its counts: its kind ("Trash", "Junk", "Startup", "System", "Action") and
// "cleanup record", e.g. "Trash cleanup record"; the file name for anything else.
std::string recordTitle(const std::string& record);
// "Mark as Reviewed" is offered unless the list holds nothing but the marker.
bool markReviewedEnabled(const RecoveryRecords& records);

} // namespace vellumin
