/*
 * Turns the store's state into a breadcrumb trail and legend rows, and builds, sizes and paints
 * the two widgets that show them. The two free functions only read the store, and their results
 * are what setTrail() and setRows() take. setTrail() makes the child widgets again and ends in
 * fit(), which decides what is whole, shortened or collapsed. setAvailableWidth() reruns fit() on
 * the same widgets, so resizing costs no rebuild. A click on a crumb goes back to the store
 * through drill().
 */
#include "diskmap/MapOverlays.h"

#include <algorithm>

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>

#include "kit/TextHelpers.h"
#include "kit/Theme.h"

namespace vellumin::diskmap {

// Takes the focus's ancestor chain from the scan root on, appends the way down from the focus to
// `shown`, then picks the entries to keep and styles them. A null focus gives an empty trail, for
// which setTrail() hides the widget.
std::vector<Crumb> crumbTrail(const AppStore& store, corvand::FileNode* focus, corvand::FileNode* shown) {
    std::vector<corvand::FileNode*> trail;
    if (!focus) return {};
    std::vector<corvand::FileNode*> chain = focus->ancestors();
    size_t start = 0;
    if (store.scan->has_value() && (*store.scan)->root) {
        const std::string root = (*store.scan)->root->path();
        // Nothing of the chain is kept unless an entry at or under the scan root turns up. Without
        // a scan root this block is skipped, `start` stays 0 and the whole chain is used.
        start = chain.size();
        for (size_t i = 0; i < chain.size(); ++i) {
            const std::string path = chain[i]->path();
            // The added slash keeps sibling names apart: root "/home/a" takes "/home/a/x" but not
            // "/home/ab". Root "/" needs its own test, because "//" would match no ordinary path.
            if (root == "/" || path == root || path.rfind(root + "/", 0) == 0) {
                start = i;
                break;
            }
        }
    }
    trail.assign(chain.begin() + static_cast<std::ptrdiff_t>(start), chain.end());
    // Index of the first entry below the focus, so it has to be taken before those entries are
    // appended. The styles further down compare against it.
    size_t belowFrom = trail.size();
    if (shown && shown != focus) {
        std::vector<corvand::FileNode*> below;
        // Walks upwards, so the nodes arrive deepest first and are reversed before they join the
        // trail. The null test ends the walk when the focus is not above `shown`.
        for (corvand::FileNode* n = shown; n && n != focus; n = n->parent()) below.push_back(n);
        std::reverse(below.begin(), below.end());
        trail.insert(trail.end(), below.begin(), below.end());
    }
    std::vector<size_t> indices;
    const bool elided = trail.size() >= 6;
    if (!elided) {
        for (size_t i = 0; i < trail.size(); ++i) indices.push_back(i);
    } else {
        // These are positions in the full trail, so the comparison with `belowFrom` still holds
        // after the cut. Eight entries give 0, 5, 6 and 7; six give 0, 3, 4 and 5.
        indices = {0, trail.size() - 3, trail.size() - 2, trail.size() - 1};
    }
    std::vector<Crumb> out;
    for (size_t k = 0; k < indices.size(); ++k) {
        corvand::FileNode* node = trail[indices[k]];
        Crumb crumb;
        crumb.node = node;
        crumb.title = visibleText(node->name());
        crumb.separator = k == 0 ? "" : (k == 1 && elided) ? "› … ›" : "›";
        // `shown` is tested first because it usually lies below the focus too and would otherwise
        // come out muted.
        crumb.style = node == shown ? Crumb::Style::current
                      : indices[k] >= belowFrom ? Crumb::Style::muted
                                                : Crumb::Style::accent;
        out.push_back(std::move(crumb));
    }
    return out;
}

// The age rows are returned before the kind filter is looked at, so they stay while a filter is
// set. A mode other than the two named here gets the rows by kind.
std::vector<LegendRow> legendRows(const AppStore& store) {
    const std::string& mode = *store.colorMode;
    if (mode == "By age")
        return {{ramp(2), "Changed this month"}, {ramp(0), "This year"}, {ramp(5), "Over a year ago"}};
    if (mode == "By folder" || store.category->has_value()) return {};
    std::vector<std::pair<corvand::FileKind, int64_t>> kinds;
    for (const auto& [kind, bytes] : store.summary->kinds)
        if (bytes > 0) kinds.emplace_back(kind, bytes);
    // A stable sort keeps kinds of equal size in the summary's order, so their rows do not swap
    // places between calls.
    std::stable_sort(kinds.begin(), kinds.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::vector<LegendRow> rows;
    for (size_t i = 0; i < kinds.size() && i < 6; ++i)
        rows.push_back({kindColour(kinds[i].first), std::string(corvand::label(kinds[i].first))});
    return rows;
}

namespace {

QColor fromRgb(const Rgb& c) { return QColor::fromRgbF(float(c.r), float(c.g), float(c.b)); }

// Starts from the widget's own font, so the family is inherited and only size and weight are
// fixed. Measuring and drawing both get their font here; a different size in one of them would
// make fit() reckon with wrong widths.
QFont overlayFont(const QWidget& widget, int pixels, QFont::Weight weight = QFont::Normal) {
    QFont f = widget.font();
    f.setPixelSize(pixels);
    f.setWeight(weight);
    return f;
}

// A crumb that leads somewhere: its title in one colour, with a focus ring while it holds the keyboard focus. It may
// show a shortened form of its title; its accessible name stays the whole title. A folder's name is no shortcut: its
// "&" is doubled in the button's text (which makes "&D" of "R&D" Alt+D otherwise) and drawn as itself.
class CrumbButton : public QAbstractButton {
public:
    CrumbButton(const QString& title, QColor colour, QColor ring, QWidget* parent)
        : QAbstractButton(parent), colour_(colour), ring_(ring), title_(title), shown_(title) {
        setText(QString(title).replace(QLatin1Char('&'), QStringLiteral("&&")));
        setAccessibleName(title);
        // A Tab stop, never taken by a click: after a click on a crumb the arrows still move on the map.
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::PointingHandCursor);
        setFont(overlayFont(*this, 12));
    }
    // The width the text `text` takes as a crumb.
    static double widthFor(const QFontMetricsF& fm, const QString& text) {
        // The 4 pixels are padding around the text: 40.3 becomes 41 + 4 = 45. fit() takes the same
        // 4 off again before it elides a title, so the two numbers have to change together.
        return std::ceil(fm.horizontalAdvance(text)) + 4;
    }
    // Sets the drawn text only; the button's text and accessible name keep the whole title. The
    // size hint depends on the drawn text, so the layout has to be told with updateGeometry().
    void setShown(const QString& shown) {
        if (shown == shown_) return;
        shown_ = shown;
        setToolTip(shown_ == title_ ? QString() : title_);
        updateGeometry();
        update();
    }
    QSize sizeHint() const override {
        const QFontMetricsF fm(font());
        return QSize(int(widthFor(fm, shown_)), int(std::ceil(fm.height())) + 2);
    }
    // The same as the preferred size, so the layout cannot squeeze a crumb narrower than the text
    // fit() chose for it.
    QSize minimumSizeHint() const override { return sizeHint(); }
    const QString& shown() const noexcept { return shown_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        if (hasFocus()) {
            painter.setPen(QPen(ring_, 1.5));
            painter.setBrush(Qt::NoBrush);
            // The inset is half the pen's width, which keeps the whole stroke inside the widget.
            painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 4, 4);
        }
        painter.setPen(colour_);
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, shown_);
    }
    void keyPressEvent(QKeyEvent* event) override {
        // QAbstractButton presses itself on Space but not on Return or the keypad's Enter. click()
        // emits the same signal as the mouse, so both ways run the same handler.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            click();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }

private:
    QColor colour_, ring_;
    QString title_;
    QString shown_;
};

QLabel* overlayLabel(const QString& text, QColor colour, QFont font, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Folder names can look like markup; left to itself, QLabel would guess the format and might
    // render a name as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

// The title is compared as well as the node, so a folder renamed in place still gets new widgets.
// The four-iterator form of std::equal also tells trails of different length apart.
bool sameTrail(const std::vector<Crumb>& a, const std::vector<Crumb>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const Crumb& x, const Crumb& y) {
        return x.node == y.node && x.title == y.title && x.separator == y.separator && x.style == y.style;
    });
}

} // namespace

MapCrumbs::MapCrumbs(AppStore& store, QWidget* parent) : QWidget(parent), store_(store) {
    setAccessibleName(QStringLiteral("Path"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(6);
    // Ties the widget's size to the layout's size hint, so the widget is as large as its crumbs
    // need. The width limit is therefore met by changing texts in fit(), not by resizing.
    row->setSizeConstraint(QLayout::SetFixedSize);
}

// Replaces the child widgets, one separator and one crumb per entry, then lets fit() choose what
// they show.
void MapCrumbs::setTrail(std::vector<Crumb> crumbs, bool highContrast) {
    // `built_` lets the first call through even when it brings an empty trail in standard
    // contrast, which equals the initial members; the widget would otherwise not be hidden.
    if (built_ && highContrast == highContrast_ && sameTrail(crumbs, crumbs_)) return;
    built_ = true;
    crumbs_ = std::move(crumbs);
    highContrast_ = highContrast;
    const Theme theme = Theme::standard(highContrast);
    auto* row = static_cast<QHBoxLayout*>(layout());
    // A crumb that held the keyboard focus hands it to its replacement for the same folder.
    corvand::FileNode* focused = nullptr;
    // Has to run before the buttons are deleted below. The node is only compared by address later,
    // not read.
    for (int i = 0; i < row->count(); ++i)
        if (auto* b = dynamic_cast<CrumbButton*>(row->itemAt(i)->widget()); b && b->hasFocus())
            focused = static_cast<corvand::FileNode*>(b->property("node").value<void*>());
    // takeAt() hands over the layout item but not its widget, so both are deleted here. The slots
    // hold plain pointers to those widgets and are cleared right after.
    while (QLayoutItem* item = row->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    slots_.clear();
    const QFont regular = overlayFont(*this, 12), bold = overlayFont(*this, 12, QFont::DemiBold);
    for (const Crumb& crumb : crumbs_) {
        Slot slot;
        slot.title = QString::fromStdString(crumb.title);
        slot.separatorText = QString::fromStdString(crumb.separator);
        slot.current = crumb.style == Crumb::Style::current;
        if (!crumb.separator.empty()) {
            slot.separator = overlayLabel(slot.separatorText, theme.muted, regular, this);
            row->addWidget(slot.separator);
        }
        if (slot.current) {
            auto* label = overlayLabel(slot.title, theme.ink, bold, this);
            label->setAccessibleName(slot.title);
            slot.crumb = label;
            row->addWidget(label);
            slots_.push_back(slot);
            continue;
        }
        auto* button = new CrumbButton(slot.title, crumb.style == Crumb::Style::muted ? theme.muted : theme.accent,
                                       theme.accent, this);
        // A copy for the handler below: the loop's `crumb` refers into crumbs_, which a later
        // trail replaces.
        corvand::FileNode* node = crumb.node;
        button->setProperty("node", QVariant::fromValue(static_cast<void*>(node)));
        // Going into the folder makes the trail again, which deletes this button: not while its click is under way.
        QObject::connect(
            button, &QAbstractButton::clicked, this,
            [this, node] {
                // The click is delivered later, by which time another trail may be in place. A
                // node that is no longer among the crumbs is dropped instead of being passed to
                // the store.
                if (std::any_of(crumbs_.begin(), crumbs_.end(), [node](const Crumb& c) { return c.node == node; }))
                    store_.drill(node);
            },
            Qt::QueuedConnection);
        slot.crumb = button;
        row->addWidget(button);
        slots_.push_back(slot);
        if (node == focused) button->setFocus(Qt::OtherFocusReason);
    }
    setVisible(!crumbs_.empty());
    fit();
}

void MapCrumbs::setAvailableWidth(int width) {
    width = std::max(0, width);
    if (width == available_) return;
    available_ = width;
    fit();
}

// Tries collapsing 0, 1, 2 and more of the earlier crumbs until the rest fits at its shortest,
// then shares out the room and applies texts and visibility. It starts from the full titles in
// slots_ each time, so a wider limit brings back what a narrower one took.
void MapCrumbs::fit() {
    auto* row = static_cast<QHBoxLayout*>(layout());
    if (slots_.empty()) {
        adjustSize();
        return;
    }
    const QFontMetricsF regular(overlayFont(*this, 12)), bold(overlayFont(*this, 12, QFont::DemiBold));
    const QMargins margins = row->contentsMargins();
    // A pixel of slack for the rounding of the labels' own measure.
    const double room = double(available_) - margins.left() - margins.right() - 2;
    const double spacing = row->spacing();
    const auto textWidth = [](const QFontMetricsF& fm, const QString& text) { return std::ceil(fm.horizontalAdvance(text)); };
    // An earlier crumb shortened as far as it goes: its first two letters and an ellipsis (or whole, when shorter).
    const auto shortest = [&](const QString& title) {
        const double whole = CrumbButton::widthFor(regular, title);
        return std::min(whole, CrumbButton::widthFor(regular, title.left(2) + QChar(0x2026)));
    };
    const size_t last = slots_.size() - 1; // the shown folder is the last crumb
    // The earlier crumbs in the order they collapse: those after the first, from the left, then the first.
    std::vector<size_t> order;
    // Five crumbs give the order 1, 2, 3, 0, so collapsing two hides 1 and 2.
    for (size_t i = 1; i < last; ++i) order.push_back(i);
    if (last > 0) order.push_back(0);

    std::vector<bool> hidden(slots_.size(), false);
    std::vector<QString> separators(slots_.size());
    std::vector<double> widths(slots_.size(), 0);
    // Ends at the latest when the whole order is collapsed, since that arrangement is taken even
    // if it is too wide. A single crumb has an empty order and is settled on the first pass.
    for (size_t collapsed = 0;; ++collapsed) {
        std::fill(hidden.begin(), hidden.end(), false);
        for (size_t k = 0; k < collapsed && k < order.size(); ++k) hidden[order[k]] = true;
        // Separators: a run of collapsed crumbs becomes "…" in the separator of the next crumb that shows.
        double fixed = 0;
        int parts = 0;
        bool anyShown = false, gap = false;
        for (size_t i = 0; i < slots_.size(); ++i) {
            if (hidden[i]) {
                gap = true;
                continue;
            }
            QString sep = slots_[i].separatorText;
            // For A B C D with B hidden, C gets "› … ›". With A, B and C hidden nothing stands
            // before D, which gets "… ›".
            if (gap) sep = anyShown ? QStringLiteral("› … ›") : QStringLiteral("… ›");
            else if (!anyShown) sep.clear();
            separators[i] = sep;
            if (!sep.isEmpty()) {
                fixed += textWidth(regular, sep);
                ++parts;
            }
            ++parts;
            anyShown = true;
            gap = false;
        }
        // The layout puts spacing between visible widgets: three crumbs and two separators are
        // five parts, hence 4 × 6 = 24.
        fixed += spacing * std::max(0, parts - 1);
        const double current = textWidth(bold, slots_[last].title);
        double least = 0;
        std::vector<size_t> earlier;
        for (size_t i = 0; i < last; ++i)
            if (!hidden[i]) {
                earlier.push_back(i);
                least += shortest(slots_[i].title);
            }
        const bool everyCollapsed = collapsed >= order.size();
        if (fixed + current + least > room && !everyCollapsed) continue;
        // The shown folder whole where it fits (shortened only when it alone is wider than the room).
        widths[last] = std::max(0.0, std::min(current, room - fixed - least));
        // The earlier crumbs share what is left: each its whole width up to a common cap, never below its shortest.
        const double budget = room - fixed - widths[last];
        // Bisects for the largest cap that keeps the sum within the budget. `lo` fits throughout,
        // because cap 0 gives the shortest widths, which the test above has accepted. Whole widths
        // 200, 80 and 60 in a budget of 240 settle at a cap near 100: the long title gives way and
        // the others stay whole.
        double lo = 0, hi = 0;
        for (size_t i : earlier) hi = std::max(hi, CrumbButton::widthFor(regular, slots_[i].title));
        const auto used = [&](double cap) {
            double sum = 0;
            for (size_t i : earlier)
                sum += std::max(shortest(slots_[i].title), std::min(cap, CrumbButton::widthFor(regular, slots_[i].title)));
            return sum;
        };
        if (used(hi) <= budget) lo = hi;
        else
            for (int step = 0; step < 40; ++step) {
                const double mid = (lo + hi) / 2;
                (used(mid) <= budget ? lo : hi) = mid;
            }
        for (size_t i : earlier)
            widths[i] = std::max(shortest(slots_[i].title), std::min(std::floor(lo), CrumbButton::widthFor(regular, slots_[i].title)));
        break;
    }
    for (size_t i = 0; i < slots_.size(); ++i) {
        Slot& slot = slots_[i];
        if (slot.separator) {
            slot.separator->setText(separators[i]);
            slot.separator->setVisible(!hidden[i] && !separators[i].isEmpty());
        }
        slot.crumb->setVisible(!hidden[i]);
        if (hidden[i]) continue;
        if (auto* button = dynamic_cast<CrumbButton*>(slot.crumb)) {
            const double whole = CrumbButton::widthFor(regular, slot.title);
            // Takes off the 4 pixels widthFor() added; the half pixel keeps rounding from cutting
            // a letter that fits. Eliding in the middle keeps both ends of the name readable.
            button->setShown(widths[i] >= whole ? slot.title
                                                : regular.elidedText(slot.title, Qt::ElideMiddle, widths[i] - 4 + 0.5));
        } else if (auto* label = qobject_cast<QLabel*>(slot.crumb)) {
            const QString shown = widths[i] >= textWidth(bold, slot.title)
                                      ? slot.title
                                      : bold.elidedText(slot.title, Qt::ElideMiddle, widths[i] + 0.5);
            label->setText(shown);
            label->setToolTip(shown == slot.title ? QString() : slot.title);
        }
    }
    // Recomputes the layout now instead of at the next event, so adjustSize() sees the new texts.
    row->activate();
    adjustSize();
    update();
}

std::vector<MapCrumbs::Shown> MapCrumbs::shownCrumbs() const {
    std::vector<Shown> out;
    for (const Slot& slot : slots_) {
        Shown shown;
        // isHidden() tells what fit() decided for the crumb itself; isVisible() would also be
        // false while a parent is not on screen.
        shown.visible = !slot.crumb->isHidden();
        if (auto* label = qobject_cast<QLabel*>(slot.crumb)) shown.text = label->text();
        else if (auto* button = dynamic_cast<CrumbButton*>(slot.crumb)) shown.text = button->shown();
        out.push_back(shown);
    }
    return out;
}

void MapCrumbs::paintEvent(QPaintEvent*) {
    const Theme theme = Theme::standard(highContrast_);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = theme.background, stroke = theme.border;
    fill.setAlphaF(0.72f);
    stroke.setAlphaF(0.6f);
    painter.setPen(QPen(stroke, 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 9, 9);
}

MapLegend::MapLegend(QWidget* parent) : QWidget(parent) { setFocusPolicy(Qt::NoFocus); }

// Visibility and accessible name are set on each call, so a first call with no rows still hides
// the legend. Size and repaint are left alone when neither rows nor contrast changed.
void MapLegend::setRows(std::vector<LegendRow> rows, bool highContrast) {
    const bool same = highContrast == highContrast_ &&
                      std::equal(rows.begin(), rows.end(), rows_.begin(), rows_.end(), [](const auto& a, const auto& b) {
                          return a.label == b.label && a.colour.r == b.colour.r && a.colour.g == b.colour.g &&
                                 a.colour.b == b.colour.b;
                      });
    rows_ = std::move(rows);
    highContrast_ = highContrast;
    QStringList labels;
    for (const LegendRow& row : rows_) labels.push_back(QString::fromStdString(row.label));
    setAccessibleName(QStringLiteral("Colours: ") + labels.join(QStringLiteral(", ")));
    setVisible(!rows_.empty());
    if (same) return;
    adjustSize();
    update();
}

// Has to add up the same steps as paintEvent(): swatch 9, gap 5, label, then 12 between rows, with
// 12 of padding at both ends. Labels 40 and 60 wide give 66 + 74 + 24 = 164.
QSize MapLegend::sizeHint() const {
    const QFontMetricsF fm(overlayFont(*this, 11));
    double width = 0;
    for (size_t i = 0; i < rows_.size(); ++i)
        width += 9 + 5 + fm.horizontalAdvance(QString::fromStdString(rows_[i].label)) + (i + 1 < rows_.size() ? 12 : 0);
    return QSize(int(std::ceil(width)) + 24, int(std::ceil(std::max(9.0, fm.height()))) + 14);
}

void MapLegend::paintEvent(QPaintEvent*) {
    const Theme theme = Theme::standard(highContrast_);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QColor fill = theme.background;
    fill.setAlphaF(0.72f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), 9, 9);
    const QFont small = overlayFont(*this, 11);
    const QFontMetricsF fm(small);
    painter.setFont(small);
    double x = 12;
    const double mid = height() / 2.0;
    for (const LegendRow& row : rows_) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(fromRgb(row.colour));
        painter.drawRoundedRect(QRectF(x, mid - 4.5, 9, 9), 2.5, 2.5);
        x += 14;
        const QString label = QString::fromStdString(row.label);
        painter.setPen(theme.muted);
        // drawText() at a point takes the baseline, so the ascent is added to the top of the
        // centred line. Height 30, line height 16 and ascent 12 put it at 15 − 8 + 12 = 19.
        painter.drawText(QPointF(x, mid - fm.height() / 2 + fm.ascent()), label);
        x += fm.horizontalAdvance(label) + 12;
    }
}

} // namespace vellumin::diskmap
