/*
 * Builds the bar's icon, two text lines and button once; afterwards only the two lines are
 * rewritten. A click on the button just sets a flag in the store, and nothing here opens the sheet
 * itself. A queue announcement from the store leads to refresh(), a contrast change to a repaint.
 */
#include "cleanup/CleanupBar.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "cleanup/CleanupTexts.h"
#include "kit/Buttons.h"
#include "kit/KitEnvironment.h"
#include "kit/KitText.h"
#include "kit/SculptedTile.h"
#include "viewmodel/AppStore.h"

namespace vellumin {

CleanupBar::CleanupBar(AppStore& store, KitEnvironment& environment, QWidget* parent)
    : QWidget(parent), store_(store), environment_(environment) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(24, 13, 24, 13);
    row->setSpacing(14);
    row->addWidget(new FeatureIcon(environment, "tray", environment.theme().accent, 34, this), 0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout;
    column->setSpacing(3);
    title_ = new KitText(environment, "", TextStyle{.size = 13, .weight = FontWeight::semibold}, this);
    detail_ = new KitText(environment, "", TextStyle{.size = 11, .color = KitColor::of(ThemeRole::muted)}, this);
    column->addWidget(title_);
    column->addWidget(detail_);
    row->addLayout(column);
    row->addStretch(1);

    review_ = new MacButton(environment, cleanup::kReviewTitle, true, false, this);
    connect(review_, &QAbstractButton::clicked, &store, [&store] { store.cleanupReviewPresented.set(true); });
    row->addWidget(review_, 0, Qt::AlignVCenter);

    connect(&store, &StoreAnnouncer::changed, this, [this](StoreField field) {
        if (field == StoreField::queue)
            refresh();
    });
    connect(&environment, &KitEnvironment::highContrastChanged, this, [this] { update(); });
    // The labels start out empty and the signal reports later changes only, so the first texts are
    // filled in here, once both labels exist.
    refresh();
}

void CleanupBar::refresh() {
    title_->setText(QString::fromStdString(cleanup::barTitle(static_cast<int64_t>(store_.queue->size()))));
    detail_->setText(QString::fromStdString(cleanup::barDetail(store_.queueBytes())));
}

void CleanupBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Read at each paint rather than kept, so the repaint after a contrast change uses the current
    // colours.
    const Theme theme = environment_.theme();
    painter.fillRect(rect(), theme.surface);
    // Drawn after the surface fill, which would otherwise cover this one-pixel top edge.
    painter.fillRect(QRect(0, 0, width(), 1), theme.border);
}

} // namespace vellumin
