// The Large Files screen's filtering, ordering and texts, and its three states over a store.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>

#include "common/Format.h"
#include "kit/FeatureHero.h"
#include "kit/KitAssets.h"
#include "kit/KitEnvironment.h"
#include "kit/KitText.h"
#include "largefiles/LargeFilesModel.h"
#include "largefiles/LargeFilesWorkspace.h"
#include "viewmodel/tests/StoreFixture.h"

using namespace vellumin;
using namespace vellumin::largefiles;
using corvand::FileKind;
using corvand::LargeFile;
using corvand::LargeFileReport;

namespace {

// A fixed clock in seconds. The model functions take the time as a parameter, so ages count back
// from here and the results don't depend on the day the tests run.
constexpr double kNow = 1'800'000'000;
constexpr double kDay = 86'400;

LargeFile file(std::string name, int64_t bytes, FileKind kind = FileKind::video, double modified = kNow,
               std::optional<double> opened = std::nullopt) {
    LargeFile f;
    // Built before the next line moves `name` away; the other way round, the path would be made
    // from a moved-from string.
    f.path = "/home/u/" + name;
    f.name = std::move(name);
    f.kind = kind;
    f.allocated = bytes;
    // Equal sizes mean that nothing of the file is shared. The check of the shared note sets the
    // two apart itself.
    f.reclaimable = bytes;
    f.modified = modified;
    f.lastOpened = opened;
    return f;
}

// Reduces a list to its names, so that one comparison checks both which files are in it and their
// order.
std::vector<std::string> names(const std::vector<LargeFile>& files) {
    std::vector<std::string> out;
    for (const auto& f : files) out.push_back(f.name);
    return out;
}

// The minimum is inclusive: 500,000,000 bytes stay and 499,999,999 go. Larger files come first,
// and the three of 600,000,000 bytes keep their order in the report, which puts "exact" last
// although it is listed first.
TEST(LargeFilesModel, SizeAgeAndKindFilters) {
    LargeFileReport report;
    report.files = {file("exact", 500'000'000), file("less", 499'999'999),
                    file("old", 600'000'000, FileKind::archive, kNow - 180 * kDay),
                    file("older", 600'000'000, FileKind::archive, kNow - 180 * kDay - 1),
                    file("reopened", 600'000'000, FileKind::image, kNow - 1000 * kDay, kNow - kDay)};
    LargeFilesFilter filter;
    filter.minimum = 500'000'000;
    EXPECT_EQ(names(visibleFiles(&report, filter, kNow)),
              (std::vector<std::string>{"old", "older", "reopened", "exact"}));
    filter.age = 180;
    // Exactly 180 days is hidden, one second earlier shows; a recent open counts over an old change.
    EXPECT_EQ(names(visibleFiles(&report, filter, kNow)), (std::vector<std::string>{"older"}));
    // Before any scan there is no report; a null pointer gives an empty list.
    EXPECT_TRUE(visibleFiles(nullptr, filter, kNow).empty());
}

TEST(LargeFilesModel, KindTable) {
    struct Case {
        const char* label;
        FileKind kind;
        bool passes;
    };
    // "Documents" also takes images and audio, while code and caches fall under "Other". A label
    // that isn't known filters nothing, just like "All".
    const Case cases[] = {
        {"All", FileKind::code, true},          {"Videos", FileKind::video, true},
        {"Videos", FileKind::audio, false},     {"Archives", FileKind::archive, true},
        {"Disk images", FileKind::diskImage, true}, {"Documents", FileKind::image, true},
        {"Documents", FileKind::audio, true},   {"Documents", FileKind::document, true},
        {"Documents", FileKind::code, false},   {"Other", FileKind::code, true},
        {"Other", FileKind::cache, true},       {"Other", FileKind::image, false},
        {"Other", FileKind::video, false},      {"unknown", FileKind::video, true},
    };
    // The label is printed on a failure because all the rows share this one check.
    for (const auto& c : cases) EXPECT_EQ(matchesKind(c.label, c.kind), c.passes) << c.label;
}

// "c" is 20 seconds old and leads. "a" and "b" are both 10 seconds old, so they keep the order of
// the report; here that is also the order of their sizes.
TEST(LargeFilesModel, OldestFirstIsStableAndSelectionFollowsTheFilters) {
    LargeFileReport report;
    report.files = {file("a", 300'000'000, FileKind::video, kNow - 10), file("b", 200'000'000, FileKind::video, kNow - 10),
                    file("c", 100'000'000, FileKind::video, kNow - 20)};
    LargeFilesFilter filter;
    filter.sortByAge = true;
    const auto visible = visibleFiles(&report, filter, kNow);
    EXPECT_EQ(names(visible), (std::vector<std::string>{"c", "a", "b"}));
    // The second path belongs to no file in the report. It must drop out of the selection instead
    // of being counted.
    const std::set<std::string> ticked = {"/home/u/c", "/home/u/zzz"};
    EXPECT_EQ(names(selectedFiles(visible, ticked)), std::vector<std::string>{"c"});
    // At 200,000,000 the ticked "c" with its 100,000,000 bytes is hidden. Its path is still in the
    // set, but selectedFiles picks from the visible files only, so a hidden file is not selected.
    filter.minimum = 200'000'000;
    const auto narrowed = visibleFiles(&report, filter, kNow);
    EXPECT_TRUE(selectedFiles(narrowed, ticked).empty());
    EXPECT_EQ(selectionLine({}), "Select files to review");
    EXPECT_EQ(selectionLine(selectedFiles(visible, ticked)),
              "1 file selected · " + corvand::formatBytes(100'000'000));
}

// The number and size of files come from the list passed in, the checked files and folders from
// the report. That is why the report can stay without files here.
TEST(LargeFilesModel, SummaryProgressAndSharedTexts) {
    LargeFileReport report;
    report.examined = 12345;
    report.folders = 1;
    EXPECT_EQ(summaryLine(report, {}),
              "0 files · " + corvand::formatBytes(0) + " · checked 12,345 files in 1 folders");
    // Both notes are set at once to fix their order: first the early stop, then the unreadable
    // folders.
    report.cancelled = true;
    report.unreadable = {"x"};
    EXPECT_EQ(summaryLine(report, {file("a", 5)}), "1 file · " + corvand::formatBytes(5) +
                                                       " · checked 12,345 files in 1 folders · stopped early, results "
                                                       "are partial · 1 folder couldn’t be read");
    EXPECT_EQ(progressDetail(std::nullopt), "Starting…");
    EXPECT_EQ(progressDetail(corvand::LargeFileProgress{1, 3, 0, 0, "/x"}), "1 folders · 3 files · 0 large files");
    EXPECT_EQ(progressDetail(corvand::LargeFileProgress{2, 3, 1, 0, "/x"}), "2 folders · 3 files · 1 large file");

    // The note gives the allocated bytes less the reclaimable ones. 1,500,000 of 8,000,000 is
    // 18.75% and is shown; 500,000 is 6.25% and is not.
    auto shared = file("s", 0);
    shared.allocated = 8'000'000;
    shared.reclaimable = 6'500'000;
    EXPECT_EQ(sharedNote(shared), corvand::formatBytes(1'500'000) + " shared");
    shared.reclaimable = 7'500'000;
    EXPECT_FALSE(sharedNote(shared));
    // The edge itself: 200,000,000 of 2,000,000,000 is exactly a tenth and gets no note, while one
    // more shared byte does.
    shared.allocated = 2'000'000'000;
    shared.reclaimable = 1'800'000'000;
    EXPECT_FALSE(sharedNote(shared));
    shared.reclaimable = 1'799'999'999;
    EXPECT_TRUE(sharedNote(shared));

    // Without a last opening the line falls back to the change date. `rfind(…, 0) == 0` tests only
    // how the line begins, so the wording of the date stays free.
    auto dated = file("d", 1, FileKind::video, kNow - 3 * kDay);
    EXPECT_EQ(dateLine(dated, kNow).rfind("Modified ", 0), 0u);
    dated.lastOpened = kNow - kDay;
    EXPECT_EQ(dateLine(dated, kNow).rfind("Opened ", 0), 0u);
}

class LargeFilesScreenTest : public vellumin::testing::StoreTest {};

// No event loop runs between a change in the store and the check after it, so state() has to be
// right as soon as `set` returns.
TEST_F(LargeFilesScreenTest, StatesFollowTheStore) {
    AppStore& s = makeStore();
    KitEnvironment environment{std::make_shared<KitAssets>("")};
    LargeFilesWorkspace screen(s, environment);
    EXPECT_EQ(screen.state(), LargeFilesWorkspace::State::start);
    s.largeBusy.set(true);
    EXPECT_EQ(screen.state(), LargeFilesWorkspace::State::scanning);
    LargeFileReport report;
    report.files = {file("big.mkv", 600'000'000), file("small.mkv", 150'000'000)};
    // The report arrives while the scan still counts as busy; the results are checked once busy
    // has ended.
    s.largeFiles.set(report);
    s.largeBusy.set(false);
    EXPECT_EQ(screen.state(), LargeFilesWorkspace::State::results);
    EXPECT_EQ(screen.visible().size(), 2u);
    LargeFilesFilter filter;
    filter.minimum = 500'000'000;
    screen.setFilter(filter);
    EXPECT_EQ(names(screen.visible()), std::vector<std::string>{"big.mkv"});
}

TEST_F(LargeFilesScreenTest, TheListKeepsItsPlaceAndTheHeroCountsWhatWasFound) {
    AppStore& s = makeStore();
    KitEnvironment environment{std::make_shared<KitAssets>("")};
    LargeFilesWorkspace screen(s, environment);
    // The scroll bar gets a range only from a real layout, so the screen needs a size and must be
    // shown.
    screen.resize(900, 700);
    screen.show();
    LargeFileReport report;
    // Each file is one byte smaller than the one before, so sorting by size keeps the order in
    // which they are added.
    for (int i = 0; i < 80; ++i) report.files.push_back(file("file" + std::to_string(i) + ".mkv", 900'000'000 - i));
    s.largeFiles.set(report);
    QScrollArea* list = screen.list();
    ASSERT_NE(list, nullptr);
    // The rows are laid out in the event loop. Setting 400 before the range reaches that far would
    // be cut to the maximum of the moment.
    ASSERT_TRUE(vellumin::testing::waitUntil([&] { return list->verticalScrollBar()->maximum() > 400; },
                                              std::chrono::seconds(120)));
    list->verticalScrollBar()->setValue(400);

    // A progress that arrives after the scan leaves the list as it is.
    s.largeProgress.set(corvand::LargeFileProgress{3, 90, 80, 1, "/home/u"});
    EXPECT_EQ(screen.list(), list);
    EXPECT_EQ(list->verticalScrollBar()->value(), 400);

    // Ticking a file keeps the list where it was scrolled.
    s.largeSelection.set({report.files[30].path});
    // The list is asked for again from here on, because a change of selection may replace the
    // widget and leave the earlier pointer dangling.
    ASSERT_NE(screen.list(), nullptr);
    EXPECT_TRUE(vellumin::testing::waitUntil([&] { return screen.list()->verticalScrollBar()->value() == 400; },
                                             std::chrono::seconds(120)))
        << screen.list()->verticalScrollBar()->value();

    // While a scan runs, the hero shows what was found so far.
    s.largeBusy.set(true);
    ASSERT_NE(screen.hero(), nullptr);
    // Sent after busy is set, when the hero is on screen. The fourth value is the bytes found,
    // which the hero shows as its figure.
    s.largeProgress.set(corvand::LargeFileProgress{2, 40, 3, 5'000'000'000, "/home/u/Videos"});
    EXPECT_EQ(screen.hero()->content().value, QString::fromStdString(corvand::formatBytes(5'000'000'000)));
}

} // namespace
