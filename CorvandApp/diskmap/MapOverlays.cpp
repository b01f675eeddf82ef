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

std::vector<Crumb> crumbTrail(const AppStore& store, corvand::FileNode* focus, corvand::FileNode* shown) {
    std::vector<corvand::FileNode*> trail;
    if (!focus) return {};
    std::vector<corvand::FileNode*> chain = focus->ancestors();
    size_t start = 0;
    if (store.scan->has_value() && (*store.scan)->root) {
        const std::string root = (*store.scan)->root->path();
        start = chain.size();
        for (size_t i = 0; i < chain.size(); ++i) {
            const std::string path = chain[i]->path();
            if (root == "/" || path == root || path.rfind(root + "/", 0) == 0) {
                start = i;
                break;
            }
        }
    }
    trail.assign(chain.begin() + static_cast<std::ptrdiff_t>(start), chain.end());
    size_t belowFrom = trail.size();
    if (shown && shown != focus) {
        std::vector<corvand::FileNode*> below;
        for (corvand::FileNode* n = shown; n && n != focus; n = n->parent()) below.push_back(n);
        std::reverse(below.begin(), below.end());
        trail.insert(trail.end(), below.begin(), below.end());
    }
    std::vector<size_t> indices;
    const bool elided = trail.size() >= 6;
    if (!elided) {
        for (size_t i = 0; i < trail.size(); ++i) indices.push_back(i);
    } else {
        indices = {0, trail.size() - 3, trail.size() - 2, trail.size() - 1};
    }
    std::vector<Crumb> out;
    for (size_t k = 0; k < indices.size(); ++k) {
        corvand::FileNode* node = trail[indices[k]];
        Crumb crumb;
        crumb.node = node;
        crumb.title = visibleText(node->name());
        crumb.separator = k == 0 ? "" : (k == 1 && elided) ? "› … ›" : "›";
        crumb.style = node == shown ? Crumb::Style::current
                      : indices[k] >= belowFrom ? Crumb::Style::muted
                                                : Crumb::Style::accent;
        out.push_back(std::move(crumb));
    }
    return out;
}

std::vector<LegendRow> legendRows(const AppStore& store) {
    const std::string& mode = *store.colorMode;
    if (mode == "By age")
        return {{ramp(2), "Changed this month"}, {ramp(0), "This year"}, {ramp(5), "Over a year ago"}};
    if (mode == "By folder" || store.category->has_value()) return {};
    std::vector<std::pair<corvand::FileKind, int64_t>> kinds;
    for (const auto& [kind, bytes] : store.summary->kinds)
        if (bytes > 0) kinds.emplace_back(kind, bytes);
    std::stable_sort(kinds.begin(), kinds.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::vector<LegendRow> rows;
    for (size_t i = 0; i < kinds.size() && i < 6; ++i)
        rows.push_back({kindColour(kinds[i].first), std::string(corvand::label(kinds[i].first))});
    return rows;
}

namespace {

QColor fromRgb(const Rgb& c) { return QColor::fromRgbF(float(c.r), float(c.g), float(c.b)); }

QFont overlayFont(const QWidget& widget, int pixels, QFont::Weight weight = QFont::Normal) {
    QFont f = widget.font();
    f.setPixelSize(pixels);
    f.setWeight(weight);
    return f;
}

// A crumb that leads somewhere: its title in one colour, with a focus ring while it holds the keyboard focus.
class CrumbButton : public QAbstractButton {
public:
    CrumbButton(const QString& title, QColor colour, QColor ring, QWidget* parent)
        : QAbstractButton(parent), colour_(colour), ring_(ring) {
        setText(title);
        setAccessibleName(title);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setFont(overlayFont(*this, 12));
    }
    QSize sizeHint() const override {
        const QFontMetricsF fm(font());
        return QSize(int(std::ceil(fm.horizontalAdvance(text()))) + 4, int(std::ceil(fm.height())) + 2);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        if (hasFocus()) {
            painter.setPen(QPen(ring_, 1.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 4, 4);
        }
        painter.setPen(colour_);
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            click();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }

private:
    QColor colour_, ring_;
};

QLabel* overlayLabel(const QString& text, QColor colour, QFont font, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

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
    row->setSizeConstraint(QLayout::SetFixedSize);
}

void MapCrumbs::setTrail(std::vector<Crumb> crumbs, bool highContrast) {
    if (built_ && highContrast == highContrast_ && sameTrail(crumbs, crumbs_)) return;
    built_ = true;
    crumbs_ = std::move(crumbs);
    highContrast_ = highContrast;
    const Theme theme = Theme::standard(highContrast);
    auto* row = static_cast<QHBoxLayout*>(layout());
    // A crumb that held the keyboard focus hands it to its replacement for the same folder.
    corvand::FileNode* focused = nullptr;
    for (int i = 0; i < row->count(); ++i)
        if (auto* b = dynamic_cast<CrumbButton*>(row->itemAt(i)->widget()); b && b->hasFocus())
            focused = static_cast<corvand::FileNode*>(b->property("node").value<void*>());
    while (QLayoutItem* item = row->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QFont regular = overlayFont(*this, 12), bold = overlayFont(*this, 12, QFont::DemiBold);
    for (const Crumb& crumb : crumbs_) {
        if (!crumb.separator.empty()) {
            row->addWidget(overlayLabel(QString::fromStdString(crumb.separator), theme.muted, regular, this));
        }
        const QString title = QString::fromStdString(crumb.title);
        if (crumb.style == Crumb::Style::current) {
            row->addWidget(overlayLabel(title, theme.ink, bold, this));
            continue;
        }
        auto* button = new CrumbButton(title, crumb.style == Crumb::Style::muted ? theme.muted : theme.accent,
                                       theme.accent, this);
        corvand::FileNode* node = crumb.node;
        button->setProperty("node", QVariant::fromValue(static_cast<void*>(node)));
        // Going into the folder makes the trail again, which deletes this button: not while its click is under way.
        QObject::connect(
            button, &QAbstractButton::clicked, this,
            [this, node] {
                if (std::any_of(crumbs_.begin(), crumbs_.end(), [node](const Crumb& c) { return c.node == node; }))
                    store_.drill(node);
            },
            Qt::QueuedConnection);
        row->addWidget(button);
        if (node == focused) button->setFocus(Qt::OtherFocusReason);
    }
    setVisible(!crumbs_.empty());
    adjustSize();
    update();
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
        painter.drawText(QPointF(x, mid - fm.height() / 2 + fm.ascent()), label);
        x += fm.horizontalAdvance(label) + 12;
    }
}

} // namespace vellumin::diskmap
