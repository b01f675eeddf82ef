/*
 * Builds the Monitor page and keeps it current in two ways. When the list of volumes changes, the
 * page is built anew; any other new reading only writes texts, bars and charts into the widgets
 * already there. build() notes the volumes it was made for in shownVolumes_, and the store
 * listener compares each new reading with them to choose the way. The cards and rows hold plain
 * pointers into the current page, so build() must drop them before it makes new ones, and
 * refresh() relies on their fixed order.
 */
#include "monitor/MonitorWorkspace.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <tuple>

#include "common/Format.h"
#include "kit/Boxes.h"
#include "kit/Cards.h"
#include "kit/KitEnvironment.h"
#include "kit/KitText.h"
#include "kit/PaintKit.h"
#include "kit/ScrollPage.h"
#include "monitor/MonitorTexts.h"
#include "viewmodel/AppStore.h"
#include "kit/ShownName.h"

namespace vellumin {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// A rounded card: `surface` fill, `border` outline.
class MetricFrame : public QWidget {
public:
    explicit MetricFrame(KitEnvironment& env) : env_(env) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Read at each paint instead of being kept, so a changed theme shows with the next
        // repaint.
        const Theme theme = env_.theme();
        QPainterPath shape;
        // Half a pixel inwards, so that the 1-wide outline lies wholly inside the widget and its
        // outer half isn't clipped.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
        p.fillPath(shape, theme.surface);
        p.setPen(QPen(theme.border, 1));
        p.drawPath(shape);
    }

private:
    KitEnvironment& env_;
};

// A capsule bar filled to `fraction` in `color` over `raised`.
class FillBar : public QWidget {
public:
    FillBar(KitEnvironment& env, double fraction, QColor color, int height)
        : env_(env), fraction_(fraction), color_(color) {
        setFixedHeight(height);
    }
    void setFraction(double fraction) {
        // Readings often repeat, and an unchanged bar needs no repaint.
        if (fraction == fraction_) return;
        fraction_ = fraction;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Half the height as the radius makes both ends full half circles.
        const double r = height() / 2.0;
        p.setPen(Qt::NoPen);
        p.setBrush(env_.theme().raised);
        p.drawRoundedRect(QRectF(rect()), r, r);
        p.setBrush(color_);
        // The share is limited only here, so setFraction may be given values outside 0…1. At 0.25
        // a bar 200 wide is filled for 50.
        p.drawRoundedRect(QRectF(0, 0, width() * std::clamp(fraction_, 0.0, 1.0), height()), r, r);
    }

private:
    KitEnvironment& env_;
    double fraction_;
    QColor color_;
};

// A system symbol drawn at a text size.
class Glyph : public QWidget {
public:
    Glyph(KitEnvironment& env, QString symbol, QColor color, double size)
        : env_(env), symbol_(std::move(symbol)), color_(color), size_(size) {
        // Leaves room around the symbol, which is drawn at the centre: size 12 gives a box of 16 ×
        // 16, as 16.8 is cut to a whole number.
        setFixedSize(int(size * 1.4), int(size * 1.4));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintSymbol(p, env_.assets(), symbol_, QPointF(width() / 2.0, height() / 2.0), size_, color_);
    }

private:
    KitEnvironment& env_;
    QString symbol_;
    QColor color_;
    double size_;
};

// The same volumes, in the same order, with the same names and access: only their figures may differ.
bool sameVolumes(const std::vector<corvand::VolumeInfo>& a, const std::vector<corvand::VolumeInfo>& b) {
    // With both ends given, lists of different length are unequal too, so a volume that comes or
    // goes is noticed. Sizes are left out on purpose: they change all the time, and each change
    // would rebuild the page.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
        return x.path == y.path && x.name == y.name && x.readOnly == y.readOnly && x.available == y.available;
    });
}

QString volumeFigures(const corvand::VolumeInfo& v) {
    if (!v.available) return QStringLiteral("Unavailable: the volume does not answer");
    return QString::fromStdString(corvand::formatBytes(v.free) + " available of " + corvand::formatBytes(v.total) +
                                  (v.readOnly ? " \u00b7 read only" : ""));
}

// The figure the row leaves out, written like every other size, and where the volume is mounted.
QString volumeTip(const corvand::VolumeInfo& v) {
    std::string tip = v.readOnly ? "Read only. " : "";
    if (v.available) tip += "Physical free: " + corvand::formatBytes(v.physicalFree) + ". ";
    return qs(tip + "Mounted at ") + shownName(v.path) + ".";
}

TextStyle textStyle(double size, FontWeight weight = FontWeight::regular, bool muted = false) {
    // Digits of equal width keep a figure from jittering sideways as its value changes.
    TextStyle s{.size = size, .weight = weight, .tabularDigits = true};
    if (muted) s.color = KitColor::of(ThemeRole::muted);
    return s;
}

} // namespace

Sparkline::Sparkline(std::vector<double> values, QColor color, std::optional<double> maximum, QWidget* parent)
    : QWidget(parent), values_(std::move(values)), color_(color), maximum_(maximum) {
    setAccessibleName("History chart");
    // The same height as the slot around the bar in metric(), so that cards with a chart and with
    // a bar line up.
    setFixedHeight(42);
}

void Sparkline::setValues(std::vector<double> values, std::optional<double> maximum) {
    // Setting the same history again costs no repaint.
    if (values == values_ && maximum == maximum_) return;
    values_ = std::move(values);
    maximum_ = maximum;
    update();
}

void Sparkline::paintEvent(QPaintEvent*) {
    // The chart fills the widget, inset by half the line's width so that a reading at 0 or at the maximum, and the
    // round caps at both ends, stay inside it instead of being clipped away.
    static constexpr double kInset = 1; // half of the 2-wide line
    // At the fixed height of 42 the box is 40 high: a reading at the maximum is drawn at y = 1 and
    // one at 0 at y = 41. The lower limit keeps a very narrow widget from giving a negative size.
    const double w = std::max(0.0, width() - 2 * kInset), h = std::max(0.0, height() - 2 * kInset);
    const auto points = monitor::sparklinePoints(values_, maximum_, w, h);
    if (points.empty()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.moveTo(points[0].first + kInset, points[0].second + kInset);
    for (size_t i = 1; i < points.size(); ++i) path.lineTo(points[i].first + kInset, points[i].second + kInset);
    p.setPen(QPen(color_, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path);
}

// The changing parts of one metric card. The widgets belong to the page; metric() sets these
// pointers and must run before show(). It sets either `chart` or `bar`, and the other stays null.
struct MonitorWorkspace::Card {
    KitText *value = nullptr, *detail = nullptr, *footer = nullptr;
    Sparkline* chart = nullptr;
    FillBar* bar = nullptr;
    // Leaves the chart alone, since the texts carry no history; refresh() hands that over
    // separately.
    void show(const monitor::MetricTexts& t) {
        value->setText(qs(t.value));
        detail->setText(qs(t.detail));
        footer->setText(qs(t.footer));
        if (bar) bar->setFraction(t.fraction.value_or(0));
    }
};

// The parts of a volume's entry that change with a reading. The row at index i belongs to the
// volume at index i of shownVolumes_.
struct MonitorWorkspace::VolumeRow {
    QWidget* entry = nullptr;
    FillBar* bar = nullptr;
    KitText* figures = nullptr;
};

// A place in the process list, not a certain process: each refresh may put another process into
// it.
struct MonitorWorkspace::ProcessRow {
    QWidget* line = nullptr;
    KitText *name = nullptr, *pid = nullptr, *cpu = nullptr, *memory = nullptr;
};

MonitorWorkspace::MonitorWorkspace(AppStore& store, KitEnvironment& env, QWidget* parent)
    : StoreBoundView(store, env, {StoreField::highContrast}, parent) {
    connect(&store, &StoreAnnouncer::changed, this, [this](StoreField f) {
        switch (f) {
        case StoreField::monitor:
        case StoreField::cpuHistory:
        case StoreField::memoryHistory:
        case StoreField::netHistory:
        case StoreField::memoryPressure:
        case StoreField::volumes:
            // Checked for each of these fields, as the comparison is with the volumes of the
            // current reading whatever was announced.
            if (!sameVolumes(store_.monitor->volumes, shownVolumes_)) {
                scheduleRebuild();
            } else if (!refreshPending_) {
                // Several of these fields can change in a row. The first change queues one refresh
                // for the next pass of the event loop and the others find the flag set, so the
                // page is written once, with all the new values. With `this` as context, the
                // timer's call is dropped if the view is gone by then.
                refreshPending_ = true;
                QTimer::singleShot(0, this, [this] { refresh(); });
            }
            break;
        default: break;
        }
    });
    buildNow();
}

// Defined here because the structs of the cards and rows are complete only in this file, and
// deleting them through unique_ptr needs the complete types.
MonitorWorkspace::~MonitorWorkspace() = default;

QWidget* MonitorWorkspace::build() {
    // These point into the page built before; kept, they would lead refresh() to the old widgets.
    cards_.clear();
    rows_.clear();
    volumeRows_.clear();
    // Must come before volumesPanel(), which makes its entries from this copy. The store listener
    // also measures later readings against it.
    shownVolumes_ = store_.monitor->volumes;
    const ScrollPage scrollPage = makeVerticalScrollPage();
    QVBoxLayout* column = vbox(scrollPage.page, 24, 24);

    auto* live = new QWidget;
    auto* liveRow = new QHBoxLayout(live);
    liveRow->setContentsMargins(0, 0, 0, 0);
    liveRow->setSpacing(6);
    // A full bar as wide as it is high, 7 × 7, is a round dot.
    auto* dot = new FillBar(env_, 1, env_.theme().success, 7);
    dot->setFixedWidth(7);
    liveRow->addWidget(dot, 0, Qt::AlignVCenter);
    liveRow->addWidget(new KitText(env_, "Live", TextStyle{.size = 12, .weight = FontWeight::medium,
                                                           .color = KitColor::of(ThemeRole::success)}));
    live->setAccessibleName("Live");
    column->addWidget(new WorkspaceHeading(env_, "Monitor", "Live CPU, memory, network and storage, updated every 2 seconds",
                                           {live}));

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(14);
    // refresh() expects exactly this order: CPU, memory, network, storage. The cards are held by
    // pointer, so their addresses stay valid while the vector grows.
    for (int i = 0; i < 4; ++i) cards_.push_back(std::make_unique<Card>());
    grid->addWidget(metric(*cards_[0], "CPU", "cpu", rgb(198, 147, 65), false), 0, 0);
    grid->addWidget(metric(*cards_[1], "Memory", "memorychip", env_.theme().accent, false), 0, 1);
    grid->addWidget(metric(*cards_[2], "Network", "network", rgb(136, 220, 188), false), 0, 2);
    grid->addWidget(metric(*cards_[3], "Storage", "internaldrive", rgb(216, 154, 193), true), 0, 3);
    for (int c = 0; c < 4; ++c) grid->setColumnStretch(c, 1);
    column->addLayout(grid);

    auto* panels = new QHBoxLayout;
    panels->setSpacing(20);
    panels->addWidget(processesPanel(), 1, Qt::AlignTop);
    auto* side = new QWidget;
    side->setFixedWidth(285);
    QVBoxLayout* sideColumn = vbox(side, 18);
    sideColumn->addWidget(volumesPanel());
    sideColumn->addWidget(memoryNetworkPanel());
    sideColumn->addStretch(1);
    panels->addWidget(side, 0, Qt::AlignTop);
    column->addLayout(panels);
    column->addStretch(1);
    // Last, because it writes into the widgets of all the panels, which were created with empty
    // texts.
    refresh();
    return scrollPage.scroll;
}

void MonitorWorkspace::refresh() {
    // Cleared first, so that a change announced from now on queues a new refresh.
    refreshPending_ = false;
    // Without a built page there is nothing to write into.
    if (cards_.size() != 4) return;
    const corvand::MonitorSample& m = *store_.monitor;
    const auto disk = monitor::shownDisk(m, *store_.volumes);
    cards_[0]->show(monitor::cpuCard(m));
    // A fixed scale: 50% is drawn at half height however quiet the rest of the history is.
    cards_[0]->chart->setValues(*store_.cpuHistory, 100.0);
    cards_[1]->show(monitor::memoryCard(m, *store_.memoryPressure));
    // Drawn against the installed total. While that is still 0, sparklinePoints raises the scale
    // to 1.
    cards_[1]->chart->setValues(*store_.memoryHistory, static_cast<double>(m.totalMemory));
    cards_[2]->show(monitor::networkCard(m));
    // A network has no natural maximum here, so the largest reading of the history reaches the
    // top, and the curve rescales when that reading drops out.
    cards_[2]->chart->setValues(*store_.netHistory, std::nullopt);
    cards_[3]->show(monitor::storageCard(disk));
    // Without a volume the bar is hidden, as an empty one would read as 0% used. Its slot keeps
    // its height, so the card doesn't shrink.
    cards_[3]->bar->setVisible(disk.has_value());

    waiting_->setVisible(!m.processesAvailable);
    for (size_t i = 0; i < rows_.size(); ++i) {
        ProcessRow& row = *rows_[i];
        // With 5 processes, the rows at index 5 to 11 are hidden; they keep their old texts until
        // they are needed again. Processes beyond the last row are not shown.
        row.line->setVisible(i < m.processes.size());
        if (i >= m.processes.size()) continue;
        const corvand::ProcessSample& p = m.processes[i];
        char share[32];
        std::snprintf(share, sizeof share, "%.1f%%", p.cpu);
        row.name->setText(shownName(p.name));
        row.pid->setText("PID " + QString::number(p.pid));
        row.cpu->setText(share);
        row.memory->setText(qs(monitor::memoryBytes(p.memory)));
    }
    // The volumes' figures change with every write to them; the list itself only with mounts.
    const std::vector<corvand::VolumeInfo>& shown = m.volumes;
    // Both lengths are checked because a refresh already queued can still run after the volumes
    // have changed and before the page is rebuilt.
    for (size_t i = 0; i < volumeRows_.size() && i < shown.size(); ++i) {
        volumeRows_[i]->bar->setFraction(monitor::usage(shown[i]));
        volumeRows_[i]->figures->setText(volumeFigures(shown[i]));
        volumeRows_[i]->entry->setToolTip(volumeTip(shown[i]));
    }
    const QString dash = QStringLiteral("\u2014");
    // A dash while there is no reading, so that it can't be taken for a measured zero.
    wired_->setValue(m.memoryAvailable ? qs(monitor::memoryBytes(m.wired)) : dash);
    compressed_->setValue(m.memoryAvailable ? qs(monitor::memoryBytes(m.compressed)) : dash);
    received_->setValue(m.networkAvailable ? qs(corvand::formatBytes(m.received)) : dash);
    sent_->setValue(m.networkAvailable ? qs(corvand::formatBytes(m.sent)) : dash);
}

// Builds the frame of one card and stores its changing parts in `card`. The texts stay empty until
// show(); `bar` chooses a fill bar in place of the history chart.
QWidget* MonitorWorkspace::metric(Card& card, const QString& title, const QString& symbol, QColor color, bool bar) {
    auto* frame = new MetricFrame(env_);
    // An explicit minimum takes the place of the one the layout would derive from the texts, so a
    // long line can't force its column wider than the others.
    frame->setMinimumWidth(10);
    QVBoxLayout* rows = vbox(frame, 12, 20);
    auto* head = new QHBoxLayout;
    head->setSpacing(6);
    head->addWidget(new Glyph(env_, symbol, color, 12));
    head->addWidget(new KitText(env_, title, TextStyle{.size = 12, .weight = FontWeight::medium,
                                                       .color = KitColor::fixedColor(color)}));
    head->addStretch(1);
    rows->addLayout(head);
    TextStyle figure = textStyle(27, FontWeight::semibold);
    figure.tracking = -0.7;
    card.value = new KitText(env_, {}, figure);
    rows->addWidget(card.value);
    card.detail = new KitText(env_, {}, textStyle(11, FontWeight::regular, true));
    rows->addWidget(card.detail);
    if (bar) {
        // The stretches above and below centre the bar: 8 of the 42 are the bar, which leaves 17
        // on either side.
        auto* slot = new QWidget;
        slot->setFixedHeight(42);
        QVBoxLayout* inner = vbox(slot, 0);
        inner->addStretch(1);
        card.bar = new FillBar(env_, 0, color, 8);
        inner->addWidget(card.bar);
        inner->addStretch(1);
        rows->addWidget(slot);
    } else {
        card.chart = new Sparkline({}, color, std::nullopt);
        rows->addWidget(card.chart);
    }
    card.footer = new KitText(env_, {}, textStyle(10, FontWeight::regular, true));
    rows->addWidget(card.footer);
    return frame;
}

QWidget* MonitorWorkspace::processesPanel() {
    auto* content = new QWidget;
    QVBoxLayout* rows = vbox(content, 0);
    // Adds one line to the table and returns it with its two right-hand texts. The heading goes
    // through it as well, so its fixed widths of 64 and 82 put the headings exactly above their
    // figures.
    const auto row = [&](QWidget* first, const QString& cpu, const QString& memory, const TextStyle& s) {
        auto* line = new QWidget;
        auto* layout = new QHBoxLayout(line);
        layout->setSpacing(10);
        layout->setContentsMargins(0, 4, 0, 4);
        layout->addWidget(first, 1);
        TextStyle right = s;
        right.alignment = Qt::AlignRight;
        auto* c = new KitText(env_, cpu, right);
        c->setFixedWidth(64);
        auto* mem = new KitText(env_, memory, right);
        mem->setFixedWidth(82);
        layout->addWidget(c);
        layout->addWidget(mem);
        rows->addWidget(line);
        return std::tuple{line, c, mem};
    };
    row(new KitText(env_, "Process", textStyle(11, FontWeight::regular, true)), "CPU", "Memory",
        textStyle(11, FontWeight::regular, true));
    // Shown or hidden by refresh(), depending on whether there are process readings.
    waiting_ = new KitText(env_, "Waiting for process readings\u2026", textStyle(13, FontWeight::regular, true));
    rows->addWidget(waiting_);
    // All the rows are made once and left empty. The processes change places with the readings,
    // and refilling rows is cheaper than creating widgets each time.
    for (int i = 0; i < 12; ++i) {
        auto entry = std::make_unique<ProcessRow>();
        auto* name = new QWidget;
        QVBoxLayout* names = vbox(name, 3);
        entry->name = new KitText(env_, {}, textStyle(12, FontWeight::medium));
        entry->pid = new KitText(env_, {}, textStyle(10, FontWeight::regular, true));
        names->addWidget(entry->name);
        names->addWidget(entry->pid);
        // The order must match the tuple that `row` returns. The last two have the same type, so
        // the compiler would not notice if they were swapped.
        std::tie(entry->line, entry->cpu, entry->memory) = row(name, {}, {}, textStyle(12));
        rows_.push_back(std::move(entry));
    }
    rows->addSpacing(6);
    rows->addWidget(new KitText(env_, "Process CPU can exceed 100% across multiple cores.",
                                textStyle(11, FontWeight::regular, true)));
    return new PanelCard(env_, "Top processes", content);
}

QWidget* MonitorWorkspace::volumesPanel() {
    auto* content = new QWidget;
    QVBoxLayout* rows = vbox(content, 0);
    // Goes through the copy that build() took, in its order, because refresh() finds the row of a
    // volume by its index alone.
    for (const corvand::VolumeInfo& v : shownVolumes_) {
        auto* entry = new QWidget;
        QVBoxLayout* lines = vbox(entry, 8);
        lines->setContentsMargins(0, 6, 0, 6);
        auto* head = new QHBoxLayout;
        head->setSpacing(6);
        // The symbol and the name are set only here, never in refresh(). That is why sameVolumes
        // compares the name and the read-only flag: a change in either needs a rebuild.
        head->addWidget(new Glyph(env_, v.readOnly ? "lock" : "internaldrive", env_.theme().ink, 12));
        head->addWidget(new KitText(env_, shownName(v.name), textStyle(12, FontWeight::medium)), 1);
        lines->addLayout(head);
        QColor accent = env_.theme().accent;
        // Changes a local copy; the theme's own accent stays opaque for the others that use it.
        accent.setAlphaF(0.65f);
        auto row = std::make_unique<VolumeRow>();
        row->entry = entry;
        row->bar = new FillBar(env_, monitor::usage(v), accent, 5);
        row->figures = new KitText(env_, volumeFigures(v), textStyle(11, FontWeight::regular, true));
        lines->addWidget(row->bar);
        lines->addWidget(row->figures);
        volumeRows_.push_back(std::move(row));
        // Names the free space, so refresh() writes it again with each reading.
        entry->setToolTip(volumeTip(v));
        rows->addWidget(entry);
    }
    return new PanelCard(env_, "Volumes", content);
}

QWidget* MonitorWorkspace::memoryNetworkPanel() {
    auto* content = new QWidget;
    QVBoxLayout* rows = vbox(content, 10);
    // The four values are empty here and filled by refresh(), which uses these pointers without a
    // check; this panel therefore has to exist before it runs.
    wired_ = new MetricRow(env_, "Wired", {});
    compressed_ = new MetricRow(env_, "Compressed", {});
    received_ = new MetricRow(env_, "Session received", {});
    sent_ = new MetricRow(env_, "Session sent", {});
    rows->addWidget(wired_);
    rows->addWidget(compressed_);
    // An empty bar, 1 high, shows only its `raised` background and so serves as the line between
    // memory and network.
    rows->addWidget(new FillBar(env_, 0, Qt::transparent, 1));
    rows->addWidget(received_);
    rows->addWidget(sent_);
    return new PanelCard(env_, "Memory & network", content);
}

} // namespace vellumin
