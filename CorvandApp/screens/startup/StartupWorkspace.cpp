/*
 * Turns the store's startup items into a page of Qt widgets: pure functions in `startupscreen`
 * decide wording, badges and actions, and the class draws the results. build() makes a whole new
 * page from the store's current values, either a waiting state or the counts, rows, quarantined
 * records and note. The counts, the rows and the empty state all come from one filtered list, so
 * they agree with each other. Clicks on the page never edit its widgets: they call the store or
 * setShowSystem, and the new state appears with the next build.
 */
#include "startup/StartupWorkspace.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "common/Paths.h"
#include "kit/Boxes.h"
#include "kit/Buttons.h"
#include "kit/Cards.h"
#include "kit/KitEnvironment.h"
#include "kit/KitText.h"
#include "kit/PaintKit.h"
#include "kit/WorkProgress.h"
#include "kit/store/DesktopActions.h"
#include "viewmodel/AppStore.h"
#include "viewmodel/AppStoreHelper.h"
#include "kit/ShownName.h"

namespace vellumin {

using corvand::StartupItem;

namespace startupscreen {

// Only Scope::system is filtered out, so items for all users stay visible with the switch off: one
// user, one system and one all-users item give two. The result holds copies and does not depend on
// the store's list staying unchanged.
std::vector<StartupItem> visibleItems(const std::vector<StartupItem>& items, bool showSystem) {
    std::vector<StartupItem> shown;
    for (const StartupItem& item : items)
        if (showSystem || item.scope != StartupItem::Scope::system) shown.push_back(item);
    return shown;
}

// The counts overlap and must not be added up: a broken item that is loaded counts once in each of
// the three.
Summary summarize(const std::vector<StartupItem>& shown) {
    Summary s;
    for (const StartupItem& item : shown) {
        ++s.items;
        // The condition adds 0 or 1, so an item that is both loaded and starting at login still
        // counts once.
        s.automatic += item.loaded == true || item.runAtLoad;
        s.broken += item.broken();
    }
    return s;
}

std::string brokenLabel(int64_t broken) { return broken == 1 ? "broken item" : "broken items"; }

std::string displayName(const StartupItem& item) { return item.owner.value_or(item.label); }

// A broken item returns early: the missing program replaces the label, the scope and the start
// mode.
std::string detailLine(const StartupItem& item) {
    // value_or keeps this line from throwing if the item carries no program.
    if (item.broken()) return "Missing: " + item.program.value_or("");
    std::string line = item.label + " · " + std::string(corvand::rawValue(item.scope));
    // At most one ending is added, and keepAlive wins: an item with both flags reads "sync.service
    // · Your account · kept running".
    if (item.keepAlive)
        line += " · kept running";
    else if (item.runAtLoad)
        line += " · starts at login";
    return line;
}

// The order of the tests is the priority, since a row has room for one badge: broken and disabled
// shows as broken, disabled and still loaded shows as disabled.
Badge badge(const StartupItem& item) {
    if (item.broken()) return Badge::broken;
    if (item.disabled) return Badge::disabled;
    if (item.loaded == true) return Badge::running;
    return Badge::none;
}

// The scope decides first. The user's own items never depend on helperEnabled, while items of the
// other scopes need it for any button at all.
std::optional<Action> action(const StartupItem& item, bool helperEnabled) {
    if (item.scope == StartupItem::Scope::user) {
        // The user's own mask or entry turned off is the switch that keeps it off: there is nothing to remove.
        if (item.keepsItemOff()) return std::nullopt;
        // Reached by the user's items that keep nothing off. A missing program gives {"Remove",
        // true}, a present one {"Remove…", false}: the primary style marks the broken item.
        return Action{item.broken() ? "Remove" : "Remove…", item.broken()};
    }
    // The helper's own rule: a link (an alias a unit is enabled under) or a package's file would only be refused.
    if (!helperEnabled || item.packaged || !item.quarantinable) return std::nullopt;
    // A masked unit is a link to /dev/null, which the helper never moves: a button there could only be refused.
    if (item.isUnit && item.keepsItemOff()) return std::nullopt;
    return Action{"Quarantine…", item.broken()};
}

// Only the last extension goes: "/q/org.example.Tray.desktop" gives "org.example.Tray". A dot at
// position 0 is part of the name, so ".hidden" stays whole instead of becoming empty.
std::string quarantinedName(const std::string& record) {
    std::string name(corvand::lastPathComponent(record));
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name;
}

} // namespace startupscreen

using namespace startupscreen;

namespace {

const QColor kAlertValue(255, 221, 141);
const QColor kBrokenBadge(255, 172, 175);

// fromStdString reads UTF-8, which the "…" and "·" in the std::string texts of the rules need.
QString q(const std::string& text) { return QString::fromStdString(text); }

// Sets the three properties each text here needs; callers change the rest, such as wrap or
// elideMiddle, on the returned copy.
TextStyle textStyle(double size, FontWeight weight, KitColor color = KitColor::of(ThemeRole::ink)) {
    TextStyle s;
    s.size = size;
    s.weight = weight;
    s.color = color;
    return s;
}

// A state badge: the text in its colour on a capsule of the colour at 18 %.
class BadgeView : public QWidget {
public:
    BadgeView(KitEnvironment& env, const QString& text, QColor color, QWidget* parent = nullptr)
        : QWidget(parent), color_(color) {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(6, 2, 6, 2);
        label_ = new KitText(env, text, textStyle(10, FontWeight::semibold, KitColor::fixedColor(color)));
        // The layout is installed on this widget, so adding the label also makes the badge its
        // parent and owner.
        layout->addWidget(label_);
        setAccessibleName(text);
    }
    KitText* label() const { return label_; }

protected:
    // Paints only the capsule. Qt draws the child label after its parent, so the text lands on top
    // of the fill.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = color_;
        fill.setAlphaF(0.18f);
        const QRectF r(rect());
        // A radius of half the height makes the short ends full arcs, whatever the width of the
        // text.
        p.fillPath(continuousRoundedRect(r, r.height() / 2), fill);
    }

private:
    QColor color_;
    KitText* label_;
};

// Draws at twice the logical size for sharp edges on dense screens: side 22 gives 44 by 44 pixels,
// with the symbol centred at (11, 11) and sized 17.6.
QPixmap symbolPixmap(KitEnvironment& env, const QString& symbol, double side, const QColor& color) {
    QPixmap pixmap(QSize(static_cast<int>(side * 2), static_cast<int>(side * 2)));
    // Must come before the painter is opened, so that its coordinates are logical ones and side /
    // 2 is the centre.
    pixmap.setDevicePixelRatio(2);
    // A new QPixmap has undefined contents; without the fill, stray pixels could show around the
    // symbol.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    paintSymbol(painter, env.assets(), symbol, QPointF(side / 2, side / 2), side * 0.8, color);
    return pixmap;
}

} // namespace

StartupWorkspace::StartupWorkspace(AppStore& store, KitEnvironment& env, QWidget* parent)
    : StoreBoundView(store, env,
                     {StoreField::startupItems, StoreField::startupBusy, StoreField::quarantinedStartupItems,
                      StoreField::helperStatus, StoreField::helperConnectionIssue, StoreField::highContrast},
                     parent) {
    // Called here and not left to the base constructor, because a virtual call made there would
    // not reach this class's build().
    buildNow();
}

void StartupWorkspace::setShowSystem(bool show) {
    if (showSystem_ == show) return;
    showSystem_ = show;
    // Scheduled, not immediate: the call can come from the check box's own toggled signal, and
    // that check box is part of the page being replaced.
    scheduleRebuild();
}

QWidget* StartupWorkspace::heading() {
    QList<QWidget*> actions;
    auto* toggle = new QCheckBox(QStringLiteral("Show system services"));
    toggle->setObjectName(QStringLiteral("showSystem"));
    // Set before the connection is made, so restoring the choice on a new page does not count as a
    // click.
    toggle->setChecked(showSystem_);
    QObject::connect(toggle, &QCheckBox::toggled, this, [this](bool on) { setShowSystem(on); });
    actions << toggle;
    // The button is left out, not disabled, when the store knows no settings command for the
    // desktop.
    if (store_.loginItemsSettingsCommand()) {
        auto* settings = new MacButton(env_, QStringLiteral("Startup Applications…"));
        settings->setObjectName(QStringLiteral("startupSettings"));
        QObject::connect(settings, &QAbstractButton::clicked, this, [this] { store_.openLoginItemsSettings(); });
        actions << settings;
    }
    auto* refresh = new MacButton(env_, QString());
    refresh->setObjectName(QStringLiteral("refresh"));
    refresh->setSymbol(QStringLiteral("arrow.clockwise"));
    // No second load can be started from this button while one is running.
    refresh->setEnabled(!*store_.startupBusy);
    refresh->setToolTip(QStringLiteral("Check again"));
    refresh->setAccessibleName(QStringLiteral("Check startup items again"));
    QObject::connect(refresh, &QAbstractButton::clicked, this, [this] { store_.loadStartupItems(); });
    actions << refresh;
    return new WorkspaceHeading(env_, QStringLiteral("Startup Items"),
                                QStringLiteral("Background helpers and agents that launch with your computer"), actions);
}

QWidget* StartupWorkspace::summaryTiles(const std::vector<StartupItem>& shown) {
    const Summary s = summarize(shown);
    auto* tiles = new QWidget;
    QHBoxLayout* line = hbox(tiles, 14);
    // Only the broken count can raise the alert colour, and only when it is not zero.
    const struct {
        int64_t value;
        std::string label;
        bool alert;
    } rows[] = {{s.items, "startup items", false},
                {s.automatic, "start automatically", false},
                {s.broken, brokenLabel(s.broken), s.broken != 0}};
    for (const auto& r : rows) {
        auto* tile = new RoundedPanel(env_, ThemeRole::surface, 14);
        QVBoxLayout* column = vbox(tile, 4, 16);
        TextStyle value = textStyle(24, FontWeight::semibold,
                                r.alert ? KitColor::fixedColor(kAlertValue) : KitColor::of(ThemeRole::ink));
        // Digits of equal width keep the numbers from shifting when a count changes.
        value.tabularDigits = true;
        column->addWidget(new KitText(env_, QString::number(r.value), value));
        column->addWidget(new KitText(env_, q(r.label), textStyle(12, FontWeight::regular, KitColor::of(ThemeRole::muted))));
        line->addWidget(tile, 1);
    }
    return tiles;
}

QWidget* StartupWorkspace::row(const StartupItem& item) {
    const Theme theme = env_.theme();
    auto* panel = new RoundedPanel(env_, ThemeRole::surface, 12);
    // The path identifies the row, because labels can repeat: a user entry may have the same label
    // as an all-users one.
    panel->setObjectName(q(item.path));
    QHBoxLayout* line = hbox(panel, 14, 14);

    auto* icon = new QLabel;
    icon->setFixedSize(30, 30);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(symbolPixmap(env_, item.scope == StartupItem::Scope::system ? "gearshape.2" : "gearshape", 22,
                                 theme.muted));
    line->addWidget(icon);

    auto* lines = new QWidget;
    QVBoxLayout* column = vbox(lines, 4);
    auto* title = new QWidget;
    QHBoxLayout* titleLine = hbox(title, 8);
    // Names come from files anyone can write: KitText draws them as plain text, never as markup.
    titleLine->addWidget(new KitText(env_, shownName(displayName(item)), textStyle(13, FontWeight::semibold)));
    switch (badge(item)) {
    case Badge::broken: titleLine->addWidget(new BadgeView(env_, QStringLiteral("Broken"), kBrokenBadge)); break;
    case Badge::disabled: titleLine->addWidget(new BadgeView(env_, QStringLiteral("Disabled"), theme.muted)); break;
    case Badge::running: titleLine->addWidget(new BadgeView(env_, QStringLiteral("Running"), theme.success)); break;
    case Badge::none: break;
    }
    titleLine->addStretch(1);
    column->addWidget(title);
    TextStyle detailStyle = textStyle(11, FontWeight::regular, KitColor::of(ThemeRole::muted));
    // Cutting in the middle keeps both ends of a long line visible, such as the start of a path
    // and its file name.
    detailStyle.elideMiddle = true;
    auto* detail = new KitText(env_, shownName(detailLine(item)), detailStyle);
    // Gives the program's full path, or the item's own file when it names no program, as with a
    // mask.
    detail->setToolTip(shownName(item.program.value_or(item.path)));
    column->addWidget(detail);
    line->addWidget(lines, 1);

    auto* reveal = new QToolButton;
    reveal->setAutoRaise(true);
    reveal->setIcon(QIcon(symbolPixmap(env_, QStringLiteral("magnifyingglass.circle"), 18, theme.muted)));
    reveal->setIconSize(QSize(18, 18));
    reveal->setToolTip(QStringLiteral("Show in Files"));
    reveal->setAccessibleName("Reveal " + shownName(item.label));
    reveal->setCursor(Qt::PointingHandCursor);
    // The path is captured by value because `item` refers into a vector that is gone once build()
    // returns.
    QObject::connect(reveal, &QAbstractButton::clicked, this, [this, path = item.path] { revealInFiles(store_, path); });
    line->addWidget(reveal);

    // Decided when the row is built, so a change of the helper's status reaches the button only
    // through a rebuild.
    if (const auto a = action(item, store_.helperEnabled())) {
        auto* button = new MacButton(env_, q(a->title), a->primary);
        button->setObjectName(QStringLiteral("action"));
        QObject::connect(button, &QAbstractButton::clicked, this, [this, item] { store_.removeStartupItem(item); });
        line->addWidget(button);
    }
    return panel;
}

QWidget* StartupWorkspace::quarantined() {
    auto* list = new QWidget;
    QVBoxLayout* column = vbox(list, 8);
    for (const std::string& record : *store_.quarantinedStartupItems) {
        auto* line = new QWidget;
        QHBoxLayout* h = hbox(line, 8);
        h->addWidget(new KitText(env_, shownName(quarantinedName(record)), textStyle(12, FontWeight::medium)));
        h->addStretch(1);
        auto* restore = new MacButton(env_, QStringLiteral("Restore"));
        restore->setObjectName(QStringLiteral("restore"));
        restore->setEnabled(store_.helperEnabled());
        // The full record goes to the restore call; the shortened name is for display only and
        // could not tell two records apart.
        QObject::connect(restore, &QAbstractButton::clicked, this, [this, record] {
            restoreStartupItem(store_, record);
        });
        h->addWidget(restore);
        column->addWidget(line);
    }
    return new PanelCard(env_, QStringLiteral("Quarantined"), list);
}

QWidget* StartupWorkspace::build() {
    auto* page = new QWidget;
    QVBoxLayout* stack = vbox(page, 20, 24);
    stack->addWidget(heading());
    // An absent value means the list has not been read yet; an empty list has been read and leads
    // to the empty state below. The quarantined records and the note also wait for the first read.
    if (!store_.startupItems->has_value()) {
        auto* reading = new KitText(env_, QStringLiteral("Reading startup items…"),
                                    textStyle(13, FontWeight::regular, KitColor::of(ThemeRole::muted)));
        reading->setObjectName(QStringLiteral("reading"));
        auto* bar = new ProgressBar(env_);
        bar->setFraction(std::nullopt);
        bar->setFixedWidth(160);
        stack->addStretch(1);
        stack->addWidget(bar, 0, Qt::AlignCenter);
        stack->addWidget(reading, 0, Qt::AlignCenter);
        stack->addStretch(1);
        return page;
    }
    // The first dereference reaches the store's field, the second the optional checked above.
    const std::vector<StartupItem> shown = visibleItems(**store_.startupItems, showSystem_);
    stack->addWidget(summaryTiles(shown));
    // Tests the filtered list, so the empty state also appears when the only items are hidden
    // system services.
    if (shown.empty()) {
        stack->addWidget(new EmptyState(env_, QStringLiteral("checkmark.circle"), QStringLiteral("No startup items"),
                                        QStringLiteral("Nothing extra launches when your computer starts.")),
                         1);
    } else {
        auto* scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        auto* rows = new QWidget;
        QVBoxLayout* column = vbox(rows, 8);
        for (const StartupItem& item : shown) column->addWidget(row(item));
        // Takes up the spare height, so a few rows stay at the top at their natural size.
        column->addStretch(1);
        scroll->setWidget(rows);
        scroll->viewport()->setAutoFillBackground(false);
        // QScrollArea::setWidget turns this property on, so it has to be cleared after that call
        // for the page's background to show through.
        rows->setAutoFillBackground(false);
        stack->addWidget(scroll, 1);
    }
    // Quarantined records are listed whatever the system services switch says.
    if (!store_.quarantinedStartupItems->empty()) stack->addWidget(quarantined());
    TextStyle note = textStyle(11, FontWeight::regular, KitColor::of(ThemeRole::muted));
    note.wrap = true;
    auto* noteText = new KitText(env_, store_.helperEnabled() ? kNoteWithHelper : kNoteWithoutHelper, note);
    noteText->setObjectName(QStringLiteral("note"));
    stack->addWidget(noteText);
    return page;
}

} // namespace vellumin
