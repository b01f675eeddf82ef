#include "scan/StoreBoundView.h"

#include <QTimer>
#include <QVBoxLayout>

#include "kit/KitEnvironment.h"
#include "viewmodel/AppStore.h"

namespace vellumin {

StoreBoundView::StoreBoundView(AppStore& store, KitEnvironment& env, std::initializer_list<StoreField> fields,
                               QWidget* parent)
    : QWidget(parent), store_(store), env_(env), fields_(fields) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    connect(&store, &StoreAnnouncer::changed, this, [this](StoreField f) {
        if (!fields_.contains(f)) return;
        if (const auto filter = filters_.find(f); filter != filters_.end() && filter->second.text() == filter->second.atBuild)
            return;
        scheduleRebuild();
    });
    // Colours set when the content was built (dividers, labels) follow the palette through a rebuild.
    connect(&env, &KitEnvironment::highContrastChanged, this, [this] { scheduleRebuild(); });
}

void StoreBoundView::scheduleRebuild() {
    if (pending_) return;
    pending_ = true;
    QTimer::singleShot(0, this, [this] {
        if (pending_) buildNow();
    });
}

void StoreBoundView::rebuildOnlyWhenChanged(StoreField field, std::function<QString()> shown) {
    QString now = content_ ? shown() : QString();
    filters_.insert_or_assign(field, Shown{std::move(shown), std::move(now)});
}

void StoreBoundView::flush() {
    if (pending_ || !content_) buildNow();
}

void StoreBoundView::buildNow() {
    pending_ = false;
    for (auto& [field, filter] : filters_) filter.atBuild = filter.text();
    QWidget* next = build();
    if (content_) {
        layout_->removeWidget(content_);
        content_->hide();
        content_->deleteLater();
    }
    content_ = next;
    layout_->addWidget(next);
}

} // namespace vellumin
