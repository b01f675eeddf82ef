/*
 * Shows the saved snapshots page: an introduction while none exist, a grid of cards, or a
 * comparison of two snapshots. The store holds the snapshots and the ids of the chosen pair, and a
 * click writes to the store, whose changes lead to a rebuild of the page. Each build first checks
 * whether the pair needs a new comparison, then lays out widgets from the current state. The
 * comparison answers through a callback that stores its result and schedules another build.
 * Category and minimum size are kept in the view and filter that result without comparing again.
 */
#include "snapshots/SnapshotsWorkspace.h"

#include <algorithm>
#include <cstdlib>

#include <QComboBox>
#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "common/Format.h"
#include "common/Paths.h"
#include "kit/Boxes.h"
#include "kit/Buttons.h"
#include "kit/Cards.h"
#include "kit/FeatureHero.h"
#include "kit/KitEnvironment.h"
#include "kit/KitText.h"
#include "kit/LazyRowList.h"
#include "kit/PaintKit.h"
#include "kit/ScrollPage.h"
#include "kit/SculptedTile.h"
#include "kit/ShownName.h"
#include "kit/TextHelpers.h"
#include "scan/ScanTexts.h"
#include "viewmodel/AppStore.h"

namespace vellumin {

using namespace corvand;

namespace snapshots {

// Formats after - before with an explicit sign: 5 MB before and 3 MB after give "−2 MB", and equal
// values get a plus. The minus is the typographic character, so formatBytes() is handed a positive
// number.
std::string signedDifference(int64_t before, int64_t after) {
    int64_t d = 0;
    // True when the difference does not fit in 64 bits; `d` then holds a wrapped value and is
    // replaced by the limit on the correct side. INT64_MIN + 1 is used because its negation still
    // fits.
    if (__builtin_sub_overflow(after, before, &d))
        d = after > before ? INT64_MAX : INT64_MIN + 1;
    // An exact INT64_MIN can arise without overflow and cannot be negated, so it is shown as
    // INT64_MAX.
    return d >= 0 ? "+" + formatBytes(d) : "\u2212" + formatBytes(d == INT64_MIN ? INT64_MAX : -d);
}

// Keeps changes of at least the minimum size in either direction, in their given order. The result
// points into `changes`, so that vector must stay alive and unmodified while the pointers are
// used.
std::vector<const ScanChange*> filteredChanges(const std::vector<ScanChange>& changes, double minimumMB,
                                               const std::string& category) {
    // Megabytes are decimal: a minimum of 10 becomes 10,000,000 bytes, so a file that shrank by
    // 12,000,000 passes. A minimum of 0 lets through moved files whose size did not change.
    const auto threshold = static_cast<int64_t>(minimumMB * 1'000'000);
    std::vector<const ScanChange*> out;
    for (const ScanChange& change : changes) {
        const int64_t d = change.after - change.before;
        if ((d < 0 ? -d : d) >= threshold && (category == "All" || change.status() == category))
            out.push_back(&change);
    }
    return out;
}

// "All" comes first even when its count is 0; the other categories follow in a fixed order and are
// left out when empty. The names must match what status() returns, since filteredChanges()
// compares the same strings.
std::vector<std::pair<std::string, size_t>> visibleCategories(const std::vector<ScanChange>& changes) {
    std::vector<std::pair<std::string, size_t>> out = {{"All", changes.size()}};
    for (const char* status : {"Grew", "Shrank", "Added", "Removed", "Moved"}) {
        const auto count = static_cast<size_t>(std::count_if(changes.begin(), changes.end(),
                                                             [&](const ScanChange& c) { return c.status() == status; }));
        if (count > 0)
            out.emplace_back(status, count);
    }
    return out;
}

// Finds a partner for the clicked snapshot and puts the older one first. With the clicked one
// dated 200, a partner dated 100 gives {partner, clicked} and one dated 300 gives {clicked,
// partner}. Equal dates put the clicked one first.
std::pair<std::string, std::optional<std::string>> comparisonPair(const std::vector<SnapshotSummary>& saved,
                                                                  const SnapshotSummary& clicked) {
    // The first match in the order of `saved` wins. Root and size measurement must agree, because
    // sizes on disk and logical sizes cannot be set against each other.
    const auto partner = std::find_if(saved.begin(), saved.end(), [&](const SnapshotSummary& s) {
        return s.id != clicked.id && s.root == clicked.root && s.onDisk == clicked.onDisk;
    });
    // With no partner the second id stays empty, and the comparison page asks for one.
    if (partner == saved.end())
        return {clicked.id, std::nullopt};
    if (partner->date < clicked.date)
        return {partner->id, clicked.id};
    return {clicked.id, partner->id};
}

} // namespace snapshots

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// Drops fractions of a second and shows local time in the short format of the user's locale.
QString dateText(double seconds) {
    const QDateTime when = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(seconds)).toLocalTime();
    return QLocale().toString(when, QLocale::ShortFormat);
}

// A rounded shape filled with one theme role at an opacity, optionally outlined.
class Frame : public QWidget {
public:
    Frame(KitEnvironment& env, ThemeRole fill, double opacity, double radius, bool outline)
        : env_(env), fill_(fill), opacity_(opacity), radius_(radius), outline_(outline) {}

protected:
    // Reads the theme during painting, so a repaint after a theme change picks up the new colours
    // without rebuilding the widget.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const Theme theme = env_.theme();
        // The half-pixel inset keeps the one-pixel outline, which is drawn centred on the path,
        // inside the widget instead of being cut at its edges.
        const QPainterPath shape = continuousRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_);
        QColor fill = theme.color(fill_);
        fill.setAlphaF(static_cast<float>(opacity_));
        p.fillPath(shape, fill);
        if (outline_) {
            QColor border = theme.border;
            border.setAlphaF(0.7f);
            p.setPen(QPen(border, 1));
            p.drawPath(shape);
        }
    }

private:
    KitEnvironment& env_;
    ThemeRole fill_;
    double opacity_, radius_;
    bool outline_;
};

// Without a role the colour stays at the default of TextStyle.
TextStyle textStyle(double size, FontWeight weight = FontWeight::regular, std::optional<ThemeRole> role = std::nullopt) {
    TextStyle s{.size = size, .weight = weight};
    if (role)
        s.color = KitColor::of(*role);
    return s;
}

} // namespace

// The listed store fields are those whose change has to refresh the page. Category, minimum and
// comparison results are not store fields, so code that changes them in place calls
// scheduleRebuild() itself.
SnapshotsWorkspace::SnapshotsWorkspace(AppStore& store, KitEnvironment& env, QWidget* parent)
    : StoreBoundView(store, env,
                     {StoreField::saved, StoreField::snapshotLoading, StoreField::snapshotOperation,
                      StoreField::activeCleanup, StoreField::captureBusy, StoreField::scan, StoreField::scanning,
                      StoreField::beforeID, StoreField::afterID, StoreField::highContrast},
                     parent) {
    // The first build starts here because, during the base class's constructor, a virtual call
    // could not yet reach this class's build().
    buildNow();
}

// Stops a comparison that is still running when the screen closes. The control is used without a
// null check here and in runComparisonIfNeeded(), so it has to exist before the first build.
SnapshotsWorkspace::~SnapshotsWorkspace() { comparisonControl_->cancel(); }

// Returns null both for an empty id and for one that is no longer saved. The pointer leads into
// the store's list, so callers look it up again on each build instead of keeping it.
const SnapshotSummary* SnapshotsWorkspace::find(const std::optional<std::string>& id) const {
    if (!id)
        return nullptr;
    for (const SnapshotSummary& s : *store_.saved)
        if (s.id == *id)
            return &s;
    return nullptr;
}

// The scan must exist before its other properties are read, so that test comes first. `<
// kSaveLimit + 1` admits a scan of exactly kSaveLimit files, in step with the `> kSaveLimit` tests
// that explain a refusal.
bool SnapshotsWorkspace::eligibleToSave() const {
    return store_.scan->has_value() && !*store_.scanning && !(*store_.scan)->cancelled && !store_.snapshotBusy() &&
           (*store_.scan)->root->files() < snapshots::kSaveLimit + 1;
}

// Starts no work itself: it stores the pair, and the build that follows finds a new selection and
// runs the comparison. The category returns to "All" because the one chosen before may have no
// entries in the new result.
void SnapshotsWorkspace::beginComparison(const SnapshotSummary& snapshot) {
    category_ = "All";
    const auto [before, after] = snapshots::comparisonPair(*store_.saved, snapshot);
    store_.beforeID.set(before);
    store_.afterID.set(after);
}

// Called at the start of each build, so it must do nothing while the selection is the same.
// Without that check, the rebuild scheduled by a finished comparison would start the comparison
// again, without end.
void SnapshotsWorkspace::runComparisonIfNeeded() {
    const SnapshotSummary* before = find(*store_.beforeID);
    const SnapshotSummary* after = find(*store_.afterID);
    // The stamps belong to the key so that a snapshot whose stamp changed under the same id is
    // compared anew. A snapshot that has gone missing has no stamp, which changes the key as well.
    Selection key{*store_.beforeID, *store_.afterID, before ? std::optional(before->stamp) : std::nullopt,
                  after ? std::optional(after->stamp) : std::nullopt};
    if (selection_ && *selection_ == key)
        return;
    // Remembered before the compatibility test, so a pair that cannot be compared is also handled
    // once.
    selection_ = key;
    comparisonControl_->cancel();
    // The old control has been cancelled, so the next comparison gets one of its own.
    comparisonControl_ = makeScanControl();
    // A new empty list replaces the pointer instead of clearing the old list: rows still on screen
    // share the old one and point into it.
    changes_ = std::make_shared<const std::vector<ScanChange>>();
    uncovered_.clear();
    comparisonError_.reset();
    comparing_ = false;
    // Leaves `comparing_` false and the results empty. comparison() applies the same test and
    // shows an explanation instead of figures.
    if (!before || !after || before->id == after->id || before->root != after->root || before->onDisk != after->onDisk)
        return;
    comparing_ = true;
    // Becomes null when the screen is destroyed, so an answer that arrives later is dropped
    // instead of writing to a dead object.
    QPointer<SnapshotsWorkspace> self(this);
    store_.compareSnapshots(*before, *after, comparisonControl_,
                            [self](std::optional<ScanComparison> result, std::string error) {
                                if (!self)
                                    return;
                                self->comparing_ = false;
                                // An empty result means failure, and then the error text is kept.
                                // `changes_` still points to the empty list set at the start.
                                if (result) {
                                    self->changes_ = std::make_shared<const std::vector<ScanChange>>(std::move(result->changes));
                                    self->uncovered_ = std::move(result->uncovered);
                                } else {
                                    self->comparisonError_ = std::move(error);
                                }
                                self->scheduleRebuild();
                            });
}

// The comparison check runs first so that `comparing_` and `changes_` belong to the chosen pair
// when comparison() reads them.
QWidget* SnapshotsWorkspace::build() {
    runComparisonIfNeeded();
    const bool showingIntro = store_.saved->empty();
    const ScrollPage page = makeVerticalScrollPage();
    QVBoxLayout* stack = vbox(page.page, 22, 24);

    QList<QWidget*> actions;
    // The introduction carries its own save and import buttons, so the heading stays bare with it.
    // That also holds during the first load, when the list is still empty.
    if (!showingIntro) {
        auto* import = new MacButton(env_, "Import\u2026");
        import->setSymbol("square.and.arrow.down");
        import->setEnabled(!store_.snapshotBusy());
        connect(import, &QAbstractButton::clicked, &store_, [this] { store_.importSnapshot(); });
        auto* save = new MacButton(env_, *store_.captureBusy ? "Saving\u2026" : "Save Current Scan", true);
        save->setSymbol("camera");
        save->setEnabled(eligibleToSave());
        // The button is disabled for several reasons; the tooltip explains the one the user cannot
        // see, a scan with too many files.
        if (store_.scan->has_value() && (*store_.scan)->root->files() > snapshots::kSaveLimit)
            save->setToolTip(q("Snapshots hold up to " + formatInteger(snapshots::kSaveLimit) +
                               " files. Scan a smaller folder to save one."));
        connect(save, &QAbstractButton::clicked, &store_, [this] { store_.capture(); });
        actions = {import, save};
    }
    stack->addWidget(new WorkspaceHeading(env_, "Snapshots", "Save a scan, then see exactly what changed later", actions));

    // Loading is tested before the introduction, since both have an empty list and the invitation
    // would otherwise flash up at start. A "before" id that no longer names a saved snapshot falls
    // through to the library, which is also what follows when that snapshot is deleted.
    if (*store_.snapshotLoading && store_.saved->empty())
        stack->addWidget(new KitText(env_, "Loading saved snapshots\u2026", textStyle(13, FontWeight::regular, ThemeRole::muted)));
    else if (showingIntro)
        stack->addWidget(introduction());
    else if (find(*store_.beforeID))
        stack->addWidget(comparison());
    else
        stack->addWidget(library());
    stack->addStretch(1);
    return page.scroll;
}

QWidget* SnapshotsWorkspace::introduction() {
    FeatureHeroContent content;
    content.title = withLineBreaks("Remember how\nit looked.");
    content.detail = "Save a snapshot of a finished scan. Come back later and see exactly what grew, shrank, appeared or "
                     "disappeared.";
    content.chips = {"Growth over time", "New files", "Removed files"};
    content.symbol = "sparkles";
    // Tested before eligibleToSave() in the helper text: an oversized scan is not eligible either
    // and would be told to "Finish a scan first" although it has finished.
    const bool tooLarge = store_.scan->has_value() && (*store_.scan)->root->files() > snapshots::kSaveLimit;
    content.helper = tooLarge ? q("This scan has more than " + formatInteger(snapshots::kSaveLimit) +
                                  " files, too many for one snapshot. Scan a smaller folder, such as Documents or a "
                                  "project, to save it.")
                     : eligibleToSave() ? QStringLiteral("Snapshots record file names and sizes, not file contents. "
                                                         "They aren\u2019t backups.")
                                        : QStringLiteral("Finish a scan first, then save it here in one click.");
    content.color = QColor(178, 222, 255);
    content.height = 400;
    content.artwork = QStringLiteral("snapshots");

    auto* actions = new QWidget;
    QBoxLayout* buttons = hbox(actions, 10);
    // The main button follows the next possible step: save the scan if there is one, otherwise
    // choose a location. With a scan that cannot be saved the button stays visible but disabled,
    // and the helper text gives the reason.
    if (store_.scan->has_value()) {
        auto* save = new HeroButton(env_, *store_.captureBusy ? "Saving\u2026" : "Save Current Scan");
        save->setSymbol("camera");
        save->setSpacing(15);
        save->setTrailingSymbol("arrow.right", 10);
        save->setEnabled(eligibleToSave());
        connect(save, &QAbstractButton::clicked, &store_, [this] { store_.capture(); });
        buttons->addWidget(save);
    } else {
        auto* choose = new HeroButton(env_, "Choose a Location to Scan");
        choose->setSymbol("viewfinder");
        choose->setSpacing(15);
        choose->setTrailingSymbol("arrow.right", 6);
        connect(choose, &QAbstractButton::clicked, &store_, [this] { store_.chooseFolder(); });
        buttons->addWidget(choose);
    }
    auto* import = new MacButton(env_, "Import\u2026");
    import->setSymbol("square.and.arrow.down");
    connect(import, &QAbstractButton::clicked, &store_, [this] { store_.importSnapshot(); });
    buttons->addWidget(import);
    buttons->addStretch(1);
    return new FeatureHero(env_, content, actions);
}

// Lays the cards out in rows, in the order of the store's list, with the column count taken from
// the width at the time of the build.
QWidget* SnapshotsWorkspace::library() {
    auto* box = new QWidget;
    QVBoxLayout* stack = vbox(box, 16);
    const size_t count = store_.saved->size();
    stack->addWidget(new KitText(env_,
                                 q(formatInteger(static_cast<int64_t>(count)) + (count == 1 ? " snapshot" : " snapshots") +
                                   " on this computer. Choose Compare to see what changed since a snapshot was saved."),
                                 textStyle(12, FontWeight::regular, ThemeRole::muted)));
    auto* grid = new QWidget;
    auto* cells = new QGridLayout(grid);
    cells->setContentsMargins(0, 0, 0, 0);
    cells->setSpacing(16);
    // n cards of 280 with gaps of 16 need 280n + 16(n - 1), so one extra gap is added before
    // dividing by 296. The 48 are the page's side margins of 24 each. A width of 1000 gives 968 /
    // 296 = 3 columns; a very narrow or not yet sized view still gets one, which also keeps the
    // divisions below from dividing by zero.
    const int columns = std::max(1, (width() - 48 + 16) / (280 + 16));
    int index = 0;
    for (const SnapshotSummary& snapshot : *store_.saved) {
        // With three columns, index 4 lands in row 1, column 1.
        cells->addWidget(card(snapshot), index / columns, index % columns);
        ++index;
    }
    stack->addWidget(grid);
    return box;
}

// The click handlers capture the snapshot by value, because the store's list can change while the
// card is still on screen and a reference into it would dangle.
QWidget* SnapshotsWorkspace::card(const SnapshotSummary& snapshot) {
    auto* frame = new Frame(env_, ThemeRole::surface, 0.75, 16, true);
    frame->setMaximumWidth(380);
    QVBoxLayout* stack = vbox(frame, 18, 20);

    auto* top = new QWidget;
    QBoxLayout* line = hbox(top, 16);
    line->addWidget(new SculptedTile(env_, "camera", QColor(121, 186, 255), 44, true), 0, Qt::AlignTop);
    auto* texts = new QWidget;
    QVBoxLayout* lines = vbox(texts, 6);
    lines->addWidget(new KitText(env_, shownName(lastPathComponent(snapshot.root)), textStyle(14, FontWeight::semibold)));
    TextStyle dateStyle = textStyle(12);
    dateStyle.color = KitColor::of(ThemeRole::ink, 0.85);
    lines->addWidget(new KitText(env_, dateText(snapshot.date), dateStyle));
    TextStyle pathStyle = textStyle(10, FontWeight::regular, ThemeRole::muted);
    pathStyle.elideMiddle = true;
    auto* path = new KitText(env_, shownName(abbreviatedPath(snapshot.root, store_.homePath())), pathStyle);
    // The line itself is abbreviated and may be shortened in the middle, so the full path is
    // available here.
    path->setToolTip(shownName(snapshot.root));
    lines->addWidget(path);
    line->addWidget(texts, 1);
    auto* menuButton = new MenuButton;
    menuButton->setText(QStringLiteral("\u2026"));
    menuButton->setAccessibleName("Actions for snapshot " + dateText(snapshot.date));
    // setMenu() does not take ownership, so the button is given as the parent and deletes the menu
    // with itself.
    auto* menu = new QMenu(menuButton);
    connect(menu->addAction("Export snapshot\u2026"), &QAction::triggered, &store_,
            [this, snapshot] { store_.exportSnapshot(snapshot); });
    QAction* remove = menu->addAction("Delete snapshot\u2026");
    // Decided at build time. The constructor lists the snapshot operation and the active cleanup
    // among its fields, so the entry is updated when either starts or ends.
    remove->setEnabled(!store_.snapshotBusy() && !store_.cleanupBusy());
    connect(remove, &QAction::triggered, &store_, [this, snapshot] { store_.deleteSnapshot(snapshot); });
    menuButton->setMenu(menu);
    line->addWidget(menuButton, 0, Qt::AlignTop);
    stack->addWidget(top);

    auto* facts = new QWidget;
    QBoxLayout* factLine = hbox(facts, 10);
    factLine->addWidget(new KitText(env_, q(formatBytes(snapshot.total)), textStyle(11, FontWeight::semibold, ThemeRole::muted)));
    factLine->addWidget(new KitText(env_, q(formatInteger(snapshot.fileCount) + (snapshot.fileCount == 1 ? " file" : " files")),
                                    textStyle(11, FontWeight::regular, ThemeRole::muted)));
    // Shown because two snapshots can be compared only when they use the same measurement.
    factLine->addWidget(new KitText(env_, snapshot.onDisk ? "size on disk" : "logical size",
                                    textStyle(11, FontWeight::regular, ThemeRole::muted)));
    factLine->addStretch(1);
    stack->addWidget(facts);

    auto* compare = new MacButton(env_, "Compare", true);
    compare->setSymbol("point.topleft.down.to.point.bottomright.curvepath");
    connect(compare, &QAbstractButton::clicked, this, [this, snapshot] { beginComparison(snapshot); });
    stack->addWidget(compare, 0, Qt::AlignLeft);
    if (snapshot.partial)
        stack->addWidget(new KitText(env_, "Some locations couldn\u2019t be read", textStyle(11, FontWeight::regular, ThemeRole::muted)));
    return frame;
}

// Builds the header with both pickers, then either an explanation or the figures, filters and
// rows. build() comes here only when the "before" id names a saved snapshot, so `before` is not
// null; `after` may be.
QWidget* SnapshotsWorkspace::comparison() {
    auto* box = new QWidget;
    QVBoxLayout* stack = vbox(box, 24);
    const SnapshotSummary* before = find(*store_.beforeID);
    const SnapshotSummary* after = find(*store_.afterID);

    auto* header = new QWidget;
    QBoxLayout* headerLine = hbox(header, 20);
    auto* back = new QPushButton(QStringLiteral("\u2039 Library"));
    back->setFlat(true);
    // Clearing the first id is what leads the next build back to the library; the second is
    // cleared too, so no half of the old pair remains.
    connect(back, &QAbstractButton::clicked, &store_, [this] {
        store_.beforeID.set(std::nullopt);
        store_.afterID.set(std::nullopt);
    });
    headerLine->addWidget(back);
    // Makes one of the two menus: `from` decides which store id it shows and writes.
    const auto picker = [&](const QString& label, bool from) {
        auto* holder = new QWidget;
        QBoxLayout* line = hbox(holder, 6);
        line->addWidget(new KitText(env_, label, textStyle(12)));
        auto* combo = new QComboBox;
        combo->setMaximumWidth(300);
        // This entry has an empty id, which the handler turns into "nothing chosen". It stays
        // current when the stored id matches none of the snapshots.
        combo->addItem(QStringLiteral("Choose snapshot"), QString());
        const std::optional<std::string>& current = from ? *store_.beforeID : *store_.afterID;
        for (const SnapshotSummary& s : *store_.saved) {
            // The snapshot chosen in "From" is left out of "To", so it cannot be compared with
            // itself.
            if (!from && s.id == store_.beforeID->value_or(""))
                continue;
            combo->addItem(dateText(s.date), q(s.id));
            if (current == s.id)
                combo->setCurrentIndex(combo->count() - 1);
        }
        // activated() fires for a choice by the user and not for setCurrentIndex(), so filling the
        // menu above does not write back to the store.
        connect(combo, &QComboBox::activated, this, [this, combo, from](int index) {
            const QString id = combo->itemData(index).toString();
            const std::optional<std::string> value = id.isEmpty() ? std::nullopt : std::optional(id.toStdString());
            (from ? store_.beforeID : store_.afterID).set(value);
            // Choosing in "From" the snapshot shown in "To" empties "To".
            if (from && *store_.beforeID == *store_.afterID)
                store_.afterID.set(std::nullopt);
        });
        line->addWidget(combo);
        return holder;
    };
    headerLine->addWidget(picker("From", true));
    headerLine->addWidget(picker("To", false));
    headerLine->addStretch(1);
    stack->addWidget(header);

    // Must stay in step with the test in runComparisonIfNeeded(). If this one let more pairs
    // through, a pair that was never compared would be shown as "No changes".
    const bool compatible =
        before && after && before->id != after->id && before->root == after->root && before->onDisk == after->onDisk;
    if (!compatible) {
        // Separates a missing second snapshot from two that do not fit together; the save button
        // below helps just in the first case.
        const bool missing = after == nullptr;
        auto* empty = new QWidget;
        QVBoxLayout* lines = vbox(empty, 8);
        lines->addWidget(new KitText(env_, missing ? "Choose a second snapshot" : "Choose snapshots of the same location",
                                     textStyle(17, FontWeight::semibold)), 0, Qt::AlignHCenter);
        TextStyle detail = textStyle(13, FontWeight::regular, ThemeRole::muted);
        detail.wrap = true;
        detail.alignment = Qt::AlignHCenter;
        lines->addWidget(new KitText(env_,
                                     missing ? "Pick a later snapshot of the same location in the To menu, or save the "
                                               "current scan to compare against."
                                             : "Snapshots can be compared when they were taken of the same folder with "
                                               "the same size measurement.",
                                     detail));
        stack->addWidget(empty);
        if (missing && eligibleToSave()) {
            auto* save = new MacButton(env_, "Save Current Scan", true);
            connect(save, &QAbstractButton::clicked, &store_, [this] { store_.capture(); });
            stack->addWidget(save);
        }
        return box;
    }

    auto* summary = new Frame(env_, ThemeRole::surface, 1, 14, true);
    QBoxLayout* summaryLine = hbox(summary, 28);
    summaryLine->setContentsMargins(20, 20, 20, 20);
    auto* titles = new QWidget;
    QVBoxLayout* titleLines = vbox(titles, 6);
    // The running state is tested first, because `changes_` is empty until the answer arrives and
    // would read as "No changes".
    titleLines->addWidget(new KitText(env_, comparing_ ? "Comparing\u2026" : changes_->empty() ? "No changes" : "What changed",
                                      textStyle(24, FontWeight::semibold)));
    // Both roots are equal at this point, so the name of either would do.
    std::string detail = visibleText(lastPathComponent(after->root)) + " \u00B7 " +
                         (before->onDisk ? "size on disk" : "logical size");
    if (before->partial || after->partial)
        detail += " \u00B7 partial access";
    titleLines->addWidget(new KitText(env_, q(detail), textStyle(12, FontWeight::regular, ThemeRole::muted)));
    summaryLine->addWidget(titles);
    summaryLine->addStretch(1);
    // Adds one captioned number to the summary line. Without a role the number takes the normal
    // ink colour.
    const auto figure = [&](const QString& title, const std::string& value, std::optional<ThemeRole> role) {
        auto* holder = new QWidget;
        QVBoxLayout* lines = vbox(holder, 4);
        TextStyle caption = textStyle(11, FontWeight::regular, ThemeRole::muted);
        caption.alignment = Qt::AlignRight;
        lines->addWidget(new KitText(env_, title, caption));
        TextStyle number = textStyle(20, FontWeight::semibold, role.value_or(ThemeRole::ink));
        number.tabularDigits = true;
        number.alignment = Qt::AlignRight;
        lines->addWidget(new KitText(env_, q(value), number));
        summaryLine->addWidget(holder);
    };
    figure("Before", formatBytes(before->total), std::nullopt);
    figure("After", formatBytes(after->total), std::nullopt);
    // The change of the totals, not the sum of the rows shown: 3 GB before and 5 GB after give "+2
    // GB" whatever the filters are. Growth is coloured as danger; a smaller or equal total as
    // success.
    figure("Change", snapshots::signedDifference(before->total, after->total),
           after->total > before->total ? ThemeRole::danger : ThemeRole::success);
    stack->addWidget(summary);

    if (comparisonError_)
        stack->addWidget(new KitText(env_, q(*comparisonError_), textStyle(12, FontWeight::regular, ThemeRole::danger)));
    if (!uncovered_.empty()) {
        // One snapshot left these locations out (they were removed from its scan): their files show as removed or
        // added although the other snapshot simply covers more.
        std::string text = "One snapshot leaves out ";
        // Names at most three locations and counts the rest: five of them give three paths "and 2
        // more".
        for (size_t i = 0; i < uncovered_.size() && i < 3; ++i)
            text += (i ? ", " : "") + abbreviatedPath(uncovered_[i], store_.homePath());
        if (uncovered_.size() > 3)
            text += " and " + formatInteger(static_cast<int64_t>(uncovered_.size() - 3)) + " more";
        text += "; changes there include what was removed from that scan.";
        TextStyle note = textStyle(12, FontWeight::regular, ThemeRole::muted);
        note.wrap = true;
        stack->addWidget(new KitText(env_, q(text), note));
    }

    auto* filters = new QWidget;
    QBoxLayout* filterLine = hbox(filters, 8);
    // The counts cover the whole result and ignore the minimum size, so a chip can show 12 while
    // the list below is shorter or empty.
    for (const auto& [name, count] : snapshots::visibleCategories(*changes_)) {
        auto* chip = new QPushButton(q(name + " \u00B7 " + std::to_string(count)));
        chip->setFlat(true);
        chip->setCheckable(true);
        chip->setChecked(category_ == name);
        // The name is copied into the handler, since the list it comes from is a temporary that
        // ends with the loop.
        connect(chip, &QAbstractButton::clicked, this, [this, category = name] {
            category_ = category;
            scheduleRebuild();
        });
        filterLine->addWidget(chip);
    }
    filterLine->addStretch(1);
    auto* minimum = new QComboBox;
    minimum->setFixedWidth(180);
    // The numbers are megabytes, passed as they are to filteredChanges(); 0 switches the limit
    // off.
    for (const auto& [label, value] : std::vector<std::pair<QString, double>>{
             {"All changes", 0}, {"1 MB", 1}, {"10 MB", 10}, {"100 MB", 100}}) {
        minimum->addItem(label, value);
        // Exact comparison of doubles works here because the handler sets `minimum_` from these
        // same item values.
        if (value == minimum_)
            minimum->setCurrentIndex(minimum->count() - 1);
    }
    connect(minimum, &QComboBox::activated, this, [this, minimum](int index) {
        minimum_ = minimum->itemData(index).toDouble();
        scheduleRebuild();
    });
    filterLine->addWidget(new KitText(env_, "Minimum", textStyle(12)));
    filterLine->addWidget(minimum);
    stack->addWidget(filters);

    // The pointers lead into the list that `changes_` holds now, which is why the row list below
    // has to share that list.
    const auto shown = snapshots::filteredChanges(*changes_, minimum_, category_);
    // While a comparison runs the list is empty as well, so the text tells waiting apart from a
    // filter that matches nothing.
    if (shown.empty()) {
        TextStyle empty = textStyle(13, FontWeight::regular, ThemeRole::muted);
        empty.alignment = Qt::AlignHCenter;
        auto* text = new KitText(env_, comparing_ ? "Comparing recorded files\u2026"
                                                  : "No changes in this category at the selected minimum.",
                                 empty);
        text->setContentsMargins(36, 36, 36, 36);
        stack->addWidget(text);
        return box;
    }
    // A row is made only while it is near the visible part of the page; the list keeps the result alive for them.
    auto* rows = new LazyRowList(shown.size(), 6, [this, changes = changes_, shown](size_t i) {
        (void)changes; // held so that `shown` points into a live result
        return changeRow(*shown[i]);
    });
    stack->addWidget(rows);
    // The row list may take fewer rows than it was offered; the note then tells how many are
    // shown. "Largest" rests on the order of the comparison's result, which filteredChanges()
    // preserves.
    if (rows->count() < shown.size())
        stack->addWidget(new KitText(env_,
                                     q("Showing the " + formatInteger(static_cast<int64_t>(rows->count())) +
                                       " largest of " + formatInteger(static_cast<int64_t>(shown.size())) +
                                       " changes."),
                                     textStyle(12, FontWeight::regular, ThemeRole::muted)));
    return box;
}

// Makes one row from a change. It runs whenever the list needs the row, possibly long after
// build(), and therefore reads nothing but the change and the environment.
QWidget* SnapshotsWorkspace::changeRow(const ScanChange& change) {
    auto* frame = new Frame(env_, ThemeRole::surface, 0.6, 10, false);
    QBoxLayout* line = hbox(frame, 18);
    line->setContentsMargins(16, 16, 16, 16);
    const std::string status = change.status();
    // Removed and added files have symbols of their own; grown, shrunk and moved ones share the
    // document symbol and are told apart by the status text.
    line->addWidget(new SculptedTile(env_, status == "Removed" ? "minus.circle" : status == "Added" ? "plus.circle" : "doc",
                                     QColor(140, 150, 165), 22, false));
    auto* texts = new QWidget;
    QVBoxLayout* lines = vbox(texts, 6);
    lines->addWidget(new KitText(env_, shownName(lastPathComponent(change.path)), textStyle(13, FontWeight::medium)));
    TextStyle pathStyle = textStyle(11, FontWeight::regular, ThemeRole::muted);
    pathStyle.elideMiddle = true;
    // An old path is present when the file was moved, and the line then reads old → new; otherwise
    // the current path stands alone.
    lines->addWidget(new KitText(env_, change.oldPath ? shownName(*change.oldPath) + " \u2192 " + shownName(change.path) : shownName(change.path),
                                 pathStyle));
    line->addWidget(texts, 1);
    line->addWidget(new KitText(env_, q(status), textStyle(11, FontWeight::regular, ThemeRole::muted)));
    // An added file of 5,000,000 bytes goes from 0 to that size and shows "+5 MB" in the danger
    // colour. A move without a size change shows a plus with zero in the success colour.
    line->addWidget(new KitText(env_, q(snapshots::signedDifference(change.before, change.after)),
                                textStyle(13, FontWeight::semibold,
                                      change.after > change.before ? ThemeRole::danger : ThemeRole::success)));
    return frame;
}

} // namespace vellumin
