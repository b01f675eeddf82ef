/*
 * Drives the app store, and the preview and path helpers beside it, against real files in a
 * temporary folder. A store test seeds the settings text through makeStore, changes the store
 * through its fields or methods, then reads back the fields, the banner, the stored preferences or
 * the files on disk. Hooks such as configure and panelPresenter are set before makeStore, and
 * store.reset() followed by another makeStore plays a restart over the same folder. Alerts and
 * panels that really open answer through the event loop, so those tests wait with waitUntil before
 * they look at the result.
 */
#include <sys/stat.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImageReader>
#include <QImageWriter>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QWidget>

#include "common/Format.h"
#include "kit/AlertIcon.h"
#include "kit/KitAssets.h"
#include "kit/SymbolTable.h"
#include "common/Paths.h"
#include "tree/testing/TreeBuilder.h"
#include "viewmodel/ChosenPath.h"
#include "viewmodel/tests/StoreFixture.h"

using namespace vellumin;
using namespace vellumin::testing;
using corvand::FileNode;

// A stored value counts when its JSON type fits, and is then brought into range: depth 3.6 rounds
// to 4 and 42 is cut to 10, while the string "5" is ignored and leaves the default 7. A view name
// that isn't accepted falls back to the treemap without a banner.
TEST_F(StoreTest, StartUpRestoresStoredChoices) {
    struct Case {
        std::string json;
        corvand::ChartMode mode;
        double depth;
        // Whether the introduction is still to be shown. A JSON true turns it off but the number 1
        // does not, and a stored recent location also counts as having been through it.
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
        // Comparing doubles exactly works here because normalised depths are small whole numbers.
        EXPECT_EQ(*s.depth, c.depth) << c.json;
        EXPECT_EQ(*s.showIntroduction, c.introduction) << c.json;
        EXPECT_FALSE(s.banner->has_value());
        // Observers ran during start-up, yet nothing was written.
        EXPECT_EQ(domainText(), c.json) << c.json;
    }
}

TEST_F(StoreTest, StartUpMakesThePrivateSupportFolder) {
    // The folder must be absent at first, or the mode checked below could be one that start-up did
    // not set.
    ASSERT_FALSE(std::filesystem::exists(folder / "support"));
    makeStore();
    struct stat st {};
    ASSERT_EQ(::stat((folder / "support").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mask drops the file type bits that st_mode also carries, leaving the permissions: owner
    // only.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // An existing folder keeps its mode.
    store.reset();
    // 0750 differs from the 0700 used for a new folder, so a start that set the mode again would
    // show up below.
    ASSERT_EQ(::chmod((folder / "support").c_str(), 0750), 0);
    makeStore();
    ASSERT_EQ(::stat((folder / "support").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0750u);
}

TEST_F(StoreTest, NewerSchemaKeepsDefaultsShowsTheBannerAndWritesNothing) {
    // Both choices are stored as false while their defaults are true, so a store that read them
    // despite the newer schema would fail the next checks.
    const std::string json = R"({"settingsSchema":2,"labels":false,"allocated":false})";
    AppStore& s = makeStore(json);
    EXPECT_TRUE(*s.labels);
    EXPECT_TRUE(*s.onDisk);
    ASSERT_TRUE(s.banner->has_value());
    // The first star reads the observable field and the second the optional inside it, which is
    // why the has_value check before it has to stop the test.
    EXPECT_EQ(**s.banner, "Settings from a newer Vellumin version were preserved. This version uses defaults.");
    EXPECT_FALSE(*s.bannerTransient);
    // The change is accepted in memory, but the file must stay identical byte for byte: rewriting
    // it under the older schema could lose what the newer one stored.
    s.labels.set(false);
    EXPECT_EQ(domainText(), json);
}

// The settings file kept in a dotfiles folder and linked back: read through the link, and a change replaces the file
// the link leads to, so the link stays and every setting is kept. A link that cannot be written through is said at
// start and never replaced.
TEST_F(StoreTest, SettingsLinkedFromADotfilesFolderAreReadAndWrittenThere) {
    const std::filesystem::path dotfiles = folder / "dotfiles";
    std::filesystem::create_directories(dotfiles);
    std::ofstream(dotfiles / "vellumin.json") << R"({"recents":["/data/photos"],"view":"List"})";
    // The link has to exist before makeStore, which writes its JSON to this path; otherwise it
    // would create a plain file here and the link could not be made.
    std::filesystem::create_symlink(dotfiles / "vellumin.json", folder / "config" / "domain.json");
    AppStore& s = makeStore(R"({"recents":["/data/photos"],"view":"List"})"); // written through the link here
    EXPECT_EQ(*s.recents, (std::vector<std::string>{"/data/photos"}));
    EXPECT_FALSE(s.banner->has_value());
    s.labels.set(false);
    // is_symlink looks at the entry itself without following it, so a save that renamed a new file
    // over the link would fail here.
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "config" / "domain.json"));
    std::ifstream in(dotfiles / "vellumin.json");
    const std::string saved(std::istreambuf_iterator<char>(in), {});
    // The new choice and the older recent location are both looked for, since a save that wrote
    // just the changed key would drop the rest.
    EXPECT_NE(saved.find("\"labels\":false"), std::string::npos) << saved;
    EXPECT_NE(saved.find("/data/photos"), std::string::npos) << saved;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dotfiles), {}), 1); // no temporary file left
}

TEST_F(StoreTest, ASettingsLinkThatCannotBeWrittenThroughIsSaidAtStartAndKept) {
    // The link leads to a folder, so there is no file behind it to read or replace.
    std::filesystem::create_directories(folder / "dotfiles" / "settings-folder");
    std::filesystem::create_symlink(folder / "dotfiles" / "settings-folder", folder / "config" / "domain.json");
    AppStore& s = makeStore();
    ASSERT_TRUE(s.banner->has_value());
    // The message names both ends of the link, so the user can tell which entry to mend.
    EXPECT_EQ(**s.banner, "The settings file " + (folder / "config" / "domain.json").string() + " is a link to " +
                              (folder / "dotfiles" / "settings-folder").string() +
                              ", which is not a file. Vellumin leaves it as it is, so changes to settings last only "
                              "until Vellumin quits.");
    s.labels.set(false);
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "config" / "domain.json"));
    // An empty target also shows that the attempted change left no temporary file inside the
    // linked folder.
    EXPECT_TRUE(std::filesystem::is_empty(folder / "dotfiles" / "settings-folder"));
}

// A write killed before it finished left its temporary file beside the settings and beside a record: the next start
// removes those, and a file of the user's that only looks like one stays.
TEST_F(StoreTest, LeftoverTemporaryFilesAreRemovedAtStart) {
    const std::filesystem::path config = folder / "config", support = folder / "support";
    std::filesystem::create_directories(support / "Cleanup History");
    // The clean-up goes by the exact shape of the name: a fixed prefix followed by an upper-case
    // UUID and nothing after it. The two files written below with "mine" each miss that shape in
    // one way.
    const std::string id = "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9";
    for (const auto& path : {config / (".domain.json-" + id), support / (".record-" + id),
                             support / "Cleanup History" / (".record-" + id)})
        std::ofstream(path) << "half";
    // The right prefix and id, but with an ending after the id, so it has to survive.
    const auto mine = config / (".domain.json-" + id + ".bak");
    std::ofstream(mine) << "mine";
    // The same id in lower case. Matching without regard to case would delete this file.
    const auto lower = support / ".record-0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9";
    std::ofstream(lower) << "mine";
    makeStore();
    EXPECT_FALSE(std::filesystem::exists(config / (".domain.json-" + id)));
    EXPECT_FALSE(std::filesystem::exists(support / (".record-" + id)));
    EXPECT_FALSE(std::filesystem::exists(support / "Cleanup History" / (".record-" + id)));
    EXPECT_TRUE(std::filesystem::exists(mine));
    EXPECT_TRUE(std::filesystem::exists(lower));
}

TEST_F(StoreTest, ADamagedSettingsFileIsKeptAsideAndSaidOnce) {
    // The text breaks off inside the word true, so the recents list before it can still be read
    // although the object as a whole does not parse.
    const std::string damaged = R"({"recents":["/data/photos"],"completedIntroduction":tr)";
    AppStore& s = makeStore(damaged);
    const std::filesystem::path config = folder / "config";
    std::vector<std::filesystem::path> kept;
    // The copy's name goes on after this prefix with a part the test does not know, so the folder
    // is searched instead of one path being checked.
    for (const auto& entry : std::filesystem::directory_iterator(config))
        if (entry.path().filename().string().starts_with("domain.json.damaged-")) kept.push_back(entry.path());
    ASSERT_EQ(kept.size(), 1u);
    std::ifstream in(kept[0]);
    // The copy holds the damaged text unchanged, including the part that could not be read, so
    // nothing is lost to the repair.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), damaged);
    ASSERT_TRUE(s.banner->has_value());
    // The recent location was kept: the banner says so instead of claiming every setting is a default.
    EXPECT_EQ(**s.banner, "Vellumin\u2019s settings file was damaged. The settings that could be read were kept; the "
                          "others are back to their defaults. The damaged file was kept as " + kept[0].string() + ".");
    EXPECT_EQ(*s.recents, (std::vector<std::string>{"/data/photos"}));
    EXPECT_FALSE(*s.bannerTransient);
    // A new choice is saved in a new file; the kept copy stays as it was.
    s.labels.set(false);
    EXPECT_NE(domainText().find("\"labels\":false"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(kept[0]));

    // The next start reads the new file and says nothing more.
    store.reset();
    // makeStore writes the text it is given into the settings file, so what was just saved is read
    // first and handed back. The second start then sees the same content.
    std::ifstream current(config / "domain.json");
    const std::string saved(std::istreambuf_iterator<char>(current), {});
    AppStore& again = makeStore(saved);
    EXPECT_FALSE(again.banner->has_value());
    EXPECT_FALSE(*again.labels);
}

// The one key in this file is the broken one, so nothing can be kept and the banner uses its other
// wording. Just the start of the text is compared because the path of the kept copy follows it.
TEST_F(StoreTest, ASettingsFileWithNothingReadableSaysItStartedWithDefaults) {
    AppStore& s = makeStore(R"({"completedIntroduction":tr)");
    ASSERT_TRUE(s.banner->has_value());
    EXPECT_TRUE((**s.banner).starts_with("Vellumin\u2019s settings couldn\u2019t be read, so it started with its "
                                         "defaults. The damaged file was kept as "))
        << **s.banner;
}

TEST_F(StoreTest, ObserversSaveAndDepthNormalises) {
    AppStore& s = makeStore();
    // Finite depths are rounded and held between 1 and 10: 3.5 gives 4, 10.5 gives 10 and 0 gives
    // 1. Values that are not finite take the default 7, so minus infinity does not end up at the
    // lower bound.
    const std::pair<double, double> depths[] = {{0, 1}, {10.5, 10}, {3.5, 4}, {std::nan(""), 7},
                                                {-INFINITY, 7}};
    for (auto [in, out] : depths) {
        s.depth.set(in);
        EXPECT_EQ(*s.depth, out);
        // The stored number is the normalised one, not the one passed in, so the next start reads
        // a value already in range.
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
    // Records the fields in the order they are announced; checking their final values alone could
    // not show that order.
    QObject::connect(&s, &StoreAnnouncer::changed, [&](StoreField f) { order.push_back(f); });
    const std::string before = *s.bannerID;
    s.notify("one", true);
    // The text comes last, so whoever reacts to a new banner already finds the flag and the
    // identity that belong to it.
    EXPECT_EQ(order, (std::vector<StoreField>{StoreField::bannerTransient, StoreField::bannerID, StoreField::banner}));
    EXPECT_NE(*s.bannerID, before);
    const std::string first = *s.bannerID;
    // A second message gets another identity, which lets a reader tell it from the first even if
    // the two texts were alike.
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
    // Two navigations give two announcements although the second changed nothing, so a repeated
    // request still reaches the observers.
    EXPECT_EQ(announcements[StoreField::selectedWorkspace], 2);
    s.navigate(Workspace::explore);
    EXPECT_FALSE(s.monitorRequested());
    // The monitor is wanted for its workspace or for the menu bar. Here the workspace is explore,
    // so the menu bar alone makes the answer true.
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
    // With false the pick replaces the selection; with true it toggles the node in the set. The
    // picks go from {a} to {a, bb} and back to {a}, and the selection falls back to the node that
    // is left.
    s.pick(a, false);
    s.pick(bb, true);
    s.pick(bb, true);
    EXPECT_EQ(*s.picks, std::vector<FileNode*>{a});
    EXPECT_EQ(*s.selection, a);
    // Toggling off the last pick leaves no selection either, so the two fields stay in step.
    s.pick(a, true);
    EXPECT_TRUE(s.picks->empty());
    EXPECT_EQ(*s.selection, nullptr);
    // Drilling into a file selects it, while drilling into a folder moves the focus there and
    // clears the selection.
    s.drill(bb);
    EXPECT_EQ(*s.selection, bb);
    s.drill(d);
    EXPECT_EQ(*s.focus, d);
    EXPECT_EQ(*s.selection, nullptr);
    // The tree ends with this test body while the store belongs to the fixture, so the focus is
    // cleared first and does not go on pointing at a node of it.
    s.focus.set(nullptr);
}

TEST_F(StoreTest, FilterTitleAndQueueBytes) {
    AppStore& s = makeStore();
    EXPECT_EQ(s.filterTitle(), "");
    s.category.set(corvand::FileKind::video);
    s.modifiedFilter.set(corvand::ModifiedFilter::week);
    s.search.set("photo");
    // Active filters are joined with a middle dot in a fixed order, and the search text goes last
    // in curly quotes. With no filter the title is empty.
    EXPECT_EQ(s.filterTitle(), "Video · Last 7 days · \u201Cphoto\u201D");
    EXPECT_TRUE(s.filtering());
    EXPECT_EQ(s.queueBytes(), 0);
    // The largest int64 plus 5 would overflow, which is undefined for signed numbers, so the sum
    // stops at the maximum.
    s.queue.set({QueueItem{.path = "/a", .bytes = std::numeric_limits<int64_t>::max()}, QueueItem{.path = "/b", .bytes = 5}});
    EXPECT_EQ(s.queueBytes(), std::numeric_limits<int64_t>::max());
    // A negative size takes the total to the maximum too: 5, -1 and 7 do not add up to 11.
    s.queue.set({QueueItem{.path = "/a", .bytes = 5}, QueueItem{.path = "/b", .bytes = -1}, QueueItem{.path = "/c", .bytes = 7}});
    EXPECT_EQ(s.queueBytes(), std::numeric_limits<int64_t>::max());
}

TEST_F(StoreTest, OneDialogAtATimeAndNoneWithoutAWindow) {
    AppStore& s = makeStore();
    int response = -1;
    // With no window to attach to, the alert is answered with cancel before the call returns,
    // which is why nothing waits here.
    s.presentNativeAlert(new QMessageBox(QMessageBox::Warning, "t", "no window"), [&](int r) { response = r; });
    EXPECT_EQ(response, DialogResponse::cancel);

    QWidget window;
    window.show();
    s.setMainWindow(&window);
    int first = -1, second = -1;
    auto* alert = new QMessageBox(QMessageBox::Question, "t", "proceed?");
    auto* go = addAlertButton(alert, "Go", QMessageBox::AcceptRole);
    addAlertButton(alert, "Cancel", QMessageBox::RejectRole);
    s.presentNativeAlert(alert, [&](int r) { first = r; });
    EXPECT_TRUE(*s.nativeDialogOpen);
    // A second alert while the first is open is cancelled at once and not queued. The first stays
    // open and still gets its own answer below.
    s.presentNativeAlert(new QMessageBox(QMessageBox::Warning, "t", "second"), [&](int r) { second = r; });
    EXPECT_EQ(second, DialogResponse::cancel);
    go->click();
    ASSERT_TRUE(waitUntil([&] { return first != -1; }));
    // The answer follows the order in which the buttons were added: "Go" came first.
    EXPECT_EQ(first, DialogResponse::firstButton);
    EXPECT_FALSE(*s.nativeDialogOpen);

    // The main window closed (still alive, only hidden) and no other window active: refused, nothing shown.
    window.close();
    // Another active window could serve as the alert's parent, so the refusal is tested once the
    // window system reports none.
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == nullptr; }));
    int closed = -1;
    auto* late = new QMessageBox(QMessageBox::Question, "t", "proceed?");
    // QPointer turns null when its object is deleted, so it can show that the refused alert was
    // destroyed and did not leak.
    QPointer<QMessageBox> watched(late);
    s.presentNativeAlert(late, [&](int r) { closed = r; });
    EXPECT_EQ(closed, DialogResponse::cancel);
    EXPECT_TRUE(watched.isNull());
    EXPECT_FALSE(*s.nativeDialogOpen);
}

TEST_F(StoreTest, AlertsShowTheProgramsOwnPictures) {
    // A small icon set: the warning picture fills the left half of its square, the information one the top half.
    QTemporaryDir assets;
    ASSERT_TRUE(assets.isValid());
    ASSERT_TRUE(QDir(assets.path()).mkpath("icons"));
    const auto writeIcon = [&](QMessageBox::Icon kind, const char* shape) {
        // The bytes are kept in a named variable because the string_view on the next line points
        // into them and would dangle on a temporary.
        const QByteArray symbol = alertSymbol(kind).toUtf8();
        // The file name comes from the symbol lookup itself, so the test does not repeat the names
        // of the icon files.
        const auto icon = iconForSymbol(std::string_view(symbol.constData(), size_t(symbol.size())));
        ASSERT_TRUE(icon.has_value()) << symbol.constData();
        QFile file(QDir(assets.path()).filePath(QString("icons/%1.svg").arg(QString::fromUtf8(icon->data(), icon->size()))));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\">") + shape + "</svg>");
    };
    writeIcon(QMessageBox::Warning, "<rect x=\"0\" y=\"0\" width=\"12\" height=\"24\" fill=\"black\"/>");
    writeIcon(QMessageBox::Information, "<rect x=\"0\" y=\"0\" width=\"24\" height=\"12\" fill=\"black\"/>");
    // The option is read while the store is built, so this must stand before makeStore.
    configure = [&](AppStore::Options& options) {
        options.alertAssets = std::make_shared<const KitAssets>(assets.path());
    };
    AppStore& s = makeStore();
    QWidget window;
    window.show();
    s.setMainWindow(&window);

    struct Case {
        bool warning;
        // For the warning the left half is filled, so (0.25, 0.5) must be opaque and (0.75, 0.5)
        // clear; for the information picture the same holds from top to bottom. Mixing up the two
        // pictures would fail both checks.
        QPointF filled, empty; // places in the picture, as parts of its side
    } cases[] = {{true, {0.25, 0.5}, {0.75, 0.5}}, {false, {0.5, 0.25}, {0.5, 0.75}}};
    for (const Case& c : cases) {
        QMessageBox* alert = confirmationAlert(c.warning, "Remove it?", "It goes to the Trash.", "Remove");
        int response = -1;
        s.presentNativeAlert(alert, [&](int r) { response = r; });
        ASSERT_TRUE(waitUntil([&] { return alert->isVisible(); }));
        const QImage picture = alert->iconPixmap().toImage();
        ASSERT_FALSE(picture.isNull()) << c.warning;
        const auto at = [&](QPointF part) {
            // Fractions of the side keep the check independent of the picture's size: on a
            // 48-pixel side, 0.75 is pixel 36.
            return picture.pixelColor(int(part.x() * picture.width()), int(part.y() * picture.height())).alpha();
        };
        EXPECT_GT(at(c.filled), 200) << c.warning;
        EXPECT_EQ(at(c.empty), 0) << c.warning;
        // The label the alert shows carries that picture.
        auto* label = alert->findChild<QLabel*>("qt_msgboxex_icon_label");
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->pixmap().toImage(), picture);
        for (QAbstractButton* button : alert->buttons())
            if (button->text() == "Cancel") QTest::mouseClick(button, Qt::LeftButton);
        // Waiting here also lets the alert finish before the next pass, since a second one would
        // be refused while it is open.
        ASSERT_TRUE(waitUntil([&] { return response != -1; }));
        EXPECT_EQ(response, DialogResponse::cancel);
    }
}

TEST_F(StoreTest, APanelRefusedWhileAnotherDialogIsOpenIsNotReadAfterward) {
    AppStore& s = makeStore();
    // Setting the flag by hand plays an open dialog without showing one.
    s.nativeDialogOpen.set(true);
    // The refused panel is deleted at once; reading its files then would be a use after free (caught by ASan).
    s.chooseGuardLocation();
    // A guard left busy here would mean that work was started for a choice nobody made.
    EXPECT_FALSE(*s.guardBusy);
}

TEST_F(StoreTest, PreviewForgetsOnlyWhatIsGone) {
    AppStore& s = makeStore();
    const auto file = folder / "kept.txt";
    std::ofstream(file) << "hello";
    // The link exists although its target does not, so a check that followed links would wrongly
    // take it for a removed item.
    std::filesystem::create_symlink(folder / "nowhere", folder / "dangling");
    s.queue.set({QueueItem{.path = (folder / "gone").string()}, QueueItem{.path = file.string()},
                 QueueItem{.path = (folder / "dangling").string()}});
    s.preview((folder / "gone").string());
    // Three items were queued and the missing one was dropped by the preview call itself.
    EXPECT_EQ(s.queue->size(), 2u);
    EXPECT_EQ(**s.banner, "This item is no longer available, so it was taken off the list.");
    s.preview((folder / "dangling").string());
    EXPECT_EQ(s.queue->size(), 2u);
    s.preview(file.string());
    EXPECT_EQ(s.previewController().path(), file.string());
}

TEST(PreviewContent, ChoosesWhatToShow) {
    // The process id in the name keeps test runs at the same time from sharing a folder.
    const auto dir = std::filesystem::temp_directory_path() / ("preview-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "notes.txt") << "line one\nline two";
    // The length 3 is needed: without it the string would end at the zero byte and the file would
    // hold plain text.
    std::ofstream(dir / "blob.bin") << std::string("a\0b", 3);
    std::ofstream(dir / "pic.png") << "not really a png";
    ::mkfifo((dir / "pipe").c_str(), 0600);
    EXPECT_EQ(PreviewContent::of((dir / "notes.txt").string()).kind, PreviewContent::Kind::text);
    EXPECT_EQ(PreviewContent::of((dir / "notes.txt").string()).text, "line one\nline two");
    EXPECT_EQ(PreviewContent::of((dir / "blob.bin").string()).kind, PreviewContent::Kind::facts);
    // The content is not an image, so the kind is settled by the file name before anything is
    // decoded.
    EXPECT_EQ(PreviewContent::of((dir / "pic.png").string()).kind, PreviewContent::Kind::image);
    EXPECT_EQ(PreviewContent::of((dir / "pipe").string()).kind, PreviewContent::Kind::facts); // never read, never blocks
    EXPECT_EQ(PreviewContent::of(dir.string()).kind, PreviewContent::Kind::facts);
    std::filesystem::remove_all(dir);
}

TEST_F(StoreTest, AFolderPreviewShowsWhatTheScanMeasured) {
    AppStore& s = makeStore();
    const std::string root = makeTree("tree", 2, 3);
    {
        // The inner block closes the stream, so the bytes have reached the file before the scan
        // measures it.
        std::ofstream big(root + "/dir0/big.bin");
        big << std::string(300000, 'x');
    }
    s.scanRoot(root);
    ASSERT_TRUE(waitForScan());
    const std::string folderPath = root + "/dir0";
    FileNode* node = (*s.scan)->root->descendant(folderPath);
    ASSERT_NE(node, nullptr);
    const std::string scanned = corvand::formatBytes(s.fullBytes(*node, *s.onDisk));
    struct stat entry {};
    ASSERT_EQ(::lstat(folderPath.c_str(), &entry), 0);
    // Guards the test itself: if the scanned size and the folder entry's own size read the same,
    // the checks below could not tell which one is shown.
    ASSERT_NE(scanned, corvand::formatBytes(entry.st_size));

    s.preview(folderPath);
    QWidget* window = s.previewController().window();
    ASSERT_NE(window, nullptr);
    QStringList shown;
    for (QLabel* label : window->findChildren<QLabel*>()) shown << label->text();
    // The line breaks around the figure make it match a whole line, so "1 KB" would not be found
    // inside "301 KB".
    EXPECT_TRUE(shown.join("\n").contains(QString::fromStdString("\n" + scanned + "\n"))) << shown.join("|").toStdString();
    EXPECT_FALSE(shown.join("\n").contains(QString::fromStdString("\n" + corvand::formatBytes(entry.st_size) + "\n")));

    // Without a scan's figure a folder shows no size at all; a file shows its own.
    EXPECT_EQ(PreviewContent::of(folderPath).facts.find(corvand::formatBytes(entry.st_size)), std::string::npos);
    // Units are decimal, so 1234567 bytes read as 1.23 MB. The 17 characters are "Folder" and its
    // line break (7), the size and its line break (8) and the first two letters of the next line.
    EXPECT_EQ(PreviewContent::of(folderPath, 1234567).facts.substr(0, 17), "Folder\n1.23 MB\nMo");
    EXPECT_NE(PreviewContent::of(folderPath + "/big.bin").facts.find("300 KB"), std::string::npos);
}

TEST_F(StoreTest, EscapeSpaceAndCtrlWCloseThePreview) {
    AppStore& s = makeStore();
    const auto notes = folder / "notes.txt";
    std::ofstream(notes) << "some text to read";
    for (const QKeyCombination key : {QKeyCombination(Qt::Key_Escape), QKeyCombination(Qt::Key_Space),
                                      QKeyCombination(Qt::CTRL | Qt::Key_W)}) {
        s.preview(notes.string());
        QWidget* window = s.previewController().window();
        ASSERT_NE(window, nullptr);
        // Key presses need an active window, and activation comes later than show.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        // The key goes to the focused child if there is one, as real typing would, so a text view
        // that kept Space for scrolling would fail the test.
        QWidget* target = window->focusWidget() ? window->focusWidget() : window;
        QTest::keyClick(target, key.key(), key.keyboardModifiers());
        EXPECT_FALSE(window->isVisible()) << QKeySequence(key).toString().toStdString();
    }
}

TEST(PreviewImage, AHugeImageIsShownShrunk) {
    // 12,000 × 12,000 grey and palette images need more than the readers' 128 MiB limit when decoded whole, and
    // their reader cannot shrink while decoding; a colour image can.
    struct Case {
        QImage::Format format;
        const char* type;
    } cases[] = {{QImage::Format_Grayscale8, "png"}, {QImage::Format_Indexed8, "png"}, {QImage::Format_Grayscale8, "jpeg"}};
    for (const auto& c : cases) {
        QByteArray data;
        {
            // At one byte a pixel this takes 144,000,000 bytes, about 137 MiB and so over the
            // limit of 128. The block around it frees the image before the decoding starts.
            QImage huge(12000, 12000, c.format);
            // Palette images need their colour table before the fill below, which sets each pixel
            // to index 0.
            if (c.format == QImage::Format_Indexed8) huge.setColorTable({qRgb(20, 90, 200), qRgb(250, 250, 250)});
            huge.fill(0);
            QBuffer buffer(&data);
            buffer.open(QIODevice::WriteOnly);
            QImageWriter writer(&buffer, c.type);
            writer.setCompression(1);
            ASSERT_TRUE(writer.write(huge)) << c.type;
        }
        const QImage shown = decodePreviewImage(data, QSize(680, 460));
        // The square keeps its shape inside 680 by 460, so the shorter side decides and both come
        // out as 460.
        EXPECT_EQ(shown.size(), QSize(460, 460)) << c.type << " " << c.format;
    }
    EXPECT_TRUE(decodePreviewImage(QByteArray("not an image"), QSize(680, 460)).isNull());
    // The limit belongs to the whole process, so leaving it raised would affect images read
    // elsewhere.
    EXPECT_EQ(QImageReader::allocationLimit(), 128); // put back after the one large decode
}

TEST_F(StoreTest, ThePreviewSaysWhenAPathIsTooLongForTheSystem) {
    AppStore& s = makeStore();
    // One folder name as long as the whole limit puts the path over it whatever comes before.
    // Nothing is created on disk.
    const std::string tooLong = folder.string() + "/" + std::string(corvand::kSystemPathBytes, 'd') + "/notes.txt";
    const PreviewContent content = PreviewContent::of(tooLong);
    EXPECT_EQ(content.kind, PreviewContent::Kind::facts);
    EXPECT_EQ(content.title, "notes.txt");
    EXPECT_EQ(content.facts, "This item\u2019s path is too long for the system to act on.");

    s.preview(tooLong);
    EXPECT_FALSE(s.banner->has_value()); // not taken for a removed item
    QWidget* window = s.previewController().window();
    ASSERT_NE(window, nullptr);
    QStringList shown;
    for (QLabel* label : window->findChildren<QLabel*>()) shown << label->text();
    // The comparison covers the full list of labels, so the window shows this sentence and no size
    // or date beside it.
    EXPECT_EQ(shown, QStringList{QString::fromStdString(corvand::kPathTooLongText)});
}

// A panel that names no folder of its own opens in the home folder, not in the program's working folder; one the
// caller pointed somewhere keeps that folder.
TEST_F(StoreTest, FilePanelsOpenInTheHomeFolder) {
    const auto home = folder / "home";
    std::filesystem::create_directories(home);
    std::vector<std::string> shown;
    // Takes the place of showing the panel: it notes the folder the panel would open in and
    // answers cancel, so nothing is added.
    panelPresenter = [&](QFileDialog* panel, std::function<void(int)> done) {
        shown.push_back(QDir::cleanPath(panel->directory().absolutePath()).toStdString());
        done(DialogResponse::cancel);
    };
    AppStore& s = makeStore();
    s.addApplicationFolder();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown.front(), home.string());

    // Without a presenter the real panel comes up: it shows the home folder too.
    panelPresenter = nullptr;
    store.reset();
    AppStore& shownStore = makeStore();
    shownStore.chooseFolder();
    QFileDialog* panel = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // chooseFolder does not hand out its panel, so it is looked for among the visible
        // top-level windows.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* p = qobject_cast<QFileDialog*>(w); p && p->isVisible()) panel = p;
        return panel != nullptr;
    }));
    EXPECT_EQ(QDir::cleanPath(panel->directory().absolutePath()).toStdString(), home.string());
    panel->reject();
    // The flag drops after the panel has closed, and waiting for it keeps an open dialog from
    // running past this part.
    EXPECT_TRUE(waitUntil([&] { return !*shownStore.nativeDialogOpen; }));

    auto* pointed = new QFileDialog(nullptr, "elsewhere");
    pointed->setDirectory(QString::fromStdString(folder.string()));
    shownStore.startInHomeFolder(pointed);
    EXPECT_EQ(QDir::cleanPath(pointed->directory().absolutePath()).toStdString(), folder.string());
    // This panel was not presented, so no one else takes ownership and the test deletes it.
    delete pointed;
}

// "Choose Folder…" on a folder whose name is Latin-1, not UTF-8: the panel hands back text in which the name's byte
// could not be kept, and the scan still starts on the folder itself.
TEST_F(StoreTest, ChooseFolderScansAFolderWhoseNameIsNotUtf8) {
    const auto chosen = folder / "caf\xe9";
    std::filesystem::create_directories(chosen / "inside");
    std::ofstream(chosen / "inside" / "kept.txt") << "some bytes";
    panelPresenter = [&](QFileDialog* panel, std::function<void(int)> done) {
        // Decoding the name turns the byte 0xE9 into a replacement character, as a real panel
        // would, so the store has to find the folder again from damaged text.
        panel->selectFile(QFile::decodeName(QByteArray::fromStdString(chosen.string())));
        done(DialogResponse::ok);
    };
    AppStore& s = makeStore();
    s.chooseFolder();
    // Ends on a result or on a banner, so a failed start is reported with its message by the next
    // check instead of running into the time limit.
    ASSERT_TRUE(waitUntil([&] { return !*s.scanning && (s.scan->has_value() || s.banner->has_value()); }));
    ASSERT_TRUE(s.scan->has_value()) << s.banner->value_or("");
    // The path is compared as bytes: the root and the recent entry keep 0xE9 rather than the
    // replacement character.
    EXPECT_EQ((*s.scan)->root->path(), chosen.string());
    EXPECT_NE((*s.scan)->root->descendant(chosen.string() + "/inside/kept.txt"), nullptr);
    ASSERT_FALSE(s.recents->empty());
    EXPECT_EQ(s.recents->front(), chosen.string());
}

TEST_F(StoreTest, AChosenPathIsSpeltAsOnDisk) {
    const std::string base = folder.string();
    std::filesystem::create_directories(folder / "caf\xe9" / "sub");
    std::filesystem::create_directories(folder / "na\xefve");
    std::filesystem::create_directories(folder / "na\xeeve"); // reads the same as the one above
    const std::string replaced = "\xef\xbf\xbd";        // what a byte that is not UTF-8 becomes in text
    struct Case {
        // The path as text gave it, and the path expected back. A damaged part is matched against
        // the entries of its folder and taken when exactly one fits; otherwise the path comes back
        // as given.
        std::string given, spelt;
    } cases[] = {
        {base + "/caf" + replaced, base + "/caf\xe9"},
        {base + "/caf" + replaced + "/sub", base + "/caf\xe9/sub"},
        {base + "/caf\xe9/sub", base + "/caf\xe9/sub"},
        {base + "/na" + replaced + "ve", base + "/na" + replaced + "ve"}, // two entries read so: neither is taken
        {base + "/missing" + replaced, base + "/missing" + replaced},
        {"/", "/"},
    };
    for (const Case& c : cases) EXPECT_EQ(onDiskSpelling(c.given), c.spelt) << c.given;

    // Percent escapes are undone to raw bytes, so %E9 stays the single byte 0xE9. The next line
    // starts from text instead, where the same letter becomes the two UTF-8 bytes C3 A9.
    EXPECT_EQ(localPathBytes(QUrl::fromEncoded("file:///tmp/caf%E9/a%20b")), "/tmp/caf\xe9/a b");
    EXPECT_EQ(localPathBytes(QUrl::fromLocalFile(QStringLiteral("/tmp/caf\u00e9"))), "/tmp/caf\xc3\xa9");
    // An address that is not a local file gives an empty path, which callers can tell from a real
    // one.
    EXPECT_EQ(localPathBytes(QUrl(QStringLiteral("https://example.org/x"))), "");
}
