/*
 * Shows one of four screens picked from the store's state: a start page, a running search, the
 * groups found, or an empty result. The store holds the data: clicks call its methods, and its
 * change signal comes back here as a full rebuild of heading and body or, when the screen stays
 * the same, as an in-place refresh of progress or selection. Group cards are made while scrolling.
 * Each tile asks the thumbnail cache for its picture when painted and repaints when the decode
 * ends. The bottom margin follows the window's notice banner.
 */
#include "similar/SimilarPhotosWorkspace.h"

#include <algorithm>
#include <cmath>

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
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
#include "kit/ShownName.h"
#include "kit/StatusOrb.h"
#include "kit/Typography.h"
#include "kit/WorkProgress.h"
#include "kit/store/DesktopActions.h"
#include "shell/NoticeBanner.h"
#include "similar/PhotoThumbnail.h"
#include "similar/SimilarTexts.h"
#include "viewmodel/AppStore.h"

namespace vellumin {

using namespace similar;

namespace {

// 150 wide gives 112.5 high, so code that needs whole pixels has to round, as sizeHint() does.
constexpr double kThumbHeight = PhotoTile::kWidth * 0.75;
// This bounds the longer side at 300 pixels. A 4:3 landscape photo arrives as 300 x 225, exactly
// two pixels per point in the 150 x 112.5 frame; a 3:4 portrait arrives as 225 x 300 and gets 1.5.
constexpr int kDecodeSide = PhotoTile::kWidth * 2; // two pixels per point
const QColor kHeroColor(227, 148, 188);

QString q(const std::string& text) { return QString::fromStdString(text); }
// A file name shown to the user, as every screen shows one.
QString shown(const std::string& name) { return shownName(name); }

// A text button without a shape, in the accent colour.
class LinkButton : public QAbstractButton {
public:
    LinkButton(KitEnvironment& env, const QString& text) : env_(env) {
        setText(text);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(text);
    }
    // Measures with the same font that paintEvent() uses; change both together or the text is cut.
    // The 4 extra pixels leave a small margin around the rounded-up text.
    QSize sizeHint() const override {
        const QFontMetricsF metrics(interfaceFont(12, FontWeight::medium));
        return QSize(static_cast<int>(std::ceil(metrics.horizontalAdvance(text()))) + 4,
                     static_cast<int>(std::ceil(metrics.height())) + 4);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setFont(interfaceFont(12, FontWeight::medium));
        // The theme is read at each paint, so no colour is stored that could go stale.
        p.setPen(env_.theme().accent);
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    KitEnvironment& env_;
};

} // namespace

// ---- PhotoTile

PhotoTile::PhotoTile(AppStore& store, KitEnvironment& env, ThumbnailCache& thumbnails, corvand::SimilarPhoto photo,
                     bool best, QWidget* parent)
    : QAbstractButton(parent), store_(store), env_(env), thumbnails_(thumbnails), photo_(std::move(photo)),
      best_(best), key_(QString::fromLocal8Bit(photo_.path.data(), static_cast<qsizetype>(photo_.path.size()))) {
    // By now the photo parameter has been moved from, so everything here reads photo_. The key_
    // initialiser does too, which works because photo_ is declared before key_ in the class.
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
    setAccessibleName(shown(tileLabel(photo_, best_)));
    connect(this, &QAbstractButton::clicked, this, [this] { store_.toggleSimilarPhoto(photo_.path); });
    // The cache announces every decode to all tiles, so each one filters by its own key. A failed
    // decode also repaints; the request made by that paint ends at the cache's record of the
    // failure as long as the file's stamp is unchanged, so this does not loop.
    connect(&thumbnails_, &ThumbnailCache::finished, this, [this](const QString& path, bool) {
        if (path == key_)
            update();
    });
    refresh();
}

bool PhotoTile::selectedForRemoval() const { return store_.similarSelection->contains(photo_.path); }

// The queue is searched here and the answer kept in queued_, so painting does not walk the queue.
// The selection is not kept: selectedForRemoval() asks the store each time. A change of either
// still needs this call to repaint the tile and update its description.
void PhotoTile::refresh() {
    const std::string path = corvand::cleanupComparisonPath(photo_.path);
    queued_ = false;
    // Both sides go through cleanupComparisonPath() so that they are compared in the same form.
    // The first item that covers the photo settles it.
    for (const QueueItem& item : *store_.queue)
        if (corvand::coversPath(corvand::cleanupComparisonPath(item.path), path)) {
            queued_ = true;
            break;
        }
    // Selection wins over the queue: a photo that is both is described as selected for removal.
    setAccessibleDescription(selectedForRemoval() ? "selected for removal" : queued_ ? "in Cleanup" : "kept");
    update();
}

// Adds up the rows that paintEvent() draws: the picture, a gap of 6, the name, a gap of 6, the
// detail line. Fonts and gaps must match those used there, and rounding up keeps the last row from
// losing a fraction of a pixel.
QSize PhotoTile::sizeHint() const {
    const double name = QFontMetricsF(interfaceFont(11, FontWeight::medium)).height();
    const double detail = QFontMetricsF(interfaceFont(10)).height();
    return QSize(kWidth, static_cast<int>(std::ceil(kThumbHeight + 6 + name + 6 + detail)));
}

// The picture is borrowed from the cache, which may delete it when a later insert exceeds the cost
// limit. Inserts arrive through queued calls, so none can come between the lookup and the drawing;
// the pointer must not be kept beyond this paint.
void PhotoTile::paintEvent(QPaintEvent*) {
    // The picture is asked for when the tile is first painted, so only tiles in view start decodes.
    const QImage* picture = thumbnails_.find(key_);
    // Repeated at every paint until the picture is there. The cache ignores a path that is already
    // being decoded, so repeated paints start no second decode.
    if (!picture)
        thumbnails_.request(key_, kDecodeSide);

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const Theme theme = env_.theme();
    const bool selected = selectedForRemoval();
    const QRectF frame(0, 0, kWidth, kThumbHeight);
    const QPainterPath shape = continuousRoundedRect(frame, 10);

    // The clip to the rounded frame must end at the restore() below; otherwise the name and
    // detail, which lie under the frame, would be clipped away.
    p.save();
    p.setClipPath(shape);
    p.fillPath(shape, QColor(0, 0, 0, 64));
    if (picture && !picture->isNull()) {
        // Fill the frame, keeping the aspect ratio; what exceeds it is cut off around the centre.
        const double scale = std::max(frame.width() / picture->width(), frame.height() / picture->height());
        // With a 300 x 200 picture the scales are 0.5 and 0.5625. The larger one gives 168.75 x
        // 112.5, so the height fits exactly and 9.375 points are cut off at the left and at the
        // right.
        const QSizeF drawn(picture->width() * scale, picture->height() * scale);
        p.drawImage(QRectF(frame.center() - QPointF(drawn.width() / 2, drawn.height() / 2), drawn), *picture);
    } else {
        // The placeholder: a quarter arc standing for the spinner.
        QPen pen(QColor(255, 255, 255, 170), 2);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        // Qt counts angles in sixteenths of a degree, anticlockwise from three o'clock. The arc
        // starts at twelve o'clock and runs 270 degrees, which leaves the upper right quarter
        // open.
        p.drawArc(QRectF(frame.center() - QPointF(8, 8), QSizeF(16, 16)), 90 * 16, 270 * 16);
    }
    if (queued_)
        p.fillPath(shape, QColor(0, 0, 0, 90)); // already on its way out: the picture steps back
    p.restore();

    // Selection outranks the best mark, so a best photo picked for removal gets the danger outline
    // but keeps its badge. Transparent means that no outline is drawn.
    const QColor outline = selected ? theme.danger : best_ ? theme.success : QColor(Qt::transparent);
    if (outline.alpha() > 0) {
        QPen pen(outline, 2);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // The pen is 2 wide and centred on its path, so insetting the path by 1 keeps the whole
        // stroke inside the frame.
        p.drawPath(continuousRoundedRect(frame.adjusted(1, 1, -1, -1), 10));
    }

    // The check box (with a soft shadow so it reads on light photos) and the "Best" badge.
    const QPointF box(8 + 9, 8 + 9);
    // The shadow is the same symbol one point lower and has to be painted first, under the real
    // one.
    paintSymbol(p, env_.assets(), selected ? "checkmark.square.fill" : "square", box + QPointF(0, 1), 15,
                QColor(0, 0, 0, 84));
    paintSymbol(p, env_.assets(), selected ? "checkmark.square.fill" : "square", box, 15,
                selected ? theme.danger : QColor(Qt::white));
    if (best_) {
        const QFont font = interfaceFont(10, FontWeight::semibold);
        const QFontMetricsF metrics(font);
        // Starts at x = 32, to the right of the check box, and is centred on y = 17, the same
        // centre line as the box, whatever height the font has.
        const QRectF badge(8 + 18 + 6, 8 + 9 - (metrics.height() + 4) / 2, metrics.horizontalAdvance("Best") + 12,
                           metrics.height() + 4);
        QColor fill = theme.success;
        fill.setAlphaF(0.9);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(badge, badge.height() / 2, badge.height() / 2);
        p.setFont(font);
        p.setPen(QColor(13, 42, 34));
        p.drawText(badge, Qt::AlignCenter, "Best");
    }

    if (queued_) {
        // Over the picture's bottom-leading corner: this photo is in the cleanup queue already.
        const QFont font = interfaceFont(10, FontWeight::semibold);
        const QFontMetricsF metrics(font);
        const QString text = QStringLiteral("In Cleanup");
        // The badge's lower edge sits 8 above the frame's bottom, at 104.5. It is drawn after the
        // dimming layer, so it keeps its full colour.
        const QRectF badge(8, kThumbHeight - 8 - (metrics.height() + 4), metrics.horizontalAdvance(text) + 12,
                           metrics.height() + 4);
        QColor fill = theme.accent;
        fill.setAlphaF(0.9);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(badge, badge.height() / 2, badge.height() / 2);
        p.setFont(font);
        p.setPen(QColor(Qt::white));
        p.drawText(badge, Qt::AlignCenter, text);
    }

    const QFont nameFont = interfaceFont(11, FontWeight::medium);
    const double nameHeight = QFontMetricsF(nameFont).height();
    p.setFont(nameFont);
    p.setPen(theme.ink);
    const QRectF nameRect(0, kThumbHeight + 6, kWidth, nameHeight);
    p.drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown(photo_.name));
    p.setFont(interfaceFont(10));
    p.setPen(theme.muted);
    // Takes all the height left under the name, including the fraction gained by rounding up in
    // sizeHint().
    p.drawText(QRectF(0, nameRect.bottom() + 6, kWidth, height() - nameRect.bottom() - 6),
               Qt::AlignLeft | Qt::AlignVCenter, q(tileDetail(photo_)));
}

void PhotoTile::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    const std::string path = photo_.path;
    AppStore& store = store_;
    menu.addAction("Quick Look", this, [&store, path] { store.preview(path); });
    menu.addAction("Show in Files", this, [&store, path] { revealInFiles(store, path); });
    menu.exec(event->globalPos());
}

// ---- SimilarPhotosWorkspace

SimilarPhotosWorkspace::SimilarPhotosWorkspace(AppStore& store, KitEnvironment& env, QWidget* parent)
    : SimilarPhotosWorkspace(store, env, ThumbnailCache::shared(), parent) {}

// The other constructor passes the shared cache here. The cache is held by reference and handed on
// to the tiles, so it must outlive this screen.
SimilarPhotosWorkspace::SimilarPhotosWorkspace(AppStore& store, KitEnvironment& env, ThumbnailCache& thumbnails,
                                               QWidget* parent)
    : QWidget(parent), store_(store), env_(env), thumbnails_(thumbnails) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(24, 24, 24, 24);
    layout_->setSpacing(18);
    connect(&store, &StoreAnnouncer::changed, this, [this](StoreField field) {
        switch (field) {
        case StoreField::similarProgress:
            // Compares the screen that was built with the one the store now calls for. If both are
            // the search, updating in place keeps the progress panel and its stop action; if they
            // differ, the widgets belong to another state and only a rebuild will do.
            if (state_ == State::searching && wantedState() == State::searching) {
                refreshProgress();
                return;
            }
            rebuild();
            return;
        case StoreField::similarSelection:
        case StoreField::activeCleanup:
        case StoreField::queue:
            // Updating in place keeps the scroll position and the cards already made, which a
            // rebuild would throw away at every click on a tile.
            if (state_ == State::results && wantedState() == State::results) {
                refreshSelection();
                return;
            }
            rebuild();
            return;
        case StoreField::similar:
        case StoreField::similarBusy:
        case StoreField::highContrast:
            rebuild();
            return;
        default:
            return;
        }
    });
    rebuild();
}

// The busy flag is tested first, so a new search shows its progress even while the store still
// holds an earlier report. A report without groups counts as nothing found, not as a return to the
// start page.
SimilarPhotosWorkspace::State SimilarPhotosWorkspace::wantedState() const {
    if (*store_.similarBusy)
        return State::searching;
    if (!*store_.similar)
        return State::start;
    return (*store_.similar)->groups.empty() ? State::nothingFound : State::results;
}

// Replaces heading and body completely. The raw pointers are cleared first because they point into
// widgets about to be deleted; those that the new state does not set again stay null, and the
// refresh methods test for that.
void SimilarPhotosWorkspace::rebuild() {
    state_ = wantedState();
    start_ = scanAgain_ = nullptr;
    review_ = nullptr;
    progress_ = nullptr;
    orb_ = nullptr;
    selectionText_ = nullptr;
    groupList_ = nullptr;
    tiles_.clear();
    for (QWidget* old : {heading_.data(), body_.data()})
        if (old) {
            layout_->removeWidget(old);
            old->hide();
            // Deletion waits for the event loop: if the store announces a change while a button in
            // the old widgets is still handling its click, deleting that button at once would pull
            // it out from under its own signal. Hiding it makes it vanish right away.
            old->deleteLater();
        }

    QList<QWidget*> actions;
    if (state_ == State::results || state_ == State::nothingFound) {
        auto* again = new MacButton(env_, "Scan Again");
        connect(again, &QAbstractButton::clicked, this, [this] { store_.findSimilarPhotos(); });
        scanAgain_ = again;
        actions.push_back(again);
    }
    heading_ = new WorkspaceHeading(env_, kTitle, kSubtitle, actions);
    layout_->addWidget(heading_);

    switch (state_) {
    case State::start: {
        auto* find = new HeroButton(env_, "Find Similar Photos");
        find->setSymbol("photo.on.rectangle.angled");
        find->setSpacing(14);
        find->setTrailingSymbol("arrow.right", 8);
        setDefaultButton(*find);
        connect(find, &QAbstractButton::clicked, this, [this] { store_.findSimilarPhotos(); });
        start_ = find;
        body_ = hero(find);
        break;
    }
    case State::searching:
        progress_ = new WorkProgress(env_, {});
        body_ = hero(progress_);
        // Has to follow hero(), which sets orb_; called earlier, the first refresh would leave the
        // orb out.
        refreshProgress();
        break;
    case State::results:
        // Results state implies that a report exists, since wantedState() checked it, so the
        // double dereference holds.
        body_ = results(**store_.similar);
        break;
    case State::nothingFound: {
        const corvand::SimilarReport& report = **store_.similar;
        auto* panel = new QWidget;
        QVBoxLayout* column = vbox(panel, 14);
        column->addStretch(1);
        column->addWidget(new EmptyState(env_, report.cancelled ? "hand.raised" : "checkmark.circle",
                                         q(nothingFoundTitle(report)), q(nothingFoundDetail(report))));
        auto* again = new MacButton(env_, "Scan Again");
        connect(again, &QAbstractButton::clicked, this, [this] { store_.findSimilarPhotos(); });
        column->addWidget(again, 0, Qt::AlignHCenter);
        // The extra 40 below the button, between two equal stretches, lifts the block 20 above the
        // true centre.
        column->addSpacing(40);
        column->addStretch(1);
        body_ = panel;
        break;
    }
    }
    layout_->addWidget(body_, 1);
}

// Shared by the start page and the running search, which differ in the action widget and in the
// texts chosen by the busy flag. Besides returning the page it sets orb_, which refreshProgress()
// uses later.
QWidget* SimilarPhotosWorkspace::hero(QWidget* action) {
    const bool busy = *store_.similarBusy;
    FeatureHeroContent content;
    content.title = kHeroTitle;
    content.detail = kHeroDetail;
    content.chips = {"On-device", "Suggests the best", "You choose"};
    content.symbol = "photo.on.rectangle.angled";
    const auto& progress = *store_.similarProgress;
    content.value = busy ? QString::number(progress ? progress->done : 0) : QStringLiteral("Ready");
    content.status = busy ? QStringLiteral("photos compared") : QStringLiteral("to compare your photos");
    if (!busy)
        content.helper = QString(kHeroHelper);
    content.color = kHeroColor;
    content.height = 400;
    auto* hero = new FeatureHero(env_, content, action);
    // Null when the right-hand element is of another kind; refreshProgress() then skips the orb.
    orb_ = dynamic_cast<StatusOrb*>(hero->rightElement());
    const ScrollPage page = makeVerticalScrollPage();
    QVBoxLayout* column = vbox(page.page, 0);
    column->addWidget(hero);
    column->addStretch(1);
    return page.scroll;
}

void SimilarPhotosWorkspace::refreshProgress() {
    if (!progress_)
        return;
    // May be empty while a search runs. The title, the count of 0 and the empty current name below
    // cover that case.
    const auto& progress = *store_.similarProgress;
    WorkProgressContent content;
    content.title = progress ? q(progress->phase) : QStringLiteral("Finding photos");
    // No fraction is set while the total is unknown, which also avoids dividing by zero. The cast
    // comes before the division: 30 of 120 gives 0.25, where whole numbers would give 0.
    if (progress && progress->total > 0)
        content.fraction = static_cast<double>(progress->done) / progress->total;
    content.detail = q(progressDetail(progress));
    content.current = progress ? shown(progress->current) : QString();
    // The stop action holds its own copy of this pointer, so pressing it cancels the search shown
    // when the content was set, without reading the store again.
    const corvand::ScanControlPtr control = store_.similarControl;
    content.stop = [control] { control->cancel(); };
    progress_->setContent(content);
    if (orb_) {
        // Starts from the orb's current content so that only the number changes and its other
        // settings survive.
        StatusOrbContent orb = orb_->content();
        orb.value = QString::number(progress ? progress->done : 0);
        orb_->setContent(orb);
    }
}

QWidget* SimilarPhotosWorkspace::results(const corvand::SimilarReport& report) {
    auto* panel = new QWidget;
    QVBoxLayout* column = vbox(panel, 14);
    column->addWidget(new KitText(env_, q(summaryLine(report)), TextStyle{.size = 12, .color = KitColor::of(ThemeRole::muted)}));

    // Cards are made as they scroll into view; every card is as tall as the first. The store's report is read when a
    // card is made: a new report rebuilds the screen, and a card asked for in between is left empty.
    const ScrollPage page = makeVerticalScrollPage();
    QVBoxLayout* list = vbox(page.page, 0);
    auto* cards = new LazyRowList(report.groups.size(), 14, [this](size_t i) -> QWidget* {
        const auto& now = *store_.similar;
        return now && i < now->groups.size() ? groupCard(i, now->groups[i]) : new QWidget;
    });
    groupList_ = cards;
    list->addWidget(cards);
    list->addStretch(1);
    column->addWidget(page.scroll, 1);

    auto* bar = new RoundedPanel(env_, ThemeRole::surface, 12);
    QHBoxLayout* row = hbox(bar, 12);
    row->setContentsMargins(14, 14, 14, 14);
    selectionText_ = new KitText(env_, {}, TextStyle{.size = 13, .weight = FontWeight::medium});
    row->addWidget(selectionText_);
    row->addStretch(1);
    review_ = new MacButton(env_, "Review in Cleanup\u2026", true);
    connect(review_, &QAbstractButton::clicked, this, [this] { store_.reviewSimilarPhotos(); });
    row->addWidget(review_);
    column->addWidget(bar);
    // Fills the empty selection text and sets the button's enabled state, so both widgets must
    // exist before this call.
    refreshSelection();
    return panel;
}

// The map is ordered by (group, photo), so walking it gives report order even if cards were made
// out of order. Entries whose tile was deleted with its card are null and skipped.
std::vector<PhotoTile*> SimilarPhotosWorkspace::tiles() const {
    std::vector<PhotoTile*> out;
    out.reserve(tiles_.size());
    for (const auto& [where, tile] : tiles_)
        if (tile)
            out.push_back(tile);
    return out;
}

// Gives 0 in states without a list: the pointer is null then, and the cast passes null through.
size_t SimilarPhotosWorkspace::madeGroupCards() const {
    const auto* cards = dynamic_cast<const LazyRowList*>(groupList_.data());
    return cards ? cards->madeRows() : 0;
}

QWidget* SimilarPhotosWorkspace::groupCard(size_t index, const corvand::SimilarGroup& group) {
    auto* body = new QWidget;
    QVBoxLayout* column = vbox(body, 12);
    auto* header = new QWidget;
    QHBoxLayout* row = hbox(header, 10);
    row->addWidget(new KitText(env_, QString::number(group.photos.size()) + " similar photos",
                               TextStyle{.size = 13, .weight = FontWeight::semibold}));
    row->addWidget(new KitText(env_, q(corvand::formatBytes(group.extraBytes())) + " in extra versions",
                               TextStyle{.size = 12, .color = KitColor::of(ThemeRole::muted)}));
    row->addStretch(1);
    auto* selectAll = new LinkButton(env_, "Select All but Best");
    // Captures the group by value. The parameter refers into the store's report, which can be
    // replaced while this card still exists.
    connect(selectAll, &QAbstractButton::clicked, this, [this, group] { store_.selectAllButBest(group); });
    row->addWidget(selectAll);
    column->addWidget(header);

    // The scroll area lets a row of tiles be wider than the card without widening the screen: ten
    // tiles need 10 x 150 + 9 x 12 = 1608. The bars are hidden, so they take no height from the
    // tiles.
    auto* strip = new QScrollArea;
    strip->setFrameShape(QFrame::NoFrame);
    strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setWidgetResizable(true);
    strip->viewport()->setAutoFillBackground(false);
    strip->setStyleSheet("QScrollArea { background: transparent; }");
    auto* tilesRow = new QWidget;
    tilesRow->setAutoFillBackground(false);
    QHBoxLayout* tiles = hbox(tilesRow, 12);
    const std::string& bestPath = group.best().path;
    int height = 0;
    for (size_t i = 0; i < group.photos.size(); ++i) {
        const corvand::SimilarPhoto& photo = group.photos[i];
        // The best photo is recognised by path, so the tile's mark agrees with group.best()
        // wherever that photo stands in the list.
        auto* tile = new PhotoTile(store_, env_, thumbnails_, photo, photo.path == bestPath);
        tiles_[{index, i}] = tile; // a card that scrolls far out of view is deleted with its tiles
        tiles->addWidget(tile, 0, Qt::AlignVCenter);
        height = std::max(height, tile->sizeHint().height());
    }
    tiles->addStretch(1);
    strip->setWidget(tilesRow);
    tilesRow->setAutoFillBackground(false); // setWidget turns it on
    strip->setFixedHeight(height + 2);
    column->addWidget(strip);
    return new PanelCard(env_, QString(), body);
}

// Tiles are refreshed even when the bar below is missing. The bar needs its two widgets and a
// report, so it is left alone if one of them is absent.
void SimilarPhotosWorkspace::refreshSelection() {
    for (const auto& [where, tile] : tiles_)
        if (tile)
            tile->refresh();
    if (!selectionText_ || !review_ || !*store_.similar)
        return;
    const corvand::SimilarReport& report = **store_.similar;
    selectionText_->setText(q(selectionLine(report, *store_.similarSelection)));
    // Needs at least one selected photo and no cleanup under way, which is why a change of
    // activeCleanup leads here as well.
    review_->setEnabled(selectedCount(report, *store_.similarSelection) > 0 && !store_.cleanupBusy());
}

// ---- The notice banner

void SimilarPhotosWorkspace::showEvent(QShowEvent* event) {
    // The banner is looked for at show time because window() gives the final window only once this
    // screen has been placed in it.
    QWidget::showEvent(event);
    followBanner();
}

// Searches until a banner is found and then keeps it. If none exists yet, the next show tries
// again; if the banner is destroyed, the guarded pointer turns null and a later show looks for a
// new one.
void SimilarPhotosWorkspace::followBanner() {
    if (banner_)
        return;
    // The banner floats over the bottom of the content area of the same window.
    for (QWidget* widget : window()->findChildren<QWidget*>()) {
        // The child search also reaches widgets in dialogs owned by this window, hence the window
        // test. A banner inside this screen is passed over.
        if (!dynamic_cast<NoticeBanner*>(widget) || widget->window() != window() || isAncestorOf(widget))
            continue;
        banner_ = widget;
        widget->installEventFilter(this);
        break;
    }
    // The banner may be showing already, in which case no event would come to trigger the first
    // adjustment.
    keepClearOfBanner();
}

// Only watches: the event is passed to the base class and not swallowed here, so the banner still
// handles it.
bool SimilarPhotosWorkspace::eventFilter(QObject* watched, QEvent* event) {
    if (watched == banner_.data()) {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::Move:
        case QEvent::Resize:
            keepClearOfBanner();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SimilarPhotosWorkspace::keepClearOfBanner() {
    // Same value as the bottom margin set in the constructor; it comes back when the banner hides
    // or lies elsewhere.
    int bottom = 24;
    if (banner_ && banner_->isVisible()) {
        // The banner's own rectangle, without its shadow margin, in this screen's coordinates.
        const int margin = static_cast<const NoticeBanner*>(banner_.data())->shadowMargin();
        const QRect shown = banner_->geometry().adjusted(margin, margin, -margin, -margin);
        // The banner's geometry is in its parent's coordinates, so it goes up to the window first
        // and from there down into this screen. Example: at a height of 800 with the banner's top
        // at 740, the margin becomes 800 - 740 + 12 = 72.
        const QRect place(mapFrom(window(), banner_->parentWidget()->mapTo(window(), shown.topLeft())), shown.size());
        if (place.intersects(rect()))
            bottom = std::max(bottom, height() - place.top() + 12);
    }
    const QMargins now = layout_->contentsMargins();
    if (now.bottom() != bottom)
        layout_->setContentsMargins(now.left(), now.top(), now.right(), bottom);
}

} // namespace vellumin
