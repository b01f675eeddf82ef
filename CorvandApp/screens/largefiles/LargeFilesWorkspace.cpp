/*
 * Draws the Large Files screen in one of three states read from the store: an offer to scan, a
 * running scan, or the results. Ticking a row or choosing a filter doesn't edit widgets; it
 * changes the store or the filter, and the heading and body are then built again. Scan progress is
 * the exception and updates the existing card in place. The filter lives here, while the report,
 * ticks and progress live in the store. A rebuild can start inside a click on a widget it
 * replaces, so old widgets are deleted later and the pointers into them are cleared first.
 */
#include "largefiles/LargeFilesWorkspace.h"

#include <chrono>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "cleanup/CleanupReview.h"
#include "common/Format.h"
#include "common/Paths.h"
#include "kit/Buttons.h"
#include "kit/Cards.h"
#include "kit/FeatureHero.h"
#include "kit/KitEnvironment.h"
#include "kit/KitText.h"
#include "kit/PaintKit.h"
#include "kit/ScrollPage.h"
#include "kit/TextHelpers.h"
#include "kit/Typography.h"
#include "kit/WorkProgress.h"
#include "kit/store/DesktopActions.h"
#include "viewmodel/AppStore.h"

namespace vellumin {

using corvand::LargeFile;
using namespace largefiles;

namespace {

// Passes the length along, because a string_view need not end in a null character.
QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Wall-clock time in seconds since 1970, the scale that the age filter and the relative dates
// count in.
double nowSeconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Draws at twice the resolution so the symbol stays sharp on dense screens. For a side of 18 the
// pixmap has 36 × 36 pixels, but with the ratio set to 2 the painter still works in an 18 × 18
// square and paints the symbol at 14.4.
QPixmap symbolImage(KitEnvironment& environment, const QString& symbol, double side, const QColor& color) {
    QPixmap pixmap(QSize(static_cast<int>(side * 2), static_cast<int>(side * 2)));
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    paintSymbol(painter, environment.assets(), symbol, QPointF(side / 2, side / 2), side * 0.8, color);
    return pixmap;
}

// The button shows no text, so the accessible name is what a screen reader has to announce.
QToolButton* plainSymbolButton(KitEnvironment& environment, const QString& symbol, const QColor& color,
                               const QString& tip, const QString& accessible, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(QIcon(symbolImage(environment, symbol, 18, color)));
    button->setIconSize(QSize(18, 18));
    if (!tip.isEmpty()) button->setToolTip(tip);
    button->setAccessibleName(accessible);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

TextStyle styled(double size, FontWeight weight, KitColor color = KitColor::of(ThemeRole::ink)) {
    TextStyle style;
    style.size = size;
    style.weight = weight;
    style.color = color;
    return style;
}

// One row of the list: the whole row toggles the file; the buttons on it do only their own action.
class LargeFileRow : public QWidget {
public:
    LargeFileRow(KitEnvironment& environment, bool ticked, std::function<void()> toggle, QWidget* parent)
        : QWidget(parent), environment_(environment), ticked_(ticked), toggle_(std::move(toggle)) {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // Left presses on the row's buttons are accepted by those buttons and don't arrive here. The
    // toggle can lead to a rebuild that discards this row, so nothing should use the row's members
    // after the call.
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) toggle_();
    }
    // Only a ticked row gets a background. The flag is fixed at construction; a changed tick
    // arrives as a new row.
    void paintEvent(QPaintEvent*) override {
        if (!ticked_) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = environment_.theme().raised;
        fill.setAlphaF(0.5);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(shape, fill);
    }

private:
    KitEnvironment& environment_;
    // The tick as it was when the row was built, not a live view of the selection.
    bool ticked_;
    std::function<void()> toggle_;
};

const QColor kCloudColor(125, 179, 245);
const QColor kHeroColor(232, 182, 134);

} // namespace

LargeFilesWorkspace::LargeFilesWorkspace(AppStore& store, KitEnvironment& environment, QWidget* parent)
    : QWidget(parent), store_(store), environment_(environment) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(24, 24, 24, 24);
    layout_->setSpacing(18);
    connect(&store, &StoreAnnouncer::changed, this, [this](StoreField field) {
        switch (field) {
        case StoreField::largeProgress:
            // Progress only changes the figures of a running scan; a late one after it leaves the list alone.
            if (wantedState() != state_)
                rebuild();
            else
                refreshProgress();
            return;
        // These change what is listed, ticked or enabled. The contrast setting belongs here as
        // well, because colours are read from the theme while the widgets are built and would
        // otherwise stay as they were.
        case StoreField::largeFiles:
        case StoreField::largeBusy:
        case StoreField::largeSelection:
        case StoreField::activeCleanup:
        case StoreField::highContrast:
            rebuild();
            return;
        default:
            return;
        }
    });
    rebuild();
}

// A running scan wins over an existing report, so scanning again shows the progress card even
// while the store still holds earlier results.
LargeFilesWorkspace::State LargeFilesWorkspace::wantedState() const {
    if (*store_.largeBusy) return State::scanning;
    if (*store_.largeFiles) return State::results;
    return State::start;
}

// Evaluates the filter against the present clock on each call. Without a report it passes null,
// which gives an empty list.
std::vector<LargeFile> LargeFilesWorkspace::visible() const {
    return visibleFiles(store_.largeFiles->has_value() ? &**store_.largeFiles : nullptr, filter_, nowSeconds());
}

// The rebuild also recreates the filter bar, whose boxes take their current entries from the
// stored filter; it must therefore be stored first.
void LargeFilesWorkspace::setFilter(const LargeFilesFilter& filter) {
    filter_ = filter;
    rebuild();
}

void LargeFilesWorkspace::rebuild() {
    // The results are built again for a new selection, filter or palette: the list keeps where it was scrolled.
    const bool stays = state_ == State::results && wantedState() == State::results;
    // Has to be read before state_ and list_ are overwritten below. Coming from another state
    // there is no old list to follow, so the new one starts at the top.
    const int scrolled = stays ? scrollPosition(list_) : 0;
    state_ = wantedState();
    // These point into the body that is about to go. refreshProgress() tests them before use, so a
    // leftover pointer would make it write to a deleted widget.
    progress_ = nullptr;
    hero_ = nullptr;
    list_ = nullptr;
    for (QWidget* old : {heading_, body_})
        if (old) {
            // Deletion waits for the event loop, because this may be running inside a signal from
            // a tick, button or box in the old body. Deleting at once would destroy the sender in
            // the middle of its own call.
            layout_->removeWidget(old);
            old->deleteLater();
        }
    QList<QWidget*> actions;
    if (state_ == State::results) {
        auto* again = new MacButton(environment_, "Scan Again");
        // The smaller of the two values is passed, so a filter of 500 MB still scans from 100 MB.
        // The user can then go back to a smaller size without another scan.
        connect(again, &QAbstractButton::clicked, this,
                [this] { store_.scanLargeFiles(std::min(filter_.minimum, kScanMinimum)); });
        actions.push_back(again);
    }
    heading_ = new WorkspaceHeading(environment_, "Large Files",
                                    "Big files in your Home folder, sized by the space removing them frees", actions);
    body_ = state_ == State::results ? makeResults() : makeHero();
    layout_->addWidget(heading_);
    layout_->addWidget(body_, 1);
    // makeResults() sets list_ only when there are rows; in the other cases there is no position
    // to restore.
    if (list_) keepScrollPosition(list_, scrolled);
}

// Serves both states without results. They share the page and differ in the value, the status and
// the widget below: a progress card while scanning, a start button otherwise.
QWidget* LargeFilesWorkspace::makeHero() {
    const bool scanning = state_ == State::scanning;
    const auto& progress = *store_.largeProgress;
    FeatureHeroContent content;
    content.title = QStringLiteral("Find what’s big") + QChar(QChar::LineSeparator) + QStringLiteral("and forgotten.");
    content.detail = QStringLiteral("Vellumin checks every folder in your Home folder, including the hidden ones, "
                                    "and shows when each file was last opened.");
    content.chips = {"Every folder", "Last opened", "Sync-aware"};
    content.symbol = "doc.text.magnifyingglass";
    // Before the first progress arrives there is nothing to read, so a new scan starts from zero
    // bytes.
    content.value = scanning ? qs(corvand::formatBytes(progress ? progress->foundBytes : 0)) : QStringLiteral("Ready");
    content.status = scanning ? QStringLiteral("in large files so far") : QStringLiteral("to check your Home folder");
    if (!scanning)
        content.helper = QStringLiteral(
            "Checking can take a minute on a large Home folder. Nothing changes until you review it in Cleanup.");
    content.color = kHeroColor;
    content.height = 400;
    QWidget* action = nullptr;
    if (scanning) {
        progress_ = new WorkProgress(environment_, {});
        action = progress_;
    } else {
        auto* find = new HeroButton(environment_, "Find Large Files");
        find->setSymbol("doc.text.magnifyingglass");
        find->setSpacing(14);
        find->setTrailingSymbol("arrow.right", 8);
        setDefaultButton(*find);
        // Uses the fixed minimum whatever the filter says, so that the report covers the smallest
        // choice in the size menu.
        connect(find, &QAbstractButton::clicked, this, [this] { store_.scanLargeFiles(kScanMinimum); });
        action = find;
    }
    auto page = makeVerticalScrollPage();
    auto* column = new QVBoxLayout(page.page);
    column->setContentsMargins(0, 0, 0, 0);
    hero_ = new FeatureHero(environment_, content, action);
    column->addWidget(hero_);
    column->addStretch(1);
    // Runs after hero_ is set, because it fills in both the card and the large value on the hero.
    if (progress_) refreshProgress();
    return page.scroll;
}

// Does nothing outside a scan, since progress_ is then null. While scanning it replaces the card's
// content and leaves the widgets in place, so frequent announcements don't rebuild the page.
void LargeFilesWorkspace::refreshProgress() {
    if (!progress_) return;
    const auto& progress = *store_.largeProgress;
    WorkProgressContent content;
    content.title = "Checking your Home folder";
    content.detail = qs(progressDetail(progress));
    content.current = progress ? qs(visibleText(abbreviatedPath(progress->path, store_.homePath()))) : QString();
    content.found = qs(corvand::formatBytes(progress ? progress->foundBytes : 0));
    // The hero repeats the card's figure; both are set here so they can't drift apart.
    if (hero_) hero_->setValue(*content.found);
    // The stop action carries its own copy of the control pointer instead of reading the store
    // again when it is pressed.
    const corvand::ScanControlPtr control = store_.largeControl;
    content.stop = [control] { control->cancel(); };
    progress_->setContent(content);
}

// Builds the four boxes with their entries and current choices taken from the filter. They are
// made anew on each rebuild of the results, so no box has to be kept in step by hand.
QWidget* LargeFilesWorkspace::makeFilterBar() {
    auto* bar = new QWidget;
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    // `apply` writes one chosen index into a filter. It is copied into the connection because this
    // helper is gone by the time the user picks an entry.
    auto combo = [&](const QString& name, int width, const QStringList& items, int current, auto apply) {
        auto* box = new QComboBox(bar);
        box->setAccessibleName(name);
        box->addItems(items);
        box->setCurrentIndex(current);
        box->setFixedWidth(width);
        // activated fires only when the user picks an entry. A signal that also answered
        // setCurrentIndex() could start a rebuild from inside this one.
        connect(box, &QComboBox::activated, this, [this, apply](int index) {
            // Starts from the current filter, so the other three settings survive the change.
            LargeFilesFilter next = filter_;
            apply(next, index);
            setFilter(next);
        });
        row->addWidget(box);
    };
    QStringList sizes, ages, kinds;
    // A setting that matches no entry leaves its index at 0 and shows the first one. A minimum of
    // 1,000,000,000 gives index 2, "1 GB and up".
    int size = 0, age = 0, kind = 0;
    for (size_t i = 0; i < kSizeChoices.size(); ++i) {
        sizes << qs(kSizeChoices[i].label);
        if (kSizeChoices[i].bytes == filter_.minimum) size = static_cast<int>(i);
    }
    for (size_t i = 0; i < kAgeChoices.size(); ++i) {
        ages << qs(kAgeChoices[i].label);
        if (kAgeChoices[i].days == filter_.age) age = static_cast<int>(i);
    }
    for (size_t i = 0; i < kKindLabels.size(); ++i) {
        kinds << qs(kKindLabels[i]);
        if (kKindLabels[i] == filter_.kind) kind = static_cast<int>(i);
    }
    // The index from the box is used directly in the choice list, so the entries must keep the
    // order and number of that list.
    combo("Size", 150, sizes, size, [](LargeFilesFilter& f, int i) { f.minimum = kSizeChoices[size_t(i)].bytes; });
    combo("Last used", 190, ages, age, [](LargeFilesFilter& f, int i) { f.age = kAgeChoices[size_t(i)].days; });
    combo("Kind", 130, kinds, kind, [](LargeFilesFilter& f, int i) { f.kind = std::string(kKindLabels[size_t(i)]); });
    combo("Sort", 220, {"Largest first", "Oldest first"}, filter_.sortByAge ? 1 : 0,
          [](LargeFilesFilter& f, int i) { f.sortByAge = i == 1; });
    row->addStretch(1);
    return bar;
}

// Builds one row from left to right: tick, icon, name and folder, date, size, then the two
// actions. The tick is read once here.
QWidget* LargeFilesWorkspace::makeRow(const LargeFile& file, double now) {
    const Theme theme = environment_.theme();
    const bool ticked = store_.largeSelection->count(file.path) > 0;
    // The callbacks outlive `file`, which belongs to a list local to makeResults(), so they hold
    // their own copy of the path.
    const std::string path = file.path;
    auto toggle = [this, path] {
        std::set<std::string> next = *store_.largeSelection;
        // erase() returns 0 when the path was not ticked, and only then is it added; one call
        // therefore flips the tick either way.
        if (!next.erase(path)) next.insert(path);
        // Assigns a whole new set through the store instead of editing it in place; the
        // announcement then rebuilds the list with the new tick.
        store_.largeSelection.set(std::move(next));
    };
    auto* row = new LargeFileRow(environment_, ticked, toggle, nullptr);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(6, 9, 6, 9);
    line->setSpacing(12);
    // The cleaned text is for display only; the actions use the unchanged path, which has to name
    // the real file.
    const QString name = qs(visibleText(file.name));

    auto* tick = plainSymbolButton(environment_, ticked ? "checkmark.square.fill" : "square",
                                   ticked ? theme.accent : theme.muted, {}, "Select " + name, row);
    tick->setAccessibleDescription(ticked ? "selected" : "not selected");
    // Uses the same toggle as the row. The button accepts the press, so the row doesn't toggle
    // too, which would undo the tick at once.
    connect(tick, &QAbstractButton::clicked, this, toggle);
    line->addWidget(tick);

    auto* icon = new QLabel(row);
    icon->setPixmap(cleanupItemIcon(environment_, file.path, false).pixmap(28, 28));
    icon->setFixedSize(28, 28);
    line->addWidget(icon);

    auto* block = new QVBoxLayout;
    block->setSpacing(3);
    auto* top = new QHBoxLayout;
    top->setSpacing(6);
    top->addWidget(new KitText(environment_, name, styled(13, FontWeight::medium), row));
    if (file.cloud) {
        TextStyle badge = styled(10, FontWeight::semibold, KitColor::fixedColor(kCloudColor));
        auto* cloud = new KitText(environment_, qs(*file.cloud), badge, row);
        cloud->setToolTip("Synced with " + qs(*file.cloud) +
                          ". Moving it to the Trash removes it from your other devices too.");
        top->addWidget(cloud);
    }
    top->addStretch(1);
    block->addLayout(top);
    TextStyle folderStyle = styled(11, FontWeight::regular, KitColor::of(ThemeRole::muted));
    // Shortening in the middle keeps both the start of the path and the innermost folder readable;
    // the tooltip has the full path.
    folderStyle.elideMiddle = true;
    const std::string folder(corvand::parentPath(file.path));
    auto* where = new KitText(environment_, qs(visibleText(abbreviatedPath(folder, store_.homePath()))), folderStyle, row);
    where->setToolTip(qs(visibleText(file.path)));
    block->addWidget(where);
    line->addLayout(block, 1);

    TextStyle dateStyle = styled(11, FontWeight::regular, KitColor::of(ThemeRole::muted));
    dateStyle.alignment = Qt::AlignRight;
    auto* date = new KitText(environment_, qs(dateLine(file, now)), dateStyle, row);
    // A fixed width here and on the size box keeps these columns aligned from row to row.
    date->setFixedWidth(130);
    line->addWidget(date);

    auto* sizes = new QVBoxLayout;
    sizes->setSpacing(2);
    TextStyle bytesStyle = styled(13, FontWeight::semibold);
    bytesStyle.tabularDigits = true;
    bytesStyle.alignment = Qt::AlignRight;
    // Shows the same figure that the size filter and the largest-first order use, so the numbers
    // agree with the order of the list.
    sizes->addWidget(new KitText(environment_, qs(corvand::formatBytes(file.reclaimable)), bytesStyle, row));
    if (auto note = sharedNote(file)) {
        TextStyle noteStyle = styled(10, FontWeight::regular, KitColor::of(ThemeRole::muted));
        noteStyle.alignment = Qt::AlignRight;
        auto* shared = new KitText(environment_, qs(*note), noteStyle, row);
        shared->setToolTip("This much is shared with other files (hard links) and stays after removal.");
        sizes->addWidget(shared);
    }
    auto* sizeBox = new QWidget(row);
    sizeBox->setLayout(sizes);
    sizes->setContentsMargins(0, 0, 0, 0);
    sizeBox->setFixedWidth(90);
    line->addWidget(sizeBox);

    auto* reveal = plainSymbolButton(environment_, "magnifyingglass.circle", theme.muted, "Show in Files",
                                     "Reveal " + name, row);
    connect(reveal, &QAbstractButton::clicked, this, [this, path] { revealInFiles(store_, path); });
    line->addWidget(reveal);
    auto* look = plainSymbolButton(environment_, "eye", theme.muted, "Preview", "Preview " + name, row);
    connect(look, &QAbstractButton::clicked, this, [this, path] { store_.preview(path); });
    line->addWidget(look);
    return row;
}

// Builds the results from top to bottom: filter bar, summary, list or empty notice, action bar.
// The filter bar stays even when nothing matches, so the user can widen the filter again.
QWidget* LargeFilesWorkspace::makeResults() {
    const auto& report = **store_.largeFiles;
    // Read once, so the age filter and the date of each row are measured from the same moment.
    const double now = nowSeconds();
    const std::vector<LargeFile> files = visibleFiles(&report, filter_, now);
    // Ticked files that the filter hides are not counted here, although their paths stay in the
    // store's selection.
    const std::vector<LargeFile> selected = selectedFiles(files, *store_.largeSelection);

    auto* results = new QWidget;
    auto* column = new QVBoxLayout(results);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->addWidget(makeFilterBar());
    column->addWidget(new KitText(environment_, qs(summaryLine(report, files)),
                                  styled(12, FontWeight::regular, KitColor::of(ThemeRole::muted))));
    // list_ stays null in this branch, which tells rebuild() that there is nothing to scroll.
    if (files.empty()) {
        column->addWidget(new EmptyState(environment_, "checkmark.circle", "Nothing matches",
                                         "No files match these filters. Try a smaller size or any age."),
                          1);
    } else {
        auto page = makeVerticalScrollPage();
        auto* rows = new QVBoxLayout(page.page);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(0);
        for (const LargeFile& file : files) rows->addWidget(makeRow(file, now));
        // Takes up the spare height, so a short list stays at the top instead of spreading out.
        rows->addStretch(1);
        list_ = page.scroll;
        column->addWidget(list_, 1);
    }

    auto* bar = new QWidget;
    bar->setObjectName("largeActionBar");
    bar->setAutoFillBackground(true);
    QPalette palette = bar->palette();
    palette.setColor(QPalette::Window, environment_.theme().surface);
    bar->setPalette(palette);
    auto* actions = new QHBoxLayout(bar);
    actions->setContentsMargins(14, 14, 14, 14);
    actions->setSpacing(12);
    actions->addWidget(new KitText(environment_, qs(selectionLine(selected)), styled(13, FontWeight::medium)));
    actions->addStretch(1);
    auto* review = new MacButton(environment_, "Review in Cleanup…", true);
    // Disabled with nothing selected or while a cleanup is busy. It is computed only here, so it
    // relies on the rebuilds that follow changes to the selection and to the active cleanup.
    review->setEnabled(!selected.empty() && !store_.cleanupBusy());
    // The selection is worked out again at the click rather than captured, so what goes to review
    // follows the store and filter of that moment.
    connect(review, &QAbstractButton::clicked, this, [this] {
        store_.reviewLargeFiles(selectedFiles(visible(), *store_.largeSelection));
    });
    actions->addWidget(review);
    column->addWidget(bar);
    return results;
}

} // namespace vellumin
