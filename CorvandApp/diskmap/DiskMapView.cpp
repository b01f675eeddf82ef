/*
 * Keeps the child widgets in step with the store: each store change runs sync(), which reads the
 * focus and the projection and then makes, feeds or removes the map, the breadcrumb, the legend or
 * the message. A child pointer is null while that child does not exist, so the resize and settings
 * code tests it before use. Key presses do not touch the children; they act on the store.
 */
#include "diskmap/DiskMapView.h"

#include <algorithm>

#include <QKeyEvent>
#include <QLabel>

#include "diskmap/MapAccessibility.h"
#include "diskmap/MapHostView.h"
#include "diskmap/MapOverlays.h"
#include "layout/MapLayout.h"

namespace vellumin::diskmap {
namespace {
constexpr const char* kAccessibleName =
    "Storage map. Arrow keys select; Return goes inside a folder; Space previews. Use List for all items.";
}

DiskMapView::DiskMapView(AppStore& store, QWidget* parent) : QWidget(parent), store_(&store) {
    installMapAccessibility();
    setAccessibleName(kAccessibleName);
    connect(&store, &StoreAnnouncer::changed, this, [this](StoreField) { sync(); });
    // The store may already hold a focus and a projection, and no change signal would come for
    // those.
    sync();
}

void DiskMapView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (host_) host_->setGeometry(rect());
    if (message_) message_->setGeometry(rect());
    placeOverlays();
}

void DiskMapView::placeOverlays() {
    // 12 points from the map's corners; the trail never wider than the map leaves room for.
    if (crumbs_) {
        // The 24 is the 12-point margin on both sides: a view 800 wide leaves the trail 776.
        crumbs_->setAvailableWidth(width() - 24);
        crumbs_->move(12, 12);
    }
    if (legend_) {
        // The resize comes first because the next line uses the new height: in a view 600 high, a
        // legend 80 high sits at y = 508.
        legend_->resize(legend_->sizeHint());
        legend_->move(12, height() - 12 - legend_->height());
    }
}

void DiskMapView::sync() {
    const bool wanted = store_ && *store_->focus && *store_->projection;
    if (!wanted) {
        setFocusPolicy(Qt::NoFocus);
        // The host is only deleted later, from the event loop, so its link is stopped and it is
        // hidden now. Clearing the pointer at once makes a sync before that deletion build a new
        // host.
        if (host_) {
            host_->invalidateLink();
            host_->hide();
            host_->deleteLater();
            host_ = nullptr;
        }
        delete crumbs_;
        crumbs_ = nullptr;
        delete legend_;
        legend_ = nullptr;
        delete message_;
        message_ = nullptr;
        return;
    }
    setFocusPolicy(Qt::TabFocus);
    std::string why;
    if (!MapHostView::openGLAvailable(&why)) {
        if (!message_) {
            message_ = new QLabel(QString::fromStdString(why), this);
            message_->setAlignment(Qt::AlignCenter);
            message_->setWordWrap(true);
            message_->setGeometry(rect());
            message_->show();
        }
        return;
    }
    if (!host_) {
        host_ = new MapHostView(*store_, this);
        // The setting may have arrived while no host existed, so the remembered value is applied
        // before the host is first shown.
        host_->setReduceMotion(reduceMotion_);
        host_->setGeometry(rect());
        host_->show();
    }
    host_->show(*store_->focus, *store_->projection, *store_->colorMode, *store_->picks, *store_->labels);
    host_->update();
    if (!crumbs_) crumbs_ = new MapCrumbs(*store_, this);
    if (!legend_) legend_ = new MapLegend(this);
    corvand::FileNode* focus = *store_->focus;
    crumbs_->setTrail(crumbTrail(*store_, focus, corvand::MapLayout::effective(focus, **store_->projection)),
                      *store_->highContrast);
    legend_->setRows(legendRows(*store_), *store_->highContrast);
    crumbs_->raise();
    legend_->raise();
    // New trail or legend contents can change the sizes the placement depends on.
    placeOverlays();
}

void DiskMapView::setReduceMotion(bool on) {
    reduceMotion_ = on;
    if (host_) host_->setReduceMotion(on);
}

void DiskMapView::keyPressEvent(QKeyEvent* event) {
    if (!store_ || !*store_->focus || !*store_->projection) {
        QWidget::keyPressEvent(event);
        return;
    }
    AppStore& store = *store_;
    corvand::FileNode* selection = *store.selection;
    corvand::FileNode* focus = *store.focus;
    const auto& list = store.summary->children;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down: {
        // The index arithmetic below needs at least one item, since size() - 1 would wrap around
        // on an empty list.
        if (list.empty()) break;
        std::optional<size_t> current;
        if (selection) {
            const std::string path = selection->path();
            for (size_t i = 0; i < list.size(); ++i)
                if (list[i]->path() == path) {
                    current = i;
                    break;
                }
        }
        if (event->key() == Qt::Key_Left) {
            if (focus->parent()) store.drill(focus->parent());
        } else if (event->key() == Qt::Key_Right) {
            if (selection) store.drill(selection);
        } else if (event->key() == Qt::Key_Up) {
            // Up stops at the first item instead of wrapping. With five items and no selection in
            // the list it starts at index 4, while Down starts at index 0 and stops at 4.
            store.selection.set(list[current ? (*current == 0 ? 0 : *current - 1) : list.size() - 1]);
        } else {
            store.selection.set(list[current ? std::min(*current + 1, list.size() - 1) : 0]);
        }
        break;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (selection) store.drill(selection);
        break;
    case Qt::Key_Space:
        if (selection) store.preview(selection->path());
        break;
    case Qt::Key_Escape:
        // Escape works in two steps: the first press clears the selection, and the next one goes
        // up to the parent folder.
        if (selection) store.selection.set(nullptr);
        else if (focus->parent()) store.drill(focus->parent());
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

} // namespace vellumin::diskmap
