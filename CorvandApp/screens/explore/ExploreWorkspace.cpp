/*
 * Shows what the store holds about the focused folder: a welcome page when there is none,
 * otherwise a header, a map or table, a selection bar and two side panels. The constructor builds
 * the fixed frame once, and the setters plug views from factories into slots within it. Control
 * runs in a circle: clicks write to the store, the store announces the changed field, and
 * refresh() reads the state back into the widgets. The store and the environment are held by
 * reference and must outlive the workspace. The page numbers of the stacks are used again in the
 * refresh and query methods, so the order in which pages are added matters.
 */
#include "screens/explore/ExploreWorkspace.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

#include "common/Format.h"
#include "kit/Buttons.h"
#include "kit/Cards.h"
#include "kit/KitEnvironment.h"
#include "kit/KitText.h"
#include "kit/PageStack.h"
#include "kit/ScrollEdgeSign.h"
#include "kit/SculptedTile.h"
#include "kit/TextHelpers.h"
#include "screens/explore/CsvExport.h"
#include "screens/explore/ExploreWidgets.h"
#include "screens/explore/FilesView.h"
#include "screens/explore/FilterPanels.h"
#include "screens/explore/SelectionBar.h"
#include "viewmodel/AppStore.h"
#include "kit/ShownName.h"

namespace vellumin {

using namespace corvand;

namespace {

// The header's backdrop: `surface` at 0.45.
class HeaderBlock : public QWidget {
public:
    HeaderBlock(KitEnvironment& env, QWidget* parent) : QWidget(parent), env_(env) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QColor color = env_.theme().surface;
        color.setAlphaF(0.45f);
        painter.fillRect(rect(), color);
    }

private:
    KitEnvironment& env_;
};

// Holds one child filling it (a slot): replacing the child deletes the old one.
QWidget* makeSlot(QWidget* parent) {
    // The layout has no margins, so the one view put in by fillSlot covers the slot entirely.
    auto* slot = new QWidget(parent);
    auto* layout = new QVBoxLayout(slot);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return slot;
}

// Takes the pointer by reference, so the caller's member follows the swap and never points at the
// deleted view. Deleting a widget also takes it out of its layout. A null view leaves the slot
// empty.
void fillSlot(QWidget* slot, QWidget*& current, QWidget* view) {
    delete current;
    current = view;
    if (!view) return;
    // Adding to the layout makes the slot the view's parent, whatever parent it was created with.
    slot->layout()->addWidget(view);
    view->show(); // a child added to a shown window stays hidden until shown
}

// Keeps a child in the top trailing corner of its parent, `inset` from both edges.
class CornerKeeper : public QObject {
public:
    // Becomes a child of the watched parent and is deleted with it, so callers need not keep the
    // pointer. The kept child must live as long, since it is held as a plain pointer.
    CornerKeeper(QWidget* parent, QWidget* child, int inset) : QObject(parent), child_(child), inset_(inset) {
        parent->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The child is placed when the parent is resized and at no other time, so its own size
        // should be fixed beforehand. A parent 800 wide, a child 48 wide and an inset of 12 put it
        // at x = 740.
        if (event->type() == QEvent::Resize) {
            auto* parent = static_cast<QWidget*>(watched);
            child_->move(parent->width() - child_->width() - inset_, inset_);
            // The child overlaps siblings that fill the same parent, so it has to be on top of
            // them to be seen.
            child_->raise();
        }
        // The event is only observed; the parent still handles its own resize.
        return false;
    }

private:
    QWidget* child_;
    int inset_;
};

} // namespace

// The side panels (scan sidebar, inspector) scroll without a bar: the kit's edge signs show where more lies, so a
// window a little too short for a panel (a cleanup bar or a banner below the screen takes some height) does not put a
// bar beside it, and its content keeps its width. A panel that builds its content anew brings a new scroll area,
// which gets its signs once it has arrived.
class PanelEdgeSigns : public QObject {
public:
    // Listens to the slot itself, so a panel swapped in later is noticed as well. As a child of
    // the slot it goes when the slot goes.
    PanelEdgeSigns(KitEnvironment& env, QWidget* slot) : QObject(slot), env_(env), slot_(slot) {
        slot->installEventFilter(this);
    }
    // Watches the panel now in the slot for content it adds later.
    void watch(QWidget* panel) {
        // ChildAdded reaches only the direct parent, so the filter on the slot would miss a scroll
        // area added inside the panel. A null panel needs no filter, and the pass booked below
        // then finds nothing of it.
        if (panel) panel->installEventFilter(this);
        schedule();
    }
    bool eventFilter(QObject*, QEvent* event) override {
        // The event is sent while the child may still be under construction, when findChildren
        // could not yet recognise it as a scroll area. The work therefore waits for the event
        // loop.
        if (event->type() == QEvent::ChildAdded) schedule();
        return false;
    }

private:
    void schedule() {
        // A panel that adds many children at once causes one pass, not one for each child.
        if (pending_) return;
        pending_ = true;
        QTimer::singleShot(0, this, [this] {
            // Cleared before apply(), so that children added during the pass can book another.
            pending_ = false;
            apply();
        });
    }
    void apply() {
        for (QAbstractScrollArea* area : slot_->findChildren<QAbstractScrollArea*>()) {
            // Lists inside a panel's pop-ups are windows of their own.
            if (area->window() != slot_->window() || area->property(kSigned).toBool()) continue;
            // An area whose vertical bar is already switched off is left as it is.
            if (area->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff) continue;
            // The mark sits on the area itself, so later passes skip it, while a rebuilt panel's
            // new area starts unmarked and gets its signs.
            area->setProperty(kSigned, true);
            addScrollEdgeSigns(
                env_, *area,
                [this](QPainter& painter, const QWidget& sign) { painter.fillRect(sign.rect(), env_.theme().background); },
                QStringLiteral("panel"));
        }
    }

    static constexpr const char* kSigned = "velluminEdgeSigns";
    KitEnvironment& env_;
    QWidget* slot_;
    bool pending_ = false;
};

// Builds the widgets from the outside in, then listens to the store, then refreshes. The last step
// has to follow the rest because refresh() uses the header, stacks, slots and bar without testing
// for null.
ExploreWorkspace::ExploreWorkspace(AppStore& store, KitEnvironment& env, QWidget* parent)
    : QWidget(parent), store_(store), env_(env), exporter_(std::make_unique<CsvExporter>(store)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    screens_ = new PageStack(this);
    outer->addWidget(screens_);

    welcomeSlot_ = makeSlot(screens_);
    // Page 0 of screens_ is the welcome page and the exploring page follows as 1; refresh() and
    // showsWelcome() rely on these numbers.
    screens_->addWidget(welcomeSlot_);
    welcome_ = placeholder("internaldrive", "No folder in focus", "Scan a folder to look into it here.");
    welcomeSlot_->layout()->addWidget(welcome_);

    auto* exploring = new QWidget(screens_);
    auto* across = new QHBoxLayout(exploring);
    across->setContentsMargins(0, 0, 0, 0);
    across->setSpacing(0);
    screens_->addWidget(exploring);

    sidebarSlot_ = makeSlot(exploring);
    sidebarSigns_ = new PanelEdgeSigns(env, sidebarSlot_);
    // Stays hidden until there is a panel to show; refreshSides() decides that.
    sidebarSlot_->hide();
    across->addWidget(sidebarSlot_);

    auto* main = new QWidget(exploring);
    auto* column = new QVBoxLayout(main);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    column->addWidget(new Divider(env, Qt::Horizontal, 1.0, main));

    auto* visualArea = new QWidget(main);
    auto* visualLayout = new QVBoxLayout(visualArea);
    visualLayout->setContentsMargins(0, 0, 0, 0);
    visual_ = new PageStack(visualArea);
    visualLayout->addWidget(visual_);

    auto* preparing = new QWidget(visual_);
    auto* preparingColumn = new QVBoxLayout(preparing);
    preparingColumn->addStretch(1);
    auto* preparingBar = new QProgressBar(preparing);
    // A range from 0 to 0 makes a busy bar, as there is no known amount of progress to show.
    preparingBar->setRange(0, 0);
    preparingBar->setTextVisible(false);
    preparingBar->setFixedSize(160, 6);
    preparingColumn->addWidget(preparingBar, 0, Qt::AlignHCenter);
    preparingColumn->addSpacing(8);
    preparingColumn->addWidget(new KitText(env, "Preparing view\u2026", textStyle(12, FontWeight::regular, KitColor::of(ThemeRole::muted)), preparing), 0, Qt::AlignHCenter);
    preparingColumn->addStretch(1);
    // The pages of visual_ are 0 for preparing, 1 for no matches and 2 for the content, in the
    // order they are added. refreshVisualization() and shownVisualization() use the same numbers.
    visual_->addWidget(preparing);

    noMatches_ = new QWidget(visual_);
    auto* noMatchesColumn = new QVBoxLayout(noMatches_);
    noMatchesColumn->setContentsMargins(0, 0, 0, 30);
    noMatchesColumn->addWidget(new EmptyState(env, "magnifyingglass", "No matching files",
                                              "Try another name, file type, or modified date.", noMatches_), 1);
    auto* clear = new MacButton(env, "Clear filters", false, false, noMatches_);
    connect(clear, &QAbstractButton::clicked, this, [this] { clearFilters(); });
    noMatchesClear_ = clear;
    noMatchesColumn->addWidget(clear, 0, Qt::AlignHCenter);
    visual_->addWidget(noMatches_);

    // Keeps the map slot for good, while the table joins it only in table mode, so switching to
    // the table does not destroy the map view.
    content_ = new PageStack(visual_);
    mapSlot_ = makeSlot(content_);
    map_ = placeholder("square.grid.2x2.fill", "Map", "The storage map of this folder appears here.");
    mapSlot_->layout()->addWidget(map_);
    content_->addWidget(mapSlot_);
    visual_->addWidget(content_);

    projectingIndicator_ = new QProgressBar(visualArea);
    projectingIndicator_->setRange(0, 0);
    projectingIndicator_->setTextVisible(false);
    projectingIndicator_->setFixedSize(48, 6);
    projectingIndicator_->hide();
    // Owned by visualArea, so the pointer is not kept. The indicator is in no layout because it
    // floats over the content, and nothing else would place it.
    new CornerKeeper(visualArea, projectingIndicator_, 12);
    column->addWidget(visualArea, 1);

    bar_ = new SelectionBar(store, env, *store.focus, main);
    column->addWidget(bar_);
    across->addWidget(main, 1);

    inspectorDivider_ = new Divider(env, Qt::Vertical, 1.0, exploring);
    across->addWidget(inspectorDivider_);
    inspectorSlot_ = makeSlot(exploring);
    inspectorSigns_ = new PanelEdgeSigns(env, inspectorSlot_);
    // A width for the placeholder; setInspectorFactory() lifts it for a real inspector.
    inspectorSlot_->setFixedWidth(300);
    inspector_ = placeholder("info.circle", "Inspector", "Details of the selected item appear here.");
    inspectorSlot_->layout()->addWidget(inspector_);
    across->addWidget(inspectorSlot_);

    // Any field that affects the screen leads to the same full refresh, so no branch has to know
    // which widgets depend on which field. A new field that the screen reads must be added to this
    // list, or its changes will not show.
    connect(&store_, &StoreAnnouncer::changed, this, [this](StoreField field) {
        switch (field) {
        case StoreField::focus:
        case StoreField::projection:
        case StoreField::projecting:
        case StoreField::scan:
        case StoreField::mode:
        case StoreField::colorMode:
        case StoreField::search:
        case StoreField::category:
        case StoreField::modifiedFilter:
        case StoreField::onDisk:
        case StoreField::scanSidebar:
        case StoreField::inspector:
        case StoreField::scanExcluded: refresh(); break;
        // A contrast change alters colours and not content, so a repaint is enough.
        case StoreField::highContrast: update(); break;
        default: break;
        }
    });
    // Takes over the state the store already has; changes made before the connection were not
    // announced here.
    refresh();
}

ExploreWorkspace::~ExploreWorkspace() {
    // The popovers are top-level windows owned by this screen.
    delete filtersPopover_;
    delete optionsPopover_;
}

QWidget* ExploreWorkspace::placeholder(const QString& symbol, const QString& title, const QString& detail) {
    // Created without a parent; the slot's layout adopts it when it is added.
    return new EmptyState(env_, symbol, title, detail);
}

// Creates the header's rows once, with empty texts. refreshHeader() fills them in and shows or
// hides the optional rows, so it must not run before this.
QWidget* ExploreWorkspace::buildHeader() {
    auto* header = new HeaderBlock(env_, this);
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(15);
    headerColumn_ = column;

    // Title row.
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(15);
    auto* tile = new SculptedTile(env_, "internaldrive", rgb(121, 186, 255), 38, false, header);
    titleRow->addSpacing(4);
    titleRow->addWidget(tile);
    titleRow->addSpacing(4);
    auto* names = new QVBoxLayout;
    names->setSpacing(6);
    TextStyle titleStyle = textStyle(20, FontWeight::semibold, KitColor::of(ThemeRole::ink), -0.6);
    titleStyle.elideMiddle = true;
    title_ = new KitText(env_, "", titleStyle, header);
    // The Ignored policy keeps a long folder name from setting a minimum width for the window; the
    // title takes the space left over and is shortened in the middle. The path below and the
    // filter chips use the same policy.
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    path_ = new ThemedLabel(env_, "", interfaceFont(10, FontWeight::regular, FontDesign::monospaced),
                            KitColor::of(ThemeRole::muted), Qt::ElideMiddle, Qt::AlignLeft, header);
    path_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    names->addWidget(title_);
    names->addWidget(path_);
    titleRow->addLayout(names, 1);
    titleRow->addSpacing(8);
    auto* sizes = new QVBoxLayout;
    sizes->setSpacing(6);
    TextStyle sizeStyle = textStyle(24, FontWeight::medium, KitColor::of(ThemeRole::ink));
    // Digits of equal width keep the figure steady when the size changes.
    sizeStyle.tabularDigits = true;
    sizeStyle.alignment = Qt::AlignRight;
    size_ = new KitText(env_, "", sizeStyle, header);
    TextStyle labelStyle = textStyle(10, FontWeight::regular, KitColor::of(ThemeRole::muted));
    labelStyle.alignment = Qt::AlignRight;
    sizeLabel_ = new KitText(env_, "", labelStyle, header);
    sizes->addWidget(size_, 0, Qt::AlignRight);
    sizes->addWidget(sizeLabel_, 0, Qt::AlignRight);
    titleRow->addLayout(sizes);
    column->addLayout(titleRow);

    counts_ = new KitText(env_, "", textStyle(11, FontWeight::regular, KitColor::of(ThemeRole::muted)), header);
    column->addWidget(counts_);

    // Mode tiles, with the Filters and View options buttons at the end of their line: the table shows no colour
    // picker, and a line of its own for two small buttons would take a row from it.
    auto* tiles = new QHBoxLayout;
    tiles->setSpacing(2);
    for (size_t i = 0; i < kModeTiles.size(); ++i) {
        const ModeTile& mode = kModeTiles[i];
        auto* button = new ModeTileButton(env_, mode.title, mode.symbol, header);
        button->setToolTip(mode.help);
        // The click only writes the mode to the store. The tile's selected look is set by
        // refreshHeader(), so it also follows mode changes made elsewhere.
        connect(button, &QAbstractButton::clicked, this, [this, chosen = mode.mode] { store_.mode.set(chosen); });
        // tiles_ has the same order as kModeTiles, which lets refreshHeader() compare mode and
        // tile by one index.
        tiles_[i] = button;
        tiles->addWidget(button);
    }
    tiles->addStretch(1);
    filtersButton_ = new SymbolButton(env_, "line.3.horizontal.decrease.circle", 15, KitColor::of(ThemeRole::ink), header);
    filtersButton_->setToolTip("Filters");
    // The button shows no text, so its name has to be given for screen readers.
    filtersButton_->setAccessibleName("Filters");
    connect(filtersButton_, &QAbstractButton::clicked, this, [this] { toggleFilters(); });
    tiles->addWidget(filtersButton_, 0, Qt::AlignVCenter);
    tiles->addSpacing(8);
    optionsButton_ = new SymbolButton(env_, "slider.horizontal.3", 15, KitColor::of(ThemeRole::ink), header);
    optionsButton_->setToolTip("View options");
    optionsButton_->setAccessibleName("View options");
    connect(optionsButton_, &QAbstractButton::clicked, this, [this] { toggleOptions(); });
    tiles->addWidget(optionsButton_, 0, Qt::AlignVCenter);
    column->addLayout(tiles);

    // The colour-mode picker, on a line of its own that only the map shows.
    auto* colorLine = new QWidget(header);
    auto* controls = new QHBoxLayout(colorLine);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(10);
    QStringList colorTitles;
    for (const char* title : kColorModes) colorTitles << title;
    // The segments follow the order of kColorModes, so a segment's index is also the index of its
    // mode. The 1 is a starting value that the first refreshHeader() replaces with the store's
    // mode.
    colors_ = new Segmented(env_, colorTitles, 1, colorLine);
    colors_->setAccessibleName(QStringLiteral("Color"));
    // A cap on the width; if the titles need more than 265, the picker scales its segments down
    // and shortens the titles.
    colors_->setMaximumWidth(265);
    colors_->chosen = [this](int index) { store_.colorMode.set(kColorModes[static_cast<size_t>(index)]); };
    controls->addWidget(colors_);
    controls->addStretch(1);
    column->addWidget(colorLine);

    // Filter chips.
    chipsRow_ = new QWidget(header);
    auto* chips = new QHBoxLayout(chipsRow_);
    chips->setContentsMargins(0, 0, 0, 0);
    chips->setSpacing(8);
    chips_ = new KitText(env_, "", textStyle(12, FontWeight::regular, KitColor::of(ThemeRole::muted)), chipsRow_);
    chips_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    chips->addWidget(chips_, 1);
    chipsClear_ = new LinkButton(env_, "Clear filters", 12, KitColor::of(ThemeRole::accent), chipsRow_);
    connect(chipsClear_, &QAbstractButton::clicked, this, [this] { clearFilters(); });
    chips->addWidget(chipsClear_);
    column->addWidget(chipsRow_);

    // Scan notice.
    noticeRow_ = new QWidget(header);
    auto* notice = new QHBoxLayout(noticeRow_);
    notice->setContentsMargins(0, 0, 0, 0);
    notice->setSpacing(8);
    auto* mark = new SymbolButton(env_, "exclamationmark.circle", 12, KitColor::of(ThemeRole::accent), noticeRow_);
    // The mark is a picture and not a control, so mouse events pass through it and it shows no
    // pressed state.
    mark->setAttribute(Qt::WA_TransparentForMouseEvents);
    notice->addWidget(mark);
    notice_ = new KitText(env_, "", textStyle(12, FontWeight::regular, KitColor::of(ThemeRole::accent)), noticeRow_);
    notice->addWidget(notice_);
    notice->addStretch(1);
    viewReport_ = new LinkButton(env_, "View report", 12, KitColor::of(ThemeRole::accent), noticeRow_);
    connect(viewReport_, &QAbstractButton::clicked, this, [this] { store_.scanReportPresented.set(true); });
    notice->addWidget(viewReport_);
    column->addWidget(noticeRow_);
    return header;
}

// The factory is called at once with the slot as the parent. An empty factory brings the
// placeholder back. The new view is made before fillSlot deletes the old one, so for a moment both
// exist.
void ExploreWorkspace::setMapFactory(ViewFactory factory) {
    mapFactory_ = std::move(factory);
    fillSlot(mapSlot_, map_, mapFactory_ ? mapFactory_(mapSlot_)
                                         : placeholder("square.grid.2x2.fill", "Map",
                                                       "The storage map of this folder appears here."));
}

void ExploreWorkspace::setInspectorFactory(ViewFactory factory) {
    inspectorFactory_ = std::move(factory);
    fillSlot(inspectorSlot_, inspector_, inspectorFactory_ ? inspectorFactory_(inspectorSlot_)
                                                           : placeholder("info.circle", "Inspector",
                                                                         "Details of the selected item appear here."));
    inspectorSigns_->watch(inspector_);
    // A plugged-in inspector sets its own width.
    if (inspectorFactory_) {
        // setFixedWidth had set both limits to 300, so both must be released before the panel's
        // own width can count.
        inspectorSlot_->setMinimumWidth(0);
        inspectorSlot_->setMaximumWidth(QWIDGETSIZE_MAX);
    }
}

void ExploreWorkspace::setWelcomeFactory(ViewFactory factory) {
    welcomeFactory_ = std::move(factory);
    fillSlot(welcomeSlot_, welcome_, welcomeFactory_ ? welcomeFactory_(welcomeSlot_)
                                                     : placeholder("internaldrive", "No folder in focus",
                                                                   "Scan a folder to look into it here."));
}

void ExploreWorkspace::setSidebarFactory(ViewFactory factory) {
    sidebarFactory_ = std::move(factory);
    // Unlike the other slots this one has no placeholder: without a factory sidebar_ is null and
    // refreshSides() keeps the slot hidden.
    fillSlot(sidebarSlot_, sidebar_, sidebarFactory_ ? sidebarFactory_(sidebarSlot_) : nullptr);
    sidebarSigns_->watch(sidebar_);
    // Whether the sidebar shows, and with it the header's Filters button, depends on the panel
    // just set.
    refreshSides();
}

// Resets the three values from which the chips are made. No widget is touched here; the store's
// announcements bring the screen up to date.
void ExploreWorkspace::clearFilters() {
    store_.search.set("");
    store_.category.set(std::nullopt);
    store_.modifiedFilter.set(ModifiedFilter::any);
}

// Opens or closes the filters popover. The flag says whether it is open, and the clock started by
// the closed callback says how long ago it shut. A click 5 ms after closing is taken as the one
// that closed it and ignored, while one after 400 ms opens it again.
void ExploreWorkspace::toggleFilters() {
    // The click outside that closed the popover reaches its button too; it must not open it again.
    if (!showFilters_ && filtersClosedAt_.isValid() && filtersClosedAt_.elapsed() < 300) return;
    if (showFilters_) {
        // Hiding runs the closed callback, which clears the flag and restarts the clock as an
        // outside click would.
        if (filtersPopover_) filtersPopover_->hide();
        showFilters_ = false;
        return;
    }
    if (!filtersPopover_) {
        // Built on first use and kept for later openings. It has no parent, which is why the
        // destructor deletes it.
        filtersPopover_ = new Popover(env_, new ScanFilters(store_, env_, 300, true), nullptr);
        filtersPopover_->closed = [this] {
            showFilters_ = false;
            filtersClosedAt_.restart();
        };
    }
    showFilters_ = true;
    filtersPopover_->showBelow(filtersButton_);
}

// Works as toggleFilters() does, with a flag and a clock of its own, so closing one popover does
// not block the other's button.
void ExploreWorkspace::toggleOptions() {
    // The click outside that closed the popover reaches its button too; it must not open it again.
    if (!showOptions_ && optionsClosedAt_.isValid() && optionsClosedAt_.elapsed() < 300) return;
    if (showOptions_) {
        if (optionsPopover_) optionsPopover_->hide();
        showOptions_ = false;
        return;
    }
    if (!optionsPopover_) {
        optionsPopover_ = new Popover(env_, new ChartOptions(store_, env_), nullptr);
        optionsPopover_->closed = [this] {
            showOptions_ = false;
            optionsClosedAt_.restart();
        };
    }
    showOptions_ = true;
    optionsPopover_->showBelow(optionsButton_);
}

// The row spacing itself serves as the state: 8 when compact, 15 otherwise. A new compact spacing
// must stay below 15, or the header would no longer count as compact.
bool ExploreWorkspace::compactHeader() const { return headerColumn_->spacing() < 15; }

void ExploreWorkspace::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Whether the sidebar fits depends on the width, which has just changed.
    refreshSides();
    applyHeaderDensity();
    // The workspace may be given its size before its place in the window: judged again once the layout has settled.
    QTimer::singleShot(0, this, [this] { applyHeaderDensity(); });
}

void ExploreWorkspace::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The position in the window may have changed while the screen was hidden, so the room is
    // measured on showing too, now and once more after pending layout work.
    applyHeaderDensity();
    QTimer::singleShot(0, this, [this] { applyHeaderDensity(); });
}

void ExploreWorkspace::applyHeaderDensity() {
    // On a short screen the header draws its rows closer together, so the map or the table keeps more of the height.
    // What counts is the room from the screen's top to the window's bottom: a notice's lane and the cleanup bar come
    // and go below the screen, and the header must not close up or open when they do (every row of the table would
    // move under the pointer).
    const int room = window()->height() - mapTo(window(), QPoint(0, 0)).y();
    const bool compact = room < kCompactHeaderBelow;
    // Leaves the layout alone when nothing would change, since this runs twice for each resize.
    // The top margin is compared as well as the spacing.
    if (compact == compactHeader() && headerColumn_->contentsMargins().top() == (compact ? 12 : 20))
        return;
    // Only the vertical margins and the spacing change, so the header's rows keep their left and
    // right edges.
    headerColumn_->setContentsMargins(20, compact ? 12 : 20, 20, compact ? 12 : 20);
    headerColumn_->setSpacing(compact ? 8 : 15);
}

// Brings the whole screen in line with the store and may be called at any time after construction.
// With no focused folder it shows the welcome page, drops the table and stops there.
void ExploreWorkspace::refresh() {
    const bool exploring = *store_.focus != nullptr;
    screens_->setCurrentIndex(exploring ? 1 : 0);
    if (!exploring) {
        // The table's state lives only while it is shown; nothing may keep pointing into a discarded tree.
        delete files_;
        // refreshVisualization() tests this pointer to decide whether to build a table, so it must
        // not keep the old address.
        files_ = nullptr;
        bar_->setFocusFolder(nullptr);
        // Has to leave here, because refreshHeader() reads through the focus pointer.
        return;
    }
    refreshHeader();
    refreshVisualization();
    refreshSides();
    bar_->setFocusFolder(*store_.focus);
}

// Sets which side panels show. The Filters button in the header is visible exactly when the
// sidebar is not. The inspector and its divider appear and go together, so no stray line is left
// at the edge.
void ExploreWorkspace::refreshSides() {
    const bool sidebar = sidebar_ && sidebarShown(*store_.scanSidebar, width());
    sidebarSlot_->setVisible(sidebar);
    filtersButton_->setVisible(!sidebar);
    inspectorDivider_->setVisible(*store_.inspector);
    inspectorSlot_->setVisible(*store_.inspector);
}

// Needs a focused folder; refresh() makes sure of it before the call.
void ExploreWorkspace::refreshHeader() {
    const FileNode* focus = *store_.focus;
    title_->setText(qs(visibleText(focus->name())));
    path_->setText(shownName(focus->path()));
    size_->setText(QString::fromStdString(formatBytes(store_.currentSize())));
    const bool filtering = store_.filtering();
    sizeLabel_->setText(QString::fromStdString(sizeLabel(filtering, *store_.onDisk)));
    const auto [files, folders] = focusCounts(store_);
    counts_->setText(QString::fromStdString(countsLine(files, folders)));
    for (size_t i = 0; i < kModeTiles.size(); ++i) tiles_[i]->setSelected(kModeTiles[i].mode == *store_.mode);
    // The picker is hidden along with its line. Hiding the line closes the gap in the header, and
    // the picker's own flag is what colorPickerVisible() reads.
    colors_->setVisible(*store_.mode == ChartMode::treemap);
    colors_->parentWidget()->setVisible(*store_.mode == ChartMode::treemap);
    // setCurrent does not call chosen, so copying the mode into the picker writes nothing back to
    // the store. A mode that is not in the list leaves the picker as it was.
    for (size_t i = 0; i < kColorModes.size(); ++i)
        if (*store_.colorMode == kColorModes[i]) colors_->setCurrent(static_cast<int>(i));
    filtersButton_->setSymbol(filtering ? "line.3.horizontal.decrease.circle.fill" : "line.3.horizontal.decrease.circle");
    chipsRow_->setVisible(filtering);
    chips_->setText(QString::fromStdString(filterChips(*store_.category, *store_.modifiedFilter, *store_.search)));
    // Passes a pointer to the scan inside the store, or null when there is none; a missing result
    // hides the notice row.
    const std::optional<std::string> notice = scanNotice(store_.scan->has_value() ? &**store_.scan : nullptr);
    noticeRow_->setVisible(notice.has_value());
    notice_->setText(notice ? QString::fromStdString(*notice) : QString());
}

void ExploreWorkspace::refreshVisualization() {
    const Visualization shown = visualization(store_);
    // Turns the state into the page numbers fixed in the constructor; whatever is neither
    // preparing nor without matches shows the content page.
    visual_->setCurrentIndex(shown == Visualization::preparing ? 0 : shown == Visualization::noMatches ? 1 : 2);
    const bool table = *store_.mode == ChartMode::table;
    // The table is built on entering table mode and deleted on leaving it, so each visit starts
    // with a new view. The test on files_ keeps the present one, with its state, through other
    // refreshes.
    if (table && !files_) {
        files_ = new FilesView(store_, env_, *exporter_, content_);
        content_->addWidget(files_);
        files_->show();
    } else if (!table && files_) {
        delete files_;
        files_ = nullptr;
    }
    // Comes after the block above, when files_ is sure to exist in table mode and the map slot is
    // the page to return to otherwise.
    content_->setCurrentWidget(table ? static_cast<QWidget*>(files_) : mapSlot_);
    // Shown only over content that is already there; the preparing page has a busy bar of its own.
    projectingIndicator_->setVisible(shown == Visualization::content && *store_.projecting);
}

bool ExploreWorkspace::showsWelcome() const { return screens_->currentIndex() == 0; }
// isHidden() reads the widget's own flag, so the answer holds even while the window is not on
// screen, where isVisible() would be false. The other visibility queries work the same way.
bool ExploreWorkspace::sidebarVisible() const { return !sidebarSlot_->isHidden(); }
bool ExploreWorkspace::inspectorVisible() const { return !inspectorSlot_->isHidden(); }
Visualization ExploreWorkspace::shownVisualization() const {
    // Asked first because visual_ keeps its last page while the welcome page is in front.
    if (showsWelcome()) return Visualization::welcome;
    switch (visual_->currentIndex()) {
    case 0: return Visualization::preparing;
    case 1: return Visualization::noMatches;
    default: return Visualization::content;
    }
}
bool ExploreWorkspace::filtersButtonVisible() const { return !filtersButton_->isHidden(); }
bool ExploreWorkspace::colorPickerVisible() const { return !colors_->isHidden(); }
bool ExploreWorkspace::chipsVisible() const { return !chipsRow_->isHidden(); }
bool ExploreWorkspace::noticeVisible() const { return !noticeRow_->isHidden(); }
bool ExploreWorkspace::projectingIndicatorVisible() const { return !projectingIndicator_->isHidden(); }
QString ExploreWorkspace::titleText() const { return title_->text(); }
// Returns the whole path, even where the label on screen is shortened in the middle.
QString ExploreWorkspace::pathText() const { return path_->text(); }
QString ExploreWorkspace::sizeText() const { return size_->text(); }
QString ExploreWorkspace::sizeLabelText() const { return sizeLabel_->text(); }
QString ExploreWorkspace::countsText() const { return counts_->text(); }
QString ExploreWorkspace::chipsText() const { return chips_->text(); }
QString ExploreWorkspace::noticeText() const { return notice_->text(); }
QWidget* ExploreWorkspace::noMatchesClearButton() const { return noMatchesClear_; }
// The index follows the order of kModeTiles and is not checked.
ModeTileButton* ExploreWorkspace::modeTile(int index) const { return tiles_[index]; }

} // namespace vellumin
