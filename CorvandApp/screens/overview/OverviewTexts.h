#pragma once
// What the Overview dashboard shows, as pure functions of a plain record of facts. The record is filled from the
// store by overviewFacts(); the facts of features that are not part of this build yet (junk, startup items, the
// signature check, duplicates, the application inventory) stay absent there, and the texts then show each card's
// "not checked" state.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QString>

#include "viewmodel/VolumeInfo.h"

namespace vellumin {

class AppStore;

struct OverviewFacts {
    struct Junk {
        int64_t bytes = 0;
        int64_t items = 0;
        std::vector<std::pair<std::string, int64_t>> groups; // category title and bytes, in report order
    };
    struct Startup {
        int64_t nonSystem = 0; // items whose scope is not the system's
        int64_t broken = 0;    // items whose program is known to be missing
    };
    struct Guard {
        int64_t checked = 0;
        int64_t matches = 0;
        double date = 0; // seconds since 1970
    };
    struct Inventory {
        int64_t userApps = 0; // applications not managed by the system
        int64_t bytes = 0;
    };

    bool junkBusy = false;
    bool junkCleaning = false;
    std::optional<Junk> junk;
    int64_t selectedJunkItems = 0;
    int64_t selectedJunkBytes = 0;
    std::optional<Startup> startup;
    std::optional<Guard> guard;
    std::optional<VolumeInfo> startupVolume;
    std::optional<std::pair<std::string, int64_t>> scan; // the root's name and its size by the current choice
    bool duplicateSearched = false;
    int64_t duplicateGroups = 0;
    int64_t duplicateExtraBytes = 0;
    std::optional<Inventory> inventory;
    bool smartScanAvailable = false; // the junk scan and the startup list exist in this build
};

OverviewFacts overviewFacts(const AppStore& store);

struct HeroTexts {
    QString title;
    QString detail;
    std::optional<QString> helper;
};
HeroTexts overviewHero(const OverviewFacts& f);

// "Scan Again" after any result, else "Smart Scan"; enabled unless a junk scan or cleanup runs (and only when the
// build has the scans).
QString smartScanLabel(const OverviewFacts& f);
bool smartScanEnabled(const OverviewFacts& f);

// The Clean button: present with a junk report, a selection of at least 1 byte and no junk scan running.
struct CleanButton {
    QString title;
    QString tooltip;
    bool enabled = true;
};
std::optional<CleanButton> cleanButton(const OverviewFacts& f);

bool resultRowVisible(const OverviewFacts& f);

struct ResultCardTexts {
    QString title;
    QString value;
    QString detail;
    QString button;
};
ResultCardTexts junkCard(const OverviewFacts& f);
ResultCardTexts startupCard(const OverviewFacts& f);
ResultCardTexts protectionCard(const OverviewFacts& f);
// Pressing the Protection card also starts a check when none has checked anything yet.
bool protectionStartsCheck(const OverviewFacts& f);

QString spaceMapDetail(const OverviewFacts& f);
QString duplicatesDetail(const OverviewFacts& f);
QString appsDetail(const OverviewFacts& f);

} // namespace vellumin
