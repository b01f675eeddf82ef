/*
 * Builds the Duplicates screen from the store and builds it anew when a watched store field
 * changes, so widgets hold no state that must survive. build() asks duplicatesState() which view
 * applies: scan progress, the start panel, or a toolbar above a message or the group list. Clicks
 * go to the store, whose changed fields bring the next build. What the screen itself remembers is
 * the set of open group ids, changed by toggle(), which requests a rebuild on its own. Group cards
 * are made by groupCard(), both to measure rows and to show them.
 */
#include "duplicates/DuplicatesWorkspace.h"

#include <memory>
#include <optional>

#include <QActionGroup>
#include <QGuiApplication>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QSlider>
#include <QVBoxLayout>

#include "cleanup/CleanupReview.h"
#include "common/Format.h"
#include "common/Paths.h"
#include "duplicates/DuplicatesTexts.h"
#include "kit/Boxes.h"
#include "kit/Buttons.h"
#include "kit/Cards.h"
#include "kit/FeatureHero.h"
#include "kit/KitEnvironment.h"
#include "kit/KitText.h"
#include "kit/LazyRowList.h"
#include "kit/PaintKit.h"
#include "kit/ScrollPage.h"
#include "kit/ShownName.h"
#include "kit/TextHelpers.h"
#include "kit/store/DesktopActions.h"
#include "scan/ScanViews.h"
#include "viewmodel/AppStore.h"

namespace vellumin {

using namespace duplicates;

namespace {

// A plain conversion with no escaping. Names and paths taken from the disk go through shownPath or
// shownName instead, and the progress line through visibleText first.
QString q(const std::string& s) { return QString::fromStdString(s); }
// A path shown to the user, as every screen shows one.
QString shownPath(const std::string& path) { return shownName(path); }

// A plain button drawn as a symbol, optionally followed by a text, with no chrome.
class GlyphButton : public QAbstractButton {
public:
    // The text is stored twice: text_ is what paintEvent draws, while setText hands it to the base
    // class, which offers it as the accessible name until a caller sets another.
    GlyphButton(KitEnvironment& env, QString symbol, ThemeRole role, QString text = {}, double size = 11)
        : env_(env), symbol_(std::move(symbol)), role_(role), text_(std::move(text)), size_(size) {
        setCursor(Qt::PointingHandCursor);
        setText(text_);
    }
    QSize sizeHint() const override {
        const double side = symbolSide(size_ + 4);
        // The width has to match the offsets in paintEvent. With a symbol side of 16 and a text 30
        // wide, the hint is 16 + 5 + 30 + 2 = 53; the text is drawn from 22 in a box of 53 - 22 =
        // 31, so it fits with one pixel to spare.
        const double textWidth = text_.isEmpty() ? 0 : 5 + QFontMetricsF(font()).horizontalAdvance(text_);
        return QSize(static_cast<int>(std::ceil(side + textWidth)) + 2, static_cast<int>(std::ceil(side)) + 4);
    }

protected:
    // Hides QWidget::font(), so sizeHint measures with the same font that paintEvent draws with.
    // If the two differed, the text could be cut off.
    QFont font() const { return interfaceFont(size_, FontWeight::semibold); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (!isEnabled()) p.setOpacity(0.45);
        const Theme theme = env_.theme();
        const double side = symbolSide(size_ + 4);
        // Two tints are supported: success has its own, and any other role is drawn as muted.
        const QColor tint = role_ == ThemeRole::success ? theme.success : theme.muted;
        paintSymbol(p, env_.assets(), symbol_, QPointF(side / 2 + 1, height() / 2.0), size_ + 4, tint);
        if (!text_.isEmpty()) {
            p.setFont(font());
            p.setPen(theme.ink);
            p.drawText(QRectF(side + 6, 0, width() - side - 6, height()), Qt::AlignVCenter | Qt::AlignLeft, text_);
        }
    }

private:
    KitEnvironment& env_;
    QString symbol_;
    ThemeRole role_;
    QString text_;
    double size_;
};

// The chevron of a group card, a quarter turn clockwise while the card is open.
class Chevron : public QWidget {
public:
    Chevron(KitEnvironment& env, bool open) : env_(env), open_(open) { setFixedSize(12, 16); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Rotation turns around the painter's origin, so the origin moves to the middle first, (6,
        // 8) in this 12 by 16 widget. Rotating before moving would swing the symbol out of view.
        // With y pointing down, 90 degrees is clockwise, and the right-pointing chevron points
        // down.
        p.translate(width() / 2.0, height() / 2.0);
        if (open_) p.rotate(90);
        paintSymbol(p, env_.assets(), "chevron.right", QPointF(0, 0), 11, env_.theme().muted);
    }

private:
    KitEnvironment& env_;
    bool open_;
};

// The header of a group card: the whole area opens and closes the card.
class HeaderButton : public QAbstractButton {
public:
    HeaderButton() { setCursor(Qt::PointingHandCursor); }

protected:
    // QAbstractButton leaves paintEvent pure virtual, so an override is required. It draws nothing
    // because the child widgets laid out inside the button supply all that is seen.
    void paintEvent(QPaintEvent*) override {}
};

TextStyle muted(double size) { return TextStyle{.size = size, .color = KitColor::of(ThemeRole::muted)}; }

} // namespace

// The listed fields are the ones whose change rebuilds the screen. They include all six that
// duplicatesState() reads; a value used in build() but missing here could stay on screen after it
// changed. The open cards are not a store field, which is why toggle() asks for its own rebuild.
DuplicatesWorkspace::DuplicatesWorkspace(AppStore& store, KitEnvironment& env, QWidget* parent)
    : StoreBoundView(store, env,
                     {StoreField::scanning, StoreField::scan, StoreField::duplicateSearched, StoreField::duplicateBusy,
                      StoreField::duplicateProgress, StoreField::duplicateGroups, StoreField::keepers,
                      StoreField::minimumMB, StoreField::activeCleanup, StoreField::duplicateStopped,
                      StoreField::highContrast},
                     parent) {
    // The first build waits for the constructor body: while the base constructor runs, this
    // class's members and overrides are not yet in place.
    buildNow();
    // A copy kept in a group may be removed outside Vellumin: checked whenever the screen is shown and whenever the
    // user comes back to the program, so no card names a keeper that is gone.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // A hidden screen skips the check here, because showEvent makes it when the screen next
        // appears.
        if (state == Qt::ApplicationActive && isVisible()) store_.forgetVanishedKeepers();
    });
}

void DuplicatesWorkspace::showEvent(QShowEvent* event) {
    StoreBoundView::showEvent(event);
    store_.forgetVanishedKeepers();
}

// erase returns the number of ids removed, so 0 means the card was closed and its id is inserted.
// Ids are kept rather than row numbers, so a card stays open when its group moves to another row
// after a new search, as long as its id is the same.
void DuplicatesWorkspace::toggle(const std::string& id) {
    if (!expanded_.erase(id)) expanded_.insert(id);
    scheduleRebuild();
}

QWidget* DuplicatesWorkspace::build() {
    // These point into the widget tree of the previous build. Each state creates just some of the
    // buttons, so they are cleared first; otherwise a member could keep the address of a widget
    // that has been replaced.
    start_ = toolbarButton_ = addAll_ = nullptr;
    minimum_ = nullptr;
    const DuplicatesState state = duplicatesState(store_);

    auto* screen = new QWidget;
    QVBoxLayout* column = vbox(screen, 24);
    column->setContentsMargins(24, 24, 24, 24);

    QList<QWidget*> actions;
    // The button follows the group list and not the state, so it also appears during a search if
    // groups are still listed. It is then disabled, as it is while a cleanup is busy.
    if (!store_.duplicateGroups->empty()) {
        auto* addAll = new MacButton(env_, "Add All Extra Copies to Cleanup", true);
        addAll->setEnabled(!store_.cleanupBusy() && !*store_.duplicateBusy);
        // No group is named here, which stands for all groups; the "Add Extras" button of a card
        // passes its own group to the same call.
        connect(addAll, &QAbstractButton::clicked, this, [this] { store_.stageExtras(std::nullopt); });
        addAll_ = addAll;
        actions.push_back(addAll);
    }
    column->addWidget(new WorkspaceHeading(env_, "Duplicates", "Identical files, confirmed byte for byte", actions));

    // The scanning and start states return before toolbar() is called. That function dereferences
    // the scan, which may be absent in those states; the four states that go on are reached only
    // after duplicatesState() has found a scan.
    if (state == DuplicatesState::scanning) {
        const ScrollPage page = makeVerticalScrollPage();
        vbox(page.page, 0)->addWidget(new ScanProgressView(store_, env_, false));
        column->addWidget(page.scroll, 1);
        return screen;
    }
    if (state == DuplicatesState::startNoScan || state == DuplicatesState::startReady) {
        column->addWidget(startPanel(), 1);
        return screen;
    }

    column->addWidget(toolbar());
    switch (state) {
    case DuplicatesState::searching:
        // The line names the file being read: shown as every name is, escapes and all.
        column->addWidget(new EmptyState(env_, "doc.on.doc", "Checking for matching copies",
                                         q(visibleText(*store_.duplicateProgress))),
                          1);
        break;
    case DuplicatesState::nothingFound:
        column->addWidget(new EmptyState(env_, "checkmark.circle", "No duplicates found",
                                         "Try a smaller minimum size or scan another location."),
                          1);
        break;
    case DuplicatesState::stopped:
        column->addWidget(new EmptyState(env_, "hand.raised", "Search stopped",
                                         "The search was stopped before it finished, so some duplicates may not be "
                                         "listed. Check again to compare every file."),
                          1);
        break;
    // The results state: the other three that reach this switch have their own case. A new state
    // added to the enum would land here too and show a group list.
    default: {
        column->addWidget(new KitText(env_, summaryLine(static_cast<int64_t>(store_.duplicateGroups->size()),
                                                        store_.duplicateSavings()),
                                      TextStyle{.size = 12, .weight = FontWeight::semibold}));
        const ScrollPage page = makeVerticalScrollPage();
        QVBoxLayout* list = vbox(page.page, 12);
        list->addWidget(groupList());
        // Takes up the spare height, so a short list stays at the top of the page instead of being
        // spread over it.
        list->addStretch(1);
        column->addWidget(page.scroll, 1);
    }
    }
    return screen;
}

// Serves both start states. Whether a scan exists decides the texts, what the main button does and
// which menu the second button opens. The answer is captured in the click handler, and stays right
// because a change of the scan field builds a new panel.
QWidget* DuplicatesWorkspace::startPanel() {
    const bool hasScan = store_.scan->has_value();
    FeatureHeroContent content;
    content.title = QString("Find the files") + QChar::LineSeparator + "you have twice.";
    content.detail = heroDetail(store_);
    content.chips = {"Byte-for-byte", "Keeps the original", "On-device"};
    content.symbol = "sparkles";
    content.helper = QString("Only file sizes and contents are compared. Nothing changes until you confirm.");
    content.color = rgb(186, 222, 255);
    content.height = 400;
    content.artwork = QString("duplicates");

    auto* actions = new QWidget;
    QHBoxLayout* row = hbox(actions, 12);
    auto* start = new HeroButton(env_, hasScan ? "Find Duplicates" : "Scan Computer");
    start->setSymbol("viewfinder");
    start->setSpacing(16);
    start->setTrailingSymbol("arrow.right", 12);
    start->setEnabled(!store_.cleanupBusy());
    // With a scan the button starts the search; without one it scans from the root directory, and
    // the search takes a further click once the scan is there.
    connect(start, &QAbstractButton::clicked, this, [this, hasScan] {
        if (hasScan)
            store_.startDuplicates();
        else
            store_.scanRoot("/");
    });
    start_ = start;
    row->addWidget(start);

    auto* secondary = new MacButton(env_, hasScan ? "Minimum Size" : "Other Location");
    auto* menu = new QMenu(secondary);
    if (hasScan) {
        // One choice at a time, the current one checked (also after the popover set the size).
        auto* choices = new QActionGroup(menu);
        choices->setExclusive(true);
        for (int value : kMinimumChoices) {
            // Choosing a size only stores it. The search starts with the main button, and the
            // changed field rebuilds the panel with the new figure in its detail text.
            QAction* choice = menu->addAction("Files at least " + QString::number(value) + " MB", this,
                                              [this, value] { store_.minimumMB.set(value); });
            choice->setCheckable(true);
            choice->setData(value);
            choices->addAction(choice);
        }
        connect(menu, &QMenu::aboutToShow, menu, [this, menu] {
            // The check marks are set each time the menu opens, from the stored size. A size of
            // 25.0 checks the 25 MB entry; 7, which the slider can set, equals no entry, so none
            // is checked.
            for (QAction* choice : menu->actions()) choice->setChecked(choice->data().toDouble() == *store_.minimumMB);
        });
    } else {
        menu->addAction("Home Folder", this, [this] { store_.scanRoot(store_.homePath()); });
        menu->addAction("Choose folder\u2026", this, [this] { store_.chooseFolder(); });
    }
    // popup returns at once and leaves the menu open, placed with its top left corner at the
    // button's bottom left. The menu is a child of the button and is destroyed with it.
    connect(secondary, &QAbstractButton::clicked, secondary,
            [secondary, menu] { menu->popup(secondary->mapToGlobal(QPoint(0, secondary->height()))); });
    row->addWidget(secondary);
    row->addStretch(1);

    const ScrollPage page = makeVerticalScrollPage();
    vbox(page.page, 22)->addWidget(new FeatureHero(env_, content, actions));
    return page.scroll;
}

// Needs a scan in the store, since the root's name is read without a test; build() calls it just
// in states that have one. The right-hand button is Stop during a search and the search button
// otherwise, and toolbarButton_ points to whichever was made.
QWidget* DuplicatesWorkspace::toolbar() {
    auto* bar = new RoundedPanel(env_, ThemeRole::surface, 14);
    QHBoxLayout* row = hbox(bar, 16);
    row->setContentsMargins(20, 20, 20, 20);
    auto* names = new QWidget;
    QVBoxLayout* lines = vbox(names, 5);
    lines->addWidget(new KitText(env_, shownName((*store_.scan)->root->name()),
                                 TextStyle{.size = 14, .weight = FontWeight::semibold}));
    lines->addWidget(new KitText(env_, "Files at least " + wholeMegabytes(*store_.minimumMB) + " MB", muted(12)));
    row->addWidget(names);

    auto* minimum = new MacButton(env_, "Minimum Size\u2026");
    // The size cannot be changed from here while a search is running.
    minimum->setEnabled(!*store_.duplicateBusy);
    connect(minimum, &QAbstractButton::clicked, this, [this, minimum] { showMinimumPopover(minimum); });
    minimum_ = minimum;
    row->addWidget(minimum);
    row->addStretch(1);

    if (*store_.duplicateBusy) {
        row->addWidget(new KitText(env_, "Checking\u2026", muted(12)));
        auto* stop = new MacButton(env_, "Stop");
        connect(stop, &QAbstractButton::clicked, this, [this] { store_.stopDuplicates(); });
        toolbarButton_ = stop;
        row->addWidget(stop);
    } else {
        auto* find = new MacButton(env_, *store_.duplicateSearched ? "Check Again" : "Find Duplicates", true);
        // A search cannot be started while a cleanup is busy. Stop has no such condition, so a
        // running search can be ended at any time.
        find->setEnabled(!store_.cleanupBusy());
        connect(find, &QAbstractButton::clicked, this, [this] { store_.startDuplicates(); });
        toolbarButton_ = find;
        row->addWidget(find);
    }
    return bar;
}

void DuplicatesWorkspace::showMinimumPopover(QWidget* anchor) {
    // The parent is the workspace, not the anchor button or the screen. Moving the slider changes
    // minimumMB, which rebuilds the screen and replaces the anchor, and a popover owned by either
    // would be destroyed in the middle of a drag.
    auto* popover = new QFrame(this, Qt::Popup);
    // Without this, each opening would leave a hidden frame behind as a child of the workspace.
    popover->setAttribute(Qt::WA_DeleteOnClose);
    popover->setFixedWidth(310);
    QVBoxLayout* column = vbox(popover, 15);
    column->setContentsMargins(22, 22, 22, 22);
    column->addWidget(new KitText(env_, "Minimum file size", TextStyle{.size = 15, .weight = FontWeight::semibold}));
    auto* line = new QWidget;
    QHBoxLayout* row = hbox(line, 8);
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setRange(1, 100);
    slider->setSingleStep(1);
    // Set before valueChanged is connected, so merely opening the popover does not write to the
    // store. A stored 250 puts the slider at 100 while the figure beside it reads "250 MB", and
    // the stored size stays 250 until the slider is moved.
    slider->setValue(static_cast<int>(std::clamp(*store_.minimumMB, 1.0, 100.0)));
    slider->setAccessibleName("Minimum duplicate file size");
    auto* value = new KitText(env_, wholeMegabytes(*store_.minimumMB) + " MB", TextStyle{.size = 13, .tabularDigits = true});
    // A fixed width keeps the slider's length steady as the figure grows from "9 MB" to "100 MB".
    value->setFixedWidth(56);
    // The popover is not rebuilt with the screen, so it writes the store and updates its own figure.
    connect(slider, &QSlider::valueChanged, popover, [this, value](int mb) {
        value->setText(QString::number(mb) + " MB");
        // A slider tracks by default, so this runs for each value passed during a drag and not
        // just on release.
        store_.minimumMB.set(mb);
    });
    row->addWidget(slider, 1);
    row->addWidget(value);
    column->addWidget(line);
    column->addWidget(new KitText(env_, "Only compare files at or above this size.", muted(12)));
    // A popup is a window of its own and is placed in screen coordinates, 6 pixels below the
    // button. The anchor is not used after this, so it may be replaced while the popover is open.
    popover->move(anchor->mapToGlobal(QPoint(0, anchor->height() + 6)));
    popover->show();
}

QWidget* DuplicatesWorkspace::groupList() {
    // Cards are made as they scroll into view. A closed card is as tall as any other closed card; an open one is
    // measured by making it once.
    const auto& groups = *store_.duplicateGroups;
    std::optional<int> closedHeight;
    // The first closed card measured sets the height for the rest. With 200 groups and 3 of them
    // open, measuring each row once builds 4 cards: one closed and three open. This holds only
    // while closed cards share one layout; a line that wraps by its content would break it.
    const auto heightOf = [this, &groups, &closedHeight](size_t i) {
        const bool open = expanded_.contains(groups[i].id);
        if (!open && closedHeight) return *closedHeight;
        // The card is made without a parent, so the unique_ptr owns it and deletes it as soon as
        // its height is known. The card that is shown is built separately.
        std::unique_ptr<QWidget> card(groupCard(groups[i]));
        const int height = card->sizeHint().height();
        if (!open) closedHeight = height;
        return height;
    };
    // The store's groups are read when a card is made: a new search replaces them and rebuilds the screen, and a card
    // asked for in between is left empty rather than read past the end.
    return new LazyRowList(
        groups.size(), 12,
        [this](size_t i) -> QWidget* {
            const auto& now = *store_.duplicateGroups;
            return i < now.size() ? groupCard(now[i]) : new QWidget;
        },
        heightOf);
}

// Returns a new card without a parent, so the caller takes ownership. The keeper's path is read
// once and drives the icon, the title, the summary line, the byte figure and the marked copy,
// which therefore agree. A different keeper changes the keepers field, and the card is built
// again.
QWidget* DuplicatesWorkspace::groupCard(const corvand::DuplicateGroup& group) {
    const std::string keeper = store_.keeperPath(group);
    const bool open = expanded_.contains(group.id);
    const bool busy = store_.cleanupBusy();

    auto* body = new QWidget;
    QVBoxLayout* column = vbox(body, 0);
    auto* header = new QWidget;
    QHBoxLayout* row = hbox(header, 12);

    auto* opener = new HeaderButton;
    QHBoxLayout* label = hbox(opener, 12);
    label->addWidget(new Chevron(env_, open));
    auto* icon = new QLabel;
    icon->setPixmap(cleanupItemIcon(env_, keeper, false).pixmap(30, 30));
    icon->setFixedSize(30, 30);
    label->addWidget(icon);
    auto* texts = new QWidget;
    QVBoxLayout* lines = vbox(texts, 4);
    const std::string keeperName(corvand::lastPathComponent(keeper));
    lines->addWidget(new KitText(env_, shownPath(keeperName), TextStyle{.size = 13, .weight = FontWeight::semibold}));
    lines->addWidget(new KitText(env_, groupLine(group, keeper, store_.homePath()),
                                 TextStyle{.size = 11, .color = KitColor::of(ThemeRole::muted), .elideMiddle = true}));
    label->addWidget(texts, 1);
    // Mouse events must pass through the icon and texts to the button beneath, or a click on them
    // would not toggle the card. The search is recursive and covers what exists now, so any child
    // added to the header has to be added above this line.
    for (QWidget* child : opener->findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The button has no text of its own, so assistive tools get the keeper's name from here.
    opener->setAccessibleName(shownPath(keeperName));
    // The id is copied into the handler, since the group reference may no longer be valid when the
    // click comes.
    connect(opener, &QAbstractButton::clicked, this, [this, id = group.id] { toggle(id); });
    row->addWidget(opener, 1);

    row->addWidget(new KitText(env_, q(corvand::formatBytes(group.candidateBytes(keeper))),
                               TextStyle{.size = 13, .weight = FontWeight::semibold, .tabularDigits = true}));
    auto* extras = new MacButton(env_, "Add Extras");
    extras->setEnabled(!busy);
    // The handler holds a copy of the group for the same reason: a new search replaces the store's
    // list while this card may still be on screen.
    connect(extras, &QAbstractButton::clicked, this, [this, group] { store_.stageExtras(group); });
    row->addWidget(extras);
    column->addWidget(header);

    // The rows of the copies are made for open cards alone, which keeps closed cards cheap and
    // equal in height.
    if (open) {
        for (const corvand::FileNode* node : group.nodes) {
            const std::string path = node->path();
            // Compared as full path strings. If the keeper matches none of the group's paths, no
            // row is marked as kept.
            const bool kept = path == keeper;
            auto* copy = new QWidget;
            QHBoxLayout* line = hbox(copy, 10);
            line->setContentsMargins(24, 4, 0, 4);
            if (group.inTrash(path)) {
                // Emptying the Trash takes this copy, so it cannot be the one kept.
                line->addWidget(new KitText(env_, "In the Trash", muted(11)));
            } else {
                auto* keep = new GlyphButton(env_, kept ? "checkmark.circle.fill" : "circle",
                                             kept ? ThemeRole::success : ThemeRole::muted, "Keep");
                // The button of the kept copy stays enabled too; clicking it names the same path
                // again. While a cleanup is busy no keeper can be chosen.
                keep->setEnabled(!busy);
                keep->setToolTip(kept ? "This copy is kept" : "Keep this copy instead");
                keep->setAccessibleName(kept ? "Keeping " + shownPath(path) : "Keep " + shownPath(path) + " instead");
                connect(keep, &QAbstractButton::clicked, this, [this, path, group] { store_.setKeeper(path, group); });
                line->addWidget(keep);
            }
            // The row shows the path shortened against the home folder and elided in the middle,
            // so both ends stay readable; the tooltip below carries the full path.
            auto* where = new KitText(env_, shownPath(abbreviatedPath(path, store_.homePath())),
                                      TextStyle{.size = 11,
                                                .color = KitColor::of(kept ? ThemeRole::ink : ThemeRole::muted),
                                                .elideMiddle = true,
                                                .design = FontDesign::monospaced});
            where->setToolTip(shownPath(path));
            line->addWidget(where, 1);
            line->addWidget(new KitText(env_, "Created " + q(relativeDate(static_cast<double>(node->created()))),
                                        muted(11)));
            auto* reveal = new GlyphButton(env_, "magnifyingglass.circle", ThemeRole::muted, {}, 13);
            reveal->setToolTip("Show in Files");
            // A symbol without text gives assistive tools nothing to read, so the name is set by
            // hand, from the file name alone.
            reveal->setAccessibleName("Reveal " + shownPath(std::string(node->name())));
            connect(reveal, &QAbstractButton::clicked, this, [this, path] { revealInFiles(store_, path); });
            line->addWidget(reveal);
            column->addWidget(copy);
        }
    }
    // The card's own title is left empty because the header built above, with its button and
    // figures, takes that place.
    return new PanelCard(env_, QString(), body);
}

} // namespace vellumin
