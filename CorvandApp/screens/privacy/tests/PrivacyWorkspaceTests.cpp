// The Privacy screen over a store: its three states, the browser cards and their order, ticking rows, the running
// badge and the "Clear…" button.

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QTest>

#include "kit/Buttons.h"
#include "kit/KitAssets.h"
#include "kit/KitEnvironment.h"
#include "kit/KitText.h"
#include "privacy/PrivacyWorkspace.h"
#include "viewmodel/tests/StoreFixture.h"

using namespace vellumin;
using corvand::PrivacyItem;

namespace {

// All items get the same size, so the tests tell them apart by browser, profile and kind.
PrivacyItem item(std::string browser, std::string identifier, std::string profile, PrivacyItem::Kind kind) {
    PrivacyItem i;
    i.browser = std::move(browser);
    i.identifier = std::move(identifier);
    // Uses the identifier already moved into `i` and must run before `profile` is moved in the
    // next line. For "firefox" and "x.default" the path is /home/u/.firefox/x.default.
    i.profilePath = "/home/u/." + i.identifier + "/" + profile;
    i.profile = std::move(profile);
    i.kind = kind;
    i.bytes = 4096;
    return i;
}

using Kind = PrivacyItem::Kind;

// Keeps the order of the rows on screen, which lets a test check the sorting of the cards through
// the ids.
std::vector<std::string> ids(const QList<PrivacyRow*>& rows) {
    std::vector<std::string> out;
    for (const PrivacyRow* row : rows) out.push_back(row->itemId());
    return out;
}

// The kit's texts below `parent`, in creation order (KitText has no meta-object of its own).
std::vector<const KitText*> textsIn(const QWidget& parent) {
    std::vector<const KitText*> texts;
    for (const QWidget* widget : parent.findChildren<QWidget*>())
        if (const auto* text = dynamic_cast<const KitText*>(widget)) texts.push_back(text);
    return texts;
}

// Returns null when no row has the id. Call it again after each change of the store, since the
// rows are replaced and an older pointer goes stale.
PrivacyRow* rowOf(const PrivacyWorkspace& screen, const std::string& id) {
    for (PrivacyRow* row : screen.rows())
        if (row->itemId() == id) return row;
    return nullptr;
}

// The input starts with the browser that must come last, and lists "Profile 2" before "Default",
// so sorting inside a group would be noticed.
TEST(PrivacyGroups, ByBrowserNameInPlainOrderKeepingTheStoresOrder) {
    const std::vector<PrivacyItem> items = {
        item("Google Chrome", "google-chrome", "Default", Kind::history),
        item("Google Chrome", "google-chrome", "Default", Kind::cookies),
        item("Firefox", "firefox", "x.default", Kind::cookies),
        item("Brave", "brave-browser", "Profile 2", Kind::cookies),
        item("Brave", "brave-browser", "Default", Kind::history),
        item("Chromium", "chromium", "Default", Kind::history),
    };
    const auto groups = privacyGroups(items);
    std::vector<std::string> names;
    for (const auto& [name, members] : groups) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"Brave", "Chromium", "Firefox", "Google Chrome"}));
    // Stops the test before the members are indexed.
    ASSERT_EQ(groups[0].second.size(), 2u);
    EXPECT_EQ(groups[0].second[0].profile, "Profile 2") << "the store's order stays inside a group";
    EXPECT_EQ(groups[3].second[0].kind, Kind::history);
    EXPECT_EQ(groups[3].second[1].kind, Kind::cookies);
    EXPECT_TRUE(privacyGroups({}).empty());
}

class PrivacyScreenTest : public vellumin::testing::StoreTest {
protected:
    void SetUp() override {
        // Runs first because the fixture's folder is used in the next line.
        StoreTest::SetUp();
        std::filesystem::create_directories(folder / "home");
        // Replaces the real dialog, which would wait for a user. The text is noted before the
        // alert is deleted, and the answer is given at once.
        alertPresenter = [this](QMessageBox* alert, std::function<void(int)> done) {
            alerts.push_back(alert->text().toStdString());
            delete alert;
            // After this answer the item is still ticked, which the last step of the ticking test
            // depends on.
            done(DialogResponse::secondButton);
        };
    }
    std::vector<PrivacyItem> sample() const {
        // Chrome comes before Firefox here while the cards are sorted the other way round, so the
        // expected row order is items 2, 0, 1.
        return {item("Google Chrome", "google-chrome", "Default", Kind::history),
                item("Google Chrome", "google-chrome", "Default", Kind::cookies),
                item("Firefox", "firefox", "default-release", Kind::cookies)};
    }

    KitEnvironment environment{std::make_shared<KitAssets>("")};
    std::vector<std::string> alerts;
};

TEST_F(PrivacyScreenTest, LoadingThenEmptyAfterARefresh) {
    AppStore& s = makeStore();
    PrivacyWorkspace screen(s, environment);
    // Making the screen over a store without a list leaves it in the loading state; the list
    // arrives only after the click on the refresh button below.
    EXPECT_EQ(screen.state(), PrivacyWorkspace::State::loading);
    EXPECT_EQ(screen.clearButton(), nullptr) << "nothing but the heading and the indicator while loading";
    EXPECT_TRUE(screen.rows().isEmpty());
    ASSERT_NE(screen.refreshButton(), nullptr);
    EXPECT_TRUE(screen.refreshButton()->isEnabled());
    EXPECT_EQ(screen.refreshButton()->accessibleName(), "Check browsers again");

    QTest::mouseClick(screen.refreshButton(), Qt::LeftButton); // the fixture's home has no browsers
    // The list arrives later than the click, so the test has to keep events running until it is
    // there.
    ASSERT_TRUE(vellumin::testing::waitUntil([&] { return s.privacyItems->has_value(); }));
    EXPECT_EQ(screen.state(), PrivacyWorkspace::State::empty);
    ASSERT_NE(screen.clearButton(), nullptr);
    // The footer is back in the empty state, but with nothing ticked its button cannot be used.
    EXPECT_FALSE(screen.clearButton()->isEnabled());
    EXPECT_TRUE(screen.groupNames().empty());
    bool emptyTitle = false;
    // The screen itself is never shown, so plain visibility would be false for every text. Asking
    // relative to the screen works, and it also passes over the hidden body of the loading state.
    for (const KitText* text : textsIn(screen))
        emptyTitle |= text->text() == "Nothing to clear" && text->isVisibleTo(&screen);
    EXPECT_TRUE(emptyTitle);
}

TEST_F(PrivacyScreenTest, CardsRowsAndTicking) {
    AppStore& s = makeStore();
    PrivacyWorkspace screen(s, environment);
    // The screen follows this call directly, so its state can be checked in the next line without
    // running the event loop.
    s.privacyItems.set(sample());
    EXPECT_EQ(screen.state(), PrivacyWorkspace::State::results);
    EXPECT_EQ(screen.groupNames(), (std::vector<std::string>{"Firefox", "Google Chrome"}));
    const auto items = sample();
    EXPECT_EQ(ids(screen.rows()), (std::vector<std::string>{items[2].id(), items[0].id(), items[1].id()}));
    EXPECT_TRUE(screen.badgedGroups().empty());

    PrivacyRow* cookies = rowOf(screen, items[1].id());
    ASSERT_NE(cookies, nullptr);
    EXPECT_EQ(cookies->accessibleName(), "Google Chrome Cookies & site data, Default");
    EXPECT_EQ(cookies->accessibleDescription(), "not selected");
    std::vector<QString> texts;
    for (const KitText* text : textsIn(*cookies)) texts.push_back(text->text());
    // Needed before the first two texts are read by index.
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[0], "Cookies & site data · Default");
    EXPECT_EQ(texts[1], "Signs you out of websites and resets site preferences. Bookmarks and passwords stay.");

    EXPECT_FALSE(screen.clearButton()->isEnabled());
    // The click rebuilds the body, so `cookies` is not used after this line and the row is looked
    // up anew.
    QTest::mouseClick(cookies, Qt::LeftButton);
    EXPECT_EQ(*s.privacySelection, std::set<std::string>{items[1].id()});
    EXPECT_TRUE(screen.clearButton()->isEnabled());
    EXPECT_EQ(rowOf(screen, items[1].id())->accessibleDescription(), "selected");

    // While another action holds the token the button stays off.
    const auto token = s.beginCleanup();
    EXPECT_FALSE(screen.clearButton()->isEnabled());
    // Giving the token back must enable the button again without any change to the selection.
    s.endCleanup(*token);
    EXPECT_TRUE(screen.clearButton()->isEnabled());

    QTest::mouseClick(screen.clearButton(), Qt::LeftButton);
    EXPECT_EQ(alerts, std::vector<std::string>{"Clear 1 item?"}) << "the button asks the store";

    // The answer to the alert left the item ticked, so this second click on the row unticks it and
    // turns the button off.
    QTest::mouseClick(rowOf(screen, items[1].id()), Qt::LeftButton);
    EXPECT_TRUE(s.privacySelection->empty());
    EXPECT_FALSE(screen.clearButton()->isEnabled());
}

TEST_F(PrivacyScreenTest, ARunningBrowsersCardIsBadgedAndItsRowsCannotBeTicked) {
    // Set before the screen is drawn, since the running state is asked for while the cards are
    // made.
    runningApplications = {"firefox"};
    AppStore& s = makeStore();
    PrivacyWorkspace screen(s, environment);
    const auto items = sample();
    // Set while the screen is still loading, so the selection exists before there is a row to show
    // it.
    s.privacySelection.set({items[2].id()}); // ticked before the browser started: it stays ticked
    s.privacyItems.set(items);
    EXPECT_EQ(screen.badgedGroups(), std::vector<std::string>{"Firefox"});
    PrivacyRow* firefox = rowOf(screen, items[2].id());
    ASSERT_NE(firefox, nullptr);
    EXPECT_FALSE(firefox->isEnabled());
    QTest::mouseClick(firefox, Qt::LeftButton);
    // The disabled row takes no click; had it toggled, the set would now be empty.
    EXPECT_EQ(*s.privacySelection, std::set<std::string>{items[2].id()});
    EXPECT_TRUE(rowOf(screen, items[0].id())->isEnabled());

    // The badge follows the next drawing, not the process list by itself.
    runningApplications.clear();
    // Gives the event loop time to run, so a badge that refreshed itself within that time would be
    // caught.
    vellumin::testing::spin(std::chrono::milliseconds(20));
    EXPECT_EQ(screen.badgedGroups(), std::vector<std::string>{"Firefox"});
    // Setting the same items again still causes a new drawing, and this one finds the browser
    // gone.
    s.privacyItems.set(items);
    EXPECT_TRUE(screen.badgedGroups().empty());
    EXPECT_TRUE(rowOf(screen, items[2].id())->isEnabled());
}

TEST_F(PrivacyScreenTest, NamesFromProfileFilesArePlainText) {
    AppStore& s = makeStore();
    PrivacyWorkspace screen(s, environment);
    // The name holds both markup and a line break, the two things that could change how the row is
    // laid out.
    auto odd = item("Google Chrome", "google-chrome", "<b>Work</b>\nline", Kind::history);
    s.privacyItems.set(std::vector<PrivacyItem>{odd});
    ASSERT_EQ(screen.rows().size(), 1);
    const auto texts = textsIn(*screen.rows()[0]);
    ASSERT_FALSE(texts.empty());
    // The tags are kept as plain characters, and the line break has become a backslash followed by
    // the letter n.
    EXPECT_EQ(texts[0]->text(), "Browsing & download history · <b>Work</b>\\nline");
}

} // namespace
