/*
 * Shows the details of the inspected node in a scrolling column, with the action buttons in a
 * footer that stays below it. A change in one of the watched store fields schedules a refresh;
 * refresh() calls build(), which makes a complete new column and leaves the new footer in footer_,
 * and then swaps both in. Clicks go to the store, whose announcements bring the panel up to date.
 * Replaced widgets are hidden at once but deleted later, because one of their buttons may still be
 * handling the click that caused the change.
 */
#include "inspector/InspectorView.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "common/Format.h"
#include "inspector/InspectorModel.h"
#include "tree/FileTree.h"
#include "kit/store/DesktopActions.h"
#include "kit/Buttons.h"
#include "kit/Cards.h"
#include "kit/KitEnvironment.h"
#include "kit/KitText.h"
#include "kit/PaintKit.h"
#include "kit/TextHelpers.h"
#include "viewmodel/AppStore.h"

namespace vellumin {

using corvand::FileNode;

namespace {

// Two overloads because the kit and model functions return both string types. A plain literal
// would fit both equally well and not compile, so literals are passed to the widgets directly.
QString q(const std::string& s) { return QString::fromStdString(s); }
QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// The kind icon: the kind's symbol in `accent`, 24 points, centred on a 44 × 44 `raised` tile of radius 10.
class KindIcon : public QWidget {
public:
    KindIcon(KitEnvironment& env, QString symbol) : env_(env), symbol_(std::move(symbol)) { setFixedSize(44, 44); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The theme is read at each paint, so the tile takes on new colours with a repaint alone.
        const Theme theme = env_.theme();
        p.setPen(Qt::NoPen);
        p.setBrush(theme.raised);
        p.drawRoundedRect(rect(), 10, 10);
        paintSymbol(p, env_.assets(), symbol_, QPointF(22, 22), 24, theme.accent);
    }

private:
    KitEnvironment& env_;
    QString symbol_;
};

// One "Largest inside" row: the name on one line, a flexible space, the size; the whole row is the button.
class ChildRow : public QAbstractButton {
public:
    ChildRow(KitEnvironment& env, QString name, QString size) : env_(env), name_(std::move(name)), size_(std::move(size)) {
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(22);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const Theme theme = env_.theme();
        QFont font = interfaceFont(12);
        p.setFont(font);
        const QFontMetricsF m(font);
        // The size is measured first and is never shortened; the name gets what is left, less a
        // gap of 8. In a row 260 wide with a size text of 50, the name has 202 and is cut with an
        // ellipsis beyond that.
        const double sizeWidth = m.horizontalAdvance(size_);
        p.setPen(theme.ink);
        p.drawText(QRectF(width() - sizeWidth, 0, sizeWidth, height()), Qt::AlignVCenter | Qt::AlignRight, size_);
        const QString name = m.elidedText(name_, Qt::ElideRight, width() - sizeWidth - 8);
        p.drawText(QRectF(0, 0, width() - sizeWidth - 8, height()), Qt::AlignVCenter | Qt::AlignLeft, name);
    }

private:
    KitEnvironment& env_;
    QString name_;
    QString size_;
};

} // namespace

InspectorView::InspectorView(AppStore& store, KitEnvironment& env, QWidget* parent)
    : QScrollArea(parent), store_(store), env_(env) {
    setFixedWidth(300);
    setFrameShape(QFrame::NoFrame);
    // Makes the content follow the width of the viewport, which lets long names and paths wrap
    // instead of running out of the fixed 300.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The viewport does not fill itself because paintEvent() paints the theme's background there.
    viewport()->setAutoFillBackground(false);
    // The listed fields are those that change what is shown here: the node, the choice of size,
    // the scan and its filters, and the contrast, since some colours are fixed when the widgets
    // are built. Other announcements are ignored, so that they do not cost a rebuild.
    connect(&store, &StoreAnnouncer::changed, this, [this](StoreField f) {
        switch (f) {
        case StoreField::selection: case StoreField::focus: case StoreField::onDisk: case StoreField::scan:
        case StoreField::search: case StoreField::category: case StoreField::modifiedFilter:
        case StoreField::highContrast: case StoreField::scanExcluded:
            scheduleRefresh();
            break;
        default: break;
        }
    });
    refresh();
}

// Several changes in a row, such as selection and focus together, lead to one refresh: the first
// one starts a timer that fires when control is back in the event loop, and the others find
// pending_ set. The timer tests pending_ again because flush() may have done the work in the
// meantime.
void InspectorView::scheduleRefresh() {
    if (pending_) return;
    pending_ = true;
    QTimer::singleShot(0, this, [this] {
        if (pending_) refresh();
    });
}

// Brings the panel up to date without waiting for the event loop, and does nothing if no change is
// waiting.
void InspectorView::flush() {
    if (pending_) refresh();
}

void InspectorView::refresh() {
    // Cleared before the build, so that a change announced from here on can schedule a refresh of
    // its own.
    pending_ = false;
    QWidget* content = build();
    content->setAutoFillBackground(false);
    // The old content goes later: one of its buttons may be the sender of the change being shown.
    if (QWidget* old = takeWidget()) {
        // takeWidget() has handed over the ownership. Without that step setWidget() would delete
        // the old content immediately.
        old->hide();
        old->deleteLater();
    }
    setWidget(content);
    // footer_ is what the last build made, shownFooter_ what is on screen. A new footer replaces
    // the shown one; with no footer, which means no node, the shown one is retired. show() is
    // needed because a child added to a visible parent starts out hidden.
    if (footer_ && footer_ != shownFooter_) {
        if (shownFooter_) retire(shownFooter_);
        shownFooter_ = footer_;
        shownFooter_->show();
    } else if (!footer_ && shownFooter_) {
        retire(shownFooter_);
        shownFooter_ = nullptr;
    }
    // Comes after the swap, as the space to reserve depends on the footer now shown.
    placeFooter();
    viewport()->update();
}

void InspectorView::retire(QWidget* footer) {
    // Like the old content, out of the panel now and deleted later (its button may be handling its click).
    footer->hide();
    footer->setParent(nullptr);
    footer->deleteLater();
}

// Reserves the footer's height as a margin below the viewport, so the column scrolls above the
// footer and not behind it. In a panel 700 high with a footer of 120, the footer starts at 580.
// Without a footer the margin goes back to 0.
void InspectorView::placeFooter() {
    const int height = shownFooter_ ? shownFooter_->sizeHint().height() : 0;
    setViewportMargins(0, 0, 0, height);
    if (shownFooter_) shownFooter_->setGeometry(0, this->height() - height, viewport()->width(), height);
}

void InspectorView::resizeEvent(QResizeEvent* event) {
    // The base class goes first, so that the viewport has its new width before the footer is
    // fitted to it.
    QScrollArea::resizeEvent(event);
    placeFooter();
}

void InspectorView::paintEvent(QPaintEvent* event) {
    // In a scroll area this event concerns the viewport, so the painter has to be opened on the
    // viewport and not on the view itself.
    QPainter p(viewport());
    p.fillRect(viewport()->rect(), env_.theme().background);
    QScrollArea::paintEvent(event);
}

QWidget* InspectorView::build() {
    // Reset before the early return below: with no node to show it stays null, which tells
    // refresh() to take the old footer away.
    footer_ = nullptr;
    auto* content = new QWidget;
    FileNode* node = inspectedNode(store_);
    if (!node) return content;
    FileNode& n = *node;
    KitEnvironment& env = env_;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);

    // Header: kind icon, name and kind.
    auto* header = new QHBoxLayout;
    header->addWidget(new KindIcon(env, q(corvand::symbol(n.kind()))));
    auto* names = new QVBoxLayout;
    names->setSpacing(4);
    names->addWidget(new KitText(env, q(visibleText(n.name())), TextStyle{.size = 13, .weight = FontWeight::bold, .wrap = true, .maxLines = 2}));
    names->addWidget(new KitText(env, q(corvand::label(n.kind())), TextStyle{.size = 11, .color = KitColor::of(ThemeRole::muted)}));
    header->addLayout(names, 1);
    column->addLayout(header);

    // Path, selectable.
    auto* path = new QLabel(q(visibleText(n.path())));
    path->setFont(interfaceFont(11, FontWeight::regular, FontDesign::monospaced));
    path->setWordWrap(true);
    path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The colour becomes part of the style text and stays fixed until the next build, which a
    // change of contrast brings about.
    path->setStyleSheet(QString("color: %1; background: transparent;").arg(env.theme().muted.name()));
    column->addWidget(path);

    // Size and share.
    auto* sizeRow = new QHBoxLayout;
    auto* size = new KitText(env, q(corvand::formatBytes(store_.fullBytes(n, *store_.onDisk))),
                             TextStyle{.size = 26, .weight = FontWeight::bold, .tabularDigits = true});
    sizeRow->addWidget(size, 0, Qt::AlignTop);
    if (auto share = shareOfScan(store_, n)) {
        // Both texts sit on the size's first baseline.
        auto* shareText = new KitText(env, q(*share), TextStyle{.size = 11, .color = KitColor::of(ThemeRole::muted)});
        auto* shifted = new QVBoxLayout;
        shifted->setSpacing(0);
        // The top spacing is the difference of the two baselines: if the large text has its first
        // baseline at 26 and the small one at 11, the small one moves down by 15. The stretch
        // below it keeps it from being centred in the row.
        shifted->addSpacing(static_cast<int>(std::lround(size->firstBaseline() - shareText->firstBaseline())));
        shifted->addWidget(shareText);
        shifted->addStretch(1);
        sizeRow->addLayout(shifted);
    }
    sizeRow->addStretch(1);
    column->addLayout(sizeRow);

    // The sizes in this panel are the full ones even while a filter hides part of the tree, so the
    // text says what a cleanup would take.
    if (store_.filtering())
        column->addWidget(new KitText(env, "Full target · cleanup includes all contents, regardless of the view filter.",
                                      TextStyle{.size = 12, .color = KitColor::of(ThemeRole::accent), .wrap = true}));

    // Details.
    const InspectorSizes sizes = inspectorSizes(store_, n);
    auto* details = new QWidget;
    auto* rows = new QVBoxLayout(details);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);
    rows->addWidget(new MetricRow(env, "Size on disk", q(corvand::formatBytes(sizes.onDisk))));
    rows->addWidget(new MetricRow(env, "Logical size", q(corvand::formatBytes(sizes.logical))));
    // One or the other: for a shared hard link the note takes the place of the slack row.
    if (n.sharedLink())
        rows->addWidget(new KitText(env, "Shared hard link · bytes counted at another path",
                                    TextStyle{.size = 12, .color = KitColor::of(ThemeRole::accent), .wrap = true}));
    else if (sizes.slack > 0)
        rows->addWidget(new MetricRow(env, "Slack", q(corvand::formatBytes(sizes.slack))));
    // The counts are looked up and shown only for folders.
    if (n.isDirectory()) {
        const auto counts = store_.fullCounts(n);
        rows->addWidget(new MetricRow(env, "Files", q(corvand::formatInteger(counts.files))));
        rows->addWidget(new MetricRow(env, "Folders", q(corvand::formatInteger(counts.folders))));
    }
    rows->addWidget(new MetricRow(env, "Modified", q(relativeDate(n.modified()))));
    rows->addWidget(new MetricRow(env, "Created", q(relativeDate(static_cast<double>(n.created())))));
    if (n.denied())
        rows->addWidget(new KitText(env, "Some contents could not be read",
                                    TextStyle{.size = 12, .color = KitColor::of(ThemeRole::danger)}));
    if (n.owner().separateVolume(&n))
        rows->addWidget(new KitText(env, "Another volume \u00b7 not scanned",
                                    TextStyle{.size = 12, .color = KitColor::of(ThemeRole::muted)}));
    column->addWidget(new PanelCard(env, "Details", details));

    // Largest inside.
    const std::vector<FileNode*> largest = largestInside(store_, n);
    // A file or a folder with no remaining children gets no card at all. Otherwise the list has at
    // most 8 rows, the default limit of largestInside().
    if (!largest.empty()) {
        auto* list = new QWidget;
        auto* listRows = new QVBoxLayout(list);
        listRows->setContentsMargins(0, 0, 0, 0);
        listRows->setSpacing(6);
        for (FileNode* child : largest) {
            auto* row = new ChildRow(env, q(visibleText(child->name())), q(corvand::formatBytes(store_.fullBytes(*child, *store_.onDisk))));
            // Setting the selection makes the store announce it, and the refresh that follows
            // replaces this very row while its click may still be in progress.
            connect(row, &QAbstractButton::clicked, this, [this, child] { store_.selection.set(child); });
            listRows->addWidget(row);
        }
        column->addWidget(new PanelCard(env, "Largest inside", list));
    }

    // Actions: pinned below the scrolling part, so they show however long the details are.
    auto* footer = new QWidget(this);
    footer->setAutoFillBackground(true);
    QPalette palette = footer->palette();
    palette.setColor(QPalette::Window, env.theme().background);
    footer->setPalette(palette);
    auto* actions = new QVBoxLayout(footer);
    actions->setContentsMargins(20, 12, 20, 20);
    actions->setSpacing(16);
    // Captures env by reference, which is fine for a helper used only during this build. The
    // expanding width, together with equal stretch factors, makes two buttons in a row share it
    // evenly.
    auto button = [&env](const QString& text, const QString& symbol, bool primary = false) {
        auto* b = new MacButton(env, text, primary);
        b->setSymbol(symbol);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        return b;
    };
    // The handlers that need just the path keep this copy and so do not depend on the node.
    const std::string nodePath = n.path();
    auto* first = new QHBoxLayout;
    auto* reveal = button("Show in Files", "arrow.up.forward.app");
    connect(reveal, &QAbstractButton::clicked, this, [this, nodePath] { revealInFiles(store_, nodePath); });
    auto* look = button("Quick Look", "eye");
    connect(look, &QAbstractButton::clicked, this, [this, nodePath] { store_.preview(nodePath); });
    first->addWidget(reveal, 1);
    first->addWidget(look, 1);
    actions->addLayout(first);

    auto* second = new QHBoxLayout;
    auto* focusButton = button("Focus", "scope");
    // Off for files and for the folder that is already in focus. The comparison is by path, so it
    // holds even if the two are different node objects.
    focusButton->setEnabled(n.isDirectory() && !(*store_.focus && (*store_.focus)->path() == nodePath));
    connect(focusButton, &QAbstractButton::clicked, this, [this, node] { store_.drill(node); });
    auto* copy = button("Copy Path", "doc.on.doc");
    connect(copy, &QAbstractButton::clicked, this, [this, nodePath] {
        copyPathToClipboard(nodePath);
        store_.notify("Path copied", true);
    });
    second->addWidget(focusButton, 1);
    second->addWidget(copy, 1);
    actions->addLayout(second);

    auto* add = button("Add to Cleanup", "trash", true);
    // Stages the inspected node as a whole, in line with the notice above about the view filter.
    connect(add, &QAbstractButton::clicked, this, [this, node] { store_.stage(*node, "Selected in Explore"); });
    actions->addWidget(add);
    // Handed over only when complete; refresh() then shows it and retires the one before.
    footer_ = footer;
    // The resizable content is stretched to the height of the viewport, and this takes up the
    // spare room so that the cards stay together at the top.
    column->addStretch(1);
    return content;
}

} // namespace vellumin
