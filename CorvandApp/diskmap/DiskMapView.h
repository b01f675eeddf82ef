#pragma once
// The storage map as a screen element: shows the map of the store's focus folder while the store has a focus and a
// projection, and nothing otherwise. It makes one MapHostView per appearance (dropped, with its display link, when the
// focus or the projection goes), hands it the store's values after every store change, and handles the arrow,
// Return, Space and Escape keys while it holds the keyboard focus itself. Where no OpenGL 3.3 context can be made it
// shows a short message instead of the map.

#include <QPointer>
#include <QWidget>

#include "viewmodel/AppStore.h"

class QLabel;

namespace vellumin::diskmap {

class MapCrumbs;
class MapHostView;
class MapLegend;

class DiskMapView : public QWidget {
    Q_OBJECT
public:
    explicit DiskMapView(AppStore& store, QWidget* parent = nullptr);

    // The map's widget while it is shown; nullptr when the view is empty or shows the message.
    MapHostView* host() const noexcept { return host_; }
    QLabel* message() const noexcept { return message_; }
    // The breadcrumb and the legend over the map, while the map is shown.
    MapCrumbs* crumbs() const noexcept { return crumbs_; }
    MapLegend* legend() const noexcept { return legend_; }
    // The store, while it exists.
    AppStore* store() const noexcept { return store_; }

    // The desktop's reduce-motion setting, handed to every map this view shows.
    void setReduceMotion(bool on);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void sync();
    void placeOverlays();

    QPointer<AppStore> store_;
    MapHostView* host_ = nullptr;
    QLabel* message_ = nullptr;
    MapCrumbs* crumbs_ = nullptr;
    MapLegend* legend_ = nullptr;
    bool reduceMotion_ = false;
};

} // namespace vellumin::diskmap
