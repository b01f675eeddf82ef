/*
 * Builds the cleaning screen: a workspace swaps between the general junk view and the developer
 * view as the store's cleanup mode changes, and the developer view builds one page for each state
 * of the scan and its hits. Clicks on scan and staging controls call the store, and its
 * announcements then bring the widgets up to date. Choosing a hit is local to the view and
 * schedules a rebuild. Queue changes instead patch the add buttons remembered in addSlots_, and
 * replacements of widgets are deferred so that a control can finish handling its own click.
 */
#include "clean/CleanWorkspace.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "clean/CleanTexts.h"
#include "clean/CleanWidgets.h"
#include "clean/JunkView.h"
#include "cleanup/CleanupReview.h"
#include "common/Format.h"
#include "developer/DeveloperCleanup.h"
#include "explore/ExploreWidgets.h"
#include "kit/Boxes.h"
#include "kit/Buttons.h"
#include "kit/Cards.h"
#include "kit/FeatureHero.h"
#include "kit/KitEnvironment.h"
#include "kit/KitText.h"
#include "kit/ScrollPage.h"
#include "kit/SculptedTile.h"
#include "kit/TextHelpers.h"
#include "kit/WorkProgress.h"
#include "kit/store/DesktopActions.h"
#include "kit/store/NodeContext.h"
#include "scan/ScanViews.h"
#include "shell/ShellCommands.h"
#include "viewmodel/AppStore.h"
#include "kit/ShownName.h"

namespace vellumin {

using clean::figure;
using clean::muted;
using corvand::FileNode;
using corvand::PresetHit;

namespace {

const QColor kHeroColor(170, 233, 222);
const QColor kRegenerableColor(104, 201, 183);

// A node row: its context menu is the caller's.
class NodeRow : public QWidget {
public:
    // The callback is run for each request of the menu, so whatever it captures has to stay valid
    // as long as the row does.
    explicit NodeRow(std::function<void(QMenu&)> fill) : fill_(std::move(fill)) {}

protected:
    void contextMenuEvent(QContextMenuEvent* event) override {
        // A local menu is enough because exec() returns only after the menu has closed; the
        // entries are made anew each time and reflect the store at that moment.
        QMenu menu(this);
        fill_(menu);
        menu.exec(event->globalPos());
    }

private:
    std::function<void(QMenu&)> fill_;
};

std::optional<std::string> scannedRoot(const AppStore& store) {
    // Two things can be absent, the scan itself and the root inside it; either way there is no
    // folder to compare with.
    if (!store.scan->has_value() || !(*store.scan)->root)
        return std::nullopt;
    return (*store.scan)->root->path();
}

// The nodes of a hit are read-only parts of the shown scan; staging and the shared context menu take them by mutable
// reference without changing them.
FileNode& staged(const FileNode& node) {
    return const_cast<FileNode&>(node);
}

} // namespace

// ---- Developer mode

DeveloperCleanView::DeveloperCleanView(AppStore& store, KitEnvironment& env, QWidget* parent)
    : StoreBoundView(store, env,
                     {StoreField::scanning, StoreField::scan, StoreField::preparingCleanup, StoreField::developerHits},
                     parent) {
    // Read when the location menu of hero() is about to open, where fillScanMenu() receives the
    // hooks.
    menuHooks_.smartScan = [](AppStore& s) { s.scanJunk(); };
    // The queue and the action token change only the staging controls: updated in place on the next turn (a click
    // that staged is still being handled by its button), so the lists keep their rows and scroll positions.
    connect(&store, &StoreAnnouncer::changed, this, [this](StoreField field) {
        // The pending flag merges bursts: if one action announces several changes, the first posts
        // a refresh and the others return, since that refresh will read the final queue anyway.
        if ((field != StoreField::queue && field != StoreField::activeCleanup) || stagingPending_)
            return;
        stagingPending_ = true;
        QTimer::singleShot(0, this, [this] {
            // Cleared before the refresh, so a change announced while it runs can post another one
            // instead of being lost.
            stagingPending_ = false;
            refreshStaging();
        });
    });
    // Set before the first build, which compares the scanned folder with it; buildNow() comes last
    // because it reads what the constructor has prepared.
    shownRoot_ = scannedRoot(store);
    buildNow();
}

// The order of the tests is the priority. A running scan hides any hits still stored, and an empty
// hit list means "nothing found" only once a scan exists and its preparation has ended; before
// that it says nothing.
DeveloperCleanView::State DeveloperCleanView::state() const {
    if (*store_.scanning)
        return State::scanning;
    if (!store_.scan->has_value())
        return State::start;
    if (*store_.preparingCleanup)
        return State::preparing;
    return store_.developerHits->empty() ? State::empty : State::hits;
}

QWidget* DeveloperCleanView::build() {
    // The slots and button pointers describe the page being replaced. They are forgotten first
    // because most states do not set them again, and refreshStaging() would otherwise act on
    // controls of the former page.
    addSlots_.clear();
    addAll_ = nullptr;
    startScan_ = nullptr;
    // The choice belongs to the scanned folder: a published scan of another folder, or a scan discarded without a new
    // one running, forgets it. A scan in progress has cleared the old one, so it decides nothing yet: a new scan of
    // the same folder keeps the choice.
    const auto root = scannedRoot(store_);
    if ((root || !*store_.scanning) && root != shownRoot_) {
        shownRoot_ = root;
        selectedID_.reset();
    }
    switch (state()) {
    case State::scanning: {
        const ScrollPage page = makeVerticalScrollPage();
        QVBoxLayout* column = vbox(page.page, 0);
        column->addWidget(new ScanProgressView(store_, env_, false));
        column->addStretch(1);
        return page.scroll;
    }
    case State::start:
        return hero();
    case State::preparing: {
        auto* box = new QWidget;
        QVBoxLayout* column = vbox(box, 10);
        column->addStretch(1);
        auto* bar = new ProgressBar(env_);
        bar->setFixedWidth(240);
        column->addWidget(bar, 0, Qt::AlignHCenter);
        column->addWidget(new KitText(env_, clean::kDeveloperPreparing, muted(13)), 0, Qt::AlignHCenter);
        column->addStretch(1);
        return box;
    }
    case State::empty:
        return emptyState();
    case State::hits:
        return hitsView();
    }
    // The switch returns for each named state; this gives the function a widget to return for any
    // other value.
    return hero();
}

QWidget* DeveloperCleanView::hero() {
    FeatureHeroContent content;
    content.title =
        QStringLiteral("Less clutter.") + QChar(QChar::LineSeparator) + QStringLiteral("More room to build.");
    content.detail = clean::kDeveloperStartDetail;
    content.chips = {"Project folders", "Docker"};
    content.symbol = QStringLiteral("sparkles");
    content.helper = QString(clean::kDeveloperStartHelper);
    content.color = kHeroColor;
    content.height = 400;
    content.artwork = QStringLiteral("cleanup");

    auto* actions = new QWidget;
    QHBoxLayout* row = hbox(actions, 14);
    auto* scan = new HeroButton(env_, QStringLiteral("Scan Home Folder"));
    scan->setSymbol(QStringLiteral("viewfinder"));
    scan->setSpacing(14);
    scan->setTrailingSymbol(QStringLiteral("arrow.right"), 8);
    // No scan is started from here while a cleanup is busy. The button is also kept in startScan_,
    // so that refreshStaging() can tell when this enabled state has become out of date.
    scan->setEnabled(!store_.cleanupBusy());
    connect(scan, &QAbstractButton::clicked, this, [this] { store_.scanDeveloperFiles(); });
    startScan_ = scan;
    row->addWidget(scan);
    auto* other = new MacButton(env_, QStringLiteral("Other Location"));
    auto* menu = new QMenu(other);
    // Filled when it is about to show rather than while the page is built, so its entries follow
    // the store's state at that moment.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { fillScanMenu(*menu, store_, menuHooks_); });
    // The menu opens along the button's lower edge: (0, height) in the button's own coordinates,
    // turned into a screen position. The button is the menu's parent and the connection's context,
    // so the handler cannot outlive either.
    connect(other, &QAbstractButton::clicked, other,
            [other, menu] { menu->popup(other->mapToGlobal(QPoint(0, other->height()))); });
    row->addWidget(other);

    const ScrollPage page = makeVerticalScrollPage();
    QVBoxLayout* column = vbox(page.page, 0);
    column->addWidget(new FeatureHero(env_, content, actions));
    column->addStretch(1);
    return page.scroll;
}

QWidget* DeveloperCleanView::emptyState() {
    auto* box = new QWidget;
    QVBoxLayout* column = vbox(box, 14);
    column->addStretch(1);
    column->addWidget(
        new EmptyState(env_, "checkmark.circle", clean::kDeveloperEmptyTitle, clean::kDeveloperEmptyDetail));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* scan = new MacButton(env_, QStringLiteral("Scan Home Folder"), true);
    connect(scan, &QAbstractButton::clicked, this, [this] { store_.scanDeveloperFiles(); });
    buttons->addWidget(scan);
    auto* explore = new MacButton(env_, QStringLiteral("Explore Scan"));
    // A scan exists in this state even though it gave no hits, so its result can still be looked
    // at in Explore.
    connect(explore, &QAbstractButton::clicked, this, [this] { store_.navigate(Workspace::explore); });
    buttons->addWidget(explore);
    buttons->addStretch(1);
    column->addLayout(buttons);
    // Fixed space below the buttons, between two equal stretches, so the block sits a little above
    // the middle of the pane.
    column->addSpacing(40);
    column->addStretch(1);
    return box;
}

QWidget* DeveloperCleanView::summary() {
    const std::vector<PresetHit>& hits = *store_.developerHits;
    const auto safe = clean::safeHits(hits);
    const auto review = clean::reviewHits(hits);
    auto* box = new QWidget;
    QHBoxLayout* row = hbox(box, 10);
    // The summing is left to candidateBytes(), which is given a list of hits rather than of
    // pointers, so the hits of one part are copied into such a list first.
    auto total = [&](const std::vector<const PresetHit*>& part) {
        std::vector<PresetHit> copies;
        for (const PresetHit* hit : part)
            copies.push_back(*hit);
        return qs(corvand::formatBytes(corvand::DeveloperCleanup::candidateBytes(copies)));
    };
    if (!safe.empty()) {
        row->addWidget(new KitText(env_, total(safe), figure(15, FontWeight::semibold)));
        row->addWidget(new KitText(env_, QStringLiteral("regenerates automatically"), muted(12)));
    }
    if (!review.empty()) {
        // The gap separates the two figures; with nothing but hits to review the row begins with
        // their total and needs none.
        if (!safe.empty())
            row->addSpacing(8);
        row->addWidget(new KitText(env_, total(review), figure(15, FontWeight::semibold)));
        row->addWidget(new KitText(env_, QStringLiteral("to review"), muted(12)));
    }
    // Dereferenced without a test because this is called from hitsView(), which build() uses in
    // State::hits, and state() gives that only when the store has a scan.
    const corvand::ScanResult& scan = **store_.scan;
    row->addWidget(new KitText(env_, shownName(clean::scanLine(scan.root->path(), scan.partial())), muted(12)));
    row->addStretch(1);
    row->addWidget(symbolMark(env_, QStringLiteral("info.circle"), 12, ThemeRole::muted));
    row->addWidget(new KitText(env_, clean::kDeveloperAdvice, muted(12)));
    return box;
}

QWidget* DeveloperCleanView::section(const char* title, const std::vector<const PresetHit*>& hits,
                                     const PresetHit* current) {
    auto* box = new QWidget;
    QVBoxLayout* column = vbox(box, 6);
    auto* header = new KitText(env_, QString::fromUtf8(title).toUpper(),
                               textStyle(10, FontWeight::semibold, KitColor::of(ThemeRole::muted), 0.8));
    auto* headerRow = new QHBoxLayout;
    headerRow->setContentsMargins(4, 6, 0, 0);
    headerRow->addWidget(header);
    column->addLayout(headerRow);
    for (const PresetHit* hit : hits) {
        // `current` may be null, and then no card is marked. Both sections get the same pointer,
        // so a hit chosen in one leaves the other without a mark.
        const bool selected = current && current->id() == hit->id();
        auto* card = new RoundedPanel(env_, selected ? ThemeRole::raised : ThemeRole::surface, 12);
        auto* button = new RowButton(card);
        hbox(card, 0)->addWidget(button);
        // RowButton paints nothing, so the checked state is not drawn; the panel's colour shows
        // the choice. A click toggles the state by itself, and the rebuild sets it again from the
        // chosen id.
        button->setCheckable(true);
        button->setChecked(selected);
        // The visible texts are child widgets and the button has no text of its own, so assistive
        // tools need the name set here.
        button->setAccessibleName(qs(hit->rule.title));
        QHBoxLayout* row = hbox(button, 12, 10);
        row->addWidget(new FeatureIcon(env_, qs(hit->rule.symbol),
                                       hit->rule.regenerable ? kRegenerableColor : env_.theme().accent, 32));
        auto* lines = new QVBoxLayout;
        lines->setSpacing(4);
        lines->addWidget(clean::rowTitle(env_, hit->rule.title));
        lines->addWidget(new KitText(env_, qs(clean::hitSubtitle(*hit)), muted(11)));
        row->addLayout(lines, 1);
        row->addSpacing(6);
        row->addWidget(new KitText(env_, qs(corvand::formatBytes(hit->bytes())), figure(12, FontWeight::semibold)));
        // Copied because `hit` points into the store's list, which can be replaced before the
        // click comes.
        const std::string id = hit->id();
        connect(button, &QAbstractButton::clicked, this, [this, id] {
            selectedID_ = id;
            // Scheduled rather than done here: the rebuild replaces the page that holds the button
            // whose click is being handled.
            scheduleRebuild();
        });
        column->addWidget(card);
    }
    return box;
}

QWidget* DeveloperCleanView::hitsView() {
    const std::vector<PresetHit>& hits = *store_.developerHits;
    // Worked out once and passed to both sections and the detail pane, so the marked card and the
    // pane agree. If the remembered id matches no hit, a default is shown while selectedID_ stays
    // as it is.
    const PresetHit* current = clean::currentHit(hits, selectedID_);
    auto* root = new QWidget;
    QVBoxLayout* column = vbox(root, 18);
    column->addWidget(summary());
    auto* lists = new QWidget;
    QHBoxLayout* row = hbox(lists, 20);
    const ScrollPage page = makeVerticalScrollPage();
    page.scroll->setFixedWidth(290);
    QVBoxLayout* sections = vbox(page.page, 8);
    if (const auto safe = clean::safeHits(hits); !safe.empty())
        sections->addWidget(section(clean::kSafeSection, safe, current));
    if (const auto review = clean::reviewHits(hits); !review.empty())
        sections->addWidget(section(clean::kReviewSection, review, current));
    sections->addStretch(1);
    row->addWidget(page.scroll);
    // A hit is either safe or to review, so `current` is null only for an empty list; the pane is
    // then left out.
    if (current)
        row->addWidget(detail(*current), 1);
    column->addWidget(lists, 1);
    return root;
}

QWidget* DeveloperCleanView::detail(const PresetHit& hit) {
    auto* pane = new RoundedPanel(env_, ThemeRole::surface, 16);
    QVBoxLayout* column = vbox(pane, 16, 22);
    auto* head = new QHBoxLayout;
    auto* words = new QVBoxLayout;
    words->setSpacing(6);
    words->addWidget(new KitText(env_, qs(hit.rule.title), textStyle(22, FontWeight::semibold, KitColor::primary())));
    TextStyle detailStyle = muted(13);
    detailStyle.wrap = true;
    words->addWidget(new KitText(env_, qs(hit.rule.detail), detailStyle));
    head->addLayout(words, 1);
    head->addWidget(new KitText(env_, qs(corvand::formatBytes(hit.bytes())), figure(24, FontWeight::semibold)), 0,
                    Qt::AlignTop);
    column->addLayout(head);

    auto* actions = new QHBoxLayout;
    actions->addWidget(new KitText(env_, qs(clean::locationCount(static_cast<int64_t>(hit.nodes.size()))), muted(12)));
    actions->addStretch(1);
    // A review-only rule gets a text in place of the button. addAll_ then stays null, as build()
    // left it, and refreshStaging() skips it.
    if (hit.rule.reviewOnly) {
        actions->addWidget(
            new KitText(env_, clean::kManageInApp, textStyle(12, FontWeight::medium, KitColor::of(ThemeRole::muted))));
    } else {
        auto* all = new MacButton(env_, QStringLiteral("Add All to Cleanup"), true);
        all->setEnabled(!store_.cleanupBusy());
        // Paths and sizes are copied out of the nodes, so the click handler holds no pointer into
        // the scanned tree. The sizes are those at the time the pane was built.
        std::vector<std::pair<std::string, int64_t>> items;
        for (const FileNode* node : hit.nodes)
            items.emplace_back(node->path(), node->allocated());
        const std::string reason = hit.rule.title;
        connect(all, &QAbstractButton::clicked, this,
                [this, items, reason] { store_.stagePaths(items, false, reason); });
        addAll_ = all;
        actions->addWidget(all);
    }
    column->addLayout(actions);
    column->addWidget(new Divider(env_, Qt::Horizontal));

    const ScrollPage list = makeVerticalScrollPage();
    QVBoxLayout* rows = vbox(list.page, 0);
    // The hit is a copy that keeps its tree alive as long as the rows may still be built.
    auto kept = std::make_shared<PresetHit>(hit);
    // The scroll area becomes the owner through QObject parenting, so nothing deletes this by
    // hand. With the default batch a hit of 200 nodes starts with 60 rows and grows to 120, 180
    // and 200 while scrolling.
    new LazyColumn(list.scroll, rows, hit.nodes.size(), [this, kept](size_t i) {
        auto* holder = new QWidget;
        QVBoxLayout* stack = vbox(holder, 0);
        stack->addWidget(nodeRow(*kept, *kept->nodes[i]));
        stack->addWidget(new Divider(env_, Qt::Horizontal));
        return holder;
    });
    column->addWidget(list.scroll, 1);
    return pane;
}

QWidget* DeveloperCleanView::nodeRow(const PresetHit& hit, const FileNode& node) {
    const std::string path = node.path();
    const QString name = qs(visibleText(node.name()));
    const bool reviewOnly = hit.rule.reviewOnly;
    const FileNode* target = &node;
    // `tree` is not used in the body: holding it keeps the node behind `target` alive for as long
    // as the row can open its menu. The path is copied for the same reason.
    auto fill = [this, path, reviewOnly, target, tree = hit.tree](QMenu& menu) {
        // Items of a review-only rule are removed in their own app, so their menu offers just the
        // way to the file and no staging.
        if (reviewOnly) {
            menu.addAction(QStringLiteral("Show in Files"), this, [this, path] { revealInFiles(store_, path); });
            return;
        }
        addNodeContextItems(menu, store_, staged(*target),
                            [this](FileNode& n, const std::string& reason) { store_.stage(n, reason); });
    };
    auto* row = new NodeRow(fill);
    QHBoxLayout* line = hbox(row, 12);
    line->setContentsMargins(0, 12, 0, 12);
    auto* icon = new QLabel;
    icon->setPixmap(cleanupItemIcon(env_, path, node.isDirectory()).pixmap(26, 26));
    icon->setFixedSize(26, 26);
    line->addWidget(icon);
    auto* block = new QVBoxLayout;
    block->setSpacing(4);
    block->addWidget(new KitText(env_, name, textStyle(13, FontWeight::medium, KitColor::primary())));
    TextStyle pathStyle = muted(11);
    // Shortened in the middle so that both the start of the path and the item's own name stay
    // readable; the tooltip carries the full path.
    pathStyle.elideMiddle = true;
    auto* where = new KitText(env_, qs(visibleText(path)), pathStyle);
    where->setToolTip(qs(visibleText(path)));
    block->addWidget(where);
    line->addLayout(block, 1);
    line->addSpacing(10);
    line->addWidget(new KitText(env_, qs(corvand::formatBytes(node.allocated())), figure(12, FontWeight::regular)));

    auto* reveal = new SymbolButton(env_, QStringLiteral("magnifyingglass.circle"), 15, KitColor::of(ThemeRole::muted));
    reveal->setToolTip(clean::kRevealHelp);
    reveal->setAccessibleName("Reveal " + name);
    connect(reveal, &QAbstractButton::clicked, this, [this, path] { revealInFiles(store_, path); });
    line->addWidget(reveal);
    if (!reviewOnly) {
        // Read once for both the button and the slot: refreshStaging() compares the queue with the
        // slot's flag, which therefore has to match what the button shows.
        const bool queued = clean::inCleanup(path, *store_.queue);
        SymbolButton* add = addButton(hit.rule.title, node, queued);
        line->addWidget(add);
        // Rows are built while scrolling, so the slots grow over time. A row built later reads the
        // queue itself and needs no catching up.
        addSlots_.push_back({&node, hit.rule.title, row, add, queued});
    }
    return row;
}

// Makes the button for one of two looks: a check mark for a queued item, which cannot be clicked,
// or a plus sign, which can be clicked unless a cleanup is busy. The look is fixed at creation, so
// a change of `queued` needs a new button.
SymbolButton* DeveloperCleanView::addButton(const std::string& reason, const FileNode& node, bool queued) {
    const QString name = qs(visibleText(node.name()));
    auto* add = new SymbolButton(env_, queued ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("plus.circle"),
                                 15, KitColor::of(queued ? ThemeRole::success : ThemeRole::ink));
    add->setToolTip(queued ? QStringLiteral("In Cleanup") : QStringLiteral("Add to Cleanup"));
    add->setAccessibleName(queued ? name + " is in Cleanup" : "Add " + name + " to Cleanup");
    add->setEnabled(!queued && !store_.cleanupBusy());
    // A bare pointer, valid because the row's menu callback and the list's copy of the hit hold
    // the tree.
    const FileNode* target = &node;
    connect(add, &QAbstractButton::clicked, this, [this, target, reason] { store_.stage(staged(*target), reason); });
    return add;
}

void DeveloperCleanView::refreshStaging() {
    const bool busy = store_.cleanupBusy();
    if (state() != State::hits) {
        // Equality means the button is out of step: enabled while busy, or disabled while idle.
        // Pages without this button have a null startScan_ and need no update.
        if (startScan_ && startScan_->isEnabled() == busy)
            scheduleRebuild();
        return;
    }
    if (addAll_)
        addAll_->setEnabled(!busy);
    for (AddSlot& slot : addSlots_) {
        // A slot whose row or button is gone is passed over; its entry stays until build() clears
        // the list.
        if (!slot.row || !slot.button)
            continue;
        // Tests folders too, so queuing a parent folder marks the rows inside it, and taking it
        // out of the queue frees them again.
        const bool queued = clean::inCleanup(slot.node->path(), *store_.queue);
        if (queued != slot.queued) {
            // Swapped in the same place of the row; the old button goes once its own events are done.
            SymbolButton* fresh = addButton(slot.reason, *slot.node, queued);
            // replaceWidget() hands back the layout item that held the old button, and the caller
            // owns it. Deleting it frees the item, not the button, which is dealt with next.
            if (auto* line = slot.row->layout())
                delete line->replaceWidget(slot.button, fresh);
            // Hidden at once because deleteLater() waits for the event loop, and until then the
            // old button, no longer in the layout, would still be drawn in the row.
            slot.button->hide();
            slot.button->deleteLater();
            slot.button = fresh;
            // Updated together with the button, or the next refresh would see a difference again
            // and swap once more.
            slot.queued = queued;
        }
        // Done for unchanged buttons too, because the busy state can change while the queue does
        // not.
        slot.button->setEnabled(!queued && !busy);
    }
}

// ---- The screen

CleanWorkspace::CleanWorkspace(AppStore& store, KitEnvironment& env, QWidget* parent)
    : QWidget(parent), store_(store), env_(env) {
    // The layout has to exist before showMode() runs at the end of the constructor, since that
    // call adds the heading and the first view to it.
    layout_ = vbox(this, 20, 24);
    connect(&store, &StoreAnnouncer::changed, this, [this](StoreField field) {
        if (field != StoreField::cleanupMode)
            return;
        // Rebuilt on the next turn: the picker that announced the change is still handling its click.
        QMetaObject::invokeMethod(
            this, [this] { showMode(); }, Qt::QueuedConnection);
    });
    showMode();
}

void CleanWorkspace::showMode() {
    const bool developer = *store_.cleanupMode == CleanupMode::developer;
    // Nothing is shown on the first call, so the test fails and the view is built. Later the
    // pointer of the wanted view tells whether it is up, so two mode changes that cancel out
    // before the queued calls run leave the view alone.
    if (content_ && (developer ? developer_ != nullptr : junk_ != nullptr))
        return; // already showing this mode
    // The heading goes along with the content because it is built around the mode picker and has
    // the mode's own words. Both are null on the first call.
    for (QWidget* old : {heading_, content_})
        if (old) {
            layout_->removeWidget(old);
            old->hide();
            old->deleteLater();
        }
    const clean::Heading words = clean::heading(developer);
    picker_ = new Segmented(env_, {QStringLiteral("Everything"), QStringLiteral("Developer")}, developer ? 1 : 0);
    picker_->setFixedWidth(220);
    picker_->setAccessibleName(QStringLiteral("Cleanup mode"));
    picker_->setObjectName(QStringLiteral("cleanup-mode"));
    // Writes the mode to the store and nothing else. The store's announcement reaches the handler
    // set in the constructor, which queues showMode().
    picker_->chosen = [this](int index) {
        store_.cleanupMode.set(index == 1 ? CleanupMode::developer : CleanupMode::general);
    };
    heading_ = new WorkspaceHeading(env_, words.title, words.detail, {picker_});
    // Both are cleared so that just one is set afterwards. The test at the top depends on this,
    // and the former view is already due for deletion.
    junk_ = nullptr;
    developer_ = nullptr;
    if (developer)
        content_ = developer_ = new DeveloperCleanView(store_, env_);
    else
        content_ = junk_ = new JunkView(store_, env_);
    layout_->addWidget(heading_);
    // The stretch gives the view all height that the heading does not need.
    layout_->addWidget(content_, 1);
}

} // namespace vellumin
