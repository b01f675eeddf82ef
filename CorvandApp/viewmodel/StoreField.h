#pragma once
// The published members of the store, named for change announcements.

#include <cstdint>

namespace vellumin {

enum class StoreField : uint16_t {
    // window, navigation and presentation
    selectedWorkspace, showIntroduction, scanSidebar, inspector, showMenuBar, menuBarVisible, mainWindowVisible,
    scanReportPresented, nativeDialogOpen, cleanupReviewPresented, highContrast,
    // explore options and filters
    mode, onDisk, labels, depth, colorMode, tableSort, tableAscending, search, modifiedFilter, category,
    // scan, projection and selection
    scan, scanExcluded, fullDiskAccess, pendingScan, focus, selection, picks, projection, summary, summarizing,
    scanning, scanProgress, projecting, recents, developerHits, cleanupMode, preparingCleanup,
    // banner
    banner, bannerID, bannerTransient,
    // cleanup queue, action token and recovery
    queue, activeCleanup, lastCleanup, recoveryRecords, snapshotOperation, ejectingVolumes,
    // duplicates and applications
    duplicateGroups, duplicateBusy, duplicateProgress, duplicateSearched, minimumMB, keepers, extraAppRoots,
    duplicateStopped,
    // applications
    inventory, appBusy, appProgress,
    // startup items
    quarantinedStartupItems, startupItems, startupBusy,
    // large files
    largeFiles, largeSelection, largeBusy, largeProgress,
    // keep watch
    spaceAlerts, volumes, monitor, memoryPressure, cpuHistory, netHistory, memoryHistory, menuMessage,
    // signature check
    guardBusy, guardProgress, guardReport, guardError, guardSource,
    // saved scans
    saved, snapshotLoading, captureBusy, beforeID, afterID,
    // privileged helper
    helperStatus, helperConnectionIssue, helperChecking,
    // junk
    junk, junkSelection, junkBusy, junkCleaning, junkProgress, localSnapshots,
    // privacy
    privacyItems, privacySelection,
    // similar photos
    similar, similarBusy, similarProgress, similarSelection,
};

} // namespace vellumin
