/*
 * Turns the store's state into the dashboard's wording and its visible or enabled decisions.
 * overviewFacts() is the one place that reads the store; the other functions work from the record
 * it returns, so they can be tried with hand-made facts and give consistent answers for one page.
 * Absent optionals mean "no result yet" and lead to the introductory texts, while a present but
 * empty result gets a text of its own.
 */
#include "overview/OverviewTexts.h"

#include "common/Format.h"
#include "kit/TextHelpers.h"
#include "viewmodel/AppStore.h"

namespace vellumin {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }
QString bytes(int64_t b) { return q(corvand::formatBytes(b)); }
QString grouped(int64_t n) { return q(corvand::formatInteger(n)); }

} // namespace

// The first `*` reads the store's field and the second opens the optional in it. A startup list
// that was loaded but is empty therefore gives a present Startup with 0 and 0, not an absent one.
OverviewFacts overviewFacts(const AppStore& store) {
    OverviewFacts f;
    // The application inventory joins here once it is built; until then its card shows the state before a first look.
    f.smartScanAvailable = true;
    if (*store.startupItems) {
        OverviewFacts::Startup startup;
        for (const corvand::StartupItem& item : **store.startupItems) {
            // Each comparison adds 0 or 1. The two counts are independent: a broken system item
            // adds nothing to nonSystem and 1 to broken.
            startup.nonSystem += item.scope != corvand::StartupItem::Scope::system;
            startup.broken += item.broken();
        }
        f.startup = startup;
    }
    if (*store.guardReport)
        f.guard = OverviewFacts::Guard{(*store.guardReport)->checked, static_cast<int64_t>((*store.guardReport)->matches.size()),
                                       (*store.guardReport)->date};
    f.junkBusy = *store.junkBusy;
    f.junkCleaning = *store.junkCleaning;
    if (*store.junk) {
        OverviewFacts::Junk junk;
        junk.bytes = (*store.junk)->bytes();
        for (const auto& group : (*store.junk)->groups) {
            junk.items += static_cast<int64_t>(group.items.size());
            junk.groups.emplace_back(group.category.title, group.bytes());
        }
        f.junk = std::move(junk);
        // Set only along with a report, so without one the selection stays at 0 items and 0 bytes.
        f.selectedJunkItems = static_cast<int64_t>(store.selectedJunk().size());
        f.selectedJunkBytes = store.selectedJunkBytes();
    }
    f.startupVolume = store.startupVolume();
    f.duplicateSearched = *store.duplicateSearched;
    f.duplicateGroups = static_cast<int64_t>(store.duplicateGroups->size());
    f.duplicateExtraBytes = store.duplicateSavings();
    if (*store.inventory) {
        OverviewFacts::Inventory inventory{0, 0};
        for (const corvand::InstalledApplication& app : (*store.inventory)->apps) {
            if (app.system) continue;
            ++inventory.userApps;
            const int64_t total = app.total();
            // The test subtracts because the sum itself could overflow, which is undefined for
            // signed integers. With 10 left below INT64_MAX, a total of 25 gives INT64_MAX, while
            // a total of 4 is added normally.
            inventory.bytes = total > INT64_MAX - inventory.bytes ? INT64_MAX : inventory.bytes + total;
        }
        f.inventory = inventory;
    }
    if (*store.scan) {
        const corvand::FileNode& root = *(*store.scan)->root;
        // The name is copied into a string, so the record does not depend on the scan tree staying
        // alive.
        f.scan = std::make_pair(std::string(root.name()), store.fullBytes(root, *store.onDisk));
    }
    return f;
}

HeroTexts overviewHero(const OverviewFacts& f) {
    // Tested first, so a repeated scan shows the progress text even though earlier results are
    // still in the record.
    if (f.junkBusy)
        return {"Checking your computer.", "Looking through caches, logs, developer files, installers and startup items.",
                std::nullopt};
    const QString helper = "You review everything before anything is cleaned.";
    if (!f.junk && !f.startup)
        return {"Make room for\nwhat’s next.",
                "Smart Scan finds caches, logs and developer files you don’t need, broken startup items, and anything "
                "waiting in the Trash.",
                helper};
    return {"Here’s what\nwe found.", "Review each result below. Nothing changes until you choose Clean.", helper};
}

QString smartScanLabel(const OverviewFacts& f) { return f.junk || f.startup ? "Scan Again" : "Smart Scan"; }

bool smartScanEnabled(const OverviewFacts& f) { return f.smartScanAvailable && !f.junkBusy && !f.junkCleaning; }

std::optional<CleanButton> cleanButton(const OverviewFacts& f) {
    // The test for a report comes first and also protects the use of `f.junk->items` below. A
    // running cleanup does not remove the button, it only disables it.
    if (!f.junk || f.selectedJunkBytes < 1 || f.junkBusy) return std::nullopt;
    CleanButton b;
    b.title = "Clean " + bytes(f.selectedJunkBytes);
    b.tooltip = "Clean the " + q(itemCount(f.selectedJunkItems, "item")) + " selected of " +
                q(itemCount(f.junk->items, "item")) + " found";
    b.enabled = !f.junkCleaning;
    return b;
}

bool resultRowVisible(const OverviewFacts& f) { return !f.junkBusy && (f.junk || f.startup); }

ResultCardTexts junkCard(const OverviewFacts& f) {
    // The initial values are the whole card for the state without a report, in the order title,
    // value, detail, button.
    ResultCardTexts c{"Junk", "—", "Not checked", "Review"};
    if (!f.junk) return c;
    c.value = bytes(f.junk->bytes);
    if (f.junk->groups.empty()) {
        c.detail = "Nothing to clean.";
    } else {
        const auto* largest = &f.junk->groups.front();
        // The strict comparison decides ties: for sizes 5, 9 and 9 the second group is named.
        // front() is valid because the empty case was handled above.
        for (const auto& g : f.junk->groups)
            if (g.second > largest->second) largest = &g; // the earlier of equal groups stays
        c.detail = bytes(f.selectedJunkBytes) + " selected, mostly " + q(largest->first).toLower() + ".";
    }
    return c;
}

ResultCardTexts startupCard(const OverviewFacts& f) {
    // The row also appears with a junk report alone, and this card then reads "Checking…" until
    // the startup list arrives.
    ResultCardTexts c{"Startup items", "—", "Checking…", "Review"};
    if (!f.startup) return c;
    c.value = QString::number(f.startup->nonSystem);
    const int64_t n = f.startup->broken;
    // Zero has its own sentence; 1 gives "1 broken item is" and 3 gives "3 broken items are".
    c.detail = n == 0 ? QString("Nothing broken starts with your computer.")
                      : QString::number(n) + " broken " + (n == 1 ? "item is" : "items are") +
                            " left over from removed apps.";
    return c;
}

// A report that checked 0 files counts as none. The card's text and its click both use this test,
// so "Check Now" appears exactly when pressing it is meant to start a check.
bool protectionStartsCheck(const OverviewFacts& f) { return !f.guard || f.guard->checked <= 0; }

ResultCardTexts protectionCard(const OverviewFacts& f) {
    ResultCardTexts c{"Protection", "Not checked",
                      "Check apps, startup items and downloads with the signature rules.", "Check Now"};
    // Past this line the guard report is present, so it can be read without another test.
    if (protectionStartsCheck(f)) return c;
    c.value = f.guard->matches == 0 ? QString("No threats") : QString::number(f.guard->matches) + " to review";
    c.detail = grouped(f.guard->checked) + " files checked " + q(relativeDate(f.guard->date)) +
               " with the signature rules.";
    c.button = "Review";
    return c;
}

QString spaceMapDetail(const OverviewFacts& f) {
    if (!f.scan) return "See every folder by size and find what’s taking room.";
    return q(f.scan->first) + ": " + bytes(f.scan->second) + " mapped.";
}

QString duplicatesDetail(const OverviewFacts& f) {
    // The flag separates "never searched" from "searched and found nothing", since both have 0
    // groups.
    if (!f.duplicateSearched) return "Find files you have more than once and keep the original.";
    if (f.duplicateGroups == 0) return "No duplicates found in your last check.";
    return bytes(f.duplicateExtraBytes) + " in extra copies.";
}

QString appsDetail(const OverviewFacts& f) {
    if (!f.inventory) return "Uninstall apps completely, including the files they leave behind.";
    return q(itemCount(f.inventory->userApps, "app")) + " using " + bytes(f.inventory->bytes) + ".";
}

} // namespace vellumin
