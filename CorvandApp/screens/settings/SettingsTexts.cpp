/*
 * Computes the strings of the Settings window and picks out what it needs from the list of
 * unfinished cleanup records. An entry equal to the support path is a marker, not a record. The
 * functions that take the list each make that comparison themselves, so a change to the marker has
 * to reach all of them.
 */
#include "settings/SettingsTexts.h"

#include <algorithm>

#include "common/Format.h"

namespace vellumin {

QString versionText(const std::string& shortVersion, const std::string& build) {
    const QString dash = "—";
    return (shortVersion.empty() ? dash : QString::fromStdString(shortVersion)) + " (" +
           (build.empty() ? dash : QString::fromStdString(build)) + ")";
}

QString interruptedCleanupSentence(const RecoveryRecords& r) {
    // Two records and the marker give "At least 2 cleanup records did not finish."; the marker
    // alone leaves the count at 0 and takes the other opening.
    int64_t count = 0;
    bool stopped = false;
    for (const auto& e : r.entries) {
        if (e == r.supportPath) stopped = true;
        else ++count;
    }
    const QString noun = count == 1 ? "cleanup record" : "cleanup records";
    // The listing stopped at its limit before it found an unfinished record: no record is known to be unfinished.
    const QString opening = stopped && count == 0
                                ? QStringLiteral("Cleanup record review reached its limit before it found an "
                                                 "unfinished record.")
                                : QString(stopped ? "At least " : "") + QString::fromStdString(corvand::formatInteger(count)) +
                                      " " + noun + " did not finish.";
    return opening + " Review the saved records and affected files, startup items or snapshots before trying again. Nothing "
           "is retried automatically.";
}

std::string recordToShow(const RecoveryRecords& r) {
    for (const auto& e : r.entries)
        if (e != r.supportPath) return e;
    return r.supportPath;
}

std::string recordTitle(const std::string& record) {
    // Without a slash rfind returns npos, and npos + 1 wraps to 0, so the whole string is the
    // name. "/data/junk-7" gives "junk-7", then "Junk cleanup record".
    const std::string name = record.substr(record.rfind('/') + 1);
    static const std::pair<const char*, const char*> kinds[] = {
        {"trash-", "Trash"}, {"junk-", "Junk"}, {"startup-", "Startup"}, {"system-", "System"}, {"action-", "Action"}};
    for (const auto& [prefix, kind] : kinds)
        if (name.rfind(prefix, 0) == 0)
            return std::string(kind) + " cleanup record";
    return name;
}

bool markReviewedEnabled(const RecoveryRecords& r) {
    return std::any_of(r.entries.begin(), r.entries.end(), [&r](const std::string& e) { return e != r.supportPath; });
}

} // namespace vellumin
