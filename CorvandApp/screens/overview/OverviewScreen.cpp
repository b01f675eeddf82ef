/*
 * Builds the dashboard as one scrolling column: headline, hero, result cards and task cards.
 * build() reads the store once into a record of facts, asks the functions of OverviewTexts for the
 * wording and for what is visible or enabled, and hands the answers to small factory methods that
 * make the widgets. Clicks go the other way: they call the store, and a change in one of the
 * fields listed in the constructor leads to a new build(), so no code here updates a widget in
 * place. The pointers kept as members refer to the latest page.
 */
#include "overview/OverviewScreen.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>

#include "kit/ScrollPage.h"
#include <QVBoxLayout>

#include "clean/JunkView.h"
#include "kit/Buttons.h"
#include "kit/FeatureHero.h"
#include "kit/KitEnvironment.h"
#include "kit/KitText.h"
#include "kit/PaintKit.h"
#include "kit/SculptedTile.h"
#include "scan/ScanTexts.h"
#include "viewmodel/AppStore.h"

namespace vellumin {

namespace {

// The length comes from the view itself, because a string_view need not end in a zero byte.
QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// A rounded card (radius `radius`) filled with `surface` (or a raised-to-surface gradient) and outlined in `border`.
class CardFrame : public QWidget {
public:
    CardFrame(KitEnvironment& env, double radius, bool gradient) : env_(env), radius_(radius), gradient_(gradient) {}

protected:
    void paintEvent(QPaintEvent*) override { paintCard(this, env_, radius_, gradient_); }

public:
    // Static, so that TaskCardButton, which has to derive from QAbstractButton, can draw the same
    // card. The theme is read at each paint, so new colours need a repaint and no rebuild.
    static void paintCard(QWidget* w, KitEnvironment& env, double radius, bool gradient) {
        QPainter p(w);
        p.setRenderHint(QPainter::Antialiasing);
        const Theme theme = env.theme();
        // The outline is 1 wide and centred on the path, so the path is inset by half of that. In
        // a card 100 wide it runs from 0.5 to 99.5 and the stroke covers 0 to 100; without the
        // inset the outer half would be cut off at the widget's edge.
        const QPainterPath shape = continuousRoundedRect(QRectF(w->rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius);
        if (gradient) {
            QLinearGradient fill(w->rect().topLeft(), w->rect().bottomRight());
            QColor raised = theme.raised;
            // The top left corner is partly transparent, so the backdrop shows through there and
            // fades out towards the bottom right.
            raised.setAlphaF(0.7);
            fill.setColorAt(0, raised);
            fill.setColorAt(1, theme.surface);
            p.fillPath(shape, fill);
        } else {
            p.fillPath(shape, theme.surface);
        }
        p.setPen(QPen(theme.border, 1));
        p.drawPath(shape);
    }

private:
    KitEnvironment& env_;
    double radius_;
    bool gradient_;
};

// A task card: the whole card is the button.
class TaskCardButton : public QAbstractButton {
public:
    explicit TaskCardButton(KitEnvironment& env) : env_(env) { setCursor(Qt::PointingHandCursor); }

protected:
    // QAbstractButton leaves paintEvent() pure virtual, so the button has to draw itself; its
    // texts and picture are child widgets laid over this background.
    void paintEvent(QPaintEvent*) override { CardFrame::paintCard(this, env_, 18, true); }

private:
    KitEnvironment& env_;
};

// "Open <title>" and an arrow in 13 semibold accent.
class OpenLine : public QWidget {
public:
    OpenLine(KitEnvironment& env, QString text) : env_(env), text_(std::move(text)) { setFixedHeight(20); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor accent = env_.theme().accent;
        p.setFont(interfaceFont(13, FontWeight::semibold));
        p.setPen(accent);
        p.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft, text_);
        // Half a symbol's side in from the right edge, so the arrow ends at the edge however wide
        // the card is, while the text starts at the left.
        paintSymbol(p, env_.assets(), "arrow.right", QPointF(width() - symbolSide(13) / 2, height() / 2.0), 13, accent);
    }

private:
    KitEnvironment& env_;
    QString text_;
};

// Installs the layout on `owner`, which then becomes the parent of the widgets added to it.
// `margin` applies to all four sides; a caller that needs uneven margins sets them again
// afterwards, as the headline does.
QVBoxLayout* vbox(QWidget* owner, int spacing, int margin = 0) {
    auto* l = new QVBoxLayout(owner);
    l->setContentsMargins(margin, margin, margin, margin);
    l->setSpacing(spacing);
    return l;
}

} // namespace

// The list has to cover what overviewFacts() reads from the store: a field that is read but not
// listed would leave old figures on the page. The first build is started from this body because a
// virtual call made in the base constructor would not reach this class's build().
OverviewScreen::OverviewScreen(AppStore& store, KitEnvironment& env, QWidget* parent)
    : StoreBoundView(store, env,
                     {StoreField::volumes, StoreField::scan, StoreField::onDisk, StoreField::scanExcluded,
                      StoreField::duplicateSearched, StoreField::duplicateGroups, StoreField::keepers,
                      StoreField::junk, StoreField::junkSelection, StoreField::junkBusy, StoreField::junkCleaning,
                      StoreField::inventory, StoreField::startupItems, StoreField::guardReport},
                     parent) {
    // Volume updates are compared by what volumeAsShown() returns, so one that leaves that value
    // equal does not rebuild the page.
    rebuildOnlyWhenChanged(StoreField::volumes, [this] { return volumeAsShown(store_.startupVolume()); });
    buildNow();
}

QWidget* OverviewScreen::build() {
    const OverviewFacts f = overviewFacts(store_);
    // These still point into the previous page, and the code below sets the last three only in
    // some states, so they must be cleared before anything else. hero_ needs no reset, since it is
    // assigned on each build.
    taskCards_.clear();
    resultRow_ = nullptr;
    smartScan_ = nullptr;
    junkProgress_ = nullptr;

    const ScrollPage scrollPage = makeVerticalScrollPage();
    QScrollArea* scroll = scrollPage.scroll;
    QWidget* page = scrollPage.page;
    auto* centre = new QHBoxLayout(page);
    centre->setContentsMargins(36, 36, 36, 36);
    auto* columnBox = new QWidget;
    // With margins of 36 on both sides, the cap takes effect once the page is wider than 1272;
    // beyond that the column stays at 1200 and the extra space falls outside it.
    columnBox->setMaximumWidth(1200);
    centre->addWidget(columnBox);
    QVBoxLayout* column = vbox(columnBox, 26);

    // Headline.
    auto* headline = new QWidget;
    QVBoxLayout* lines = vbox(headline, 8);
    lines->setContentsMargins(0, 8, 0, 0);
    lines->addWidget(new KitText(env_, "Your computer, in focus.",
                                 TextStyle{.size = 34, .weight = FontWeight::semibold, .tracking = -1.2}));
    lines->addWidget(new KitText(env_,
                                 "One scan finds junk, checks what starts with your computer and reviews protection. "
                                 "Everything happens on this computer.",
                                 TextStyle{.size = 14, .color = KitColor::of(ThemeRole::muted), .wrap = true}));
    column->addWidget(headline);

    // Hero.
    const HeroTexts texts = overviewHero(f);
    FeatureHeroContent hero = startCardContent(withLineBreaks(texts.title), texts.detail, false, f.startupVolume);
    hero.helper = texts.helper;
    // One action area or the other is made, so after a build exactly one of junkProgress_ and
    // smartScan_ is set.
    hero_ = new FeatureHero(env_, hero, f.junkBusy ? heroProgress() : heroActions(f));
    column->addWidget(hero_);

    if (resultRowVisible(f)) {
        resultRow_ = new QWidget;
        auto* cards = new QHBoxLayout(resultRow_);
        cards->setContentsMargins(0, 0, 0, 0);
        cards->setSpacing(16);
        // Equal stretch gives the three cards the same width, and the top alignment lets each keep
        // its own height when a neighbour's text wraps further.
        cards->addWidget(resultCard(junkCard(f), "sparkles", rgb(104, 201, 183), Workspace::clean, false), 1, Qt::AlignTop);
        cards->addWidget(resultCard(startupCard(f), "power", rgb(232, 182, 134), Workspace::startup, false), 1, Qt::AlignTop);
        cards->addWidget(resultCard(protectionCard(f), "checkmark.shield", rgb(125, 179, 245), Workspace::guardCheck,
                                    protectionStartsCheck(f)),
                         1, Qt::AlignTop);
        column->addWidget(resultRow_);
    }

    column->addWidget(new KitText(env_, "More ways to make room", TextStyle{.size = 18, .weight = FontWeight::semibold}));
    auto* tasks = new QHBoxLayout;
    tasks->setSpacing(18);
    tasks->addWidget(taskCard(Workspace::explore, "Space map", spaceMapDetail(f)), 1);
    tasks->addWidget(taskCard(Workspace::duplicates, "Duplicates", duplicatesDetail(f)), 1);
    tasks->addWidget(taskCard(Workspace::applications, "Apps", appsDetail(f)), 1);
    column->addLayout(tasks);
    // Takes up the spare height of a tall window, so the cards above are not stretched.
    column->addStretch(1);
    return scroll;
}

// While a junk scan runs, the hero's action area is the scan's progress card and nothing else.
QWidget* OverviewScreen::heroProgress() {
    junkProgress_ = new JunkProgressView(store_, env_);
    return junkProgress_;
}

// The Smart Scan button and, with a selection to clean, the Clean button.
QWidget* OverviewScreen::heroActions(const OverviewFacts& f) {
    auto* actions = new QWidget;
    auto* row = new QHBoxLayout(actions);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    auto* scan = new HeroButton(env_, smartScanLabel(f));
    scan->setSymbol("sparkles");
    scan->setSpacing(14);
    scan->setTrailingSymbol("arrow.right", 8);
    // build() does not come here while a junk scan runs, so with its facts the button is disabled
    // just while junk is being cleaned.
    scan->setEnabled(smartScanEnabled(f));
    if (!f.smartScanAvailable) scan->setToolTip("Smart Scan is not available in this version yet.");
    setDefaultButton(*scan);
    // One click starts both halves of a Smart Scan, the junk scan and the startup list. The lambda
    // captures `this` and not `f`, because `f` is a local of build() and is gone by the time of
    // the click.
    connect(scan, &QAbstractButton::clicked, this, [this] {
        store_.scanJunk();
        store_.loadStartupItems();
    });
    smartScan_ = scan;
    row->addWidget(scan);
    if (auto clean = cleanButton(f)) {
        auto* b = new MacButton(env_, clean->title, true);
        b->setToolTip(clean->tooltip);
        b->setEnabled(clean->enabled);
        connect(b, &QAbstractButton::clicked, this, [this] { store_.cleanJunk(); });
        row->addWidget(b);
    }
    row->addStretch(1);
    return actions;
}

QWidget* OverviewScreen::resultCard(const ResultCardTexts& texts, const QString& symbol, QColor color,
                                    Workspace destination, bool startsCheck) {
    auto* card = new CardFrame(env_, 16, false);
    QVBoxLayout* column = vbox(card, 12, 20);
    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(new FeatureIcon(env_, symbol, color, 32));
    header->addWidget(new KitText(env_, texts.title, TextStyle{.size = 14, .weight = FontWeight::semibold}));
    header->addStretch(1);
    column->addLayout(header);
    column->addWidget(new KitText(env_, texts.value, TextStyle{.size = 26, .weight = FontWeight::semibold, .tabularDigits = true}));
    auto* detail = new KitText(env_, texts.detail, TextStyle{.size = 12, .color = KitColor::of(ThemeRole::muted), .wrap = true});
    // A short detail still takes 32 in height, so the buttons of neighbouring cards stay level
    // unless a text wraps beyond that.
    detail->setMinimumHeight(32);
    column->addWidget(detail, 0, Qt::AlignTop);
    auto* button = new MacButton(env_, texts.button);
    connect(button, &QAbstractButton::clicked, this, [this, destination, startsCheck] {
        // The check starts only if navigate() reports success, so a refused change of screen
        // starts nothing. `startsCheck` is a copy made at build time; it stays current because a
        // new guard report rebuilds the page.
        if (store_.navigate(destination) && startsCheck) store_.startGuardCheck(store_.standardGuardLocations());
    });
    column->addWidget(button, 0, Qt::AlignLeft);
    return card;
}

QAbstractButton* OverviewScreen::taskCard(Workspace workspace, const QString& title, const QString& detail) {
    auto* card = new TaskCardButton(env_);
    QVBoxLayout* column = vbox(card, 14, 22);
    // Without its illustration a card shows its workspace's own icon, so the three cards never look alike.
    auto* art = new Artwork(env_, q(artwork(workspace)), 96, q(symbol(workspace)));
    art->setContentsMargins(0, 4, 0, 4);
    column->addWidget(art, 0, Qt::AlignHCenter);
    column->addWidget(new KitText(env_, title, TextStyle{.size = 19, .weight = FontWeight::semibold, .tracking = -0.4}));
    auto* text = new KitText(env_, detail, TextStyle{.size = 13, .extraLineSpacing = 3,
                                                     .color = KitColor::of(ThemeRole::muted), .wrap = true});
    text->setMinimumHeight(38);
    column->addWidget(text, 0, Qt::AlignTop);
    column->addWidget(new OpenLine(env_, "Open " + q(navigationTitle(workspace))));
    // Makes a click on the picture or a text land on the card, which is the actual button. This
    // must stay after the last addWidget(), since findChildren() returns just the children that
    // exist at that moment.
    for (QWidget* child : card->findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(card, &QAbstractButton::clicked, this, [this, workspace] { store_.navigate(workspace); });
    // The order of the calls in build() becomes the order of taskCards(), which the header
    // promises.
    taskCards_.push_back(card);
    return card;
}

} // namespace vellumin
