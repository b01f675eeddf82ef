/*
 * Builds the tray panel's widget tree from the store, then keeps its figures current without
 * recreating it. build() records the drives and startup name it used, creates the sections with
 * empty labels, and calls refresh() to fill them. Store changes then go one of two ways: a change
 * in the recorded shape schedules a rebuild, while a new reading queues one refresh. The card
 * builders and refresh() share the member pointers to the labels and meters, so a build has to set
 * them before any refresh uses them. Showing and hiding the panel switches the store's monitoring
 * demand on and off.
 */
#include "tray/HealthPanel.h"

#include <algorithm>

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QRadialGradient>
#include <QScreen>
#include <QScrollArea>
#include <QSysInfo>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include "common/Format.h"
#include "kit/Boxes.h"
#include "kit/KitEnvironment.h"
#include "kit/KitText.h"
#include "kit/PaintKit.h"
#include "kit/ScrollPage.h"
#include "tray/PanelTexts.h"
#include "tray/PanelWidgets.h"
#include "viewmodel/AppStore.h"
#include "kit/ShownName.h"

namespace vellumin {

using namespace tray;

namespace {

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}
// A string_view need not end in a null character, so the length is passed along with the pointer.
QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Without muted the colour stays at TextStyle's own default. Callers that write {} for the weight
// pass a value-initialised FontWeight, not the default argument given here.
TextStyle textStyle(double size, FontWeight weight = FontWeight::regular, bool muted = false, bool wrap = false) {
    TextStyle s{.size = size, .weight = weight, .wrap = wrap};
    if (muted)
        s.color = KitColor::of(ThemeRole::muted);
    return s;
}

// Fair and needsAttention share one colour, so the verdict's words alone tell them apart. Checking
// leaves the switch and takes the muted colour. With no default label, a compiler that checks enum
// switches can point out a level added later.
QColor levelColor(MenuHealthLevel level, const Theme& theme) {
    switch (level) {
    case MenuHealthLevel::good:
        return theme.success;
    case MenuHealthLevel::fair:
    case MenuHealthLevel::needsAttention:
        return rgb(255, 221, 141);
    case MenuHealthLevel::checking:
        break;
    }
    return theme.muted;
}

// The same drives in the same order: only their free space may differ (it changes with every write to them).
bool sameDrives(const std::vector<VolumeInfo>& a, const std::vector<VolumeInfo>& b) {
    // The four-iterator form also compares lengths, so a drive added or removed gives false
    // without reading past the shorter list. Order counts too: A, B against B, A is a difference,
    // because the free-space labels are matched to drives by position.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const auto& x, const auto& y) {
                          return x.path == y.path && x.name == y.name && x.available == y.available;
                      });
}

QString freeText(const VolumeInfo& drive) {
    // A change of availability also makes sameDrives() false, so it leads to a rebuild and not
    // just a new text.
    if (!drive.available) return QStringLiteral("Unavailable");
    return qs(corvand::formatBytes(drive.free) + " free"); // what the user may write: root's reserve is not counted
}

std::optional<int> screenHeight(const QScreen* screen) {
    // No screen is passed on as nullopt, which leaves the choice of height to panelHeight().
    if (screen)
        return screen->availableGeometry().height();
    return std::nullopt;
}

} // namespace

// The fields handed to the base are those whose change alters the widgets themselves; the readings
// are handled by the connection below. Contrast belongs to the first group because builders copy
// theme colours into buttons and icons. openWorkspace must hold a callable, since the click
// handlers call it unchecked; quit may be empty.
HealthPanel::HealthPanel(AppStore& store, KitEnvironment& env, std::function<void(Workspace)> openWorkspace,
                         std::function<void()> quit, QWidget* parent)
    : StoreBoundView(
          store, env,
          {StoreField::menuMessage, StoreField::ejectingVolumes, StoreField::activeCleanup, StoreField::highContrast},
          parent),
      openWorkspace_(std::move(openWorkspace)), quit_(std::move(quit)) {
    setAccessibleName(QStringLiteral("System health"));
    connect(&store, &StoreAnnouncer::changed, this, [this](StoreField f) {
        switch (f) {
        case StoreField::volumes:
            // Compared with what the last build() recorded, not with the previous signal. The
            // branch leaves without queuing a refresh because build() ends with one.
            if (!sameDrives(store_.connectedVolumes(), shownDrives_) || startupName() != shownStartup_) {
                scheduleRebuild();
                break;
            }
            // Same drives and same startup name: at most the figures moved, so the existing labels
            // are enough.
            [[fallthrough]];
        case StoreField::monitor:
        case StoreField::memoryPressure:
        case StoreField::guardReport:
        case StoreField::lastCleanup:
            // Several fields may change in one turn of the event loop. The first queues the
            // refresh and the rest find the flag set, so monitor, memoryPressure and volumes
            // together cost one refresh. Having the panel as the timer's context drops the call if
            // the panel is destroyed first.
            if (!refreshPending_) {
                refreshPending_ = true;
                QTimer::singleShot(0, this, [this] { refresh(); });
            }
            break;
        default:
            break;
        }
    });
    // build() is virtual and writes this class's members, so the first build has to wait until the
    // base constructor is done.
    buildNow();
}

HealthPanel::~HealthPanel() = default;

// Nullopt means no startup volume, which differs from a volume with an empty name. The storage
// card's title is set while building, so a volume that appears or is renamed has to show up as a
// difference here.
std::optional<std::string> HealthPanel::startupName() const {
    const auto startup = store_.startupVolume();
    return startup ? std::optional(startup->name) : std::nullopt;
}

void HealthPanel::fitHeight(bool drives) {
    // The screen the panel's window is on, or is about to open on; the primary one only when nothing says otherwise.
    setFixedSize(kPanelWidth, panelHeight(screenHeight(screen()), drives));
}

QWidget* HealthPanel::build() {
    // Both records are taken before any widget is made, as the height and the drives card below
    // depend on them and later volume changes are judged against them.
    shownDrives_ = store_.connectedVolumes();
    shownStartup_ = startupName();
    // These pointers belong to the previous build's labels. Left in place, they would shift the
    // new labels away from their drives' positions.
    driveFree_.clear();
    fitHeight(!shownDrives_.empty());
    const ScrollPage scrollPage = makeVerticalScrollPage();
    QVBoxLayout* stack = vbox(scrollPage.page, 9, 18);

    QWidget* head = header();
    stack->addWidget(head);
    stack->addSpacing(4);
    // Equal stretch factors give the two cards the same share of the row's width.
    const auto pair = [&](QWidget* left, QWidget* right) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(left, 1);
        row->addWidget(right, 1);
        stack->addLayout(row);
    };
    pair(storageCard(), memoryCard());
    pair(cpuCard(), networkCard());
    if (!shownDrives_.empty())
        stack->addWidget(drivesCard(shownDrives_));
    stack->addSpacing(6);
    stack->addWidget(
        new KitText(env_, QStringLiteral("Suggested next step"), textStyle(13, FontWeight::semibold, true)));
    stack->addWidget(recommendationCard());
    if (store_.menuMessage->has_value())
        stack->addWidget(messageLine());
    stack->addSpacing(3);
    stack->addWidget(footer());
    // Takes up spare height at the bottom, so the sections stay together at the top.
    stack->addStretch(1);
    // Runs last because refresh() writes to widgets from the header, all four reading cards and
    // the recommendation card.
    refresh();
    return scrollPage.scroll;
}

void HealthPanel::refresh() {
    // Cleared before the early return, so a later change can queue another refresh even if this
    // one had nothing to update.
    refreshPending_ = false;
    // This one pointer stands for the whole set: the others are used below unchecked. A widget
    // added to refresh() must therefore be created on every build, not just under a condition.
    if (!verdict_)
        return;
    const Theme theme = env_.theme();
    const MenuHealth health = store_.menuHealth();
    // The three-argument arg() fills the placeholders in one pass, so a percent sign inside a
    // value is not taken for another placeholder.
    verdict_->setText(
        QStringLiteral("<span style=\"color:%1\">System health: </span><span style=\"color:%2\">%3</span>")
            .arg(theme.ink.name(), levelColor(health.level, theme).name(), qs(title(health.level))));
    verdictDetail_->setText(qs(health.detail));

    const corvand::MonitorSample& m = *store_.monitor;
    const auto show = [](Card& card, const CardTexts& t) {
        card.figure->setText(qs(t.figure));
        card.detail->setText(qs(t.detail));
        card.meter->setFraction(t.fraction);
    };
    // The tray:: prefix is needed: inside this class the plain name finds the member function that
    // builds the card, not the function that works out its texts.
    show(storage_, tray::storageCard(store_.startupVolume()));
    show(memory_, tray::memoryCard(m, *store_.memoryPressure));
    show(cpu_, tray::cpuCard(m, QThread::idealThreadCount()));
    download_->setText(qs(networkRate(m, m.download)));
    upload_->setText(qs(networkRate(m, m.upload)));

    const std::vector<VolumeInfo> drives = store_.connectedVolumes();
    // Bounded by both lists, since the store may already hold a different set while a rebuild is
    // pending. With three labels and two drives, the loop stops after the second.
    for (size_t i = 0; i < driveFree_.size() && i < drives.size(); ++i)
        driveFree_[i]->setText(freeText(drives[i]));

    const MenuRecommendation next = store_.menuRecommendation();
    recommendationIcon_->setSymbol(qs(next.symbol));
    recommendationTitle_->setText(qs(next.title));
    recommendationDetail_->setText(qs(next.detail));
    // Most readings leave the suggestion as it was, so an unchanged label skips the layout work. A
    // new one may need a different width, and updateGeometry() makes the layout ask for it again.
    if (recommendationAction_->text() != qs(next.action)) {
        recommendationAction_->setText(qs(next.action));
        recommendationAction_->setAccessibleName(qs(next.action));
        recommendationAction_->updateGeometry();
    }
}

// The verdict and its detail line are left empty here; refresh() writes both, with the colour that
// fits the level.
QWidget* HealthPanel::header() {
    auto* box = new QWidget;
    QVBoxLayout* lines = vbox(box, 6);
    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    auto* names = new QVBoxLayout;
    names->setSpacing(5);
    verdict_ = new QLabel;
    // Set outright because refresh() supplies span markup, which must be interpreted and not left
    // to detection.
    verdict_->setTextFormat(Qt::RichText);
    verdict_->setWordWrap(true);
    verdict_->setFont(interfaceFont(21, FontWeight::semibold));
    verdict_->setToolTip(QStringLiteral("A summary of storage, memory pressure, CPU activity and recent checks."));
    names->addWidget(verdict_);
    // The host name can be empty, in which case a neutral phrase keeps the line from being blank.
    const QString host = QSysInfo::machineHostName();
    names->addWidget(
        new KitText(env_, host.isEmpty() ? QStringLiteral("Your computer") : host, textStyle(12, {}, true)));
    top->addLayout(names, 1);
    auto* overview = new TileButton(env_, QStringLiteral("laptopcomputer"),
                                    {52, 17, white(0.1), {}, white(0.15), 25, env_.theme().ink},
                                    QStringLiteral("Open computer overview"));
    connect(overview, &QAbstractButton::clicked, this, [this] { openWorkspace_(Workspace::overview); });
    top->addWidget(overview, 0, Qt::AlignTop);
    lines->addLayout(top);
    verdictDetail_ = new KitText(env_, {}, textStyle(12, {}, true, true));
    lines->addWidget(verdictDetail_);
    return box;
}

QWidget* HealthPanel::cardTitle(const QString& symbol, const QString& title) {
    auto* row = new QWidget;
    auto* l = new QHBoxLayout(row);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(7);
    l->addWidget(new SymbolTile(env_, symbol, {26, 7, white(0.1), {}, {}, 14, env_.theme().ink}));
    l->addWidget(new KitText(env_, title, textStyle(12, FontWeight::medium)), 1);
    return row;
}

// The target is captured by value, since the click comes long after this call has returned.
QWidget* HealthPanel::linkButton(const QString& text, Workspace target) {
    auto* button = new TextButton(env_, text, interfaceFont(12, FontWeight::semibold), env_.theme().accent);
    connect(button, &QAbstractButton::clicked, this, [this, target] { openWorkspace_(target); });
    return button;
}

namespace {

// A card's frame with its column of lines.
std::pair<CardFrame*, QVBoxLayout*> card(std::optional<int> height, int spacing) {
    auto* frame = new CardFrame(height);
    return {frame, vbox(frame, spacing, 12)};
}

} // namespace

// Creates the labels and meter that refresh() fills through storage_. The title is not among them,
// which is why a changed startup name needs a rebuild. The height of 150 matches the memory card
// beside it; the CPU and network pair below uses 108.
QWidget* HealthPanel::storageCard() {
    const auto startup = store_.startupVolume();
    auto [frame, lines] = card(150, 6);
    lines->addWidget(
        cardTitle(QStringLiteral("internaldrive"), startup ? shownName(startup->name) : QStringLiteral("Startup disk")));
    storage_.figure = new KitText(env_, {}, textStyle(15, FontWeight::bold, false, true));
    storage_.detail = new KitText(env_, {}, textStyle(11, {}, true));
    storage_.meter = new Meter;
    lines->addWidget(storage_.figure);
    lines->addWidget(storage_.detail);
    lines->addWidget(storage_.meter);
    lines->addSpacing(4);
    lines->addWidget(linkButton(QStringLiteral("Free up"), Workspace::clean), 0, Qt::AlignRight);
    lines->addStretch(1);
    return frame;
}

QWidget* HealthPanel::memoryCard() {
    auto [frame, lines] = card(150, 6);
    lines->addWidget(cardTitle(QStringLiteral("memorychip"), QStringLiteral("Memory")));
    memory_.figure = new KitText(env_, {}, textStyle(15, FontWeight::bold, false, true));
    memory_.detail = new KitText(env_, {}, textStyle(11, {}, true));
    memory_.meter = new Meter;
    lines->addWidget(memory_.figure);
    lines->addWidget(memory_.detail);
    lines->addWidget(memory_.meter);
    lines->addSpacing(4);
    lines->addWidget(linkButton(QStringLiteral("See processes"), Workspace::monitor), 0, Qt::AlignRight);
    lines->addStretch(1);
    return frame;
}

QWidget* HealthPanel::cpuCard() {
    auto [frame, lines] = card(108, 6);
    lines->addWidget(cardTitle(QStringLiteral("cpu"), QStringLiteral("CPU")));
    cpu_.figure = new KitText(env_, {}, textStyle(15, FontWeight::bold));
    cpu_.detail = new KitText(env_, {}, textStyle(11, {}, true));
    cpu_.meter = new Meter;
    lines->addWidget(cpu_.figure);
    lines->addWidget(cpu_.detail);
    lines->addWidget(cpu_.meter);
    lines->addStretch(1);
    return frame;
}

QWidget* HealthPanel::networkCard() {
    auto [frame, lines] = card(108, 6);
    lines->addWidget(cardTitle(QStringLiteral("network"), QStringLiteral("Network")));
    // Adds one line of icon and figure, and returns the figure's label so that the caller can keep
    // it for refresh().
    const auto value = [&](const QString& symbol, const QString& name) {
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        auto* glyph = new SymbolTile(env_, symbol, {16, 0, Qt::transparent, {}, {}, 11, env_.theme().muted});
        // The arrow carries the direction by its picture alone, so the name gives screen readers
        // the same information.
        glyph->setAccessibleName(name);
        row->addWidget(glyph);
        TextStyle figure = textStyle(14, FontWeight::bold);
        // Digits of equal width keep the figure from shifting sideways as the rate changes, for
        // example from 1.1 to 8.8.
        figure.tabularDigits = true;
        auto* text = new KitText(env_, {}, figure);
        row->addWidget(text, 1);
        lines->addLayout(row);
        return text;
    };
    download_ = value(QStringLiteral("arrow.down"), QStringLiteral("Received"));
    upload_ = value(QStringLiteral("arrow.up"), QStringLiteral("Sent"));
    lines->addStretch(1);
    return frame;
}

// Appends one label to driveFree_ for each drive, in list order. It relies on build() having
// emptied that vector, so that label i belongs to drive i.
QWidget* HealthPanel::drivesCard(const std::vector<VolumeInfo>& drives) {
    auto [frame, lines] = card(std::nullopt, 8);
    lines->addWidget(cardTitle(QStringLiteral("externaldrive"), QStringLiteral("Connected drives")));
    for (const VolumeInfo& drive : drives) {
        auto* row = new QWidget;
        row->setMinimumHeight(28);
        auto* l = new QHBoxLayout(row);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(8);
        auto* name = new KitText(env_, shownName(drive.name), textStyle(13, FontWeight::medium));
        name->setToolTip(shownName(drive.path));
        l->addWidget(name);
        l->addStretch(1);
        driveFree_.push_back(new KitText(env_, freeText(drive), textStyle(10, {}, true)));
        l->addWidget(driveFree_.back());
        const bool ejecting = store_.ejectingVolumes->contains(drive.path);
        auto* eject = new TileButton(env_, QStringLiteral("eject"), {28, 8, white(0.09), {}, {}, 13, env_.theme().ink},
                                     "Eject " + shownName(drive.name));
        eject->setBusy(ejecting);
        // An eject in progress blocks that drive's own button, while a busy cleanup blocks them
        // all. The state is fixed at build time and stays right because ejectingVolumes and
        // activeCleanup are among the fields given to the base for rebuilding.
        eject->setEnabled(!ejecting && !store_.cleanupBusy());
        // The drive is copied into the handler: the list passed in is shownDrives_, which the next
        // build replaces.
        connect(eject, &QAbstractButton::clicked, this, [this, drive] { store_.ejectVolume(drive); });
        l->addWidget(eject);
        lines->addWidget(row);
    }
    return frame;
}

// Icon, texts and button label start empty and are filled by refresh(), so a new suggestion needs
// no new widgets.
QWidget* HealthPanel::recommendationCard() {
    auto* frame = new CardFrame(std::nullopt);
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    recommendationIcon_ =
        new SymbolTile(env_, {}, {42, 12, rgb(189, 230, 255), env_.theme().accent, {}, 22, rgb(19, 52, 82)});
    row->addWidget(recommendationIcon_, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(7);
    recommendationTitle_ = new KitText(env_, {}, textStyle(13, FontWeight::bold, false, true));
    TextStyle detail = textStyle(12, {}, true, true);
    detail.extraLineSpacing = 2;
    recommendationDetail_ = new KitText(env_, {}, detail);
    recommendationAction_ = new ActionButton({});
    connect(recommendationAction_, &QAbstractButton::clicked, this, [this] {
        // Read afresh: the panel may have drawn an older suggestion. Opening a workspace closes the panel, so the
        // store is kept aside first.
        AppStore& store = store_;
        const MenuRecommendation next = store.menuRecommendation();
        openWorkspace_(next.workspace);
        // Every suggestion opens its workspace, but this one also starts the check, after the
        // workspace has been opened.
        if (next.action == kCheckNowAction)
            store.startGuardCheck(store.standardGuardLocations());
    });
    texts->addWidget(recommendationTitle_);
    texts->addWidget(recommendationDetail_);
    texts->addSpacing(5);
    texts->addWidget(recommendationAction_, 0, Qt::AlignRight);
    row->addLayout(texts, 1);
    return frame;
}

// build() calls this when a message is present; value_or() still yields an empty text if there is
// none.
QWidget* HealthPanel::messageLine() {
    auto* line = new RoundedPanel(env_, ThemeRole::raised, 12);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(2);
    row->addWidget(new KitText(env_, qs(store_.menuMessage->value_or(std::string())), textStyle(12, {}, false, true)),
                   1);
    auto* dismiss =
        new TileButton(env_, QStringLiteral("xmark"), {18, 0, Qt::transparent, {}, {}, 12, env_.theme().ink},
                       QStringLiteral("Dismiss drive message"));
    // The line is not removed here. Clearing the field, which is on the rebuild list, leads to a
    // build that skips it.
    connect(dismiss, &QAbstractButton::clicked, this, [this] { store_.menuMessage.set(std::nullopt); });
    row->addWidget(dismiss, 0, Qt::AlignTop);
    return line;
}

QWidget* HealthPanel::footer() {
    auto* box = new QWidget;
    QVBoxLayout* lines = vbox(box, 11);
    class Rule : public QWidget {
    protected:
        // The temporary painter lives until the end of the statement, so painting is finished
        // before the event returns.
        void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), white(0.12)); }
    };
    auto* divider = new Rule;
    divider->setFixedHeight(1);
    lines->addWidget(divider);
    auto* row = new QHBoxLayout;
    auto* open = new TextButton(env_, QStringLiteral("Open Vellumin"), interfaceFont(13, FontWeight::semibold),
                                env_.theme().ink);
    open->setLeading(env_.assets().artwork(QStringLiteral("brand")), QStringLiteral("sparkles"), 19, 7);
    // The workspace is read at the click, so the window opens on the one current then and not on
    // the one at build time.
    connect(open, &QAbstractButton::clicked, this, [this] { openWorkspace_(store_.workspace()); });
    row->addWidget(open);
    row->addStretch(1);
    auto* quit = new TextButton(env_, QStringLiteral("Quit"), interfaceFont(12), env_.theme().muted);
    connect(quit, &QAbstractButton::clicked, this, [this] {
        if (quit_)
            quit_();
    });
    row->addWidget(quit);
    lines->addLayout(row);
    return box;
}

// Three layers, where order matters: the plain background would cover the other two if it came
// later. The glow fades with distance from the top left corner, from 0.85 to about 0.425 at 245
// pixels and nothing at 490. The shade then grows from nothing at the top to 0.25 at the bottom.
void HealthPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    p.fillRect(box, env_.theme().background);
    QRadialGradient glow(box.topLeft(), 490);
    glow.setColorAt(0, rgb(35, 103, 165, 0.85));
    glow.setColorAt(1, Qt::transparent);
    p.fillRect(box, glow);
    QLinearGradient shade(box.topLeft(), box.bottomLeft());
    shade.setColorAt(0, Qt::transparent);
    shade.setColorAt(1, rgb(23, 51, 74, 0.25));
    p.fillRect(box, shade);
}

void HealthPanel::showEvent(QShowEvent* event) {
    StoreBoundView::showEvent(event);
    // The flag is set before the demand is updated, and both are skipped when it is already set,
    // so a repeated show event announces nothing new.
    if (!*store_.menuBarVisible) {
        store_.menuBarVisible.set(true);
        store_.updateMonitorDemand();
    }
    store_.observeWorkspace();
    // A window moved to another screen takes that screen's height.
    QWindow* shownIn = window()->windowHandle();
    // The panel is shown many times in the same window; without this comparison each showing would
    // add another connection. The QPointer turns null when its window is destroyed, so a
    // replacement window is followed even if it gets the same address.
    if (shownIn && shownIn != followedWindow_) {
        followedWindow_ = shownIn;
        connect(shownIn, &QWindow::screenChanged, this, [this] { fitHeight(!shownDrives_.empty()); });
    }
}

// Mirrors showEvent(): the flag is cleared first, then the demand is updated, and a hide event
// with the flag already clear changes nothing.
void HealthPanel::hideEvent(QHideEvent* event) {
    StoreBoundView::hideEvent(event);
    if (*store_.menuBarVisible) {
        store_.menuBarVisible.set(false);
        store_.updateMonitorDemand();
    }
}

} // namespace vellumin
