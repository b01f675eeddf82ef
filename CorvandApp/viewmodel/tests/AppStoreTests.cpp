#include <sys/stat.h>

#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

#include "tree/testing/TreeBuilder.h"
#include "viewmodel/tests/StoreFixture.h"

using namespace vellumin;
using namespace vellumin::testing;
using corvand::FileNode;

TEST_F(StoreTest, StartUpRestoresStoredChoices) {
    struct Case {
        std::string json;
        corvand::ChartMode mode;
        double depth;
        bool introduction;
    } cases[] = {
        {"{}", corvand::ChartMode::treemap, 7, true},
        {R"({"view":"Table","depth":3.6})", corvand::ChartMode::table, 4, true},
        {R"({"view":"Sunburst","depth":42})", corvand::ChartMode::treemap, 10, true},
        {R"({"view":"nonsense","depth":"5"})", corvand::ChartMode::treemap, 7, true},
        {R"({"completedIntroduction":1})", corvand::ChartMode::treemap, 7, true},
        {R"({"completedIntroduction":true})", corvand::ChartMode::treemap, 7, false},
        {R"({"recents":["/a"]})", corvand::ChartMode::treemap, 7, false},
    };
    for (const auto& c : cases) {
        AppStore& s = makeStore(c.json);
        EXPECT_EQ(*s.mode, c.mode) << c.json;
        EXPECT_EQ(*s.depth, c.depth) << c.json;
        EXPECT_EQ(*s.showIntroduction, c.introduction) << c.json;
        EXPECT_FALSE(s.banner->has_value());
        // Observers ran during start-up, yet nothing was written.
        EXPECT_EQ(domainText(), c.json) << c.json;
    }
}

TEST_F(StoreTest, StartUpMakesThePrivateSupportFolder) {
    ASSERT_FALSE(std::filesystem::exists(folder / "support"));
    makeStore();
    struct stat st {};
    ASSERT_EQ(::stat((folder / "support").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // An existing folder keeps its mode.
    store.reset();
    ASSERT_EQ(::chmod((folder / "support").c_str(), 0750), 0);
    makeStore();
    ASSERT_EQ(::stat((folder / "support").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0750u);
}

TEST_F(StoreTest, NewerSchemaKeepsDefaultsShowsTheBannerAndWritesNothing) {
    const std::string json = R"({"settingsSchema":2,"labels":false,"allocated":false})";
    AppStore& s = makeStore(json);
    EXPECT_TRUE(*s.labels);
    EXPECT_TRUE(*s.onDisk);
    ASSERT_TRUE(s.banner->has_value());
    EXPECT_EQ(**s.banner, "Settings from a newer Vellumin version were preserved. This version uses defaults.");
    EXPECT_FALSE(*s.bannerTransient);
    s.labels.set(false);
    EXPECT_EQ(domainText(), json);
}

TEST_F(StoreTest, ObserversSaveAndDepthNormalises) {
    AppStore& s = makeStore();
    const std::pair<double, double> depths[] = {{0, 1}, {10.5, 10}, {3.5, 4}, {std::nan(""), 7},
                                                {-INFINITY, 7}};
    for (auto [in, out] : depths) {
        s.depth.set(in);
        EXPECT_EQ(*s.depth, out);
        EXPECT_EQ(s.preferences().number("depth"), out);
    }
    s.mode.set(corvand::ChartMode::table);
    EXPECT_EQ(s.preferences().text("view"), "Table");
    s.inspector.set(false);
    EXPECT_EQ(s.preferences().boolean("inspectorVisible"), false);
    s.spaceAlerts.set(false);
    EXPECT_EQ(s.preferences().boolean("spaceAlerts"), false);
}

TEST_F(StoreTest, NotifyOrdersFlagIdentityAndText) {
    AppStore& s = makeStore();
    std::vector<StoreField> order;
    QObject::connect(&s, &StoreAnnouncer::changed, [&](StoreField f) { order.push_back(f); });
    const std::string before = *s.bannerID;
    s.notify("one", true);
    EXPECT_EQ(order, (std::vector<StoreField>{StoreField::bannerTransient, StoreField::bannerID, StoreField::banner}));
    EXPECT_NE(*s.bannerID, before);
    const std::string first = *s.bannerID;
    s.notify("two", false);
    EXPECT_EQ(**s.banner, "two");
    EXPECT_FALSE(*s.bannerTransient);
    EXPECT_NE(*s.bannerID, first);
}

TEST_F(StoreTest, NavigationAnnouncesEvenTheSameWorkspace) {
    AppStore& s = makeStore();
    EXPECT_TRUE(s.navigate(Workspace::monitor));
    EXPECT_TRUE(s.monitorRequested());
    EXPECT_TRUE(s.navigate(Workspace::monitor));
    EXPECT_EQ(announcements[StoreField::selectedWorkspace], 2);
    s.navigate(Workspace::explore);
    EXPECT_FALSE(s.monitorRequested());
    s.menuBarVisible.set(true);
    EXPECT_TRUE(s.monitorRequested());
}

TEST_F(StoreTest, PicksFollowTheSelection) {
    AppStore& s = makeStore();
    corvand::testing::TreeBuilder b("/r");
    FileNode* a = b.file(b.root(), "a", 1);
    FileNode* bb = b.file(b.root(), "b", 2);
    FileNode* d = b.folder(b.root(), "d");
    auto tree = b.finish();
    s.pick(a, false);
    s.pick(bb, true);
    s.pick(bb, true);
    EXPECT_EQ(*s.picks, std::vector<FileNode*>{a});
    EXPECT_EQ(*s.selection, a);
    s.pick(a, true);
    EXPECT_TRUE(s.picks->empty());
    EXPECT_EQ(*s.selection, nullptr);
    s.drill(bb);
    EXPECT_EQ(*s.selection, bb);
    s.drill(d);
    EXPECT_EQ(*s.focus, d);
    EXPECT_EQ(*s.selection, nullptr);
    s.focus.set(nullptr);
}

TEST_F(StoreTest, FilterTitleAndQueueBytes) {
    AppStore& s = makeStore();
    EXPECT_EQ(s.filterTitle(), "");
    s.category.set(corvand::FileKind::video);
    s.modifiedFilter.set(corvand::ModifiedFilter::week);
    s.search.set("photo");
    EXPECT_EQ(s.filterTitle(), "Video · Last 7 days · \u201Cphoto\u201D");
    EXPECT_TRUE(s.filtering());
    EXPECT_EQ(s.queueBytes(), 0);
    s.queue.set({QueueItem{.path = "/a", .bytes = std::numeric_limits<int64_t>::max()}, QueueItem{.path = "/b", .bytes = 5}});
    EXPECT_EQ(s.queueBytes(), std::numeric_limits<int64_t>::max());
    s.queue.set({QueueItem{.path = "/a", .bytes = 5}, QueueItem{.path = "/b", .bytes = -1}, QueueItem{.path = "/c", .bytes = 7}});
    EXPECT_EQ(s.queueBytes(), std::numeric_limits<int64_t>::max());
}

TEST_F(StoreTest, OneDialogAtATimeAndNoneWithoutAWindow) {
    AppStore& s = makeStore();
    int response = -1;
    s.presentNativeAlert(new QMessageBox(QMessageBox::Warning, "t", "no window"), [&](int r) { response = r; });
    EXPECT_EQ(response, DialogResponse::cancel);

    QWidget window;
    window.show();
    s.setMainWindow(&window);
    int first = -1, second = -1;
    auto* alert = new QMessageBox(QMessageBox::Question, "t", "proceed?");
    auto* go = alert->addButton("Go", QMessageBox::AcceptRole);
    alert->addButton("Cancel", QMessageBox::RejectRole);
    s.presentNativeAlert(alert, [&](int r) { first = r; });
    EXPECT_TRUE(*s.nativeDialogOpen);
    s.presentNativeAlert(new QMessageBox(QMessageBox::Warning, "t", "second"), [&](int r) { second = r; });
    EXPECT_EQ(second, DialogResponse::cancel);
    go->click();
    ASSERT_TRUE(waitUntil([&] { return first != -1; }));
    EXPECT_EQ(first, DialogResponse::firstButton);
    EXPECT_FALSE(*s.nativeDialogOpen);
}

TEST_F(StoreTest, PreviewForgetsOnlyWhatIsGone) {
    AppStore& s = makeStore();
    const auto file = folder / "kept.txt";
    std::ofstream(file) << "hello";
    std::filesystem::create_symlink(folder / "nowhere", folder / "dangling");
    s.queue.set({QueueItem{.path = (folder / "gone").string()}, QueueItem{.path = file.string()},
                 QueueItem{.path = (folder / "dangling").string()}});
    s.preview((folder / "gone").string());
    EXPECT_EQ(s.queue->size(), 2u);
    EXPECT_EQ(**s.banner, "This item is no longer available, so it was taken off the list.");
    s.preview((folder / "dangling").string());
    EXPECT_EQ(s.queue->size(), 2u);
    s.preview(file.string());
    EXPECT_EQ(s.previewController().path(), file.string());
}

TEST(PreviewContent, ChoosesWhatToShow) {
    const auto dir = std::filesystem::temp_directory_path() / ("preview-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "notes.txt") << "line one\nline two";
    std::ofstream(dir / "blob.bin") << std::string("a\0b", 3);
    std::ofstream(dir / "pic.png") << "not really a png";
    ::mkfifo((dir / "pipe").c_str(), 0600);
    EXPECT_EQ(PreviewContent::of((dir / "notes.txt").string()).kind, PreviewContent::Kind::text);
    EXPECT_EQ(PreviewContent::of((dir / "notes.txt").string()).text, "line one\nline two");
    EXPECT_EQ(PreviewContent::of((dir / "blob.bin").string()).kind, PreviewContent::Kind::facts);
    EXPECT_EQ(PreviewContent::of((dir / "pic.png").string()).kind, PreviewContent::Kind::image);
    EXPECT_EQ(PreviewContent::of((dir / "pipe").string()).kind, PreviewContent::Kind::facts); // never read, never blocks
    EXPECT_EQ(PreviewContent::of(dir.string()).kind, PreviewContent::Kind::facts);
    std::filesystem::remove_all(dir);
}
