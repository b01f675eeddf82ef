#include <algorithm>
#include <memory>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include "cleanup/CleanupBar.h"
#include "cleanup/CleanupReview.h"
#include "cleanup/CleanupTexts.h"
#include "common/Format.h"
#include "kit/Buttons.h"
#include "kit/Cards.h"
#include "kit/KitEnvironment.h"
#include "kit/KitText.h"
#include "shell/MainWindow.h"
#include "shell/NoticeBanner.h"
#include "shell/ShellHooks.h"
#include "shell/WorkspaceShell.h"
#include "testing/EnglishLocale.h"
#include "testing/FocusRings.h"
#include "testing/PointerAt.h"
#include "viewmodel/tests/StoreFixture.h"

using namespace vellumin;
using namespace vellumin::testing;

namespace {

// Counts are checked in American English.
const bool kEnglish = useAmericanEnglish();

QueueItem item(const std::string& path, int64_t bytes, std::vector<std::string> warnings = {}) {
    const std::string name = path.substr(path.rfind('/') + 1);
    return QueueItem{path, name, bytes, {}, "Selected in Explore", std::move(warnings), std::nullopt};
}

class CleanupViewTest : public StoreTest {
protected:
    KitEnvironment env{std::make_shared<KitAssets>("")};
};

// The texts of a row (name, path, reason, warnings), in order.
QStringList rowTexts(QWidget* row) {
    QStringList out;
    for (QWidget* text : row->findChildren<QWidget*>(QStringLiteral("cleanupRowText"))) {
        if (auto* kit = dynamic_cast<KitText*>(text)) out << kit->text();
        else if (auto* label = qobject_cast<QLabel*>(text)) out << label->text();
    }
    return out;
}

} // namespace

TEST_F(CleanupViewTest, TheBarCountsTheQueueAndOpensTheReview) {
    AppStore& s = makeStore();
    s.queue.set({item("/d/a", 1500)});
    CleanupBar bar(s, env);
    EXPECT_EQ(bar.titleText()->text(), "1 item ready to review");
    EXPECT_EQ(bar.detailText()->text().toStdString(),
              corvand::formatBytes(1500) + " selected \u00B7 nothing removed yet");
    std::vector<QueueItem> many;
    for (int i = 0; i < 1234; ++i)
        many.push_back(item("/d/f" + std::to_string(i), 1));
    s.queue.set(many);
    EXPECT_EQ(bar.titleText()->text(), "1,234 items ready to review");
    EXPECT_TRUE(bar.reviewButton()->primary());
    bar.reviewButton()->click();
    EXPECT_TRUE(s.queueExpanded());
}

TEST_F(CleanupViewTest, TheReviewListsItemsWithTheirWarningsAndTrimsTheQueue) {
    AppStore& s = makeStore();
    s.queue.set(
        {item("/d/<b>bold<i>.txt", 100, {"Synced with Dropbox. One.", "Second warning."}), item("/d/plain", 200)});
    CleanupReview review(s, env);
    EXPECT_FALSE(review.emptyState()->isVisibleTo(&review));
    EXPECT_TRUE(review.itemsPanel()->isVisibleTo(&review));
    EXPECT_EQ(review.countText()->text(), "2 items");
    EXPECT_EQ(review.bytesText()->text().toStdString(), corvand::formatBytes(300));
    EXPECT_EQ(review.moveButton()->text(), "Move to Trash\u2026");
    EXPECT_TRUE(review.moveButton()->primary() && review.moveButton()->danger());

    const QList<QWidget*> rows = review.rows();
    ASSERT_EQ(rows.size(), 2);
    // Names are shown as written, never as markup; warnings follow the reason in order.
    const QStringList first = rowTexts(rows[0]);
    ASSERT_GE(first.size(), 5);
    EXPECT_EQ(first[0], "<b>bold<i>.txt");
    EXPECT_EQ(first[1], "/d/<b>bold<i>.txt");
    EXPECT_EQ(first[2], "Selected in Explore");
    EXPECT_EQ(first[3], "Synced with Dropbox. One.");
    EXPECT_EQ(first[4], "Second warning.");
    for (QLabel* label : rows[0]->findChildren<QLabel*>()) {
        if (label->text().isEmpty())
            continue;
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    }
    EXPECT_EQ(rowTexts(rows[1]).size(), 3); // no warnings


    // The row's remove button drops that path only.
    QToolButton* remove = nullptr;
    for (QToolButton* b : rows[1]->findChildren<QToolButton*>())
        if (b->accessibleName() == "Remove plain from cleanup")
            remove = b;
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(remove->toolTip(), "Remove from cleanup");
    remove->click();
    ASSERT_TRUE(waitUntil([&] { return s.queue->size() == 1; }));
    EXPECT_EQ((*s.queue)[0].path, "/d/<b>bold<i>.txt");
    EXPECT_EQ(review.rows().size(), 1);

    // A banner raised meanwhile shows inside the sheet.
    s.notify("Something to say", false);
    EXPECT_TRUE(review.banner()->isVisibleTo(&review));
    EXPECT_EQ(review.banner()->message(), "Something to say");

    // Remove All empties the queue; the sheet stays with the empty state.
    review.removeAllButton()->click();
    EXPECT_TRUE(s.queue->empty());
    EXPECT_TRUE(review.emptyState()->isVisibleTo(&review));
    EXPECT_FALSE(review.itemsPanel()->isVisibleTo(&review));
}

// The list shows a scroll bar only when its items do not all fit: none for one item, one for a hundred.
TEST_F(CleanupViewTest, TheReviewListShowsAScrollBarOnlyWhenItemsDoNotFit) {
    AppStore& s = makeStore();
    s.queue.set({item("/d/only", 100)});
    CleanupReview review(s, env);
    review.resize(720, 640);
    review.show();
    QApplication::processEvents();
    ASSERT_EQ(review.rows().size(), 1);
    EXPECT_FALSE(review.list()->verticalScrollBar()->isVisible());
    std::vector<QueueItem> many;
    for (int i = 0; i < 100; ++i) many.push_back(item("/d/f" + std::to_string(i), 1));
    s.queue.set(many);
    QApplication::processEvents();
    ASSERT_TRUE(waitUntil([&] { return review.list()->verticalScrollBar()->maximum() > 0; }));
    EXPECT_TRUE(review.list()->verticalScrollBar()->isVisible());
}

// A name with a line feed stays on one line, the control character shown as an escape.
TEST_F(CleanupViewTest, ControlCharactersInNamesNeverBreakARow) {
    AppStore& s = makeStore();
    s.queue.set({item("/d/two\nlines.txt", 10)});
    CleanupReview review(s, env);
    const QStringList texts = rowTexts(review.rows().front());
    ASSERT_GE(texts.size(), 2);
    EXPECT_EQ(texts[0], "two\\nlines.txt");
    EXPECT_EQ(texts[1], "/d/two\\nlines.txt");
    for (const QString& text : texts) EXPECT_FALSE(text.contains('\n')) << text.toStdString();
}

TEST_F(CleanupViewTest, TheReviewIsFrozenWhileACleanupRuns) {
    AppStore& s = makeStore();
    s.queue.set({item("/d/a", 100)});
    s.cleanupReviewPresented.set(true);
    CleanupReview review(s, env);
    review.show();
    const auto token = s.beginCleanup();
    ASSERT_TRUE(token);
    EXPECT_EQ(review.moveButton()->text(), "Moving\u2026");
    EXPECT_FALSE(review.doneButton()->isEnabled());
    EXPECT_FALSE(review.list()->isEnabled());
    EXPECT_FALSE(review.removeAllButton()->isEnabled());
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&review, &escape);
    EXPECT_TRUE(review.isVisible());
    review.reject();
    EXPECT_TRUE(review.isVisible());
    // A removal click that arrives now is ignored.
    for (QToolButton* b : review.rows()[0]->findChildren<QToolButton*>()) {
        if (b->toolTip() == "Remove from cleanup")
            b->click();
    }
    spin(std::chrono::milliseconds(50));
    EXPECT_EQ(s.queue->size(), 1u);

    s.endCleanup(*token);
    EXPECT_EQ(review.moveButton()->text(), "Move to Trash\u2026");
    EXPECT_TRUE(review.doneButton()->isEnabled());
    review.doneButton()->click();
    EXPECT_FALSE(s.queueExpanded());
    QApplication::sendEvent(&review, &escape);
    EXPECT_FALSE(review.isVisible());
}

// A throw-away account's data and configuration folders for the length of a test.
struct TemporaryAccount {
    explicit TemporaryAccount(const std::filesystem::path& folder) {
        setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
    }
    ~TemporaryAccount() {
        unsetenv("XDG_DATA_HOME");
        unsetenv("XDG_CONFIG_HOME");
    }
};

TEST_F(CleanupViewTest, InTheWindowAStagedItemShowsTheBarTheSheetConfirmsAndTheTrashReceivesIt) {
    const TemporaryAccount account(folder);
    std::filesystem::create_directories(folder / "home");
    int alerts = 0;
    alertPresenter = [&alerts](QMessageBox* alert, std::function<void(int)> done) {
        ++alerts;
        delete alert;
        done(DialogResponse::firstButton);
    };
    AppStore& s = makeStore();
    const std::string root = makeTree("window", 2, 2);
    s.scanRoot(root);
    ASSERT_TRUE(waitForScan());

    // The window's hooks as the program wires them.
    ShellHooks hooks;
    hooks.cleanupBar = [](AppStore& st, KitEnvironment& e, QWidget* parent) -> QWidget* {
        return new CleanupBar(st, e, parent);
    };
    hooks.cleanupReview = [](AppStore& st, KitEnvironment& e, QWidget* parent) -> QDialog* {
        return new CleanupReview(st, e, parent);
    };
    hooks.stage = [](AppStore& st, corvand::FileNode& n, const std::string& reason) { st.stage(n, reason); };
    MainWindow window(s, hooks, std::make_shared<KitEnvironment>(std::make_shared<KitAssets>(QString())));
    window.show();
    EXPECT_EQ(window.shell().cleanupBar(), nullptr);

    window.hooks().stage(s, *(*s.scan)->root->descendant(root + "/dir1"), "Selected in Explore");
    ASSERT_EQ(s.queue->size(), 1u);
    auto* bar = dynamic_cast<CleanupBar*>(window.shell().cleanupBar());
    ASSERT_NE(bar, nullptr);
    bar->reviewButton()->click();
    ASSERT_TRUE(waitUntil([&] { return window.shell().sheet() != nullptr; }));
    auto* review = dynamic_cast<CleanupReview*>(window.shell().sheet());
    ASSERT_NE(review, nullptr);
    EXPECT_EQ(review->rows().size(), 1);

    review->moveButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !s.cleanupBusy() && window.shell().sheet() == nullptr; }));
    EXPECT_EQ(alerts, 1);
    EXPECT_FALSE(std::filesystem::exists(root + "/dir1"));
    EXPECT_TRUE(std::filesystem::exists(folder / "data" / "Trash" / "files" / "dir1" / "file0.txt"));
    EXPECT_TRUE(std::filesystem::exists(folder / "data" / "Trash" / "info" / "dir1.trashinfo"));
    ASSERT_TRUE(waitUntil([&] { return window.shell().cleanupBar() == nullptr; }));
    EXPECT_EQ(s.banner->value().rfind("Moved 1 item to the Trash", 0), 0u) << **s.banner;
}

// "Move to Trash…" refused once (the item changed since it was added, and the sheet says to try again); the second
// click asks the question with nothing of the first attempt left on the sheet behind it.
TEST_F(CleanupViewTest, TheNextConfirmationOpensWithoutTheEarlierRefusalBehindIt) {
    const TemporaryAccount account(folder);
    std::filesystem::create_directories(folder / "home");
    AppStore& s = makeStore();
    const std::string root = makeTree("again", 1, 2);
    s.scanRoot(root);
    ASSERT_TRUE(waitForScan());
    ShellHooks hooks;
    hooks.cleanupBar = [](AppStore& st, KitEnvironment& e, QWidget* parent) -> QWidget* {
        return new CleanupBar(st, e, parent);
    };
    hooks.cleanupReview = [](AppStore& st, KitEnvironment& e, QWidget* parent) -> QDialog* {
        return new CleanupReview(st, e, parent);
    };
    MainWindow window(s, hooks, std::make_shared<KitEnvironment>(std::make_shared<KitAssets>(QString())));
    window.resize(1000, 700);
    window.show();
    const std::string file = root + "/dir0/file0.txt";
    s.stage(*(*s.scan)->root->descendant(file), "Selected in Explore");
    auto* bar = dynamic_cast<CleanupBar*>(window.shell().cleanupBar());
    ASSERT_NE(bar, nullptr);
    QTest::mouseClick(bar->reviewButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return window.shell().sheet() != nullptr; }));
    auto* review = dynamic_cast<CleanupReview*>(window.shell().sheet());
    ASSERT_NE(review, nullptr);

    std::ofstream(file, std::ios::app) << "more";
    QTest::mouseClick(review->moveButton(), Qt::LeftButton);
    ASSERT_TRUE(s.banner->has_value());
    EXPECT_TRUE(review->banner()->isVisibleTo(review));
    EXPECT_TRUE(window.findChildren<QMessageBox*>().isEmpty());

    QTest::mouseClick(review->moveButton(), Qt::LeftButton);
    QMessageBox* alert = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QMessageBox* box : window.findChildren<QMessageBox*>())
            if (box->isVisible()) alert = box;
        return alert != nullptr;
    }));
    EXPECT_FALSE(review->banner()->isVisibleTo(review)) << review->banner()->message().toStdString();
    EXPECT_FALSE(s.banner->has_value());

    QAbstractButton* cancel = nullptr;
    for (QAbstractButton* button : alert->buttons())
        if (button->text() == "Cancel") cancel = button;
    ASSERT_NE(cancel, nullptr);
    QTest::mouseClick(cancel, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !s.cleanupBusy() && !*s.nativeDialogOpen; }));
    EXPECT_TRUE(std::filesystem::exists(file));
}

namespace {

// The sheet as the window presents it, on a window of the given size.
struct ReviewInWindow {
    ReviewInWindow(AppStore& store, QSize size) {
        hooks.cleanupBar = [](AppStore& st, KitEnvironment& e, QWidget* parent) -> QWidget* {
            return new CleanupBar(st, e, parent);
        };
        hooks.cleanupReview = [](AppStore& st, KitEnvironment& e, QWidget* parent) -> QDialog* {
            return new CleanupReview(st, e, parent);
        };
        window = std::make_unique<MainWindow>(store, hooks,
                                              std::make_shared<KitEnvironment>(std::make_shared<KitAssets>(QString())));
        window->resize(size);
        window->show();
        store.cleanupReviewPresented.set(true);
    }
    CleanupReview* review() const { return dynamic_cast<CleanupReview*>(window->shell().sheet()); }

    ShellHooks hooks;
    std::unique_ptr<MainWindow> window;
};

// A row's size text, show button and remove button.
struct RowControls {
    KitText* size = nullptr;
    QToolButton* reveal = nullptr;
    QToolButton* remove = nullptr;
};

RowControls controlsOf(QWidget* row, const QueueItem& item) {
    RowControls out;
    for (QWidget* widget : row->findChildren<QWidget*>())
        if (auto* text = dynamic_cast<KitText*>(widget);
            text && text->text().toStdString() == corvand::formatBytes(item.bytes))
            out.size = text;
    for (QToolButton* button : row->findChildren<QToolButton*>()) {
        if (button->toolTip() == cleanup::kRevealTip) out.reveal = button;
        if (button->toolTip() == cleanup::kRemoveTip) out.remove = button;
    }
    return out;
}

// Scrolls each row into view and checks that its size and both buttons lie wholly inside the visible list.
void expectEveryRowsControlsInside(CleanupReview& review, const std::vector<QueueItem>& queue,
                                   const std::string& when) {
    QWidget* viewport = review.list()->viewport();
    const QList<QWidget*> rows = review.rows();
    ASSERT_EQ(static_cast<size_t>(rows.size()), queue.size()) << when;
    for (size_t i = 0; i < queue.size(); ++i) {
        review.list()->ensureWidgetVisible(rows[static_cast<int>(i)], 0, 0);
        QApplication::processEvents();
        const RowControls controls = controlsOf(rows[static_cast<int>(i)], queue[i]);
        ASSERT_TRUE(controls.size && controls.reveal && controls.remove) << when << ", row " << i;
        for (QWidget* control : {static_cast<QWidget*>(controls.size), static_cast<QWidget*>(controls.reveal),
                                 static_cast<QWidget*>(controls.remove)}) {
            const QRect shown(control->mapTo(viewport, QPoint(0, 0)), control->size());
            EXPECT_TRUE(control->isVisible()) << when << ", row " << i;
            EXPECT_TRUE(viewport->rect().contains(shown))
                << when << ", row " << i << ": " << control->metaObject()->className() << " at " << shown.x() << ","
                << shown.y() << " " << shown.width() << "x" << shown.height() << " in a list " << viewport->width()
                << "x" << viewport->height();
        }
    }
}

} // namespace

// Whatever the list's length, its names and the notice above it, every row keeps its size, its show button and its
// remove button wholly inside the visible list, on a small laptop's screen and a larger one; clicking a row's remove
// button takes that item out, and the rows left (and those of the next review) keep their controls.
TEST_F(CleanupViewTest, EveryRowKeepsItsControlsWhateverTheListHolds) {
    const auto fourteen = [] {
        std::vector<QueueItem> items;
        for (int i = 0; i < 14; ++i)
            items.push_back(item("/home/someone/Downloads/Installers/linux-distribution-installer-image-" +
                                     std::to_string(i) + "-amd64-netinst.iso",
                                 1000 + i));
        return items;
    };
    const std::string longName = std::string(251, 'n') + ".txt"; // 255 bytes, the longest name a folder holds
    ASSERT_EQ(longName.size(), 255u);
    const std::string longNotice = "Some items couldn't be moved: /home/someone/" + std::string(150, 'x') +
                                   " changed since it was added. Review it and try again.";
    const struct {
        std::string what;
        std::vector<QueueItem> queue;
        std::optional<std::string> notice;
        std::string clicked; // the path whose remove button is clicked
    } cases[] = {
        {"fourteen items", fourteen(), std::nullopt, fourteen().back().path},
        {"a 255-byte name", [&] {
             auto items = fourteen();
             items.insert(items.begin() + 3, item("/home/someone/" + longName, 77));
             return items;
         }(), std::nullopt, "/home/someone/" + longName},
        {"a long notice", fourteen(), longNotice, fourteen()[6].path},
        {"one item with a 255-byte name", {item("/d/" + longName, 5)}, longNotice, "/d/" + longName},
    };
    for (const QSize size : {QSize(1280, 800), QSize(1440, 900)}) {
        for (const auto& c : cases) {
            const std::string when = c.what + " at " + std::to_string(size.width()) + "x" +
                                     std::to_string(size.height());
            AppStore& s = makeStore();
            s.queue.set(c.queue);
            ReviewInWindow shown(s, size);
            ASSERT_TRUE(waitUntil([&] { return shown.review() && shown.review()->isVisible(); })) << when;
            CleanupReview& review = *shown.review();
            if (c.notice) s.notify(*c.notice, false);
            QApplication::processEvents();
            expectEveryRowsControlsInside(review, *s.queue, when);

            // The clicked row's remove button takes its item out; the rest keep their controls.
            const auto at = std::find_if(s.queue->begin(), s.queue->end(),
                                         [&](const QueueItem& q) { return q.path == c.clicked; });
            ASSERT_NE(at, s.queue->end()) << when;
            QWidget* row = review.rows()[static_cast<int>(at - s.queue->begin())];
            review.list()->ensureWidgetVisible(row, 0, 0);
            QApplication::processEvents();
            QToolButton* remove = controlsOf(row, *at).remove;
            ASSERT_NE(remove, nullptr) << when;
            const QPoint middle = remove->rect().center();
            ASSERT_EQ(review.list()->viewport()->childAt(remove->mapTo(review.list()->viewport(), middle)), remove)
                << when << ": the pointer does not find the remove button at its middle";
            QTest::mouseClick(remove, Qt::LeftButton, {}, middle);
            ASSERT_TRUE(waitUntil([&] { return s.queue->size() + 1 == c.queue.size(); })) << when;
            for (const QueueItem& left : *s.queue) EXPECT_NE(left.path, c.clicked) << when;
            QApplication::processEvents();
            if (!s.queue->empty()) expectEveryRowsControlsInside(review, *s.queue, when + ", after a removal");

            // The next review shows the same.
            review.doneButton()->click();
            ASSERT_TRUE(waitUntil([&] { return shown.window->shell().sheet() == nullptr; })) << when;
            s.queue.set(c.queue);
            s.cleanupReviewPresented.set(true);
            ASSERT_TRUE(waitUntil([&] { return shown.review() && shown.review()->isVisible(); })) << when;
            QApplication::processEvents();
            expectEveryRowsControlsInside(*shown.review(), *s.queue, when + ", the next review");
            shown.review()->doneButton()->click();
            ASSERT_TRUE(waitUntil([&] { return shown.window->shell().sheet() == nullptr; })) << when;
        }
    }
}

// While the review is open a notice comes (the refusal of "Move to Trash…": an item changed since it was added) and
// goes (by its ×) under a pointer that rests on a row's ⊖: the notice has a place of its own, so the list and its
// rows stay where they are, the notice covers none of them, the ⊖ is what the sheet shows at the pointer throughout,
// a click where the × was reaches no control, and a click at the resting place takes that row's item out. At a small
// laptop's size and the default one.
TEST_F(CleanupViewTest, ANoticeThatComesAndGoesMovesNothingOfTheReview) {
    const TemporaryAccount account(folder);
    std::filesystem::create_directories(folder / "home");
    AppStore& s = makeStore();
    const std::string root = makeTree("notice", 2, 7);
    s.scanRoot(root);
    ASSERT_TRUE(waitForScan());
    const auto settle = [] {
        for (int i = 0; i < 4; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        }
    };
    for (const QSize size : {QSize(1280, 800), QSize(1440, 900)}) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        s.queue.set({});
        for (int d = 0; d < 2; ++d)
            for (int f = 0; f < 7; ++f)
                s.stage(*(*s.scan)->root->descendant(root + "/dir" + std::to_string(d) + "/file" + std::to_string(f) +
                                                     ".txt"),
                        "Selected in Explore");
        ASSERT_EQ(s.queue->size(), 14u);
        s.banner.set(std::nullopt); // the notices of the staging have gone by themselves
        ReviewInWindow shown(s, size);
        ASSERT_TRUE(waitUntil([&] { return shown.review() && shown.review()->isVisible(); }));
        settle();
        ASSERT_FALSE(shown.review()->banner()->isVisible());
        CleanupReview& review = *shown.review();
        QWidget* viewport = review.list()->viewport();
        const QRect list = globalRect(*viewport);
        // The second row's ⊖ (found again each time: a changed item rebuilds the rows).
        const std::string watched = (*s.queue)[1].path;
        const auto watchedRemove = [&]() -> QWidget* {
            for (int i = 0; i < static_cast<int>(s.queue->size()); ++i)
                if ((*s.queue)[static_cast<size_t>(i)].path == watched)
                    return review.rows()[i]->findChild<QWidget*>(QStringLiteral("cleanupRowRemove"));
            return nullptr;
        };
        ASSERT_NE(watchedRemove(), nullptr);
        const QPoint rest = globalCentre(*watchedRemove());
        ASSERT_TRUE(list.contains(globalRect(*watchedRemove())));
        ASSERT_EQ(shownAt(review, rest), watchedRemove());
        const auto nothingMoved = [&](const std::string& when) {
            SCOPED_TRACE(when);
            EXPECT_EQ(globalRect(*viewport), list);
            ASSERT_NE(watchedRemove(), nullptr);
            EXPECT_EQ(globalCentre(*watchedRemove()), rest);
            QWidget* under = shownAt(review, rest);
            EXPECT_EQ(under, watchedRemove()) << (under ? describeWidget(*under) : std::string("nothing"));
        };

        // The notice comes.
        std::ofstream(s.queue->back().path, std::ios::app) << "more";
        ASSERT_TRUE(clickAt(review, globalCentre(*review.moveButton())));
        ASSERT_TRUE(waitUntil([&] {
            return !s.cleanupBusy() && s.banner->has_value() && s.banner->value().find("changed") != std::string::npos;
        })) << (s.banner->has_value() ? **s.banner : std::string("no notice"));
        settle();
        ASSERT_TRUE(review.banner()->isVisible());
        nothingMoved("the notice came");
        EXPECT_FALSE(globalRect(*review.banner()).intersects(list)) << "the notice lies over the list";

        // It goes by its ×.
        QWidget* dismiss = review.banner()->dismissButton();
        const QPoint cross = globalCentre(*dismiss);
        ASSERT_EQ(shownAt(review, cross), dismiss);
        ASSERT_TRUE(clickAt(review, cross));
        ASSERT_TRUE(waitUntil([&] { return !s.banner->has_value(); }));
        settle();
        EXPECT_FALSE(review.banner()->isVisible());
        nothingMoved("the notice went");
        QWidget* underCross = shownAt(review, cross);
        EXPECT_EQ(qobject_cast<QAbstractButton*>(underCross), nullptr)
            << "where the × was lies " << describeWidget(*underCross);

        // The click at the resting place takes the watched row's item out.
        const size_t before = s.queue->size();
        ASSERT_TRUE(clickAt(review, rest));
        ASSERT_TRUE(waitUntil([&] { return s.queue->size() + 1 == before; }));
        for (const QueueItem& left : *s.queue) EXPECT_NE(left.path, watched);

        review.doneButton()->click();
        ASSERT_TRUE(waitUntil([&] { return shown.window->shell().sheet() == nullptr; }));
    }
}

// A name too long for the row is shortened in the middle, never cut at the edge: the row shows its start and its end
// with "…" between, and the whole name is its tip.
TEST_F(CleanupViewTest, ALongNameIsShortenedInTheMiddle) {
    const std::string longName = "start-" + std::string(241, 'n') + "-end.txt";
    AppStore& s = makeStore();
    s.queue.set({item("/d/" + longName, 5)});
    ReviewInWindow shown(s, QSize(1280, 800));
    ASSERT_TRUE(waitUntil([&] { return shown.review() && shown.review()->isVisible(); }));
    QApplication::processEvents();
    KitText* name = nullptr;
    for (QWidget* widget : shown.review()->rows().front()->findChildren<QWidget*>())
        if (auto* text = dynamic_cast<KitText*>(widget); text && text->text().toStdString() == longName) name = text;
    ASSERT_NE(name, nullptr) << "no text holds the whole name";
    EXPECT_TRUE(name->elided());
    EXPECT_LE(name->width(), shown.review()->list()->viewport()->width());
    EXPECT_EQ(name->toolTip().toStdString(), longName);
}

// The confirmation alert names each item by its path: a name of 255 bytes is shortened in the middle, so every line of
// the alert's text lies whole inside it and the alert stays narrower than a small laptop's screen.
TEST_F(CleanupViewTest, TheConfirmationShortensALongNameInTheMiddle) {
    const TemporaryAccount account(folder);
    std::filesystem::create_directories(folder / "home");
    int alerts = 0;
    QStringList tooWide;
    QString text;
    bool inside = false;
    int width = 0;
    alertPresenter = [&](QMessageBox* alert, std::function<void(int)> done) {
        ++alerts;
        alert->show();
        QApplication::processEvents();
        if (auto* info = alert->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
            inside = alert->rect().contains(QRect(info->mapTo(alert, QPoint(0, 0)), info->size()));
            text = info->text();
            const QFontMetrics metrics(info->font());
            // Sentences wrap between words; a path has no room to break.
            for (const QString& line : text.split(QLatin1Char('\n')))
                if (!line.contains(QLatin1Char(' ')) && metrics.horizontalAdvance(line) > info->contentsRect().width())
                    tooWide << line;
        }
        width = alert->width();
        delete alert;
        done(DialogResponse::secondButton); // Cancel: nothing moves
    };
    AppStore& s = makeStore();
    const std::string root = makeTree("alert", 1, 1);
    const std::string longName = "start-" + std::string(241, 'n') + "-end.txt";
    std::ofstream(root + "/dir0/" + longName) << "bytes";
    s.scanRoot(root);
    ASSERT_TRUE(waitForScan());
    s.stage(*(*s.scan)->root->descendant(root + "/dir0/" + longName), "Selected in Explore");
    s.stage(*(*s.scan)->root->descendant(root + "/dir0/file0.txt"), "Selected in Explore");
    ASSERT_EQ(s.queue->size(), 2u);
    s.confirmCleanup();
    ASSERT_TRUE(waitUntil([&] { return alerts == 1 && !s.cleanupBusy(); }));
    EXPECT_TRUE(inside);
    EXPECT_TRUE(tooWide.isEmpty()) << tooWide.join("\n").toStdString();
    EXPECT_LT(width, 1280 / 2 + 200);
    bool shortened = false;
    for (const QString& line : text.split(QLatin1Char('\n')))
        if (line.startsWith(QString::fromStdString(folder.string().substr(0, 5))) &&
            line.endsWith(QStringLiteral("n-end.txt")) && line.contains(QChar(0x2026)))
            shortened = true;
    EXPECT_TRUE(shortened) << text.toStdString();
    EXPECT_TRUE(std::filesystem::exists(root + "/dir0/" + longName));
}
