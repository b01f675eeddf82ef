/*
 * Draws the privacy items of the store as browser cards with rows to tick and passes the user's
 * clicks back to the store. Changes to a few store fields, and each showing of the screen, lead to
 * rebuild(), which drops the whole body and makes a new one: a loading indicator, or the cards
 * with a footer. A click on a row only writes a new selection to the store, whose announcement
 * comes back as a rebuild with the new ticks. Rows and the footer button therefore live only until
 * the next rebuild and must be asked for again after it.
 */
#include "privacy/PrivacyWorkspace.h"

#include <map>

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QProgressBar>
#include <QScrollBar>
#include <QScrollArea>
#include <QVBoxLayout>

#include "common/Format.h"
#include "kit/Boxes.h"
#include "kit/Buttons.h"
#include "kit/Cards.h"
#include "kit/KitEnvironment.h"
#include "kit/KitText.h"
#include "kit/PaintKit.h"
#include "kit/ScrollPage.h"
#include "kit/TextHelpers.h"
#include "viewmodel/AppStore.h"

namespace vellumin {

using corvand::PrivacyItem;
using namespace privacytexts;

namespace {

// The length is passed along because a string_view need not end in a null character.
QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Callers that need wrapping, alignment or tabular digits set them on the returned copy.
TextStyle styled(double size, FontWeight weight, KitColor color = KitColor::of(ThemeRole::ink)) {
    TextStyle style;
    style.size = size;
    style.weight = weight;
    style.color = color;
    return style;
}

const QColor kQuitColor(232, 182, 134);

// "Quit to clear": the text on a capsule of its own colour at 0.2.
class QuitBadge : public QWidget {
public:
    QuitBadge(KitEnvironment& environment, QWidget* parent) : QWidget(parent) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(6, 2, 6, 2);
        row->addWidget(new KitText(environment, kQuitBadge, styled(10, FontWeight::semibold,
                                                                   KitColor::fixedColor(kQuitColor)), this));
        // A fixed policy keeps the badge at its size hint, so the capsule hugs its text when the
        // header row has room to spare.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = kQuitColor;
        fill.setAlphaF(0.2);
        const QRectF box(rect());
        // A radius of half the height turns both ends into half circles whatever the text size.
        painter.fillPath(continuousRoundedRect(box, box.height() / 2), fill);
    }
};

// The tick box of a row, painted from the symbol set.
class TickBox : public QWidget {
public:
    TickBox(KitEnvironment& environment, bool selected, QWidget* parent)
        : QWidget(parent), environment_(environment), selected_(selected) {
        setFixedSize(20, 20);
        // Lets a click on the box reach the row below it, which does the toggling.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Read at painting time, so a repaint is enough to pick up a changed theme.
        const Theme theme = environment_.theme();
        paintSymbol(painter, environment_.assets(), selected_ ? "checkmark.square.fill" : "square",
                    QPointF(width() / 2.0, height() / 2.0), 15, selected_ ? theme.accent : theme.muted);
    }

private:
    KitEnvironment& environment_;
    bool selected_;
};

} // namespace

// Items of one browser come together even when others stand between them in the input. A group
// exists only because an item was put into it, so none is empty, and makeGroup() relies on that
// when it takes the first item.
std::vector<std::pair<std::string, std::vector<PrivacyItem>>> privacyGroups(const std::vector<PrivacyItem>& items) {
    std::map<std::string, std::vector<PrivacyItem>> grouped; // std::less<std::string>: plain byte order
    // Byte order puts capital letters before small ones, and appending keeps the items of a group
    // in input order.
    for (const PrivacyItem& item : items) grouped[item.browser].push_back(item);
    return {grouped.begin(), grouped.end()};
}

// The tick and the id are fixed here; there is no setter, and a changed selection is shown by a
// new row.
PrivacyRow::PrivacyRow(KitEnvironment& environment, const PrivacyItem& item, bool selected, QWidget* parent)
    : QAbstractButton(parent), id_(item.id()), selected_(selected) {
    setCursor(Qt::PointingHandCursor);
    // The row can be reached with Tab as well as by a click, so it can be toggled from the
    // keyboard.
    setFocusPolicy(Qt::StrongFocus);
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 4, 0, 4);
    line->setSpacing(12);
    line->addWidget(new TickBox(environment, selected, this), 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(3);
    // A profile name may hold a line break; visibleText turns it into a visible \n, which keeps
    // the title on one line.
    const QString profile = qs(visibleText(item.profile));
    auto* title = new KitText(environment, qs(rawValue(item.kind)) + QStringLiteral(" · ") + profile,
                              styled(13, FontWeight::medium), this);
    // As with the tick box, every text in the row lets the mouse through; otherwise a click on it
    // could miss the button.
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(title);
    TextStyle wrapped = styled(11, FontWeight::regular, KitColor::of(ThemeRole::muted));
    wrapped.wrap = true;
    auto* consequence = new KitText(environment, qs(item.consequence()), wrapped, this);
    consequence->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(consequence);
    line->addLayout(column, 1);

    TextStyle bytes = styled(12, FontWeight::regular, KitColor::of(ThemeRole::muted));
    // Digits of equal width keep the sizes of the rows aligned under one another.
    bytes.tabularDigits = true;
    bytes.alignment = Qt::AlignRight;
    auto* size = new KitText(environment, qs(corvand::formatBytes(item.bytes)), bytes, this);
    size->setAttribute(Qt::WA_TransparentForMouseEvents);
    line->addWidget(size, 0, Qt::AlignTop);

    // The button has no text of its own, so assistive tools depend on this name, for example
    // "Google Chrome Cookies & site data, Default". The tick is painted only, so the description
    // carries it.
    setAccessibleName(qs(visibleText(item.browser)) + " " + qs(rawValue(item.kind)) + ", " + profile);
    setAccessibleDescription(selected ? QStringLiteral("selected") : QStringLiteral("not selected"));
}

// QAbstractButton leaves this pure virtual, so it has to be defined even though there is nothing
// to paint.
void PrivacyRow::paintEvent(QPaintEvent*) {
    // The row's parts draw themselves.
}

void PrivacyRow::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    if (event->type() != QEvent::EnabledChange) return;
    // A row whose browser runs is dimmed as a whole, its texts included.
    if (isEnabled()) {
        // Setting a null effect also deletes the one installed before.
        setGraphicsEffect(nullptr);
    } else {
        // The widget takes ownership of the effect. An effect on the row covers its children too,
        // which lowering a single text's colour would not.
        auto* dim = new QGraphicsOpacityEffect(this);
        dim->setOpacity(0.45);
        setGraphicsEffect(dim);
    }
}

PrivacyWorkspace::PrivacyWorkspace(AppStore& store, KitEnvironment& environment, QWidget* parent)
    : QWidget(parent), store_(store), environment_(environment) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(24, 24, 24, 24);
    layout_->setSpacing(18);
    refresh_ = new MacButton(environment_, QString());
    refresh_->setSymbol("arrow.clockwise");
    refresh_->setToolTip(kRefreshHelp);
    refresh_->setAccessibleName(kRefreshLabel);
    connect(refresh_, &QAbstractButton::clicked, this, [this] { store_.loadPrivacyItems(); });
    layout_->addWidget(new WorkspaceHeading(environment_, kTitle, kDetail, {refresh_}));
    // Giving `this` as the context ends the connection when the screen is destroyed, while the
    // store may live on.
    connect(&store, &StoreAnnouncer::changed, this, [this](StoreField field) {
        // Items decide the rows, the selection decides the ticks and the footer button, and a
        // running cleanup decides that button alone. Other fields are ignored, so unrelated store
        // activity does not rebuild the screen.
        switch (field) {
        case StoreField::privacyItems:
        case StoreField::privacySelection:
        case StoreField::activeCleanup:
        case StoreField::highContrast:
            rebuild();
            return;
        default:
            return;
        }
    });
    // Comes last because the body is added below the heading in a layout that must already exist.
    rebuild();
}

void PrivacyWorkspace::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    rebuild(); // browsers may have started or quit since the last drawing
}

QList<PrivacyRow*> PrivacyWorkspace::rows() const {
    QList<PrivacyRow*> rows;
    // Searching the body and not the whole screen leaves out rows of an earlier body that still
    // waits for its deletion.
    if (!body_) return rows;
    // The row has no meta-object of its own, so it is told apart from the other buttons by its C++ type.
    for (QAbstractButton* button : body_->findChildren<QAbstractButton*>())
        if (auto* row = dynamic_cast<PrivacyRow*>(button)) rows.push_back(row);
    return rows;
}

void PrivacyWorkspace::rebuild() {
    // The button belongs to the body about to go, and the loading state makes no new one, so the
    // pointer must be null by then. The two name lists are appended to by makeGroup() and would
    // otherwise grow with each rebuild.
    clear_ = nullptr;
    groupNames_.clear();
    badged_.clear();
    int scroll = 0;
    if (body_) {
        if (auto* area = body_->findChild<QScrollArea*>()) scroll = area->verticalScrollBar()->value();
        layout_->removeWidget(body_);
        // Deletion is deferred because a rebuild can start inside the click of a row or button in
        // this very body, and that sender must outlive its own signal. Until then the old body is
        // still a child of the screen, hence the hiding.
        body_->hide();
        body_->deleteLater();
    }
    // No value means the browsers have not been listed yet; an empty list means they were and
    // nothing was found.
    if (!store_.privacyItems->has_value()) {
        state_ = State::loading;
        body_ = makeLoading();
    } else {
        state_ = (*store_.privacyItems)->empty() ? State::empty : State::results;
        body_ = makeResults();
        if (auto* area = body_->findChild<QScrollArea*>()) area->verticalScrollBar()->setValue(scroll);
    }
    layout_->addWidget(body_, 1);
}

QWidget* PrivacyWorkspace::makeLoading() {
    auto* box = new QWidget(this);
    auto* column = new QVBoxLayout(box);
    column->addStretch(1);
    auto* bar = new QProgressBar(box);
    // A range from 0 to 0 makes the bar a moving indicator without a percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(160, 6);
    bar->setAccessibleName(kLoading);
    column->addWidget(bar, 0, Qt::AlignHCenter);
    column->addSpacing(8);
    column->addWidget(new KitText(environment_, kLoading, styled(12, FontWeight::regular, KitColor::of(ThemeRole::muted)),
                                  box),
                      0, Qt::AlignHCenter);
    column->addStretch(1);
    return box;
}

// Serves the empty state as well as the results, so the footer with its button is present in both.
QWidget* PrivacyWorkspace::makeResults() {
    auto* box = new QWidget(this);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);
    auto page = makeVerticalScrollPage();
    auto* cards = new QVBoxLayout(page.page);
    cards->setContentsMargins(0, 0, 0, 0);
    cards->setSpacing(14);
    const auto groups = privacyGroups(**store_.privacyItems);
    if (groups.empty()) {
        cards->addWidget(new EmptyState(environment_, "checkmark.circle", kEmptyTitle, kEmptyDetail), 1);
    } else {
        for (const auto& [browser, items] : groups) cards->addWidget(makeGroup(browser, items));
        // Takes up the spare height, so that few cards stay at the top and are not stretched.
        cards->addStretch(1);
    }
    column->addWidget(page.scroll, 1);
    // Added beside the scroll area and not inside it, so the footer stays in view while the cards
    // scroll.
    column->addWidget(makeFooter());
    return box;
}

// Also records the browser in the name lists, so the order of calls is the order groupNames()
// reports. `items` must not be empty.
QWidget* PrivacyWorkspace::makeGroup(const std::string& browser, const std::vector<PrivacyItem>& items) {
    groupNames_.push_back(browser);
    // The badge follows the first item's identifier, while each row below asks with its own.
    const bool running = store_.isRunning(items.front().identifier);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(new KitText(environment_, qs(visibleText(browser)), styled(15, FontWeight::semibold), content),
                      0, Qt::AlignVCenter);
    if (running) {
        badged_.push_back(browser);
        header->addWidget(new QuitBadge(environment_, content), 0, Qt::AlignVCenter);
    }
    header->addStretch(1);
    column->addLayout(header);
    for (const PrivacyItem& item : items) {
        // The click handler captures this copy, since `item` refers to a list that is gone once
        // makeResults() returns.
        const std::string id = item.id();
        auto* row = new PrivacyRow(environment_, item, store_.privacySelection->count(id) > 0, content);
        // Disabling prevents a click but does not touch the selection, so an item ticked earlier
        // stays ticked.
        row->setEnabled(!store_.isRunning(item.identifier));
        connect(row, &QAbstractButton::clicked, this, [this, id] {
            std::set<std::string> next = *store_.privacySelection;
            // erase() returns how many ids it removed, so a ticked id is taken out and an unticked
            // one put in: from {a}, clicking b gives {a, b}, and clicking b again gives {a}.
            if (!next.erase(id)) next.insert(id);
            // This leads to a rebuild that replaces the clicked row, so nothing may follow it here
            // that relies on the row still being on screen.
            store_.privacySelection.set(std::move(next));
        });
        column->addWidget(row);
    }
    return new PanelCard(environment_, QString(), content);
}

QWidget* PrivacyWorkspace::makeFooter() {
    auto* bar = new RoundedPanel(environment_, ThemeRole::surface, 12);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(12);
    TextStyle note = styled(11, FontWeight::regular, KitColor::of(ThemeRole::muted));
    row->addWidget(new KitText(environment_, kFooter, note, bar), 0, Qt::AlignVCenter);
    row->addStretch(1);
    clear_ = new MacButton(environment_, kClear, true, false, bar);
    // Worked out once per footer; it stays right because changes of the selection and of the
    // active cleanup both rebuild. Any ticked id counts, including one in a disabled row.
    clear_->setEnabled(!store_.privacySelection->empty() && !store_.cleanupBusy());
    connect(clear_, &QAbstractButton::clicked, this, [this] { store_.clearPrivacyItems(); });
    row->addWidget(clear_);
    return bar;
}

} // namespace vellumin
