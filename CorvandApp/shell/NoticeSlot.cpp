#include "shell/NoticeSlot.h"

#include "shell/NoticeBanner.h"
#include "viewmodel/AppStore.h"

namespace vellumin {

NoticeSlot::NoticeSlot(AppStore& store, KitEnvironment& environment, QWidget* parent)
    : QWidget(parent), store_(store) {
    setObjectName(QStringLiteral("notice-slot"));
    setFixedHeight(kHeight);
    // The band takes the width its sheet gives it: a long word in a notice never widens the sheet.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    banner_ = new NoticeBanner(store, environment, this);
    banner_->setDocked(true);
    banner_->setGeometry(rect());
    connect(&store, &StoreAnnouncer::changed, this, [this](StoreField field) {
        if (field == StoreField::banner) refresh();
    });
    refresh();
}

void NoticeSlot::refresh() {
    const auto& text = *store_.banner;
    if (text) banner_->setMessage(QString::fromUtf8(text->data(), static_cast<qsizetype>(text->size())));
    banner_->setVisible(text.has_value());
}

void NoticeSlot::resizeEvent(QResizeEvent*) { banner_->setGeometry(rect()); }

} // namespace vellumin
