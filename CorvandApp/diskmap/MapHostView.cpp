/*
 * Turns the folder in focus into a picture, and turns pointer and key input back into store
 * operations. Only the layout runs on a pool thread; its result comes back through a queued call,
 * and the rest belongs to the widget's thread. Painting has two layers: renderFrame() refreshes
 * frame_ when stale_ is set, and paintOverlays() draws the texts over it at each paint. The engine
 * counts y from the bottom and Qt from the top, so points pass through enginePoint() or are
 * flipped on the way back. GL objects are used and freed only while the view's context is current,
 * which makeCurrent() must bring about first.
 */
#include "diskmap/MapHostView.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include <QApplication>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QFontMetricsF>
#include <QMenu>
#include <QMouseEvent>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QThreadPool>
#include <QUrl>

#include "common/Format.h"
#include "kit/store/DesktopActions.h"
#include "kit/TextHelpers.h"
#include "layout/MapLayout.h"
#include "scan/Scanner.h"

namespace vellumin::diskmap {
namespace {

// Texts of the map, kept together.
constexpr const char* kFoldedHint = "Too small to draw one by one · open the list to see them";
// Appended straight after a number in tipRows(), so the leading space belongs to the text: a count
// of 12 reads "12 files · double-click to go inside".
constexpr const char* kFolderHint = " files · double-click to go inside";
constexpr const char* kFileHint = " · double-click to preview";

QColor rgb(double r, double g, double b, double a = 1) { return QColor::fromRgbF(float(r), float(g), float(b), float(a)); }

// The text colour of the dark map's own notes.
const QColor kInk = rgb(0.94, 0.965, 1.0);

// Measuring and painting both take their fonts from here; a size changed in one place only would
// make the painted text overrun its measured row.
QFont rowFont(const QFont& base, size_t row) {
    QFont f = base;
    f.setPixelSize(row == 0 ? 11 : 10);
    f.setWeight(row == 0 ? QFont::DemiBold : QFont::Normal);
    return f;
}

// The panel of stacked rows: rows laid out bottom up from 5 points, each as wide as its text (+2, at most 190, or
// 300 for the third row, and no more than a panel `widest` across allows), all centred in the widest; 9 points of side
// padding.
struct Panel {
    // One entry per row, in step with heights; paintPanel() walks both with the same index.
    std::vector<QString> texts;
    std::vector<double> heights;
    // Width of the widest row without the side padding. size.width must stay 18 more than this, or
    // the rows are painted off centre.
    double contentWidth = 0;
    Size size;
};

// Makes exactly `lines` rows: a row missing from `rows` becomes an empty text that still takes its
// height. Two rows 14 and 13 high give y = 5 + 15 + 14 = 34 and a panel 38 high.
Panel measurePanel(const QFont& base, const std::vector<std::string>& rows, size_t lines, double widest = 1e9) {
    Panel p;
    double y = 5;
    for (size_t i = 0; i < lines; ++i) {
        const QFont f = rowFont(base, i);
        const QFontMetricsF metrics(f);
        // The 18 is the padding of both sides, so a panel allowed 100 across has 82 left for text.
        // The default of 1e9 leaves only the fixed limits in force.
        const double limit = std::min(i == 2 ? 300.0 : 190.0, widest - 18);
        const QString text = i < rows.size() ? QString::fromStdString(rows[i]) : QString();
        // A text 57.3 wide gets a row of 58 + 2 = 60 and is elided at 58.5, so rounding does not
        // shorten a text that fits. A very long one stops at a row of 190 and is elided at 188.5.
        const double width = std::min(std::ceil(metrics.horizontalAdvance(text)) + 2, limit);
        p.texts.push_back(metrics.elidedText(text, Qt::ElideMiddle, width - 2 + 0.5));
        p.heights.push_back(std::ceil(metrics.height()));
        p.contentWidth = std::max(p.contentWidth, width);
        y += p.heights.back() + 1;
    }
    p.size = {p.contentWidth + 18, y + 4};
    return p;
}

// Takes the centre in widget coordinates and paints the texts as measured, without eliding again,
// so the base font must be the one given to measurePanel(). A plain panel has no outline and a
// lighter ground.
void paintPanel(QPainter& painter, const QFont& base, const Panel& p, const QPointF& centre, bool plain) {
    const QRectF rect(centre.x() - p.size.width / 2, centre.y() - p.size.height / 2, p.size.width, p.size.height);
    painter.setPen(plain ? QPen(Qt::NoPen) : QPen(rgb(0.19, 0.26, 0.37, 0.9), 1));
    painter.setBrush(rgb(0.035, 0.063, 0.122, plain ? 0.5 : 0.82));
    // The outline is centred on the path, so moving the path in by half a point keeps the whole
    // stroke inside the panel's rectangle.
    painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    double y = rect.top() + 4; // rows run top down here, the first on top
    for (size_t i = 0; i < p.texts.size(); ++i) {
        painter.setFont(rowFont(base, i));
        painter.setPen(i == 0 ? rgb(0.94, 0.965, 1.0) : rgb(0.655, 0.718, 0.816));
        painter.drawText(QRectF(rect.left() + 9, y, p.contentWidth, p.heights[i]), Qt::AlignCenter, p.texts[i]);
        y += p.heights[i] + 1;
    }
}

} // namespace

MapHostView::MapHostView(AppStore& store, QWidget* parent) : QWidget(parent), store_(&store) {
    // Qt does not clear the background for this widget, so each way through paintEvent() has to
    // cover the whole area itself, with the frame or with a plain fill.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, move events come only while a button is held, and the hover, the tip and
    // the tilt would not follow a free pointer.
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    setMinimumSize(60, 60);
    link_.setTimerType(Qt::PreciseTimer);
    const double rate = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->refreshRate() : 60;
    // The interval is in whole milliseconds: 60 Hz gives 16.67, rounded to 17, and 144 Hz gives 7.
    // A reported rate of 1 or less counts as 60, and the floor of 1 keeps a very high rate from
    // giving 0, which would fire at each pass of the event loop.
    link_.setInterval(std::max(1, static_cast<int>(std::lround(1000.0 / (rate > 1 ? rate : 60)))));
    connect(&link_, &QTimer::timeout, this, &MapHostView::tick);
    time_.start();
}

MapHostView::~MapHostView() {
    link_.stop();
    // The framebuffer and the renderer's objects live in the context, so they are freed here while
    // it is current; the member destructors run too late for that.
    if (context_ && context_->makeCurrent(surface_.get())) {
        target_.reset();
        renderer_.release();
        context_->doneCurrent();
    }
}

namespace {
struct Probe {
    bool available = false;
    bool software = false;
    std::string why;
};

// The static local runs the probe at the first call and keeps its answer for the process. Each
// failing path leaves available and software false and puts the reason in why.
const Probe& probe() {
    static const Probe result = [] {
        Probe p;
        QSurfaceFormat format;
        MapSurfaceFormat::apply(format, true);
        QOpenGLContext context;
        context.setFormat(format);
        if (!context.create()) {
            p.why = mapFailureText(contextFailure());
            return p;
        }
        const QSurfaceFormat made = context.format();
        // The version pairs compare major first, so 3.2 is refused and 4.0 accepted. OpenGL ES is
        // refused whatever its number.
        if (context.isOpenGLES() || made.version() < qMakePair(3, 3)) {
            p.why = mapFailureText(MapFailure::oldOpenGL);
            return p;
        }
        QOffscreenSurface surface;
        // The surface takes the format the context was really given, which may differ from the one
        // asked for; the two must be compatible for makeCurrent() to work.
        surface.setFormat(made);
        surface.create();
        if (!context.makeCurrent(&surface)) {
            p.why = mapFailureText(contextFailure());
            return p;
        }
        // glGetString() needs a current context and may return null, hence the call before
        // doneCurrent() and the empty string as a fallback.
        const auto* renderer = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
        p.software = MapSurfaceFormat::software(renderer ? renderer : "");
        context.doneCurrent();
        p.available = true;
        p.why.clear();
        return p;
    }();
    return result;
}
} // namespace

bool MapHostView::openGLAvailable(std::string* why) {
    // Written on success too, so a reason left over in the caller's string is cleared.
    if (why) *why = probe().why;
    return probe().available;
}

bool MapHostView::softwareRendering() { return probe().software; }

// Works in two stages: picks, colours and labels are applied to the level on the screen at once,
// and only another focus or projection revision asks for a new layout.
void MapHostView::show(corvand::FileNode* focus, std::shared_ptr<const corvand::Projection> projection,
                       const std::string& colorMode, const std::vector<corvand::FileNode*>& picks, bool labels) {
    // Compared as a set, so the same picks in another order, or one listed twice, do not wake the
    // map.
    std::unordered_set<const FileNode*> picked(picks.begin(), picks.end());
    if (picked != scene_.picked || colorMode != colorMode_ || labels != wantLabels_) {
        const bool labelsChanged = labels != wantLabels_;
        scene_.picked = std::move(picked);
        wantLabels_ = labels;
        if (colorMode != colorMode_) {
            colorMode_ = colorMode;
            scene_.setColourRule({colorMode_, store_ && store_->category->has_value(),
                                  static_cast<double>(std::time(nullptr))});
        }
        if (labelsChanged) relabel();
        wake();
    }
    const std::optional<uint64_t> revision =
        projection ? std::optional<uint64_t>(projection->revision) : std::nullopt;
    // The focus and revision are remembered even when arrange() turns the request down because the
    // view is still too small; relayout() works from them at the next resize.
    if (focus == focus_ && revision == revision_) return;
    focus_ = focus;
    revision_ = revision;
    arrange(focus, std::move(projection));
}

// With a side of 40 or less, no focus or no projection nothing is started and the level on the
// screen stays.
void MapHostView::arrange(corvand::FileNode* focus, std::shared_ptr<const corvand::Projection> projection) {
    if (width() <= 40 || height() <= 40 || !focus || !projection) return;
    const double depth = boardDepth(width(), height());
    laidDepth_ = depth;
    laidHeight_ = height();
    const int g = ++generation_;
    // The task works with a bare focus pointer. Holding the tree in the closure keeps the nodes
    // alive until the level arrives, even if the store moves on to another scan meanwhile.
    corvand::FileTreePtr tree = store_ && store_->scan->has_value() ? (*store_->scan)->tree : nullptr;
    QPointer<MapHostView> guard(this);
    QPointer<QCoreApplication> application(QCoreApplication::instance());
    QThreadPool::globalInstance()->start([guard, application, focus, projection, depth, g, tree] {
        auto level = std::make_shared<corvand::MapLevel>(corvand::MapLayout::make(focus, *projection, 10, depth));
        QCoreApplication* app = application.data();
        if (!app) return; // the application is closing: nobody waits for this level
        // Posted to the application and not to the view, because the view may be deleted on its
        // own thread while this one is posting. The guard is tested only in the queued call, on
        // the thread where the view lives and dies.
        QMetaObject::invokeMethod(
            app,
            [guard, level, g, tree] {
                // If request 5 is still being laid out when request 6 starts, generation_ is 6 by
                // the time level 5 arrives, and level 5 is dropped. This holds in whichever order
                // the two finish.
                if (guard && guard->generation_ == g) {
                    guard->tree_ = tree;
                    guard->enter(std::move(*level));
                }
            },
            Qt::QueuedConnection);
    });
}

void MapHostView::enter(corvand::MapLevel level) {
    // Set anew for each level, since the presence of a category and the current time both go into
    // the rule and may have changed since the last one.
    scene_.setColourRule({colorMode_, store_ && store_->category->has_value(), static_cast<double>(std::time(nullptr))});
    // Read before the level is moved into the scene on the next line; afterwards its contents
    // can't be relied on.
    const double W = level.width, D = level.depth;
    scene_.enter(std::move(level));
    camera_.fit(width(), height(), W, D);
    // The tip's rows describe an item of the previous level; the next pointer move fills them
    // again.
    tip_.clear();
    relabel();
    wake();
}

void MapHostView::relayout() {
    if (width() <= 40 || height() <= 40) return;
    // Once a level is on the screen a change of the view's height alone (a banner coming or going, the cleanup bar,
    // a window made taller) never moves its boxes: the aspect is judged with the height the level was laid out for,
    // and the camera frames the same board in the new height. A change of width lays out again as before.
    const bool onScreen = scene_.level().has_value() && frames_ > 0 && laidHeight_ > 0;
    // Laid out at 800 high, a view that a banner cuts to 740 is still judged with 800 and the
    // depth that belongs to it. Before the first frame there is nothing to keep steady, so the
    // real height counts.
    const double judgedHeight = onScreen ? laidHeight_ : height();
    const double judgedDepth = onScreen ? laidDepth_ : scene_.depth();
    // Lays out only from the projection already shown. If the store holds a newer revision, its
    // layout is left to show(), which also records that revision.
    if (needsRelayout(scene_.level().has_value(), judgedDepth, width(), judgedHeight) && focus_ && store_ &&
        *store_->projection && revision_ && (*store_->projection)->revision == *revision_)
        arrange(focus_, *store_->projection);
    // Runs whether or not a layout was started, so the present level fits the new size while the
    // next is being computed.
    camera_.fit(width(), height(), scene_.width(), scene_.depth());
    wake();
}

// May be called at any time and any number of times. The pacer is restarted only at the first
// wake, or the first after invalidateLink().
void MapHostView::wake() {
    pacer_.wake();
    if (!linkMade_) {
        linkMade_ = true;
        pacer_.restart();
    }
    // Starting a running QTimer begins its interval again, so without this test a stream of
    // pointer moves faster than the interval could hold off tick() indefinitely.
    if (!link_.isActive()) link_.start();
}

// Clearing linkMade_ makes a later wake() start the link afresh, so the view can be used again
// after this.
void MapHostView::invalidateLink() {
    link_.stop();
    linkMade_ = false;
}

void MapHostView::setReduceMotion(bool on) {
    if (scene_.reduceMotion == on) return;
    scene_.reduceMotion = on;
    wake();
}

void MapHostView::tick() {
    // The pacer gets clock time in seconds, counted from 1, and not the timer's interval: 2.5
    // seconds after construction it gets 3.5.
    const double dt = pacer_.step(1 + static_cast<double>(time_.nsecsElapsed()) / 1e9);
    const bool moving = scene_.advance(dt);
    // Placed after advance(), which sets the tilt for this step; the other order would draw the
    // camera one step behind the boxes.
    camera_.place(scene_.tiltX, scene_.tiltY);
    stale_ = true;
    update();
    // Stopping comes after update(), so the last step is still painted.
    if (!pacer_.settle(moving)) link_.stop();
}

// Chooses and measures the labels but gives them no places: placeLabels() does that at each paint,
// as the camera moves. It must run again whenever the level, the label switch or the font changes.
void MapHostView::relabel() {
    auto wanted = chooseLabels(scene_.level() ? &*scene_.level() : nullptr, wantLabels_,
                              [](int64_t bytes) { return corvand::formatBytes(bytes); });
    labels_.clear();
    for (auto& label : wanted) {
        // Replaced before measuring and kept in the label, so the text painted later is the one
        // measured here.
        label.name = visibleText(label.name);
        const Panel panel = measurePanel(font(), {label.name, label.size}, 2);
        labels_.push_back({std::move(label), panel.size});
    }
    update();
}

// Sets the drawing up once and afterwards only makes the context current. A failed setup sticks,
// since glTried_ stays set until showEvent() clears it. True means that the context is current,
// and the caller must release it.
bool MapHostView::makeCurrent() {
    if (!glTried_) {
        // Made on first use, so a map that never shows costs no context. The frame is multisampled in the framebuffer
        // object, not in the surface, which is never drawn to.
        glTried_ = true;
        // A software driver compiles the shaders with a JIT that crashes, rather than fails, when the address space
        // limit refuses it memory. With that little room left the drawing is not set up at all.
        const std::optional<double> room =
            addressSpaceRoom_ ? addressSpaceRoom_() : corvand::Scanner::addressSpaceRoomNow();
        if (memoryRunsShort(room, std::nullopt)) {
            failure_ = MapFailure::memoryLimit;
            glFailure_ = mapFailureText(failure_);
            return false;
        }
        QSurfaceFormat format = QSurfaceFormat::defaultFormat();
        MapSurfaceFormat::apply(format, softwareRendering());
        // The sample count is kept for renderFrame()'s framebuffer before it is cleared from the
        // context's format.
        samples_ = format.samples();
        format.setSamples(0);
        auto context = std::make_unique<QOpenGLContext>();
        context->setFormat(format);
        auto surface = std::make_unique<QOffscreenSurface>();
        bool made = context->create();
        if (made) {
            surface->setFormat(context->format());
            surface->create();
            made = context->makeCurrent(surface.get());
        }
        if (!made) {
            failure_ = contextFailure();
            glFailure_ = mapFailureText(failure_);
            return false;
        }
        // Handed to the members only once the context has been made current; after an earlier
        // failure both are destroyed here and context_ stays null.
        context_ = std::move(context);
        surface_ = std::move(surface);
        glReady_ = renderer_.initialize();
        if (!glReady_) {
            failure_ = renderer_.failure();
            glFailure_ = mapFailureText(failure_, renderer_.error());
        }
        return glReady_;
    }
    // glReady_ is tested first because context_ is null after a setup that failed early.
    return glReady_ && context_->makeCurrent(surface_.get());
}

void MapHostView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Memory that ran short may be there now (other programs quit, the tree was made smaller): each time the map is
    // shown again its drawing is set up anew. The other failures last as long as the program.
    if (!glTried_ || glReady_ || (failure_ != MapFailure::outOfMemory && failure_ != MapFailure::memoryLimit)) return;
    if (context_ && context_->makeCurrent(surface_.get())) {
        target_.reset();
        renderer_.release();
        context_->doneCurrent();
    }
    // Needed as well when the context could not be made current above: the framebuffer must still
    // go before the context and surface it was made with.
    target_.reset();
    context_.reset();
    surface_.reset();
    frame_ = QImage();
    glTried_ = false;
    failure_ = MapFailure::none;
    glFailure_.clear();
    // renderFrame() returns at once for a frame that is not stale, and would then not reach
    // makeCurrent() to try the setup again.
    stale_ = true;
    update();
    wake();
}

void MapHostView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The label panels were measured with the old font.
    if (event->type() == QEvent::FontChange) relabel();
}

// A width of 101 at a ratio of 1.5 gives 151.5, rounded to 152. paintEvent() compares the frame
// with this size, so both must use the same rounding or each paint would draw a new GL frame. The
// floor of 1 avoids an empty framebuffer.
QSize MapHostView::framePixels() const {
    const double ratio = devicePixelRatioF();
    return {std::max(1, static_cast<int>(std::lround(width() * ratio))),
            std::max(1, static_cast<int>(std::lround(height() * ratio)))};
}

void MapHostView::renderFrame() {
    if (!stale_) return;
    // Cleared before the attempt, so a failure is not repeated at each repaint but waits for the
    // next change.
    stale_ = false;
    const double ratio = devicePixelRatioF();
    const QSize pixels = framePixels();
    if (!makeCurrent()) {
        // A setup that fails in the renderer leaves its context current, so it is released on this
        // path too.
        if (context_) context_->doneCurrent();
        return;
    }
    // Kept from frame to frame and made anew only when the size in device pixels changes.
    if (!target_ || target_->size() != pixels) {
        QOpenGLFramebufferObjectFormat format;
        format.setAttachment(QOpenGLFramebufferObject::CombinedDepthStencil);
        format.setSamples(samples_);
        target_ = std::make_unique<QOpenGLFramebufferObject>(pixels, format);
    }
    renderer_.render(scene_, camera_, pixels.width(), pixels.height(), target_->handle());
    // Reads the pixels back, which needs the context still current.
    frame_ = target_->toImage();
    // Lets the painter work in widget units: at a ratio of 2, a frame 300 pixels wide covers 150.
    frame_.setDevicePixelRatio(ratio);
    context_->doneCurrent();
    ++frames_;
}

QImage MapHostView::grabFramebuffer() {
    renderFrame();
    if (!glReady_ || frame_.isNull()) return {};
    // The overlays go onto a copy, because later paints reuse frame_ and would show the old texts
    // under the new ones.
    QImage picture = frame_.copy();
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    paintOverlays(painter);
    return picture;
}

void MapHostView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Set here as well as in tick(), because relayout() gives up on a very small view and a paint
    // may come before the next tick.
    stale_ = true;
    relayout();
}

void MapHostView::paintEvent(QPaintEvent*) {
    // A frame of another size or pixel ratio (the window moved to another screen) is drawn again.
    if (!frame_.isNull() && (frame_.size() != framePixels() || frame_.devicePixelRatio() != devicePixelRatioF()))
        stale_ = true;
    renderFrame();
    QPainter painter(this);
    if (!glReady_ || frame_.isNull()) {
        painter.fillRect(rect(), rgb(0.051, 0.082, 0.157));
        // The message appears only after a setup that was tried and failed; a frame that is merely
        // absent leaves the plain ground.
        if (glTried_ && !glReady_) {
            painter.setPen(kInk);
            painter.drawText(rect().adjusted(24, 24, -24, -24), Qt::AlignCenter | Qt::TextWordWrap,
                             QString::fromStdString(glFailure_));
        }
        return;
    }
    painter.drawImage(QPointF(0, 0), frame_);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    paintOverlays(painter);
}

std::optional<QPointF> MapHostView::widgetPoint(const Vec3& p) const {
    const auto v = camera_.viewPoint(p, width(), height());
    if (!v) return std::nullopt;
    // In a view 400 high, an engine y of 100 becomes 300 from the top.
    return QPointF(v->x, height() - v->y);
}

void MapHostView::paintOverlays(QPainter& painter) {
    const double w = width(), h = height();
    // Labels.
    std::vector<LabelText> wanted;
    // Filled in step with wanted, so spots[i], sizes[i] and labels_[i] speak of the same label.
    std::vector<Size> sizes;
    for (const Label& l : labels_) {
        wanted.push_back(l.label);
        sizes.push_back(l.size);
    }
    const auto spots = placeLabels(wanted, sizes, scene_, camera_, w, h);
    // Rebuilt at each paint, so drawnLabels() lists only what the latest one drew.
    drawn_.clear();
    for (size_t i = 0; i < spots.size(); ++i) {
        if (!spots[i].visible) continue;
        // Drawn exactly as large as it was placed (narrowed, its rows elided, where its box holds no more), so placed
        // labels that keep apart are drawn apart.
        Panel panel = measurePanel(font(), {labels_[i].label.name, labels_[i].label.size}, 2, spots[i].width);
        panel.size = {spots[i].width, labels_[i].size.height};
        // Keeps the 18 points of padding in step with the placed width: 120 across leaves 102 for
        // the rows. With the measured width instead, the rows would sit to the left in a wider
        // panel.
        panel.contentWidth = spots[i].width - 18;
        const QPointF centre(spots[i].centre.x, h - spots[i].centre.y);
        paintPanel(painter, font(), panel, centre, labels_[i].label.plain);
        drawn_.push_back({QRectF(centre.x() - panel.size.width / 2, centre.y() - panel.size.height / 2,
                                 panel.size.width, panel.size.height),
                          QString::fromStdString(labels_[i].label.name),
                          QString::fromStdString(labels_[i].label.size)});
    }
    // A folder with nothing to draw says on the middle of the board what it holds.
    if (const auto& level = scene_.level(); level && !level->contents.empty() && !scene_.move().running()) {
        const std::string name = visibleText(level->shown->name());
        const Panel panel = measurePanel(font(), {name, level->contents}, 2);
        if (const auto centre = widgetPoint({0, 0.05, 0})) {
            paintPanel(painter, font(), panel, *centre, false);
            drawn_.push_back({QRectF(centre->x() - panel.size.width / 2, centre->y() - panel.size.height / 2,
                                     panel.size.width, panel.size.height),
                              QString::fromStdString(name), QString::fromStdString(level->contents)});
        }
    }
    // The hover tip.
    if (!tip_.empty() && pointer_) {
        // Measured for three rows even when tipRows() gave two, which leaves an empty row at the
        // bottom. Painted last, the tip lies over the labels.
        const Panel panel = measurePanel(font(), tip_, 3);
        const Point c = tipCentre(enginePoint(*pointer_), panel.size, w);
        paintPanel(painter, font(), panel, QPointF(c.x, h - c.y), false);
    }
}

std::optional<MapItem> MapHostView::itemAt(const QPointF& p) const {
    return hitTest(scene_, camera_, enginePoint(p), width(), height());
}

// Gives two rows, or three when there is a hint. Folded items are tested first, so they get their
// own hint whatever their target is.
std::vector<std::string> MapHostView::tipRows(const MapItem& item) const {
    std::vector<std::string> rows{visibleText(item.label), corvand::formatBytes(item.bytes)};
    if (item.rest > 0) {
        rows.emplace_back(kFoldedHint);
    } else if (item.target && item.target->isDirectory()) {
        // The projection's count is preferred because the map is laid out from it; the node's own
        // count serves when there is none.
        const int64_t files = store_ && *store_->projection ? (*store_->projection)->files(item.target) : item.target->files();
        rows.push_back(corvand::formatInteger(files) + kFolderHint);
    } else if (item.target) {
        rows.push_back(std::string(corvand::label(item.target->kind())) + kFileHint);
    }
    return rows;
}

void MapHostView::mouseMoveEvent(QMouseEvent* event) {
    // The map follows the pointer only while its window is the active one, as a tracking area of the active
    // application would.
    if (!isActiveWindow()) return;
    pointer_ = event->position();
    const Point p = enginePoint(*pointer_);
    // Maps the view onto -1 to 1 with 0 in the middle: x = 600 in a width of 800 gives 0.5. The y
    // is the engine's, so the top edge gives 1. The floor of 1 prevents a division by zero.
    scene_.tiltGoalX = 2 * p.x / std::max(width(), 1) - 1;
    scene_.tiltGoalY = 2 * p.y / std::max(height(), 1) - 1;
    const auto hovered = hoverTest(scene_, camera_, p, width(), height());
    if (hovered) {
        if (scene_.hover != hovered->key()) scene_.hover = hovered->key();
        tip_ = tipRows(*hovered);
        setCursor(Qt::PointingHandCursor);
    } else {
        scene_.hover.reset();
        tip_.clear();
        setCursor(Qt::ArrowCursor);
    }
    update();
    wake();
}

bool MapHostView::event(QEvent* event) {
    // A child hears of its window's deactivation through WindowDeactivate (ActivationChange reaches the window only).
    if (event->type() == QEvent::WindowDeactivate) forgetPointer();
    return QWidget::event(event);
}

void MapHostView::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    forgetPointer();
}

// Sets the tilt goals to the middle and wakes the link, so the board swings back step by step.
// Without pointer_ no tip is painted until the next move.
void MapHostView::forgetPointer() {
    scene_.hover.reset();
    tip_.clear();
    pointer_.reset();
    scene_.tiltGoalX = scene_.tiltGoalY = 0;
    setCursor(Qt::ArrowCursor);
    update();
    wake();
}

void MapHostView::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    if (event->button() != Qt::LeftButton) return;
    click(1, event);
}

// Qt sends a press before the double click, so click(1) has already acted on the same spot when
// click(2) runs.
void MapHostView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    click(2, event);
}

// The item is a copy taken before the store changes. The cases that read it rely on decideClick()
// choosing them only when there is an item.
void MapHostView::click(int count, QMouseEvent* event) {
    if (!store_) return;
    const auto item = itemAt(event->position());
    const Click decision = decideClick(count, item, event->modifiers() & Qt::ControlModifier,
                                       event->modifiers() & Qt::ShiftModifier);
    AppStore& store = *store_;
    switch (decision.action) {
    case ClickAction::none: break;
    case ClickAction::clearSelection: store.selection.set(nullptr); break;
    case ClickAction::pick: store.pick(item->node, decision.extend); break;
    case ClickAction::drillParent:
        if (*store.focus && (*store.focus)->parent()) store.drill((*store.focus)->parent());
        break;
    // A folded item stands for things too small to draw, so its folder is opened and the view
    // switched to the table, where they can be seen.
    case ClickAction::drillFolded:
        store.drill(item->node);
        store.mode.set(corvand::ChartMode::table);
        break;
    case ClickAction::drillTarget: store.drill(item->target); break;
    case ClickAction::previewTarget: store.preview(item->target->path()); break;
    }
}

void MapHostView::keyPressEvent(QKeyEvent* event) {
    if (!store_) {
        event->ignore();
        return;
    }
    MapKey key = MapKey::other;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: key = MapKey::enter; break;
    case Qt::Key_Right: key = MapKey::right; break;
    case Qt::Key_Left: key = MapKey::left; break;
    case Qt::Key_Up: key = MapKey::up; break;
    case Qt::Key_Down: key = MapKey::down; break;
    case Qt::Key_Space: key = MapKey::space; break;
    case Qt::Key_Escape: key = MapKey::escape; break;
    case Qt::Key_Delete: key = MapKey::erase; break;
    default: break;
    }
    AppStore& store = *store_;
    corvand::FileNode* selection = *store.selection;
    corvand::FileNode* focus = *store.focus;
    switch (decideKey(key, event->modifiers() & Qt::ControlModifier)) {
    case KeyAction::pass:
        // Ignoring the event lets Qt offer the key to the parent widget.
        event->ignore();
        return;
    case KeyAction::stagePicks:
        store.stagePicks();
        break;
    case KeyAction::drillSelection:
        if (selection) store.drill(selection);
        break;
    case KeyAction::previewSelection:
        if (selection) store.preview(selection->path());
        break;
    // Goes one step at a time: the first press clears the selection, the next goes up a folder,
    // and at the top nothing happens.
    case KeyAction::escape:
        if (selection) store.selection.set(nullptr);
        else if (focus && focus->parent()) store.drill(focus->parent());
        break;
    case KeyAction::drillParent:
        if (focus && focus->parent()) store.drill(focus->parent());
        break;
    case KeyAction::selectPrevious:
    case KeyAction::selectNext: {
        const auto& children = store.summary->children;
        // Stays empty when nothing is selected or the selection is not among the summary's
        // children; moveSelection() then decides where to begin.
        std::optional<size_t> current;
        for (size_t i = 0; i < children.size(); ++i)
            if (children[i] == selection) {
                current = i;
                break;
            }
        const auto next = moveSelection(decideKey(key, false), current, children.size());
        if (next) store.selection.set(children[*next]);
        break;
    }
    }
    // Accepted even when there was nothing to do, such as going up from the top folder, so the
    // parent widget does not act on the key as well.
    event->accept();
}

// The actions hold bare node pointers, so the menu must not outlive the tree they belong to. The
// store is held weakly and tested when an action is triggered.
std::unique_ptr<QMenu> MapHostView::menuFor(const MapItem& item) {
    auto menu = std::make_unique<QMenu>(this);
    if (!store_) return menu;
    QPointer<AppStore> store = store_;
    corvand::FileNode* node = item.node;
    corvand::FileNode* target = item.target;
    // The entries are fixed by the filter and the number of picks at this moment, so the picks
    // must be settled before the call.
    for (const MenuEntry& entry : menuEntries(item, store_->filtering(), store_->picks->size())) {
        if (entry.action == MenuAction::separator) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(QString::fromStdString(entry.title));
        switch (entry.action) {
        case MenuAction::goInside:
            connect(action, &QAction::triggered, this, [store, target] { if (store) store->drill(target); });
            break;
        case MenuAction::quickLook:
            connect(action, &QAction::triggered, this, [store, node] { if (store) store->preview(node->path()); });
            break;
        case MenuAction::open:
            connect(action, &QAction::triggered, this, [store, node] {
                if (store) vellumin::openItem(*store, node->path());
            });
            break;
        case MenuAction::showInFiles:
            connect(action, &QAction::triggered, this, [store, node] {
                if (store) vellumin::revealInFiles(*store, node->path());
            });
            break;
        case MenuAction::copyPath:
            connect(action, &QAction::triggered, this, [store, node] {
                // Copying needs only the node; the store is asked just for the notice.
                vellumin::copyPathToClipboard(node->path());
                if (store) store->notify("Path copied", true);
            });
            break;
        case MenuAction::stageMatching:
            connect(action, &QAction::triggered, this, [store, node] { if (store) store->stageMatching(node); });
            break;
        case MenuAction::stagePicks:
            connect(action, &QAction::triggered, this, [store] { if (store) store->stagePicks(); });
            break;
        case MenuAction::separator:
            action->setEnabled(false);
            break;
        }
    }
    return menu;
}

void MapHostView::contextMenuEvent(QContextMenuEvent* event) {
    if (!store_) return;
    const auto item = itemAt(event->pos());
    if (!item || item->rest > 0) return;
    const auto& picks = *store_->picks;
    // A click on an item outside the picks makes it the only pick, while one inside leaves them
    // alone, so the menu can act on them all. This comes before menuFor(), which reads their
    // number.
    if (std::find(picks.begin(), picks.end(), item->node) == picks.end()) {
        store_->picks.set({item->node});
        store_->selection.set(item->node);
    }
    auto menu = menuFor(*item);
    // exec() returns once the menu has closed and the chosen action has run, so the menu can be
    // destroyed at the end of this method.
    menu->exec(event->globalPos());
}

} // namespace vellumin::diskmap
