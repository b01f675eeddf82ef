// Every confirmation alert of the store, opened through its own action on a real main window and answered by
// clicking the real button the message box shows: the proceed button runs the action, Cancel changes nothing.

#include <fstream>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "viewmodel/tests/StoreFixture.h"

using namespace vellumin;
using namespace vellumin::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr const char* kMarker = "VELLUMIN-ALERT-BUTTON-MARKER";

void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

class AlertButtonTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
        fs::create_directories(folder / "home");
        writeFile(folder / "rules" / "signatures.yara",
                  std::string("rule Alert_Marker { strings: $m = \"") + kMarker + "\" condition: $m }\n");
        writeFile(folder / "rules" / "signatures.meta.json", R"({"Version": 3})");
        signatureRoots = std::vector<std::string>{(folder / "rules").string()};
        window.resize(640, 480);
        window.show();
    }
    void TearDown() override {
        StoreTest::TearDown();
        unsetenv("XDG_DATA_HOME");
        unsetenv("XDG_CONFIG_HOME");
    }

    AppStore& shownStore() {
        AppStore& s = makeStore();
        s.setMainWindow(&window);
        return s;
    }

    // The alert shown on the main window, once it is up.
    QMessageBox* shownAlert() {
        QMessageBox* found = nullptr;
        waitUntil(
            [&] {
                for (QMessageBox* box : window.findChildren<QMessageBox*>())
                    if (box->isVisible()) found = box;
                return found != nullptr;
            },
            120s);
        return found;
    }

    // Clicks the button called `text` of the shown alert; checks that `proceed` is its default button.
    void click(const QString& text, const QString& proceed) {
        QMessageBox* alert = shownAlert();
        ASSERT_NE(alert, nullptr) << "no alert was shown";
        ASSERT_NE(alert->defaultButton(), nullptr);
        EXPECT_EQ(alert->defaultButton()->text(), proceed);
        QAbstractButton* target = nullptr;
        for (QAbstractButton* button : alert->buttons())
            if (button->text() == text) target = button;
        ASSERT_NE(target, nullptr) << text.toStdString();
        QTest::mouseClick(target, Qt::LeftButton);
    }

    bool settled(AppStore& s) {
        return waitUntil([&] { return !*s.nativeDialogOpen && !s.cleanupBusy() && !s.snapshotBusy(); });
    }

    QWidget window;
};

struct Row {
    const char* name;
    QString proceed;
    std::function<void(AlertButtonTest&, AppStore&)> prepare; // the state the action needs
    std::function<void(AppStore&)> act;                       // opens the alert
    std::function<bool(AppStore&)> ran;                       // whether the action took place
};

} // namespace

TEST_F(AlertButtonTest, TheProceedButtonRunsTheActionAndCancelRunsNothing) {
    const fs::path tree = folder / "tree";
    const fs::path checked = folder / "checked";
    const fs::path chrome = folder / "home/.config/google-chrome";
    const std::string cacheFile = (folder / "home/.cache/org.plain/blob").string();
    const std::vector<Row> rows = {
        {"queue cleanup", "Move to Trash",
         [&](AlertButtonTest&, AppStore& s) {
             writeFile(tree / "a.bin", std::string(3000, 'x'));
             s.scanRoot(tree.string());
             ASSERT_TRUE(waitForScan());
             s.stage(*(*s.scan)->root->descendant((tree / "a.bin").string()), "Selected in Explore");
             s.cleanupReviewPresented.set(true);
         },
         [](AppStore& s) { s.confirmCleanup(); }, [&](AppStore&) { return !fs::exists(tree / "a.bin"); }},
        {"saved snapshot", "Delete Snapshot",
         [&](AlertButtonTest&, AppStore& s) {
             ASSERT_TRUE(waitUntil([&] { return !*s.snapshotLoading; }));
             writeFile(tree / "a.bin", "x");
             s.scanRoot(tree.string());
             ASSERT_TRUE(waitForScan());
             s.capture();
             ASSERT_TRUE(waitUntil([&] { return !s.snapshotBusy() && s.saved->size() == 1; }));
         },
         [](AppStore& s) { s.deleteSnapshot(s.saved->front()); }, [](AppStore& s) { return s.saved->empty(); }},
        {"threat removal", "Remove",
         [&](AlertButtonTest&, AppStore& s) {
             writeFile(checked / "threat.bin", std::string("payload ") + kMarker);
             s.startGuardCheck({{checked.string(), false}});
             ASSERT_TRUE(waitUntil([&] { return !*s.guardBusy; }));
             ASSERT_TRUE(s.guardReport->has_value());
             ASSERT_EQ((*s.guardReport)->matches.size(), 1u);
         },
         [](AppStore& s) { s.removeThreat((*s.guardReport)->matches.at(0)); },
         [&](AppStore&) { return !fs::exists(checked / "threat.bin"); }},
        {"browser privacy", "Clear",
         [&](AlertButtonTest&, AppStore& s) {
             writeFile(chrome / "Local State", R"({"profile":{"info_cache":{"Default":{"name":"Person 1"}}}})");
             writeFile(chrome / "Default" / "Cookies", "data");
             s.navigate(Workspace::privacy);
             ASSERT_TRUE(waitUntil([&] { return s.privacyItems->has_value() && !(*s.privacyItems)->empty(); }));
             s.privacySelection.set({"Google Chrome|" + (chrome / "Default").string() + "|Cookies & site data"});
         },
         [](AppStore& s) { s.clearPrivacyItems(); }, [&](AppStore&) { return !fs::exists(chrome / "Default/Cookies"); }},
        {"junk", "Clean",
         [&](AlertButtonTest&, AppStore& s) {
             writeFile(cacheFile, std::string(20'000, 'j'));
             s.scanJunk();
             ASSERT_TRUE(waitUntil([&] { return !*s.junkBusy; }));
             ASSERT_FALSE(s.junkSelection->empty());
         },
         [](AppStore& s) { s.cleanJunk(); }, [&](AppStore&) { return !fs::exists(cacheFile); }},
    };

    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AppStore& s = shownStore();
        row.prepare(*this, s);
        if (::testing::Test::HasFatalFailure()) return;

        row.act(s);
        click(QStringLiteral("Cancel"), row.proceed);
        ASSERT_TRUE(settled(s));
        EXPECT_FALSE(row.ran(s)) << "Cancel ran the action";

        row.act(s);
        click(row.proceed, row.proceed);
        ASSERT_TRUE(waitUntil([&] { return row.ran(s); })) << "the proceed button did nothing";
        ASSERT_TRUE(settled(s));
        store.reset();
    }
}
