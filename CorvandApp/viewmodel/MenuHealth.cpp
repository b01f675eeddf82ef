/*
 * Turns one set of readings into a verdict and a suggested next step, by two separate lists of
 * rules where the first match returns. The order of the tests is therefore the ranking: urgent
 * findings come before missing readings, and those before routine upkeep. Both lists share the
 * helpers and age limits below, so the verdict and the suggestion judge signature matches, disk
 * space and cleanup age alike. Nothing is stored, so equal facts give equal answers.
 */
#include "viewmodel/MenuHealth.h"

#include "common/Format.h"

namespace vellumin {

using corvand::MemoryPressure;

namespace {

constexpr double kCleanupAge = 2'592'000; // 30 days
constexpr double kCheckAge = 604'800;     // 7 days

// False both without a report and with a report that has no matches; callers may read the report's
// matches only after this returned true.
bool guardMatches(const HealthFacts& f) {
    return f.guardReport && !f.guardReport->matches.empty();
}

// A cleanup that never happened counts as stale. The bound is strict: at exactly 2,592,000 seconds
// a cleanup is still recent, one second later it is stale.
bool cleanupStale(const HealthFacts& f) {
    return !f.lastCleanup || f.now - *f.lastCleanup > kCleanupAge;
}

} // namespace

std::string_view title(MenuHealthLevel level) noexcept {
    switch (level) {
    case MenuHealthLevel::checking:
        return "Checking";
    case MenuHealthLevel::good:
        return "Good";
    case MenuHealthLevel::fair:
        return "Fair";
    case MenuHealthLevel::needsAttention:
        return "Needs attention";
    }
    // Reached only by a value outside the enum, for instance one cast from a number.
    return "Checking";
}

// Exactly a tenth is not low: 9 GB available beside 91 GB used gives 0.09 and is low, 10 GB beside
// 90 GB is not. An unknown volume or one of zero size never raises the warning.
bool startupSpaceLow(const std::optional<VolumeInfo>& startupVolume) noexcept {
    // Root's reserve is no room for the user: the share available of what is used or available, as df counts it.
    return startupVolume && startupVolume->total > 0 && corvand::availableShare(*startupVolume) < 0.1;
}

MenuHealth menuHealthOf(const HealthFacts& f) {
    const bool cpu = f.monitor.cpuAvailable, memory = f.monitor.memoryAvailable;
    if (guardMatches(f))
        return {MenuHealthLevel::needsAttention, "Your last Guard check has matches to review."};
    if (startupSpaceLow(f.startupVolume))
        return {MenuHealthLevel::needsAttention, "Your startup disk is running low on space."};
    // Tested before the availability of the readings, so critical pressure is reported even when
    // the monitor has no figures.
    if (f.pressure == MemoryPressure::critical)
        return {MenuHealthLevel::needsAttention, "Memory pressure is high right now."};
    if (!cpu && !memory)
        return {MenuHealthLevel::checking, "Reading your computer’s current activity…"};
    if (!cpu || !memory || f.pressure == MemoryPressure::unknown)
        return {MenuHealthLevel::fair, "Some system readings are unavailable right now."};
    // Both readings are known to be available here, so the CPU figure needs no check of its own.
    if (f.pressure == MemoryPressure::warning || f.monitor.cpu > 90)
        return {MenuHealthLevel::fair, "Your computer is working hard right now."};
    // Must precede the age test, which dereferences the time of the last cleanup.
    if (!f.lastCleanup)
        return {MenuHealthLevel::fair, "Ready for your first cleanup with Vellumin."};
    if (f.now - *f.lastCleanup > kCleanupAge)
        return {MenuHealthLevel::fair, "It has been a while since the last cleanup."};
    return {MenuHealthLevel::good, "Your computer has room to breathe."};
}

MenuRecommendation menuRecommendationOf(const HealthFacts& f) {
    if (guardMatches(f)) {
        const size_t matches = f.guardReport->matches.size();
        return {"Review your signature matches.",
                "Guard found " + corvand::formatInteger(static_cast<int64_t>(matches)) +
                    (matches == 1 ? " file" : " files") +
                    " matching the signature rules. Review the paths and signatures before taking action.",
                "Review", "checkmark.shield", Workspace::guardCheck};
    }
    if (startupSpaceLow(f.startupVolume))
        return {"Make a little room.",
                "Your startup disk has less than 10% available. Find files you no longer need and review them before "
                "cleanup.",
                "Free up", "sparkles", Workspace::clean};
    // No earlier rule has returned for missing readings in this list, so the CPU figure counts
    // only when it is available.
    if (f.pressure == MemoryPressure::warning || f.pressure == MemoryPressure::critical ||
        (f.monitor.cpuAvailable && f.monitor.cpu > 90))
        return {"See what’s keeping your computer busy.",
                "Open the live monitor to see which processes are using CPU and memory.", "See processes",
                "waveform.path.ecg", Workspace::monitor};
    // A report that gets this far has no matches. It still leads to a new check when it is older
    // than seven days or incomplete, since an empty result then says little about the files now.
    // The missing report is tested first because the other two tests dereference it.
    if (!f.guardReport || f.now - f.guardReport->date > kCheckAge || !f.guardReport->complete())
        return {
            "Time for a signature check.",
            std::string("Guard runs the signature rules over app executables, startup items and downloads. ") +
                (f.guardReport ? "Run a fresh check to review the latest results." : "You have not run a check yet."),
            std::string(kCheckNowAction), "checkmark.shield", Workspace::guardCheck};
    if (cleanupStale(f))
        return {"A fresh start for your storage.",
                "Look for caches, old logs and developer leftovers. Choose what can go after you scan.", "Find junk",
                "sparkles", Workspace::clean};
    return {"Remember how it looks today.",
            "Save a snapshot of your scan and come back later to see exactly what changed.", "Snapshots", "camera",
            Workspace::snapshots};
}

} // namespace vellumin
