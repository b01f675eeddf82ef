#include "monitor/MonitorWorkspace.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include "common/Format.h"
#include "kit/Cards.h"
#include "kit/KitEnvironment.h"
#include "kit/KitText.h"
#include "kit/PaintKit.h"
#include "kit/ScrollPage.h"
#include "monitor/MonitorTexts.h"
#include "viewmodel/AppStore.h"

namespace vellumin {

struct MetricCardTexts : monitor::MetricTexts {};

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

QVBoxLayout* vbox(QWidget* owner, int spacing, int margin = 0) {
    auto* l = new QVBoxLayout(owner);
    l->setContentsMargins(margin, margin, margin, margin);
    l->setSpacing(spacing);
    return l;
}

// A rounded card: `surface` fill, `border` outline.
class MetricFrame : public QWidget {
public:
    explicit MetricFrame(KitEnvironment& env) : env_(env) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const Theme theme = env_.theme();
        QPainterPath shape;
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

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double r = height() / 2.0;
        p.setPen(Qt::NoPen);
        p.setBrush(env_.theme().raised);
        p.drawRoundedRect(QRectF(rect()), r, r);
        p.setBrush(color_);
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

TextStyle textStyle(double size, FontWeight weight = FontWeight::regular, bool muted = false) {
    TextStyle s{.size = size, .weight = weight, .tabularDigits = true};
    if (muted) s.color = KitColor::of(ThemeRole::muted);
    return s;
}

} // namespace

Sparkline::Sparkline(std::vector<double> values, QColor color, std::optional<double> maximum, QWidget* parent)
    : QWidget(parent), values_(std::move(values)), color_(color), maximum_(maximum) {
    setAccessibleName("History chart");
    setFixedHeight(42);
}

void Sparkline::paintEvent(QPaintEvent*) {
    // The 55-high chart is centred on the 42-high slot, so the line may reach 6.5 beyond it.
    const auto points = monitor::sparklinePoints(values_, maximum_, width(), 55);
    if (points.empty()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.moveTo(points[0].first, points[0].second - 6.5);
    for (size_t i = 1; i < points.size(); ++i) path.lineTo(points[i].first, points[i].second - 6.5);
    p.setPen(QPen(color_, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path);
}

MonitorWorkspace::MonitorWorkspace(AppStore& store, KitEnvironment& env, QWidget* parent)
    : StoreBoundView(store, env,
                     {StoreField::monitor, StoreField::cpuHistory, StoreField::memoryHistory, StoreField::netHistory,
                      StoreField::memoryPressure, StoreField::volumes, StoreField::highContrast},
                     parent) {
    buildNow();
}

QWidget* MonitorWorkspace::build() {
    const corvand::MonitorSample& m = *store_.monitor;
    const ScrollPage scrollPage = makeVerticalScrollPage();
    QVBoxLayout* column = vbox(scrollPage.page, 24, 24);

    auto* live = new QWidget;
    auto* liveRow = new QHBoxLayout(live);
    liveRow->setContentsMargins(0, 0, 0, 0);
    liveRow->setSpacing(6);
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
    const auto disk = monitor::shownDisk(m, *store_.volumes);
    const double total = static_cast<double>(m.totalMemory);
    MetricCardTexts cpu{monitor::cpuCard(m)}, memory{monitor::memoryCard(m, *store_.memoryPressure)},
        network{monitor::networkCard(m)}, storage{monitor::storageCard(disk)};
    grid->addWidget(metric("CPU", "cpu", rgb(198, 147, 65), *store_.cpuHistory, 100.0, cpu), 0, 0);
    grid->addWidget(metric("Memory", "memorychip", env_.theme().accent, *store_.memoryHistory, total, memory), 0, 1);
    grid->addWidget(metric("Network", "network", rgb(136, 220, 188), *store_.netHistory, std::nullopt, network), 0, 2);
    grid->addWidget(metric("Storage", "internaldrive", rgb(216, 154, 193), {}, std::nullopt, storage), 0, 3);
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
    return scrollPage.scroll;
}

QWidget* MonitorWorkspace::metric(const QString& title, const QString& symbol, QColor color,
                                  const std::vector<double>& values, std::optional<double> maximum,
                                  const MetricCardTexts& texts) {
    auto* card = new MetricFrame(env_);
    card->setMinimumWidth(10);
    QVBoxLayout* rows = vbox(card, 12, 20);
    auto* head = new QHBoxLayout;
    head->setSpacing(6);
    head->addWidget(new Glyph(env_, symbol, color, 12));
    head->addWidget(new KitText(env_, title, TextStyle{.size = 12, .weight = FontWeight::medium,
                                                       .color = KitColor::fixedColor(color)}));
    head->addStretch(1);
    rows->addLayout(head);
    TextStyle figure = textStyle(27, FontWeight::semibold);
    figure.tracking = -0.7;
    rows->addWidget(new KitText(env_, qs(texts.value), figure));
    rows->addWidget(new KitText(env_, qs(texts.detail), textStyle(11, FontWeight::regular, true)));
    if (texts.fraction) {
        auto* slot = new QWidget;
        slot->setFixedHeight(42);
        QVBoxLayout* inner = vbox(slot, 0);
        inner->addStretch(1);
        inner->addWidget(new FillBar(env_, *texts.fraction, color, 8));
        inner->addStretch(1);
        rows->addWidget(slot);
    } else {
        rows->addWidget(new Sparkline(values, color, maximum));
    }
    rows->addWidget(new KitText(env_, qs(texts.footer), textStyle(10, FontWeight::regular, true)));
    return card;
}

QWidget* MonitorWorkspace::processesPanel() {
    const corvand::MonitorSample& m = *store_.monitor;
    auto* content = new QWidget;
    QVBoxLayout* rows = vbox(content, 0);
    const auto row = [&](QWidget* first, const QString& cpu, const QString& memory, const TextStyle& s) {
        auto* line = new QHBoxLayout;
        line->setSpacing(10);
        line->setContentsMargins(0, 4, 0, 4);
        line->addWidget(first, 1);
        TextStyle right = s;
        right.alignment = Qt::AlignRight;
        auto* c = new KitText(env_, cpu, right);
        c->setFixedWidth(64);
        auto* mem = new KitText(env_, memory, right);
        mem->setFixedWidth(82);
        line->addWidget(c);
        line->addWidget(mem);
        rows->addLayout(line);
    };
    row(new KitText(env_, "Process", textStyle(11, FontWeight::regular, true)), "CPU", "Memory", textStyle(11, FontWeight::regular, true));
    if (!m.processesAvailable)
        rows->addWidget(new KitText(env_, "Waiting for process readings\u2026", textStyle(13, FontWeight::regular, true)));
    for (size_t i = 0; i < std::min<size_t>(12, m.processes.size()); ++i) {
        const corvand::ProcessSample& p = m.processes[i];
        auto* name = new QWidget;
        QVBoxLayout* names = vbox(name, 3);
        names->addWidget(new KitText(env_, qs(p.name), textStyle(12, FontWeight::medium)));
        names->addWidget(new KitText(env_, "PID " + QString::number(p.pid), textStyle(10, FontWeight::regular, true)));
        char share[32];
        std::snprintf(share, sizeof share, "%.1f%%", p.cpu);
        row(name, share, qs(monitor::memoryBytes(p.memory)), textStyle(12));
    }
    rows->addSpacing(6);
    rows->addWidget(new KitText(env_, "Process CPU can exceed 100% across multiple cores.", textStyle(11, FontWeight::regular, true)));
    return new PanelCard(env_, "Top processes", content);
}

QWidget* MonitorWorkspace::volumesPanel() {
    auto* content = new QWidget;
    QVBoxLayout* rows = vbox(content, 0);
    for (const corvand::VolumeInfo& v : store_.monitor->volumes) {
        auto* entry = new QWidget;
        QVBoxLayout* lines = vbox(entry, 8);
        lines->setContentsMargins(0, 6, 0, 6);
        auto* head = new QHBoxLayout;
        head->setSpacing(6);
        head->addWidget(new Glyph(env_, v.readOnly ? "lock" : "internaldrive", env_.theme().ink, 12));
        head->addWidget(new KitText(env_, qs(v.name), textStyle(12, FontWeight::medium)), 1);
        lines->addLayout(head);
        QColor accent = env_.theme().accent;
        accent.setAlphaF(0.65f);
        lines->addWidget(new FillBar(env_, monitor::usage(v), accent, 5));
        lines->addWidget(new KitText(env_,
                                     qs(corvand::formatBytes(v.free) + " available of " + corvand::formatBytes(v.total) +
                                        (v.readOnly ? " \u00b7 read only" : "")),
                                     textStyle(11, FontWeight::regular, true)));
        entry->setToolTip(qs((v.readOnly ? std::string("Read only. ") : std::string()) + "Mounted at " + v.path + "."));
        rows->addWidget(entry);
    }
    return new PanelCard(env_, "Volumes", content);
}

QWidget* MonitorWorkspace::memoryNetworkPanel() {
    const corvand::MonitorSample& m = *store_.monitor;
    const QString dash = QStringLiteral("\u2014");
    auto* content = new QWidget;
    QVBoxLayout* rows = vbox(content, 10);
    rows->addWidget(new MetricRow(env_, "Wired", m.memoryAvailable ? qs(monitor::memoryBytes(m.wired)) : dash));
    rows->addWidget(new MetricRow(env_, "Compressed", m.memoryAvailable ? qs(monitor::memoryBytes(m.compressed)) : dash));
    auto* divider = new FillBar(env_, 0, Qt::transparent, 1);
    rows->addWidget(divider);
    rows->addWidget(new MetricRow(env_, "Session received", m.networkAvailable ? qs(corvand::formatBytes(m.received)) : dash));
    rows->addWidget(new MetricRow(env_, "Session sent", m.networkAvailable ? qs(corvand::formatBytes(m.sent)) : dash));
    return new PanelCard(env_, "Memory & network", content);
}

} // namespace vellumin
