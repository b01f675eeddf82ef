/*
 * Shows the junk scan of the store as one of four screens: running, not started, nothing found, or
 * results with a category list beside the items of one group. The widgets hold no report or ticks
 * themselves: clicks call the store, and a change to one of its watched fields has build() make
 * the widget tree again from state(). What must outlive such a rebuild is kept in members, namely
 * the chosen group, the scroll positions' lists, the number of item rows built and the total last
 * shown. Scan progress takes a separate path, through a small view that refreshes its card in
 * place.
 */
#include "clean/JunkView.h"

#include <algorithm>
#include <chrono>

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "clean/CleanTexts.h"
#include "clean/CleanWidgets.h"
#include "cleanup/CleanupReview.h"
#include "common/Format.h"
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
#include "viewmodel/AppStore.h"
#include "viewmodel/AppStoreHelper.h"

namespace vellumin {

using clean::figure;
using clean::muted;
using corvand::JunkGroup;
using corvand::JunkItem;

namespace {

// Shared by the busy and start heroes, so the color stays the same when a scan begins.
const QColor kHeroColor(170, 233, 222);
const QColor kRemovedColor(104, 201, 183);
const QColor kInUseColor(232, 182, 134);

// Wall-clock seconds since the epoch, with fractions. A steady clock would not do, as its zero
// point is arbitrary and says nothing about a date.
double nowSeconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// An item row: a click anywhere on it that no button inside takes toggles the item.
class ItemRow : public QWidget {
public:
    // The toggle is taken by value and moved in, so the row owns its action and does not depend on
    // the caller's copy.
    explicit ItemRow(std::function<void()> toggle) : toggle_(std::move(toggle)) { setCursor(Qt::PointingHandCursor); }

protected:
    // Acts on release, not on press, and only if the pointer is still inside the row: pressing,
    // dragging out and letting go leaves the item as it was. Buttons other than the left one do
    // nothing.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            toggle_();
    }
    // QWidget's own handler ignores a press, which would send it on to the parent; accepting it
    // ends the press here.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }

private:
    std::function<void()> toggle_;
};

// The clean button: while a cleanup runs, a spinner before "Cleaning…".
QAbstractButton* cleanButton(KitEnvironment& env, bool cleaning) {
    // The button is made anew for each look instead of being changed, since a rebuild follows when
    // the cleaning flag changes.
    auto* button = new HeroButton(env, cleaning ? QStringLiteral("Cleaning…") : QStringLiteral("Clean"));
    // Room for the spinner, on top of what the text asks for. With a size hint of 80 the idle
    // button gets the minimum of 90, while the cleaning one gets 80 + 24 = 104.
    const int extra = cleaning ? 24 : 0;
    button->setFixedWidth(std::max(90, button->sizeHint().width() + extra));
    if (cleaning) {
        auto* spinner = new Spinner(QColor(20, 52, 82), 16, button);
        // Centered by the size hint because the button has not been laid out yet and its real
        // height is not known. A hint of 36 puts the 16 pixel spinner at y = 10. It covers x from
        // 14 to 30 and, as a child of the button, is deleted with it.
        spinner->move(14, (button->sizeHint().height() - 16) / 2);
    }
    return button;
}

} // namespace

// ---- Progress card

JunkProgressView::JunkProgressView(AppStore& store, KitEnvironment& env, QWidget* parent)
    : QWidget(parent), store_(store) {
    // The card is created once and kept; refresh() only hands it new content.
    card_ = new WorkProgress(env, {}, this);
    vbox(this, 0)->addWidget(card_);
    // Passing this as the context ends the connection when the view is destroyed, which happens
    // whenever the busy screen is replaced. The store announces every field through the one
    // signal, so the others are filtered out here.
    connect(&store, &StoreAnnouncer::changed, this, [this](StoreField field) {
        if (field == StoreField::junkProgress)
            refresh();
    });
    // Fills the card from the present progress; otherwise it would stay blank until the next
    // change is announced.
    refresh();
}

// Builds the whole content from the store on each call, so no part of an earlier step can linger
// in the card.
void JunkProgressView::refresh() {
    const corvand::JunkProgress& progress = *store_.junkProgress;
    WorkProgressContent content;
    content.title = QStringLiteral("Scanning");
    content.fraction = clean::progressFraction(progress);
    content.detail = qs(clean::progressDetail(progress));
    content.current = qs(visibleText(progress.current));
    content.found = qs(corvand::formatBytes(progress.found));
    // The stop action captures the store and not this view, so it stays valid however long the
    // card holds it, provided the store lives on.
    AppStore* store = &store_;
    content.stop = [store] { store->stopJunkScan(); };
    card_->setContent(std::move(content));
}

// ---- The workspace

JunkView::JunkView(AppStore& store, KitEnvironment& env, QWidget* parent)
    : StoreBoundView(store, env,
                     {StoreField::junk, StoreField::junkSelection, StoreField::junkBusy, StoreField::junkCleaning,
                      StoreField::localSnapshots, StoreField::helperStatus, StoreField::helperConnectionIssue,
                      StoreField::fullDiskAccess, StoreField::activeCleanup},
                     parent) {
    // Called here and not from the base constructor, where a virtual call would not yet reach
    // JunkView::build(). The field list above leaves out junkProgress on purpose of cost:
    // JunkProgressView follows it alone, and a rebuild per progress step would replace the whole
    // busy screen.
    buildNow();
}

// The order of the tests matters. Busy comes first, so a repeated scan shows its progress even
// while an earlier report is still there, and the report is only looked into once it is known to
// exist. Cleaning is no state of its own: the results stay up, with buttons disabled.
JunkView::State JunkView::state() const {
    if (*store_.junkBusy)
        return State::busy;
    if (!store_.junk->has_value())
        return State::start;
    return (*store_.junk)->groups.empty() ? State::empty : State::results;
}

// Returns a new widget tree for the present state; nothing of the previous tree is reused.
QWidget* JunkView::build() {
    switch (state()) {
    case State::busy:
        return busyHero();
    case State::start:
        return startHero();
    case State::empty:
        return emptyState();
    case State::results:
        return results();
    }
    // Not reached for the four states above; it gives the function a value on every path.
    return startHero();
}

QWidget* JunkView::busyHero() {
    FeatureHeroContent content;
    content.title = clean::kJunkBusyTitle;
    content.detail = clean::kJunkBusyDetail;
    content.symbol = QStringLiteral("sparkles");
    content.color = kHeroColor;
    content.height = 400;
    content.artwork = QStringLiteral("clean");
    const ScrollPage page = makeVerticalScrollPage();
    QVBoxLayout* column = vbox(page.page, 0);
    // The progress view goes in where the start hero has its scan button, and keeps itself current
    // from then on.
    column->addWidget(new FeatureHero(env_, content, new JunkProgressView(store_, env_)));
    column->addStretch(1);
    return page.scroll;
}

QWidget* JunkView::startHero() {
    FeatureHeroContent content;
    content.title = clean::kJunkStartTitle;
    content.detail = clean::kJunkStartDetail;
    content.chips = {"App caches", "Logs", "Developer files", "Installers"};
    content.symbol = QStringLiteral("sparkles");
    content.helper = QString(clean::kJunkStartHelper);
    content.color = kHeroColor;
    content.height = 400;
    content.artwork = QStringLiteral("clean");
    auto* scan = new HeroButton(env_, QStringLiteral("Scan for Junk"));
    scan->setSymbol(QStringLiteral("sparkles"));
    scan->setTrailingSymbol(QStringLiteral("arrow.right"), 8);
    setDefaultButton(*scan);
    // Only tells the store. The change to the busy screen comes back through the junkBusy field,
    // not from this click.
    connect(scan, &QAbstractButton::clicked, this, [this] { store_.scanJunk(); });
    const ScrollPage page = makeVerticalScrollPage();
    QVBoxLayout* column = vbox(page.page, 0);
    column->addWidget(new FeatureHero(env_, content, scan));
    column->addStretch(1);
    return page.scroll;
}

QWidget* JunkView::emptyState() {
    auto* box = new QWidget;
    QVBoxLayout* column = vbox(box, 14);
    column->addStretch(1);
    column->addWidget(new EmptyState(env_, "checkmark.circle", clean::kJunkEmptyTitle, clean::kJunkEmptyDetail));
    auto* again = new MacButton(env_, QStringLiteral("Scan Again"));
    connect(again, &QAbstractButton::clicked, this, [this] { store_.scanJunk(); });
    column->addWidget(again, 0, Qt::AlignHCenter);
    // Extra space below the button, within the two equal stretches, lifts the block above the
    // exact middle by half its size, about 20 pixels.
    column->addSpacing(40);
    column->addStretch(1);
    return box;
}

// Requires a report in the store, which state() has checked before build() gets here. Positions
// are read from the old lists first, then the new ones are built, and the positions are applied
// last.
QWidget* JunkView::results() {
    const corvand::JunkReport& report = **store_.junk;
    const JunkGroup* current = clean::currentGroup(&report, selectedID_);

    // Where the lists stood, to stand there again after this rebuild.
    const int categoriesAt = categories_ ? categories_->verticalScrollBar()->value() : 0;
    // The position counts only if the same group is still shown. On a change of group the offset
    // would point at unrelated rows, so the new list starts at 0.
    const int itemsAt = items_ && current && itemsGroup_ == current->id() ? items_->verticalScrollBar()->value() : 0;
    // The number of rows built goes along with the scroll position: the item list is filled
    // lazily, and an offset beyond the rows built so far could not be reached. If 200 rows existed
    // before, the new list is asked for 200 again; another group starts from 0.
    const size_t itemsBuilt = items_ && current && itemsGroup_ == current->id() ? itemsBuilt_ : 0;

    auto* root = new QWidget;
    QVBoxLayout* column = vbox(root, 18);
    column->addWidget(header());
    // The card reads the first snapshot name, so it must not be built for an empty list.
    if (!store_.localSnapshots->empty())
        column->addWidget(snapshotCard());
    if (!store_.helperEnabled())
        column->addWidget(helperNotice());
    if (*store_.fullDiskAccess != FullDiskAccessStatus::available)
        column->addWidget(fullAccessNote());

    auto* lists = new QWidget;
    QHBoxLayout* row = hbox(lists, 20);
    const ScrollPage categories = makeVerticalScrollPage();
    categories.scroll->setFixedWidth(300);
    QVBoxLayout* categoryColumn = vbox(categories.page, 6);
    for (const JunkGroup& group : report.groups)
        categoryColumn->addWidget(categoryRow(group, current && group.id() == current->id()));
    categoryColumn->addStretch(1);
    row->addWidget(categories.scroll);
    categories_ = categories.scroll;
    // Cleared only after the old position was read above. detail() sets it again; without a
    // current group it stays null and the restore below is skipped.
    items_ = nullptr;
    if (current) {
        // Must be set before detail(), which passes it to the lazy list and then overwrites it
        // with the count really built.
        itemsBuilt_ = itemsBuilt;
        row->addWidget(detail(*current), 1);
    }
    column->addWidget(lists, 1);
    restoreScrollPosition(categories.scroll, categoriesAt);
    if (items_)
        restoreScrollPosition(items_, itemsAt);
    return root;
}

QWidget* JunkView::header() {
    auto* box = new QWidget;
    QHBoxLayout* row = hbox(box, 16);
    auto* totals = new QVBoxLayout;
    totals->setSpacing(4);
    TextStyle total = figure(30, FontWeight::semibold);
    total.rollChanges = true;
    // Built with the figure shown before, then changed, so the digits that differ roll in.
    const QString figureText = qs(corvand::formatBytes(store_.selectedJunkBytes()));
    // On the first build there is no earlier figure, so the text starts at its final value and
    // nothing rolls. Later, going from "1.2 GB" to "1.4 GB", the new widget starts with the old
    // text and is changed by the next line.
    auto* selected = new KitText(env_, shownTotal_.isEmpty() ? figureText : shownTotal_, total);
    selected->setText(figureText);
    // Stored after its use above; stored earlier, old and new text would be equal and no digit
    // would roll.
    shownTotal_ = figureText;
    totals->addWidget(selected);
    totals->addWidget(new KitText(env_, qs(clean::reportCaption(**store_.junk, nowSeconds())), muted(12)));
    row->addLayout(totals);
    row->addStretch(1);
    auto* again = new MacButton(env_, QStringLiteral("Scan Again"));
    again->setEnabled(!*store_.junkCleaning);
    connect(again, &QAbstractButton::clicked, this, [this] { store_.scanJunk(); });
    row->addWidget(again);
    QAbstractButton* clean = cleanButton(env_, *store_.junkCleaning);
    // Needs at least one selected item and no cleanup under way. The view also watches
    // activeCleanup, so the button follows cleanups that were not started from here.
    clean->setEnabled(!store_.selectedJunk().empty() && !store_.cleanupBusy());
    connect(clean, &QAbstractButton::clicked, this, [this] { store_.cleanJunk(); });
    row->addWidget(clean);
    return box;
}

// Precondition: the list is not empty. The first name is taken as the oldest snapshot, so the line
// about age is right only for a list sorted oldest first.
QWidget* JunkView::snapshotCard() {
    const std::vector<std::string>& names = *store_.localSnapshots;
    auto* card = new RoundedPanel(env_, ThemeRole::surface, 12);
    QHBoxLayout* row = hbox(card, 12, 12);
    row->addWidget(new FeatureIcon(env_, QStringLiteral("clock.arrow.circlepath"), env_.theme().accent, 30));
    auto* lines = new QVBoxLayout;
    lines->setSpacing(3);
    lines->addWidget(new KitText(env_, qs(clean::snapshotCountLine(static_cast<int64_t>(names.size()))),
                                 textStyle(13, FontWeight::semibold, KitColor::primary())));
    lines->addWidget(new KitText(env_, qs(clean::snapshotOldestLine(names.front(), nowSeconds())), muted(11)));
    row->addLayout(lines, 1);
    auto* remove = new MacButton(env_, QStringLiteral("Delete…"));
    connect(remove, &QAbstractButton::clicked, this, [this] {
        AppStore* store = &store_;
        // The list to delete is read at the time of the click. The callback holds the store
        // instead of this view, so it does not depend on the view still existing when it runs.
        // Setting the field triggers a rebuild, and an empty list then makes the card disappear.
        deleteLocalSnapshots(store_, *store_.localSnapshots, [store](std::vector<std::string> relisted) {
            store->localSnapshots.set(std::move(relisted));
        });
    });
    row->addWidget(remove);
    return card;
}

QWidget* JunkView::helperNotice() {
    // Message, button text and the choice of action all come from this one notice, so the button
    // does what its text says: checkAgain asks for the status again, otherwise the helper is
    // enabled.
    const clean::HelperNotice notice = clean::helperNotice(*store_.helperStatus, *store_.helperConnectionIssue);
    auto* box = new QWidget;
    QHBoxLayout* row = hbox(box, 10);
    row->addWidget(symbolMark(env_, QStringLiteral("internaldrive"), 12, ThemeRole::muted));
    TextStyle message = muted(12);
    message.wrap = true;
    row->addWidget(new KitText(env_, qs(notice.message), message), 1);
    auto* action = new LinkButton(env_, QString::fromUtf8(notice.button), 12, KitColor::of(ThemeRole::accent));
    if (notice.checkAgain)
        connect(action, &QAbstractButton::clicked, this, [this] { store_.refreshHelperStatus(); });
    else
        connect(action, &QAbstractButton::clicked, this, [this] { store_.enableHelper(); });
    row->addWidget(action);
    return box;
}

QWidget* JunkView::fullAccessNote() {
    auto* box = new QWidget;
    QHBoxLayout* row = hbox(box, 6);
    row->addWidget(symbolMark(env_, QStringLiteral("lock.shield"), 12, ThemeRole::muted));
    row->addWidget(new KitText(env_, clean::kFullAccessNote, muted(12)), 1);
    return box;
}

// The state has three values: true, false, and none for a partly selected group. Comparing an
// empty optional with true or with false gives false both times, so it falls through to the last
// branch. Testing it as a plain condition would instead ask whether a value is present, and would
// take false for selected.
QWidget* JunkView::checkbox(std::optional<bool> state, const QString& label, std::function<void()> action) {
    const QString symbol = state == true    ? QStringLiteral("checkmark.square.fill")
                           : state == false ? QStringLiteral("square")
                                            : QStringLiteral("minus.square.fill");
    auto* box = new SymbolButton(env_, symbol, 15, KitColor::of(state == false ? ThemeRole::muted : ThemeRole::accent));
    box->setAccessibleName(label);
    box->setAccessibleDescription(state == true    ? QStringLiteral("selected")
                                  : state == false ? QStringLiteral("not selected")
                                                   : QStringLiteral("partly selected"));
    box->setEnabled(!*store_.junkCleaning);
    connect(box, &QAbstractButton::clicked, this, std::move(action));
    return box;
}

QWidget* JunkView::categoryRow(const JunkGroup& group, bool current) {
    const std::optional<bool> state = clean::selectionState(group, *store_.junkSelection);
    auto* card = new RoundedPanel(env_, current ? ThemeRole::raised : ThemeRole::surface, 12);
    QHBoxLayout* row = hbox(card, 10, 10);
    const std::string id = group.id();
    // A partly selected group is completed first: with 3 of 5 items ticked, one click selects all
    // 5 and the next clears them.
    const bool select = state != true;
    // Captures the id, not the group, which is a reference into a report that the store may have
    // replaced by the time of the click. The group is looked up again then; if the report or the
    // group is gone, nothing happens.
    row->addWidget(checkbox(state, "Select " + qs(group.category.title), [this, id, select] {
        if (!*store_.junk)
            return;
        for (const JunkGroup& g : (*store_.junk)->groups)
            if (g.id() == id)
                return store_.setJunkGroup(g, select);
    }));
    // The checkbox stays outside this button, so ticking a category does not also open it in the
    // detail pane.
    auto* button = new RowButton;
    button->setAccessibleName(qs(group.category.title));
    QHBoxLayout* label = hbox(button, 10);
    // Sets categories whose items are removed outright apart from the others by color.
    const QColor tint = clean::removedOutright(group.category) ? kRemovedColor : env_.theme().accent;
    label->addWidget(new FeatureIcon(env_, qs(group.category.symbol), tint, 30));
    auto* lines = new QVBoxLayout;
    lines->setSpacing(3);
    lines->addWidget(clean::rowTitle(env_, group.category.title));
    lines->addWidget(new KitText(env_, qs(clean::groupSubtitle(group, *store_.junkSelection)), muted(11)));
    label->addLayout(lines, 1);
    label->addSpacing(4);
    label->addWidget(new KitText(env_, qs(corvand::formatBytes(group.bytes())), figure(12, FontWeight::semibold)));
    // The chosen group belongs to this view and not to the store, so no field change announces it
    // and the rebuild has to be asked for here. Keeping the id lets the choice survive later
    // rebuilds.
    connect(button, &QAbstractButton::clicked, this, [this, id] {
        selectedID_ = id;
        scheduleRebuild();
    });
    row->addWidget(button, 1);
    return card;
}

// Besides building the pane, this records the list, its group and its row count in members, which
// the next results() reads to restore the place.
QWidget* JunkView::detail(const JunkGroup& group) {
    const std::optional<bool> state = clean::selectionState(group, *store_.junkSelection);
    auto* pane = new RoundedPanel(env_, ThemeRole::surface, 16);
    QVBoxLayout* column = vbox(pane, 14, 22);

    auto* head = new QHBoxLayout;
    auto* words = new QVBoxLayout;
    words->setSpacing(6);
    words->addWidget(
        new KitText(env_, qs(group.category.title), textStyle(22, FontWeight::semibold, KitColor::primary())));
    TextStyle detailStyle = muted(13);
    detailStyle.wrap = true;
    words->addWidget(new KitText(env_, qs(group.category.detail), detailStyle));
    head->addLayout(words, 1);
    head->addWidget(new KitText(env_, qs(corvand::formatBytes(group.bytes())), figure(22, FontWeight::semibold)), 0,
                    Qt::AlignTop);
    column->addLayout(head);

    auto* actions = new QHBoxLayout;
    const clean::RemovalLabel removal = clean::removalLabel(group.category);
    actions->setSpacing(6);
    actions->addWidget(symbolMark(env_, removal.symbol, 12, ThemeRole::muted));
    actions->addWidget(new KitText(env_, removal.text, muted(12)));
    actions->addStretch(1);
    // Text and action follow the same test, so a partly selected group offers "Select All" and
    // does just that.
    auto* all = new LinkButton(env_, state == true ? QStringLiteral("Deselect All") : QStringLiteral("Select All"), 12,
                               KitColor::of(ThemeRole::accent));
    const std::string id = group.id();
    const bool select = state != true;
    // Looks the group up by id at the time of the click, for the same reason as the checkbox in
    // categoryRow().
    connect(all, &QAbstractButton::clicked, this, [this, id, select] {
        if (!*store_.junk)
            return;
        for (const JunkGroup& g : (*store_.junk)->groups)
            if (g.id() == id)
                return store_.setJunkGroup(g, select);
    });
    actions->addWidget(all);
    column->addLayout(actions);
    column->addWidget(new Divider(env_, Qt::Horizontal));

    const ScrollPage list = makeVerticalScrollPage();
    QVBoxLayout* rows = vbox(list.page, 0);
    // A copy, since rows are built later while the user scrolls, and the group's own items may be
    // gone by then. It also keeps the indices in step with the size given to the list.
    const std::vector<JunkItem> items = group.items;
    auto* lazy = new LazyColumn(
        list.scroll, rows, items.size(),
        [this, items](size_t i) {
            // Row and divider share one holder, so each index yields exactly one widget.
            auto* holder = new QWidget;
            QVBoxLayout* stack = vbox(holder, 0);
            stack->addWidget(itemRow(items[i]));
            stack->addWidget(new Divider(env_, Qt::Horizontal));
            return holder;
        },
        itemsBuilt_);
    items_ = list.scroll;
    itemsGroup_ = id;
    itemsBuilt_ = lazy->built();
    // The count grows as scrolling brings in more rows, so it is noted on each move; a tick that
    // rebuilds the view then finds the latest number.
    connect(list.scroll->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this, lazy](int) { itemsBuilt_ = lazy->built(); });
    column->addWidget(list.scroll, 1);
    return pane;
}

// The row shows the selection as it was when built. Toggling goes to the store, and the new tick
// appears with the rebuild that the change of junkSelection causes.
QWidget* JunkView::itemRow(const JunkItem& item) {
    const bool ticked = store_.junkSelection->contains(item.path);
    // Row and checkbox share this action. A click on the checkbox is taken by the button and does
    // not reach the row, so the item is toggled once and not twice. The item is copied into the
    // closure.
    auto toggle = [this, item] { store_.toggleJunk(item); };
    auto* row = new ItemRow(toggle);
    QHBoxLayout* line = hbox(row, 12);
    line->setContentsMargins(0, 9, 0, 9);
    const QString name = qs(visibleText(clean::displayName(item)));
    line->addWidget(checkbox(ticked, "Select " + name, toggle));

    auto* icon = new QLabel;
    icon->setPixmap(cleanupItemIcon(env_, item.path, std::nullopt).pixmap(24, 24));
    icon->setFixedSize(24, 24);
    line->addWidget(icon);

    auto* block = new QVBoxLayout;
    block->setSpacing(3);
    auto* top = new QHBoxLayout;
    top->setSpacing(6);
    top->addWidget(new KitText(env_, name, textStyle(13, FontWeight::medium, KitColor::primary())));
    if (item.inUse) {
        auto* badge = new QLabel(QStringLiteral("In use"));
        badge->setFont(interfaceFont(10, FontWeight::semibold));
        badge->setContentsMargins(6, 2, 6, 2);
        // The background is the text color at an alpha of 51 out of 255, one fifth opaque.
        badge->setStyleSheet(QStringLiteral("QLabel { color: rgb(232, 182, 134); background: rgba(232, 182, 134, 51);"
                                            " border-radius: 8px; }"));
        badge->setToolTip(clean::kInUseHelp);
        top->addWidget(badge);
    }
    if (item.note)
        top->addWidget(new KitText(env_, qs(visibleText(*item.note)), muted(11)));
    top->addStretch(1);
    block->addLayout(top);
    TextStyle pathStyle = muted(11);
    // Shortening in the middle keeps both the start of the path and the file name at its end
    // readable; the tooltip has the full path.
    pathStyle.elideMiddle = true;
    auto* where = new KitText(env_, qs(visibleText(abbreviatedPath(item.path, store_.homePath()))), pathStyle);
    where->setToolTip(qs(visibleText(item.path)));
    block->addWidget(where);
    line->addLayout(block, 1);
    line->addSpacing(8);
    line->addWidget(new KitText(env_, qs(corvand::formatBytes(item.bytes)), figure(12, FontWeight::regular)));

    auto* reveal = new SymbolButton(env_, QStringLiteral("magnifyingglass.circle"), 15, KitColor::of(ThemeRole::muted));
    reveal->setToolTip(clean::kRevealHelp);
    reveal->setAccessibleName("Reveal " + qs(visibleText(item.name)));
    // Copied so that the click does not rely on the item reference, which is only good while the
    // row is being built.
    const std::string path = item.path;
    connect(reveal, &QAbstractButton::clicked, this, [this, path] { revealInFiles(store_, path); });
    line->addWidget(reveal);
    return row;
}

} // namespace vellumin
