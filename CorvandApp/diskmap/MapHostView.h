#pragma once
// The storage map's widget: shows one laid-out level of the folder in focus, drawn with OpenGL, and animates from
// level to level. It reads the store through a weak pointer and acts only through the store's operations.
//
// Life of a frame: show() (called after every store change) decides what changed; a new focus or projection revision
// starts a layout on the thread pool, and a generation counter drops any layout a newer one has overtaken. The
// finished level enters the scene (MapScene), and a timer at the screen's rate (the display link) steps the scene,
// places the camera and repaints until more than 20 frames in a row moved nothing; then it stops until the next
// wake(). Labels (for a folder with nothing to draw: what it holds), the hover tip, the breadcrumb and the legend are
// painted with QPainter over the GL frame.
//
// Why an offscreen context and not a QOpenGLWidget: a window holding a QOpenGLWidget composes every flush of its
// backing store with OpenGL, so a blinking caret anywhere in the window made the GL driver draw the whole window
// twice a second (several per cent of a core on a software renderer). Here the GL frame is drawn into a framebuffer
// object of the view's own context only when a step of the scene marked it stale, read back once, and painted as an
// image; the window stays a plain raster window, and a repaint for any other reason (a caret, the overlays, a sibling)
// costs no GL frame.
//
// When its drawing cannot be set up the view paints a short message instead of the map, naming the cause: no OpenGL
// context, memory that ran short (the computer's, or the room under the program's own memory limit), an OpenGL older
// than 3.3, or the driver's refusal. A failure for want of memory is tried again each time the map is shown.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "diskmap/MapOverlays.h"
#include "diskmap/MapRenderer.h"
#include "diskmap/engine/MapCamera.h"
#include "diskmap/engine/MapInput.h"
#include "diskmap/engine/MapScene.h"
#include "viewmodel/AppStore.h"

class QMenu;
class QOffscreenSurface;
class QOpenGLContext;
class QOpenGLFramebufferObject;

namespace vellumin::diskmap {

class MapHostView : public QWidget {
    Q_OBJECT
public:
    explicit MapHostView(AppStore& store, QWidget* parent = nullptr);
    ~MapHostView() override;

    using QWidget::show;
    // Hands the store's current values to the map; cheap when nothing relevant changed.
    void show(corvand::FileNode* focus, std::shared_ptr<const corvand::Projection> projection,
              const std::string& colorMode, const std::vector<corvand::FileNode*>& picks, bool labels);

    // Makes a finished layout the shown level.
    void enter(corvand::MapLevel level);

    // Stops the display link for good (the map is leaving the screen).
    void invalidateLink();

    // Whether an OpenGL 3.3 core context can be made here; the reason when not. Probed once per process.
    static bool openGLAvailable(std::string* why = nullptr);
    // Whether that context renders in software (then without multisampling).
    static bool softwareRendering();

    // The desktop's reduce-motion setting: boxes then take their places at once and nothing sways.
    void setReduceMotion(bool on);

    // The current picture with its overlays, as painted; a null image without OpenGL.
    QImage grabFramebuffer();
    // GL frames drawn so far.
    int frames() const noexcept { return frames_; }

    // Read access for tests and tools.
    const MapScene& scene() const noexcept { return scene_; }
    const MapCamera& camera() const noexcept { return camera_; }
    bool linkRunning() const noexcept { return link_.isActive(); }
    int generation() const noexcept { return generation_; }
    const std::string& rendererError() const noexcept { return renderer_.error(); }
    // What the view says in place of the map when its drawing could not be set up; empty otherwise.
    const std::string& glFailure() const noexcept { return glFailure_; }
    MapFailure failure() const noexcept { return failure_; }
    // Replaces how the view learns the address space left under the process's limit (none without a limit), which it
    // asks before it sets its drawing up; for tests.
    void setAddressSpaceProbe(std::function<std::optional<double>()> probe) { addressSpaceRoom_ = std::move(probe); }
    // The view point (Qt coordinates, top-left origin) where the scene point is drawn.
    std::optional<QPointF> widgetPoint(const Vec3& p) const;
    // The context menu the item would get (built but not shown).
    std::unique_ptr<QMenu> menuFor(const MapItem& item);
    std::optional<MapItem> itemAt(const QPointF& widgetPoint) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

public:
    // A label as the last frame drew it: its panel (widget coordinates) and its two rows. The note of a folder with
    // nothing to draw (its name and what it holds) is drawn as one too.
    struct DrawnLabel {
        QRectF rect;
        QString name;
        QString detail;
    };
    const std::vector<DrawnLabel>& drawnLabels() const { return drawn_; }

protected:
    void changeEvent(QEvent* event) override;
    // A map whose drawing failed for want of memory tries again each time it is shown.
    void showEvent(QShowEvent* event) override;

private:
    struct Label {
        LabelText label;
        Size size;
    };

    void arrange(corvand::FileNode* focus, std::shared_ptr<const corvand::Projection> projection);
    void relayout();
    void wake();
    void tick();
    bool makeCurrent();
    QSize framePixels() const; // the widget's size in device pixels
    void renderFrame();
    void relabel();
    void click(int count, QMouseEvent* event);
    // Drops the hover, the tip and the tilt towards the pointer (it left, or the window was deactivated).
    void forgetPointer();
    Point enginePoint(const QPointF& p) const { return {p.x(), height() - p.y()}; }
    std::vector<std::string> tipRows(const MapItem& item) const;
    void paintOverlays(class QPainter& painter);

    QPointer<AppStore> store_;
    corvand::FileTreePtr tree_; // keeps the nodes of the shown level alive
    MapScene scene_;
    MapCamera camera_;
    MapRenderer renderer_;
    FramePacer pacer_;
    QTimer link_;
    QElapsedTimer time_;
    bool linkMade_ = false;
    bool glTried_ = false;
    bool glReady_ = false;
    std::string glFailure_;
    MapFailure failure_ = MapFailure::none;
    std::function<std::optional<double>()> addressSpaceRoom_;
    bool stale_ = true;          // the scene or the camera changed since frame_ was drawn
    int samples_ = 0;
    int frames_ = 0;
    std::unique_ptr<QOpenGLContext> context_;
    std::unique_ptr<QOffscreenSurface> surface_;
    std::unique_ptr<QOpenGLFramebufferObject> target_;
    QImage frame_;
    corvand::FileNode* focus_ = nullptr;
    std::optional<uint64_t> revision_;
    std::string colorMode_;
    bool wantLabels_ = true;
    int generation_ = 0;
    // The view's height and the board's depth of the last layout asked for.
    double laidHeight_ = 0;
    double laidDepth_ = 0;
    std::vector<Label> labels_;
    std::vector<DrawnLabel> drawn_;
    std::optional<QPointF> pointer_;
    std::vector<std::string> tip_;
};

} // namespace vellumin::diskmap
