/*
 * Two option panels that edit shared settings in the store: one narrows the scan by name, kind and
 * modified date and lists the bytes held by each kind, the other picks the size measure and the
 * map labels. User input is written to the store, and the store's changed signal leads back to a
 * refresh that sets the controls from the stored values. The store is therefore the one source of
 * truth, and a change made elsewhere shows up here by the same path. Refreshing must not count as
 * user input, so the handlers either listen to signals that only the user triggers or compare
 * values before writing.
 */
#include "screens/explore/FilterPanels.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include "common/Format.h"
#include "kit/Buttons.h"
#include "kit/KitEnvironment.h"
#include "kit/KitText.h"
#include "screens/explore/ExploreWidgets.h"
#include "viewmodel/AppStore.h"

namespace vellumin {

using namespace corvand;

namespace {

// A label above its control, 6 apart.
QWidget* labelled(KitEnvironment& env, const QString& title, QWidget* control, QWidget* parent) {
    // Adding the control to this layout reparents it to the box, so the box owns it from then on,
    // whatever parent it was created with.
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(new KitText(env, title, textStyle(12, FontWeight::medium, KitColor::of(ThemeRole::muted)), box));
    column->addWidget(control);
    return box;
}

// The kinds the file-type picker offers after "All types": every kind but the folder kind, in declaration order.
std::vector<FileKind> pickerKinds() {
    // The order matters to the callers: the kind at position i sits in picker row i + 1, because
    // row 0 is "All types".
    std::vector<FileKind> kinds;
    for (FileKind kind : kAllFileKinds)
        if (kind != FileKind::folder) kinds.push_back(kind);
    return kinds;
}

} // namespace

// ---- ScanFilters

ScanFilters::ScanFilters(AppStore& store, KitEnvironment& env, double width, bool framed, QWidget* parent)
    : QWidget(parent), store_(store), env_(env), framed_(framed) {
    setFixedWidth(static_cast<int>(width));
    auto* column = new QVBoxLayout(this);
    // A framed panel gets the wider inset and a title here, and its own background in paintEvent.
    const int inset = framed ? 22 : 18;
    column->setContentsMargins(inset, inset, inset, inset);
    column->setSpacing(16);

    if (framed) column->addWidget(new KitText(env, "Filter this scan", textStyle(16, FontWeight::semibold, KitColor::of(ThemeRole::ink)), this));
    else column->addWidget(new KitText(env, "FILTER", textStyle(10, FontWeight::medium, KitColor::of(ThemeRole::muted), 1), this));

    name_ = new QLineEdit(this);
    name_->setPlaceholderText(QStringLiteral("Name contains\u2026"));
    name_->setAccessibleName(QStringLiteral("Filter file names"));
    name_->setClearButtonEnabled(true);
    name_->setText(QString::fromStdString(*store.search));
    // textEdited fires for typing but not for setText, so refresh() can set the text without
    // writing it back to the store.
    connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) { store_.search.set(text.toStdString()); });
    column->addWidget(name_);

    kind_ = new QComboBox(this);
    kind_->setAccessibleName(QStringLiteral("File type"));
    kind_->addItem(QStringLiteral("All types"));
    for (FileKind kind : pickerKinds()) kind_->addItem(qs(label(kind)));
    // activated reports only the user's choice, not setCurrentIndex. Row 0 leaves the category
    // empty, and row 3 stores kinds[2].
    connect(kind_, &QComboBox::activated, this, [this](int index) {
        const std::vector<FileKind> kinds = pickerKinds();
        std::optional<FileKind> chosen;
        if (index > 0 && index <= static_cast<int>(kinds.size())) chosen = kinds[static_cast<size_t>(index - 1)];
        store_.category.set(chosen);
    });
    column->addWidget(labelled(env, "File type", kind_, this));

    date_ = new QComboBox(this);
    date_->setAccessibleName(QStringLiteral("Modified"));
    // These rows follow kAllModifiedFilters with no extra first entry, so the row number is the
    // array index, unlike in the kind picker.
    for (ModifiedFilter filter : kAllModifiedFilters) date_->addItem(qs(label(filter)));
    connect(date_, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < static_cast<int>(kAllModifiedFilters.size()))
            store_.modifiedFilter.set(kAllModifiedFilters[static_cast<size_t>(index)]);
    });
    column->addWidget(labelled(env, "Modified", date_, this));

    column->addWidget(new Divider(env, Qt::Horizontal, 1.0, this));

    // The legend has a box of its own so that its rows can be rebuilt, or the whole box hidden,
    // without disturbing the other controls.
    legendBox_ = new QWidget(this);
    legend_ = new QVBoxLayout(legendBox_);
    legend_->setContentsMargins(0, 0, 0, 0);
    legend_->setSpacing(8);
    column->addWidget(legendBox_);

    clear_ = new MacButton(env, "Clear Filters", false, false, this);
    connect(clear_, &QAbstractButton::clicked, this, [this] { clearFilters(); });
    column->addWidget(clear_, 0, Qt::AlignLeft);

    // The legend depends on the summary alone, so changing a filter updates the controls but does
    // not rebuild the rows.
    connect(&store_, &StoreAnnouncer::changed, this, [this](StoreField field) {
        switch (field) {
        case StoreField::search:
        case StoreField::category:
        case StoreField::modifiedFilter: refresh(); break;
        case StoreField::summary: refreshLegend(); break;
        case StoreField::highContrast: update(); break;
        default: break;
        }
    });
    // The signal reports only later changes, so the first state is loaded by hand.
    refresh();
    refreshLegend();
}

void ScanFilters::clearFilters() {
    // Only the store is written; the controls follow through refresh().
    store_.category.set(std::nullopt);
    store_.modifiedFilter.set(ModifiedFilter::any);
    store_.search.set("");
}

void ScanFilters::refresh() {
    const QString search = QString::fromStdString(*store_.search);
    // setText moves the cursor to the end and drops the undo history, so it is skipped when the
    // text already matches, as it does while the user is typing in this field.
    if (name_->text() != search) name_->setText(search);
    // Row 0 stays selected when no category is set, and also when the stored kind is one the
    // picker does not list.
    int kindIndex = 0;
    if (*store_.category) {
        const std::vector<FileKind> kinds = pickerKinds();
        for (size_t i = 0; i < kinds.size(); ++i)
            if (kinds[i] == **store_.category) kindIndex = static_cast<int>(i) + 1;
    }
    kind_->setCurrentIndex(kindIndex);
    for (size_t i = 0; i < kAllModifiedFilters.size(); ++i)
        if (kAllModifiedFilters[i] == *store_.modifiedFilter) date_->setCurrentIndex(static_cast<int>(i));
    clear_->setEnabled(store_.filtering());
}

void ScanFilters::refreshLegend() {
    // takeAt hands over the layout item but deleting that does not delete its widget, so both are
    // deleted. The widget takes its dot and texts with it as children.
    while (QLayoutItem* item = legend_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const auto& kinds = store_.summary->kinds;
    for (FileKind kind : kAllFileKinds) {
        const auto it = kinds.find(kind);
        // Kinds that are absent or hold no bytes get no row. Walking kAllFileKinds keeps the rows
        // in declaration order, whatever their sizes.
        if (it == kinds.end() || it->second <= 0) continue;
        auto* line = new QWidget(legendBox_);
        // The row's text is kept as "label|size" so that legendLines() can read it back without
        // searching the child widgets.
        line->setProperty("legend", qs(label(kind)) + "|" + QString::fromStdString(formatBytes(it->second)));
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        auto* dot = new QWidget(line);
        dot->setFixedSize(8, 8);
        const QColor color = Theme::category(kind);
        // A radius of 4 on an 8 by 8 square makes a full circle.
        dot->setStyleSheet(QStringLiteral("background:%1;border-radius:4px;").arg(color.name()));
        row->addWidget(dot);
        row->addWidget(new KitText(env_, qs(label(kind)), textStyle(12, FontWeight::regular, KitColor::of(ThemeRole::ink)), line));
        row->addStretch(1);
        TextStyle bytes = textStyle(12, FontWeight::regular, KitColor::of(ThemeRole::muted));
        // Digits of equal width keep the right-aligned sizes lined up from row to row.
        bytes.tabularDigits = true;
        row->addWidget(new KitText(env_, QString::fromStdString(formatBytes(it->second)), bytes, line));
        legend_->addWidget(line);
    }
    // A hidden box takes no room in the column, so an empty legend leaves no gap.
    legendBox_->setVisible(legend_->count() > 0);
}

QStringList ScanFilters::legendLines() const {
    QStringList lines;
    for (int i = 0; i < legend_->count(); ++i)
        if (QWidget* w = legend_->itemAt(i)->widget()) lines << w->property("legend").toString();
    return lines;
}

void ScanFilters::paintEvent(QPaintEvent*) {
    // Without a frame nothing is painted, and what lies behind the panel shows through.
    if (!framed_) return;
    QPainter painter(this);
    painter.fillRect(rect(), env_.theme().surface);
}

// ---- ChartOptions

ChartOptions::ChartOptions(AppStore& store, KitEnvironment& env, QWidget* parent)
    : QWidget(parent), store_(store), env_(env) {
    setFixedWidth(330);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(18);
    column->addWidget(new KitText(env, "View options", textStyle(16, FontWeight::semibold, KitColor::of(ThemeRole::ink)), this));

    // Index 0 means size on disk and 1 logical size; the chosen handler and refresh() rely on the
    // same order.
    sizes_ = new Segmented(env, {QStringLiteral("Size on disk"), QStringLiteral("Logical size")}, *store.onDisk ? 0 : 1, this);
    sizes_->setAccessibleName(QStringLiteral("Sizes"));
    sizes_->chosen = [this](int index) { store_.onDisk.set(index == 0); };
    column->addWidget(sizes_, 0, Qt::AlignLeft);

    labels_ = new QCheckBox(QStringLiteral("Show labels on the map"), this);
    labels_->setChecked(*store.labels);
    // toggled also fires when refresh() calls setChecked, so the comparison stops a value that
    // came from the store from being written back.
    connect(labels_, &QCheckBox::toggled, this, [this](bool on) {
        if (on != *store_.labels) store_.labels.set(on);
    });
    column->addWidget(labels_);

    TextStyle note = textStyle(12, FontWeight::regular, KitColor::of(ThemeRole::muted));
    note.wrap = true;
    column->addWidget(new KitText(env, "Logical size measures file contents. Size on disk measures allocated storage.", note, this));

    connect(&store_, &StoreAnnouncer::changed, this, [this](StoreField field) {
        // The chart mode is watched too because it decides whether the label switch is shown.
        if (field == StoreField::onDisk || field == StoreField::labels || field == StoreField::mode) refresh();
        if (field == StoreField::highContrast) update();
    });
    refresh();
}

void ChartOptions::refresh() {
    sizes_->setCurrent(*store_.onDisk ? 0 : 1);
    labels_->setChecked(*store_.labels);
    // The switch is only hidden outside the treemap; the stored choice is kept for when that mode
    // returns.
    labels_->setVisible(*store_.mode == ChartMode::treemap);
}

void ChartOptions::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), env_.theme().surface);
}

} // namespace vellumin
