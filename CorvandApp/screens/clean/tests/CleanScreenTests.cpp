// The Deep Clean screen: its texts and choices as tables, the junk workspace in each of its states over a store, and
// the developer mode over a real scanned home folder.

#include <fstream>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "clean/CleanTexts.h"
#include "clean/CleanWorkspace.h"
#include "clean/JunkView.h"
#include "common/Format.h"
#include "common/Paths.h"
#include "explore/ExploreWidgets.h"
#include "kit/Buttons.h"
#include "kit/KitAssets.h"
#include "kit/KitEnvironment.h"
#include "kit/KitText.h"
#include "kit/TextHelpers.h"
#include "kit/WorkProgress.h"
#include "scan/ScanViews.h"
#include "testing/EventLoop.h"
#include "testing/KitTexts.h"
#include "tree/testing/TreeBuilder.h"
#include "viewmodel/tests/StoreFixture.h"

using namespace vellumin;
using namespace vellumin::testing;
using corvand::JunkGroup;
using corvand::JunkItem;
using corvand::JunkReport;
using corvand::PresetHit;
namespace fs = std::filesystem;

namespace {

// Builds a report item whose name is the last component of its path, so "/h/a" gets the name "a".
// `bytes` and `allocated` get the same value, so the totals expected below don't depend on which
// of the two is summed.
JunkItem item(const std::string& path, int64_t bytes, const std::string& category = "user-caches") {
    JunkItem i;
    i.path = path;
    i.name = std::string(corvand::lastPathComponent(path));
    i.bytes = bytes;
    i.allocated = bytes;
    i.category = category;
    return i;
}

// Takes the category from the scanner's own catalogue, so the texts tested are those of real
// categories. `id` must be one the scanner knows, because the lookup's result is dereferenced
// unchecked. The items keep the category they were made with, so a caller that cares passes it to
// `item` as well.
JunkGroup group(const std::string& id, std::vector<JunkItem> items) {
    JunkGroup g;
    g.category = *corvand::JunkScanner::category(id);
    g.items = std::move(items);
    return g;
}

// Only the id and the two flags vary between the rules of a test; the flags decide how a hit is
// sorted, and the fixed texts play no part in the checks.
corvand::CleanupRule rule(std::string id, bool regenerable, bool reviewOnly) {
    return {std::move(id), "Title", "folder", "Detail", regenerable, reviewOnly};
}

// ---- Texts and choices

TEST(CleanTexts, GroupSelectionStatesAndSubtitles) {
    // With sizes of 1000, 2000 and 4000 every subset has a sum of its own, so a subtitle that
    // counts the wrong item can't match by chance: 5000 can only be a and c.
    const JunkGroup g = group("user-caches", {item("/h/a", 1000), item("/h/b", 2000), item("/h/c", 4000)});
    struct Case {
        std::set<std::string> selection;
        // The check box has three states: false for nothing selected, true for the whole group,
        // and no value for a part of it.
        std::optional<bool> state;
        std::string subtitle;
    };
    // Selected paths outside the group don't count. "/elsewhere" alone still reads as unselected,
    // with the group's full 7000 bytes "found"; beside a and c it adds nothing to 1000 + 4000 =
    // 5000 "selected".
    const Case cases[] = {
        {{}, false, corvand::formatBytes(7000) + " found"},
        {{"/elsewhere"}, false, corvand::formatBytes(7000) + " found"},
        {{"/h/b"}, std::nullopt, corvand::formatBytes(2000) + " selected"},
        {{"/h/a", "/h/c", "/elsewhere"}, std::nullopt, corvand::formatBytes(5000) + " selected"},
        {{"/h/a", "/h/b", "/h/c"}, true, corvand::formatBytes(7000) + " selected"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(clean::selectionState(g, c.selection), c.state) << c.subtitle;
        EXPECT_EQ(clean::groupSubtitle(g, c.selection), c.subtitle);
    }
    // An empty group counts as unselected. A plain "is every item selected" test would be true for
    // no items and show a ticked box.
    EXPECT_EQ(clean::selectionState(group("trash", {}), {"/h/a"}), false);
    // Sizes near the top of the range add up without wrapping.
    const JunkGroup huge = group("user-caches", {item("/x", INT64_MAX - 1), item("/y", 10)});
    // The true sum is 9 above INT64_MAX, so the total has to stop at the limit; a plain signed
    // addition would overflow, which is undefined in C++.
    EXPECT_EQ(clean::selectedBytes(huge, {"/x", "/y"}), INT64_MAX);
}

TEST(CleanTexts, RemovalLabelsAndIconColours) {
    // A copy of a catalogue category with its removal kind changed. It gets another id as well, so
    // that the expected result can't come from a match on "user-caches".
    corvand::JunkCategory reviewOnly = *corvand::JunkScanner::category("user-caches");
    reviewOnly.id = "anything";
    reviewOnly.removal = corvand::JunkRemoval::reviewOnly;
    struct Case {
        corvand::JunkCategory category;
        std::string text, symbol;
        bool outright;
    };
    // The label and the outright flag are separate answers. Three rows read "Removed right away"
    // with the same symbol, yet only user-caches among them is removed outright, so neither may be
    // derived from the other.
    const Case cases[] = {
        {*corvand::JunkScanner::category("trash"), "Deleted permanently", "bolt.fill", true},
        {*corvand::JunkScanner::category("installers"), "Moves to the Trash", "trash", false},
        {*corvand::JunkScanner::category("user-caches"), "Removed right away", "bolt.fill", true},
        {*corvand::JunkScanner::category("system-caches"), "Removed right away", "bolt.fill", false},
        {reviewOnly, "Removed right away", "bolt.fill", false},
    };
    for (const Case& c : cases) {
        const clean::RemovalLabel label = clean::removalLabel(c.category);
        EXPECT_EQ(label.text, c.text) << c.category.id;
        EXPECT_EQ(label.symbol, c.symbol) << c.category.id;
        EXPECT_EQ(clean::removedOutright(c.category), c.outright) << c.category.id;
    }
}

TEST(CleanTexts, ProgressSnapshotAndHelperTexts) {
    struct Progress {
        int checked, total; // the progress of a scan that has found nothing yet
        std::string detail;
        // No value means the share done can't be told yet, which is different from 0.0, a known
        // total with nothing checked so far.
        std::optional<double> fraction;
    };
    // A total of 0 means the locations aren't counted yet, even when 5 are reported as checked,
    // and it must not be divided by. A total of 1 takes the singular. Only the total gets a
    // thousands separator: 1000 stays plain beside 1,234.
    const Progress progress[] = {
        {0, 0, "Finding locations to check…", std::nullopt},
        {5, 0, "Finding locations to check…", std::nullopt},
        {0, 1, "Checked 0 of 1 location", 0.0},
        {1000, 1234, "Checked 1000 of 1,234 locations", 1000.0 / 1234.0},
    };
    for (const Progress& p : progress) {
        const corvand::JunkProgress reading{p.checked, p.total, 0, {}};
        EXPECT_EQ(clean::progressDetail(reading), p.detail);
        EXPECT_EQ(clean::progressFraction(reading), p.fraction) << p.detail;
    }

    EXPECT_EQ(clean::snapshotCountLine(1), "1 local snapshot");
    EXPECT_EQ(clean::snapshotCountLine(2), "2 local snapshots");
    // Month 13 and day 40 make no date, so the line falls back to "earlier" instead of failing or
    // showing a made-up age.
    EXPECT_EQ(clean::snapshotOldestLine("2026-13-40-999999", 1'800'000'000),
              "Restore points the system removes by itself when space is needed. Oldest from earlier.");
    // 2026-01-02 03:04:05 UTC.
    const double when = 1'767'323'045;
    // The snapshot's name is read as a UTC date and time, and the current time is passed in as 3 ×
    // 86,400 = 259,200 seconds later. The expected age comes from `relativeDate` itself, so this
    // checks the parsing and the sentence, not the wording of the age.
    EXPECT_EQ(clean::snapshotOldestLine("2026-01-02-030405", when + 3 * 86'400),
              "Restore points the system removes by itself when space is needed. Oldest from " +
                  relativeDate(when, when + 3 * 86'400) + ".");

    struct Notice {
        HelperStatus status;
        std::optional<std::string> issue;
        std::string message, button;
    };
    const std::string off = "System-wide caches and old system logs aren’t included.";
    // The message and the button are chosen separately. A reported issue replaces the standard
    // message whatever the status, while the button depends on the status alone: "Too old." with
    // an unregistered helper still offers "Include Them…". Enabled without an issue has no row, as
    // the view then shows no notice.
    const Notice notices[] = {
        {HelperStatus::enabled, "The helper did not answer.", "The helper did not answer.", "Check Again"},
        {HelperStatus::notRegistered, std::nullopt, off, "Include Them…"},
        {HelperStatus::notFound, std::nullopt, off, "Include Them…"},
        {HelperStatus::notRegistered, "Too old.", "Too old.", "Include Them…"},
    };
    for (const Notice& n : notices) {
        const clean::HelperNotice notice = clean::helperNotice(n.status, n.issue);
        EXPECT_EQ(notice.message, n.message);
        EXPECT_EQ(notice.button, n.button);
        EXPECT_EQ(notice.checkAgain, n.status == HelperStatus::enabled);
    }
}

TEST(CleanTexts, CurrentGroupFallsBackToTheFirst) {
    JunkReport report;
    report.groups = {group("user-caches", {item("/a", 1)}), group("trash", {item("/t", 1, "trash")})};
    // No choice and a choice that is gone both give the first group. The result is null only when
    // there is no group to show, either because there is no report or because the report is empty.
    EXPECT_EQ(clean::currentGroup(&report, std::nullopt)->id(), "user-caches");
    EXPECT_EQ(clean::currentGroup(&report, std::string("trash"))->id(), "trash");
    EXPECT_EQ(clean::currentGroup(&report, std::string("gone"))->id(), "user-caches");
    EXPECT_EQ(clean::currentGroup(nullptr, std::string("trash")), nullptr);
    // The comma expression empties the report before its address is passed, so this call sees a
    // report without groups. `report` stays empty from here on, so further checks on its groups
    // belong above this line.
    EXPECT_EQ(clean::currentGroup(&(report.groups.clear(), report), std::nullopt), nullptr);
}

TEST(CleanTexts, HitsSplitCurrentHitAndCounts) {
    corvand::testing::TreeBuilder builder("/home/u");
    auto* a = builder.folder(builder.root(), "a");
    builder.file(a, "f", 10);
    // The nodes are plain pointers into the tree, so each hit below carries the tree along with
    // them.
    std::vector<const corvand::FileNode*> one = {a};
    auto tree = builder.finish();
    // The four hits cover each combination of the two flags. Only a hit that is regenerable and
    // not review-only counts as safe; "both" shows that review-only wins over regenerable.
    const PresetHit review{rule("review", false, false), one, tree};
    const PresetHit both{rule("both", true, true), one, tree};
    const PresetHit safe{rule("safe", true, false), one, tree};
    const PresetHit manage{rule("manage", false, true), one, tree};
    const std::vector<PresetHit> hits = {review, both, safe, manage};

    auto ids = [](const std::vector<const PresetHit*>& list) {
        std::vector<std::string> out;
        for (const PresetHit* hit : list)
            out.push_back(hit->id());
        return out;
    };
    EXPECT_EQ(ids(clean::safeHits(hits)), std::vector<std::string>{"safe"});
    // The comparison is ordered, so the split also has to keep the hits in the order they came in.
    EXPECT_EQ(ids(clean::reviewHits(hits)), (std::vector<std::string>{"review", "both", "manage"}));

    // Without a valid choice the first safe hit is shown, although "review" stands before it in
    // the list. Only when there is no safe hit does the first review hit take its place.
    EXPECT_EQ(clean::currentHit(hits, std::nullopt)->id(), "safe");
    EXPECT_EQ(clean::currentHit(hits, std::string("manage"))->id(), "manage");
    EXPECT_EQ(clean::currentHit(hits, std::string("gone"))->id(), "safe");
    // The braced list is a temporary that lives until the end of the statement, so the id has to
    // be read here and the returned pointer must not be kept.
    EXPECT_EQ(clean::currentHit({review, both}, std::nullopt)->id(), "review");
    EXPECT_EQ(clean::currentHit({}, std::string("safe")), nullptr);

    EXPECT_EQ(clean::hitSubtitle(safe), "1 item");
    EXPECT_EQ(clean::hitSubtitle(both), "Manage in its app · 1 item");
    PresetHit many = review;
    // The same node 1234 times over: the subtitle counts entries and doesn't look for duplicates,
    // which spares the test a large tree.
    many.nodes.assign(1234, a);
    EXPECT_EQ(clean::hitSubtitle(many), "1,234 items");
    EXPECT_EQ(clean::locationCount(1), "1 location");
    EXPECT_EQ(clean::locationCount(1234), "1,234 locations");

    EXPECT_EQ(clean::scanLine("/home/u/projects", false), "· projects");
    EXPECT_EQ(clean::scanLine("/home/u/projects", true), "· projects · partial scan");
    // The line shows the last component of the scanned path. The root has none, so it is shown as
    // it is rather than as an empty name.
    EXPECT_EQ(clean::scanLine("/", false), "· /");
}

TEST(CleanTexts, NodeInCleanupMatchesWholeFolderNamesOnly) {
    // Turns paths into queue items. The other fields stay blank, because the match under test goes
    // by path alone.
    auto queued = [](std::vector<std::string> paths) {
        std::vector<QueueItem> queue;
        for (auto& p : paths)
            queue.push_back(QueueItem{std::move(p), "", 0, {}, "", {}, std::nullopt});
        return queue;
    };
    struct Case {
        std::string node;
        std::vector<std::string> queue;
        bool in;
    };
    // A node is in the cleanup when it or a folder above it is queued. The match has to end at a
    // separator: "/p/bc" and "/p/b.d" begin with the text "/p/b" but lie outside that folder. A
    // queued child doesn't cover its parent, and a trailing slash on the node makes no difference.
    const Case cases[] = {
        {"/p/b", {"/p/b"}, true},    {"/p/b/c/d", {"/x", "/p/b"}, true},
        {"/p/bc", {"/p/b"}, false},  {"/p/b", {"/p/b/c"}, false},
        {"/p/b", {}, false},         {"/p/b/", {"/p/b"}, true},
        {"/p/b.d", {"/p/b"}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(clean::inCleanup(c.node, queued(c.queue)), c.in) << c.node;
}

// ---- The screens over a store

class CleanScreenTest : public StoreTest {
protected:
    // The views take the environment by reference, so it lives in the fixture and outlasts the
    // views, which are locals of the test bodies.
    KitEnvironment environment{std::make_shared<KitAssets>("")};

    static std::vector<QString> texts(QWidget& w) { return kitTexts(w); }
    static bool shows(QWidget& w, const QString& text) { return showsText(w, text); }
    // Finds the first button with exactly this text, or, for a button without text, this
    // accessible name; "Clean" therefore doesn't match "Cleaning…". Returns null if there is none.
    // A rebuild may replace the button, so look it up again after `settle` instead of keeping the
    // pointer.
    static QAbstractButton* button(QWidget& w, const QString& text) {
        for (QAbstractButton* b : w.findChildren<QAbstractButton*>())
            if (b->text() == text || (b->text().isEmpty() && b->accessibleName() == text))
                return b;
        return nullptr;
    }
    // The first child of type T (the screen's own classes have no meta-object, so the cast is a dynamic one).
    template <class T> static T* find(QWidget& w) {
        for (QWidget* child : w.findChildren<QWidget*>())
            if (auto* t = dynamic_cast<T*>(child))
                return t;
        return nullptr;
    }
    // Hidden buttons are included, so a test that counts what the user sees has to filter by
    // `isHidden` itself.
    static std::vector<SymbolButton*> symbolButtons(QWidget& w) {
        std::vector<SymbolButton*> out;
        for (QWidget* child : w.findChildren<QWidget*>())
            if (auto* b = dynamic_cast<SymbolButton*>(child))
                out.push_back(b);
        return out;
    }
    // Lets the coalesced rebuilds run.
    static void settle() {
        // Spinning lets the rebuilds run, and the second step then deletes the widgets they gave
        // up through `deleteLater`. Qt may hold such deletions back while events are processed by
        // hand, and until then the old widgets could still be found as children and answer a
        // search with outdated texts.
        spin(std::chrono::milliseconds(20));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void writeFile(const fs::path& path, size_t bytes) {
        fs::create_directories(path.parent_path());
        // The stream is a temporary, so the file is written out and closed by the end of the
        // statement, before a scan can look at it.
        std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
    }

    // Two groups: caches of 300,000 + 200,000 bytes, the first with an owner and in use, and one
    // installer of 50,000. It only names paths under the test's home and creates no files, so a
    // test that needs them on disk writes them itself.
    JunkReport report() {
        const std::string home = (folder / "home").string();
        JunkReport r;
        r.date = 1'800'000'000;
        JunkItem app = item(home + "/.cache/org.example.Editor", 300'000);
        app.owner = "Editor";
        app.inUse = true;
        r.groups = {group("user-caches", {app, item(home + "/.cache/fontconfig", 200'000)}),
                    group("installers", {item(home + "/Downloads/tool.deb", 50'000, "installers")})};
        return r;
    }
};

TEST_F(CleanScreenTest, JunkFirstRunScanFindsACacheAndShowsIt) {
    writeFile(folder / "home" / ".cache" / "org.example.Viewer" / "blob.bin", 200'000);
    AppStore& s = makeStore();
    JunkView view(s, environment);
    EXPECT_EQ(view.state(), JunkView::State::start);
    QAbstractButton* scan = button(view, "Scan for Junk");
    ASSERT_NE(scan, nullptr);
    EXPECT_TRUE(isDefaultButton(*scan));
    EXPECT_TRUE(shows(view, clean::kJunkStartTitle));
    scan->click();
    // `state` reads the store and not the built widgets, so it can be checked right after the
    // click. What the view shows changes only with the rebuild, which is why `settle` comes before
    // the text checks below.
    EXPECT_EQ(view.state(), JunkView::State::busy);
    ASSERT_TRUE(waitUntil([&] { return !*s.junkBusy && s.junk->has_value(); }));
    settle();
    ASSERT_EQ(view.state(), JunkView::State::results);
    EXPECT_TRUE(shows(view, "App caches"));
    EXPECT_TRUE(shows(view, "org.example.Viewer"));
}

TEST_F(CleanScreenTest, JunkBusyCardFollowsProgressAndStopLeavesAtOnce) {
    AppStore& s = makeStore();
    s.junk.set(report()); // an older report does not hide the busy state
    s.junkBusy.set(true);
    JunkView view(s, environment);
    ASSERT_EQ(view.state(), JunkView::State::busy);
    EXPECT_TRUE(shows(view, clean::kJunkBusyTitle));
    auto* card = find<JunkProgressView>(view);
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(shows(view, "Finding locations to check…"));
    EXPECT_FALSE(card->card()->bar()->fraction().has_value());

    // There is no `settle` here: the card updates its own texts and bar as soon as the progress is
    // set, without waiting for a rebuild of the view.
    s.junkProgress.set({3, 1234, 5'000'000, "Editor"});
    EXPECT_TRUE(shows(view, "Checked 3 of 1,234 locations"));
    ASSERT_TRUE(card->card()->bar()->fraction().has_value());
    EXPECT_DOUBLE_EQ(*card->card()->bar()->fraction(), 3.0 / 1234.0);
    EXPECT_TRUE(shows(view, qs(corvand::formatBytes(5'000'000))));

    // Taken before the click, so the check below looks at the control that was in force when the
    // scan was stopped, whatever the store does with its own pointer afterwards.
    const corvand::ScanControlPtr control = s.junkControl;
    ASSERT_NE(card->card()->stopButton(), nullptr);
    card->card()->stopButton()->click();
    EXPECT_TRUE(control->cancelled());
    EXPECT_FALSE(*s.junkBusy);
    settle();
    // Stopping brings back the older report set at the start, not the start page.
    EXPECT_EQ(view.state(), JunkView::State::results);
}

TEST_F(CleanScreenTest, JunkResultsSelectionCheckBoxesAndCurrentGroup) {
    AppStore& s = makeStore();
    s.junk.set(report());
    const std::string home = (folder / "home").string();
    s.junkSelection.set({home + "/.cache/fontconfig"});
    JunkView view(s, environment);
    ASSERT_EQ(view.state(), JunkView::State::results);

    // Searches afresh on each call, because the rebuild after a click may replace the check boxes.
    auto box = [&](const QString& name) {
        for (auto* b : symbolButtons(view))
            if (b->accessibleName() == name)
                return b;
        return static_cast<SymbolButton*>(nullptr);
    };
    // Partly selected caches, an unselected installer group.
    ASSERT_NE(box("Select App caches"), nullptr);
    // One of two caches is selected, so the box shows a dash. The description says the same in
    // words, since a screen reader can't tell the symbols apart.
    EXPECT_EQ(box("Select App caches")->symbol(), "minus.square.fill");
    EXPECT_EQ(box("Select App caches")->accessibleDescription(), "partly selected");
    EXPECT_EQ(box("Select Installers")->symbol(), "square");
    EXPECT_TRUE(shows(view, qs(corvand::formatBytes(200'000) + " selected")));
    EXPECT_TRUE(shows(view, qs(corvand::formatBytes(50'000) + " found")));
    EXPECT_TRUE(shows(view, qs(corvand::formatBytes(200'000)))); // the selected total
    EXPECT_TRUE(shows(view, "Removed right away"));
    EXPECT_NE(button(view, "Select All"), nullptr);
    // The in-use item shows its owner and the badge, and can still be ticked.
    EXPECT_TRUE(shows(view, "Editor"));
    ASSERT_NE(box("Select Editor"), nullptr);
    box("Select Editor")->click();
    EXPECT_TRUE(s.junkSelection->contains(home + "/.cache/org.example.Editor"));
    settle();
    EXPECT_EQ(box("Select App caches")->symbol(), "checkmark.square.fill");
    EXPECT_NE(button(view, "Deselect All"), nullptr);
    box("Select App caches")->click(); // a fully selected group's box deselects it
    EXPECT_TRUE(s.junkSelection->empty());
    settle();
    // The last click emptied the selection, so there is nothing left to clean.
    EXPECT_FALSE(button(view, "Clean")->isEnabled());

    // Another category becomes current; a rescan without it falls back to the first group.
    button(view, "Installers")->click();
    settle();
    EXPECT_EQ(view.selectedID(), std::optional<std::string>("installers"));
    EXPECT_TRUE(shows(view, "Moves to the Trash"));
    EXPECT_TRUE(shows(view, "tool.deb"));
    JunkReport rescanned = report();
    // Drops the installers group that is now selected; the caches become the first group and the
    // one shown. Their label is "Removed right away", so "Moves to the Trash" has to disappear.
    rescanned.groups.pop_back();
    s.junk.set(rescanned);
    settle();
    EXPECT_FALSE(shows(view, "Moves to the Trash"));
    EXPECT_TRUE(shows(view, "fontconfig"));
}

TEST_F(CleanScreenTest, JunkCleaningDisablesScanAgainAndCheckBoxesButNotSelectAll) {
    // Replaces the confirmation dialog with an immediate "cancel", so no modal window blocks the
    // test. The presenter receives the alert as a raw pointer and deletes it here, as it is never
    // shown.
    alertPresenter = [](QMessageBox* alert, std::function<void(int)> done) {
        delete alert;
        done(DialogResponse::cancel);
    };
    AppStore& s = makeStore();
    const std::string home = (folder / "home").string();
    // Clean works on the real home folder, and `report` only names paths, so the selected cache
    // gets a file behind it.
    writeFile(home + "/.cache/fontconfig/x", 10);
    s.junk.set(report());
    s.junkSelection.set({home + "/.cache/fontconfig"});
    JunkView view(s, environment);
    QAbstractButton* clean = button(view, "Clean");
    ASSERT_NE(clean, nullptr);
    EXPECT_TRUE(clean->isEnabled());
    clean->click(); // the store re-checks the selection and then asks
    // The cleaning state begins within the click itself and lasts through the check and the
    // question; the cancelled answer then ends it.
    EXPECT_TRUE(*s.junkCleaning);
    ASSERT_TRUE(waitUntil([&] { return !*s.junkCleaning; }));

    // Set by hand, so the cleaning state holds still while the controls are looked at.
    s.junkCleaning.set(true);
    settle();
    ASSERT_NE(button(view, "Cleaning…"), nullptr);
    EXPECT_EQ(button(view, "Clean"), nullptr);
    EXPECT_FALSE(button(view, "Scan Again")->isEnabled());
    for (auto* b : symbolButtons(view)) {
        // The name prefix picks out the check boxes of categories and items. "Select All" is
        // looked up separately by its text and stays enabled.
        if (b->accessibleName().startsWith("Select ")) {
            EXPECT_FALSE(b->isEnabled()) << b->accessibleName().toStdString();
        }
    }
    QAbstractButton* all = button(view, "Select All");
    ASSERT_NE(all, nullptr);
    EXPECT_TRUE(all->isEnabled());
    s.junkCleaning.set(false);

    // Any held action token disables Clean.
    const auto token = s.beginCleanup();
    ASSERT_TRUE(token);
    settle();
    // `junkCleaning` is off again by now, so it isn't that flag which disables the button here.
    // The token has to be handed back through `endCleanup`, or the store would go on counting an
    // action as running.
    EXPECT_FALSE(button(view, "Clean")->isEnabled());
    s.endCleanup(*token);
}

TEST_F(CleanScreenTest, JunkEmptyReportNoticesAndSnapshotCard) {
    AppStore& s = makeStore("{}", FullDiskAccessStatus::unknown);
    // The store's own start-up read of the helper's registration must not land over the states set below.
    s.helperCheckGeneration = "set by the test";
    // A report without groups is still a report: the view says that nothing was found, instead of
    // offering the first scan again.
    s.junk.set(JunkReport{});
    JunkView view(s, environment);
    EXPECT_EQ(view.state(), JunkView::State::empty);
    EXPECT_TRUE(shows(view, "No junk found"));
    ASSERT_NE(button(view, "Scan Again"), nullptr);
    EXPECT_TRUE(button(view, "Scan Again")->isEnabled());

    s.fullDiskAccess.set(FullDiskAccessStatus::unknown);
    s.junk.set(report());
    s.localSnapshots.set({"2026-01-02-030405", "2026-02-02-030405"});
    s.helperStatus.set(HelperStatus::notRegistered);
    settle();
    EXPECT_TRUE(shows(view, "2 local snapshots"));
    ASSERT_NE(button(view, "Delete…"), nullptr);
    EXPECT_TRUE(shows(view, "System-wide caches and old system logs aren’t included."));
    EXPECT_NE(button(view, "Include Them…"), nullptr);
    EXPECT_TRUE(shows(view, clean::kFullAccessNote));

    // The helper is now enabled but has an issue, so the notice stays, with the issue as its
    // message and "Check Again" as its button. Clearing the issue further down removes the notice
    // altogether.
    s.helperStatus.set(HelperStatus::enabled);
    s.helperConnectionIssue.set(std::string("The helper did not answer."));
    s.fullDiskAccess.set(FullDiskAccessStatus::available);
    settle();
    EXPECT_TRUE(shows(view, "The helper did not answer."));
    EXPECT_NE(button(view, "Check Again"), nullptr);
    EXPECT_FALSE(shows(view, clean::kFullAccessNote));
    s.helperConnectionIssue.set(std::nullopt);
    s.localSnapshots.set({});
    settle();
    EXPECT_EQ(button(view, "Check Again"), nullptr); // enabled and healthy: no notice
    EXPECT_EQ(button(view, "Delete…"), nullptr);
}

TEST_F(CleanScreenTest, ModePickerSwitchesContentAndHeading) {
    AppStore& s = makeStore();
    CleanWorkspace screen(s, environment);
    ASSERT_NE(screen.junkView(), nullptr);
    EXPECT_TRUE(shows(screen, "Deep Clean"));
    EXPECT_EQ(screen.modePicker()->objectName(), "cleanup-mode");
    // Index 1 is the developer mode and index 0 the general one. The choice reaches the store at
    // once, while the content is swapped only by the rebuild after it.
    screen.modePicker()->choose(1);
    EXPECT_EQ(*s.cleanupMode, CleanupMode::developer);
    settle();
    ASSERT_NE(screen.developerView(), nullptr);
    EXPECT_EQ(screen.junkView(), nullptr);
    EXPECT_TRUE(shows(screen, "Developer Cleanup"));
    EXPECT_EQ(screen.developerView()->state(), DeveloperCleanView::State::start);
    ASSERT_NE(button(screen, "Scan Home Folder"), nullptr);
    EXPECT_TRUE(button(screen, "Scan Home Folder")->isEnabled());
    EXPECT_NE(button(screen, "Other Location"), nullptr);
    const auto token = s.beginCleanup(); // the hero's scan waits while an action runs
    ASSERT_TRUE(token);
    settle();
    EXPECT_FALSE(button(screen, "Scan Home Folder")->isEnabled());
    s.endCleanup(*token);
    // The general mode shows the junk workspace whatever the disk scan does.
    s.scanning.set(true);
    screen.modePicker()->choose(0);
    settle();
    ASSERT_NE(screen.junkView(), nullptr);
    // The disk scan is marked as running, yet the junk view still offers its start page, because
    // its busy state comes from the junk scan alone.
    EXPECT_EQ(screen.junkView()->state(), JunkView::State::start);
}

TEST_F(CleanScreenTest, DeveloperStatesBetweenAScanAndItsHits) {
    AppStore& s = makeStore();
    s.cleanupMode.set(CleanupMode::developer);
    DeveloperCleanView view(s, environment);
    corvand::testing::TreeBuilder builder((folder / "home").string());
    // A single text file matches no cleanup rule, so this scan leads to the empty state once the
    // preparing is over.
    builder.file(builder.root(), "notes.txt", 10);
    corvand::FileTreePtr tree = builder.finish();
    s.scan.set(corvand::ScanResult::make(tree, tree->root(), 0.1, {}, false, std::nullopt));
    // Stands for the time between the end of a scan and its hits. Without a state of its own the
    // view would briefly claim that there was nothing to clean up.
    s.preparingCleanup.set(true);
    settle();
    EXPECT_EQ(view.state(), DeveloperCleanView::State::preparing);
    EXPECT_TRUE(shows(view, clean::kDeveloperPreparing));
    s.preparingCleanup.set(false);
    settle();
    ASSERT_EQ(view.state(), DeveloperCleanView::State::empty);
    EXPECT_TRUE(shows(view, clean::kDeveloperEmptyTitle));
    // The empty state's buttons stay enabled while an action runs; the store refuses what it must.
    const auto token = s.beginCleanup();
    ASSERT_TRUE(token);
    settle();
    ASSERT_NE(button(view, "Scan Home Folder"), nullptr);
    EXPECT_TRUE(button(view, "Scan Home Folder")->isEnabled());
    s.endCleanup(*token);
    button(view, "Explore Scan")->click();
    EXPECT_EQ(s.workspace(), Workspace::explore);
    // Scanning hides the hits of an earlier scan.
    s.scanning.set(true);
    settle();
    EXPECT_EQ(view.state(), DeveloperCleanView::State::scanning);
    EXPECT_NE(find<ScanProgressView>(view), nullptr);
}

TEST_F(CleanScreenTest, DeveloperModeOverARealHomeScan) {
    const fs::path home = folder / "home";
    // The two `node_modules` folders end up as two locations of one hit, and the Docker folder as
    // a second, review-only hit.
    writeFile(home / "proj" / "package.json", 20);
    writeFile(home / "proj" / "node_modules" / "left-pad" / "index.js", 40'000);
    writeFile(home / "other" / "package.json", 20);
    writeFile(home / "other" / "node_modules" / "x.js", 9'000);
    writeFile(home / ".local" / "share" / "docker" / "overlay" / "layer.bin", 30'000);
    AppStore& s = makeStore();
    CleanWorkspace screen(s, environment);
    s.cleanupMode.set(CleanupMode::developer);
    settle();
    ASSERT_NE(screen.developerView(), nullptr);
    button(screen, "Scan Home Folder")->click();
    // The click raises the scanning flag before it returns. The waits in this test rely on that:
    // they look for the flag to drop, and would pass too early if it were raised only later.
    EXPECT_EQ(screen.developerView()->state(), DeveloperCleanView::State::scanning);
    settle();
    // A home this small can be scanned within the settling time; while the scan still runs, its progress shows.
    if (*s.scanning) {
        EXPECT_NE(find<ScanProgressView>(screen), nullptr);
    }
    // The hits are worked out after the scan, so the end of the scan alone isn't enough; the
    // preparing has to be over and the hits have to be there.
    ASSERT_TRUE(waitUntil([&] { return !*s.scanning && !*s.preparingCleanup && !s.developerHits->empty(); }));
    settle();
    // Valid only until the mode changes, which replaces the developer view; after the switch
    // below, the test fetches the new one as `again`.
    DeveloperCleanView& view = *screen.developerView();
    ASSERT_EQ(view.state(), DeveloperCleanView::State::hits);

    EXPECT_TRUE(shows(view, "REGENERATES AUTOMATICALLY"));
    EXPECT_TRUE(shows(view, "REVIEW BEFORE REMOVING"));
    EXPECT_TRUE(shows(view, "regenerates automatically"));
    EXPECT_TRUE(shows(view, "· home"));
    // The first safe hit is current; the review-only Docker hit adds nothing to the review total.
    EXPECT_TRUE(shows(view, qs(corvand::formatBytes(0))));
    EXPECT_TRUE(shows(view, "to review"));
    EXPECT_TRUE(shows(view, "2 locations"));

    QAbstractButton* addAll = button(view, "Add All to Cleanup");
    ASSERT_NE(addAll, nullptr);
    addAll->click();
    // Items reach the queue some time after the click, so the test waits for both. It then
    // compares them as a set, leaving their order open.
    ASSERT_TRUE(waitUntil([&] { return s.queue->size() == 2; }));
    std::set<std::string> queued;
    for (const QueueItem& q : *s.queue) {
        queued.insert(q.path);
        EXPECT_EQ(q.reason, "Generated project files");
    }
    EXPECT_EQ(queued, (std::set<std::string>{(home / "other" / "node_modules").string(),
                                             (home / "proj" / "node_modules").string()}));
    settle();
    QAbstractButton* inCleanup = button(view, "node_modules is in Cleanup");
    ASSERT_NE(inCleanup, nullptr);
    EXPECT_FALSE(inCleanup->isEnabled());

    // The review-only hit offers no staging at all.
    button(view, "Docker storage")->click();
    settle();
    EXPECT_EQ(view.selectedID(), std::optional<std::string>("dev-docker"));
    EXPECT_TRUE(shows(view, clean::kManageInApp));
    EXPECT_EQ(button(view, "Add All to Cleanup"), nullptr);
    EXPECT_EQ(button(view, "Add docker to Cleanup"), nullptr);
    // The reveal button proves that the row is there, so the missing add buttons above are a
    // matter of the rule and not of an unbuilt list.
    EXPECT_NE(button(view, "Reveal docker"), nullptr);

    // Switching the mode forgets the choice; so does a scan of another folder, but not a new scan of the same one.
    s.cleanupMode.set(CleanupMode::general);
    settle();
    s.cleanupMode.set(CleanupMode::developer);
    settle();
    ASSERT_NE(screen.developerView(), nullptr);
    DeveloperCleanView& again = *screen.developerView();
    EXPECT_FALSE(again.selectedID().has_value());
    button(again, "Docker storage")->click();
    settle();
    // The same folder again, so the chosen category survives; the scan of "other" below has a
    // different root and drops it.
    s.scanRoot(home.string());
    ASSERT_TRUE(waitUntil([&] { return !*s.scanning && !*s.preparingCleanup && !s.developerHits->empty(); }));
    settle();
    EXPECT_EQ(again.selectedID(), std::optional<std::string>("dev-docker"));
    s.scanRoot((home / "other").string());
    ASSERT_TRUE(waitUntil([&] { return !*s.scanning && !*s.preparingCleanup; }));
    settle();
    EXPECT_FALSE(again.selectedID().has_value());
    button(again, "Generated project files")->click();
    settle();
    ASSERT_TRUE(again.selectedID().has_value());
    s.discardScan();
    settle();
    EXPECT_FALSE(again.selectedID().has_value());
    EXPECT_EQ(again.state(), DeveloperCleanView::State::start);
}

TEST_F(CleanScreenTest, DeveloperAddButtonsFollowTheQueueAndTheActionToken) {
    const fs::path home = folder / "home";
    writeFile(home / "proj" / "Cargo.toml", 20);
    writeFile(home / "proj" / "target" / "debug" / "app", 70'000);
    AppStore& s = makeStore();
    // Switches to the developer mode by itself and starts the scan, so the view built below meets
    // a scan that may still be running.
    s.scanDeveloperFiles();
    EXPECT_EQ(*s.cleanupMode, CleanupMode::developer);
    DeveloperCleanView view(s, environment);
    ASSERT_TRUE(waitUntil([&] { return !*s.scanning && !*s.preparingCleanup && !s.developerHits->empty(); }));
    settle();
    QAbstractButton* add = button(view, "Add target to Cleanup");
    ASSERT_NE(add, nullptr);
    EXPECT_TRUE(add->isEnabled());
    const auto token = s.beginCleanup();
    ASSERT_TRUE(token);
    settle();
    EXPECT_FALSE(button(view, "Add target to Cleanup")->isEnabled());
    EXPECT_FALSE(button(view, "Add All to Cleanup")->isEnabled());
    s.endCleanup(*token);
    settle();
    button(view, "Add target to Cleanup")->click();
    ASSERT_TRUE(waitUntil([&] { return s.queue->size() == 1; }));
    EXPECT_EQ(s.queue->front().path, (home / "proj" / "target").string());
    EXPECT_EQ(s.queue->front().reason, "Generated project files");
    settle();
    EXPECT_NE(button(view, "target is in Cleanup"), nullptr);
    // Emptying the queue makes the add button return: the row follows the queue in both directions
    // and doesn't remember the click.
    s.queue.set({});
    settle();
    EXPECT_NE(button(view, "Add target to Cleanup"), nullptr);
}

// Staging one node of a long hit changes that row alone: the detail list keeps its rows and where it was scrolled to.
TEST_F(CleanScreenTest, DeveloperAddKeepsTheListAndItsScrollPosition) {
    const fs::path home = folder / "home";
    // Forty rows are more than a window 600 pixels high can show, so the list has something to
    // scroll.
    for (int i = 0; i < 40; ++i) {
        const fs::path project = home / ("proj" + std::to_string(100 + i));
        writeFile(project / "Cargo.toml", 20);
        writeFile(project / "target" / "debug" / "app", 8'000);
    }
    AppStore& s = makeStore();
    s.scanDeveloperFiles();
    DeveloperCleanView view(s, environment);
    view.resize(1100, 600);
    // The window has to be shown, because scroll ranges, positions and visibility mean something
    // only after a real layout.
    view.show();
    ASSERT_TRUE(waitUntil([&] { return !*s.scanning && !*s.preparingCleanup && !s.developerHits->empty(); }));
    settle();
    ASSERT_EQ(view.state(), DeveloperCleanView::State::hits);

    // The detail pane's list: the scroll area that holds the add buttons.
    QPointer<QScrollArea> list;
    // Climbs from an add button to the nearest scroll area around it; once one is found, `!list`
    // ends the search for the remaining buttons too. `list` is a QPointer, so it turns null if the
    // area is destroyed, which is how the check after the click notices a rebuild.
    for (SymbolButton* b : symbolButtons(view))
        if (b->accessibleName() == "Add target to Cleanup")
            for (QWidget* up = b->parentWidget(); up && !list; up = up->parentWidget())
                list = qobject_cast<QScrollArea*>(up);
    ASSERT_TRUE(list);
    QScrollBar* bar = list->verticalScrollBar();
    // The range grows only as the layout is done. Setting 200 before the maximum exceeds it would
    // be cut down to the range of that moment.
    ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 200; }));
    bar->setValue(200);
    settle();
    const int position = bar->value();
    ASSERT_GT(position, 0);

    // The first add button shown in the scrolled view, clicked where it is.
    SymbolButton* add = nullptr;
    for (SymbolButton* b : symbolButtons(view)) {
        if (add || b->accessibleName() != "Add target to Cleanup" || !list->viewport()->isAncestorOf(b))
            continue;
        // `isVisible` is also true for a row scrolled out of sight, so the button's centre must
        // lie within the viewport as well. That is the point `mouseClick` hits by default.
        const QPoint at = b->mapTo(list->viewport(), QPoint(b->width() / 2, b->height() / 2));
        if (b->isVisible() && list->viewport()->rect().contains(at))
            add = b;
    }
    ASSERT_NE(add, nullptr);
    // Turns null if the row is destroyed, so the later checks can tell a row changed in place from
    // one built anew.
    QPointer<QWidget> row = add->parentWidget();
    QTest::mouseClick(add, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return s.queue->size() == 1; }));
    settle();

    ASSERT_TRUE(list) << "the list was built again";
    EXPECT_EQ(list->verticalScrollBar()->value(), position);
    ASSERT_TRUE(row);
    const std::string staged = s.queue->front().path;
    // The row follows the queue when the store publishes it, which a busy machine may take a while to deliver.
    const auto stagedButtons = [&] {
        // Collects the visible buttons of staged rows. `isHidden` is true only for a widget hidden
        // itself, so rows scrolled out of view still count.
        std::vector<SymbolButton*> found;
        for (SymbolButton* b : symbolButtons(view))
            if (!b->isHidden() && b->accessibleName() == "target is in Cleanup")
                found.push_back(b);
        return found;
    };
    ASSERT_TRUE(waitUntil([&] { return !stagedButtons().empty(); }));
    settle();
    int toAdd = 0;
    for (SymbolButton* b : symbolButtons(view))
        if (!b->isHidden() && b->accessibleName() == "Add target to Cleanup")
            ++toAdd;
    const std::vector<SymbolButton*> inCleanup = stagedButtons();
    ASSERT_EQ(inCleanup.size(), 1u);
    // The staged button has the same parent as the one clicked, so the row was changed in place
    // and not swapped for a new one.
    EXPECT_EQ(inCleanup.front()->parentWidget(), row.data());
    EXPECT_FALSE(inCleanup.front()->isEnabled());
    EXPECT_GT(toAdd, 0);
    EXPECT_TRUE(shows(*row, qs(staged))); // the row that was clicked is the one staged
}

} // namespace
