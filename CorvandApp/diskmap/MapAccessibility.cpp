/*
 * Presents the map to assistive technology as a tree, although its items are not widgets. The
 * factory gives a DiskMapView an interface whose children are the visible overlay widgets followed
 * by one button-like object for each listed item of the store's summary. Those item objects are
 * built on demand, cached by registry id and replaced when the summary's revision changes. Their
 * actions go back through the view to the store, so drilling and selecting work without the
 * pointer.
 */
#include "diskmap/MapAccessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include "common/Format.h"
#include "diskmap/DiskMapView.h"
#include "diskmap/MapOverlays.h"
#include "kit/ShownName.h"

namespace vellumin::diskmap {
namespace {

// Limits how many item objects one rebuild registers: a folder with 1000 children exposes its
// first 200, in summary order.
constexpr int kMostChildren = 200;
constexpr const char* kSelect = "Select";

// Stands for one item that has no QObject of its own, so it must be registered by hand and is
// found by id. The view is held weakly and every use checks it; the node is a plain pointer that
// this object does not own. The name is fixed at construction, so a changed size is read out only
// after a rebuild.
class ItemAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    ItemAccessible(DiskMapView* view, corvand::FileNode* node, QString name)
        : view_(view), node_(node), name_(std::move(name)) {}

    bool isValid() const override { return !view_.isNull(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return view_ ? QAccessible::queryAccessibleInterface(view_) : nullptr; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override { return t == QAccessible::Name ? name_ : QString(); }
    void setText(QAccessible::Text, const QString&) override {}
    // Every item reports the whole view's screen rectangle, not the area of its own tile.
    QRect rect() const override {
        return view_ ? QRect(view_->mapToGlobal(QPoint(0, 0)), view_->size()) : QRect();
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override { return {}; }
    // The cast matters: the action interface is a second base class at another address, so
    // returning plain this as void* would hand Qt a wrong pointer.
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override { return {pressAction(), kSelect}; }
    void doAction(const QString& action) override {
        // Both the view and its store can be gone while a client still holds this item; the action
        // then does nothing.
        AppStore* store = view_ ? view_->store() : nullptr;
        if (!store) return;
        if (action == pressAction()) store->drill(node_);
        else if (action == kSelect) store->selection.set(node_);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<DiskMapView> view_;
    corvand::FileNode* node_;
    QString name_;
};

class MapAccessible : public QAccessibleWidget {
public:
    explicit MapAccessible(DiskMapView* view) : QAccessibleWidget(view, QAccessible::Graphic) {}
    // Registered interfaces stay in Qt's registry until they are deleted by id, so the items have
    // to be released here.
    ~MapAccessible() override {
        for (QAccessible::Id id : ids_) QAccessible::deleteAccessibleInterface(id);
    }

    // The breadcrumb and the legend where shown, then the items of the focus folder.
    int childCount() const override { return static_cast<int>(overlays().size() + items().size()); }
    // Overlays take the first indexes. With both shown and five items, index 1 is the legend,
    // index 4 is item 2, and index 7 gives nullptr.
    QAccessibleInterface* child(int index) const override {
        const auto shown = overlays();
        if (index < 0) return nullptr;
        if (static_cast<size_t>(index) < shown.size())
            return QAccessible::queryAccessibleInterface(shown[static_cast<size_t>(index)]);
        const auto& ids = items();
        const size_t item = static_cast<size_t>(index) - shown.size();
        return item < ids.size() ? QAccessible::accessibleInterface(ids[item]) : nullptr;
    }
    // The inverse of child(). Overlays are matched by their widget, while items, whose object() is
    // null, are matched by the interface pointer itself.
    int indexOfChild(const QAccessibleInterface* child) const override {
        const auto shown = overlays();
        for (size_t i = 0; i < shown.size(); ++i)
            if (child && child->object() == shown[i]) return static_cast<int>(i);
        const auto& ids = items();
        for (size_t i = 0; i < ids.size(); ++i)
            if (QAccessible::accessibleInterface(ids[i]) == child) return static_cast<int>(shown.size() + i);
        return -1;
    }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

private:
    std::vector<QWidget*> overlays() const {
        auto* view = static_cast<DiskMapView*>(widget());
        std::vector<QWidget*> shown;
        // isHidden() reads the widget's own state, so an overlay still counts when only an
        // ancestor is not visible.
        for (QWidget* w : {static_cast<QWidget*>(view->crumbs()), static_cast<QWidget*>(view->legend())})
            if (w && !w->isHidden()) shown.push_back(w);
        return shown;
    }

    // The item interfaces of the current summary, made again when the summary changed.
    const std::vector<QAccessible::Id>& items() const {
        auto* view = static_cast<DiskMapView*>(widget());
        AppStore* store = view->store();
        const uint64_t revision = store ? store->summary->revision : 0;
        // A missing store forces the clearing too, so no item outlives it in the list. The cache
        // fields are mutable because Qt's const queries trigger this rebuild. The returned
        // reference shows the new ids after a later rebuild, so callers should not keep ids across
        // calls.
        if (revision != revision_ || !store) {
            for (QAccessible::Id id : ids_) QAccessible::deleteAccessibleInterface(id);
            ids_.clear();
            revision_ = revision;
            if (store) {
                const auto& children = store->summary->children;
                for (size_t i = 0; i < children.size() && i < kMostChildren; ++i) {
                    corvand::FileNode* node = children[i];
                    const QString name = shownName(node->name()) + ", " +
                                         QString::fromStdString(corvand::formatBytes(store->size(*node)));
                    ids_.push_back(QAccessible::registerAccessibleInterface(new ItemAccessible(view, node, name)));
                }
            }
        }
        return ids_;
    }

    mutable std::vector<QAccessible::Id> ids_;
    mutable uint64_t revision_ = 0;
};

// Qt asks with the class name from the meta-object, which includes the namespaces. Renaming or
// moving one of these classes without changing its string here would quietly give it the default
// interface. Returning nullptr leaves the object to other factories.
QAccessibleInterface* factory(const QString& className, QObject* object) {
    if (!object || !object->isWidgetType()) return nullptr;
    if (className == QLatin1String("vellumin::diskmap::DiskMapView"))
        return new MapAccessible(static_cast<DiskMapView*>(object));
    // The legend is read whole, as one piece of text: "Colours: " and its labels.
    if (className == QLatin1String("vellumin::diskmap::MapLegend"))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::StaticText);
    if (className == QLatin1String("vellumin::diskmap::MapCrumbs"))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::ToolBar);
    return nullptr;
}

} // namespace

void installMapAccessibility() {
    // Each DiskMapView constructor calls this; the static initializer runs once, so further views
    // do not install the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    (void)installed;
}

} // namespace vellumin::diskmap
