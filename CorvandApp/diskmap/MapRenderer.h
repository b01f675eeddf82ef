#pragma once
// Draws one frame of the storage map with OpenGL 3.3 core: the floor slab and every shown box as instances of one
// rounded unit box, sized and cut at the board's edge in the vertex shader; a directional light with a 2048² shadow
// map filtered by percentage-closer sampling (two bilinear comparisons); image-based ambient and reflected light from the map's environment
// image; high-dynamic-range shading tone-mapped into the frame. The caller owns the GL context (the map view's
// offscreen one) and makes it current around every call.
//
// A renderer that failed to initialise (no OpenGL 3.3 context, memory that ran short, a shader the driver refused)
// keeps its cause and error text and draws nothing.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QImage>
#include <QSurfaceFormat>

#include "diskmap/engine/MapCamera.h"
#include "diskmap/engine/MapScene.h"

class QOpenGLContext;

namespace vellumin::diskmap {

// Why the map's drawing could not be set up.
enum class MapFailure {
    none,
    noContext,   // no OpenGL context could be made, or made current
    outOfMemory, // memory ran short while setting up: an allocation failed or the driver said so
    memoryLimit, // the same with too little room left under this process's own address-space limit (ulimit -v):
                 // closing other programs cannot help, a higher limit does
    oldOpenGL,   // the context is not OpenGL 3.3 core or better
    refused,     // the driver refused a shader or a buffer
};

// The sentence the map shows for a failed set-up; `detail` is the renderer's own text, used for an old OpenGL (when
// it names the version) and for a refusal.
std::string mapFailureText(MapFailure cause, const std::string& detail = {});

// Whether memory runs short for this process: less than 256 MiB left under its address-space limit, or in the
// system's available memory (MemAvailable); an unknown figure is not short.
bool memoryRunsShort(std::optional<double> addressSpaceRoom, std::optional<double> availableMemory);
// The same for this process now (RLIMIT_AS, /proc/self/statm, /proc/meminfo).
bool memoryRunsShort();

// Which memory ran short, given the room left under the address-space limit (none without a limit): the limit when
// that room is short, otherwise the computer's memory.
MapFailure memoryFailure(std::optional<double> addressSpaceRoom);

// A failure to make or use a context: out of memory (or the memory limit) when memory runs short now, else no
// context.
MapFailure contextFailure();

class MapRenderer {
public:
    MapRenderer();
    ~MapRenderer();
    MapRenderer(const MapRenderer&) = delete;
    MapRenderer& operator=(const MapRenderer&) = delete;

    // Builds shaders, meshes, the environment texture and the shadow map in the current context. False (with
    // error()) when the context is not OpenGL 3.3 core or better or a resource cannot be made.
    bool initialize();
    const std::string& error() const noexcept { return error_; }
    MapFailure failure() const noexcept { return failure_; }
    bool ready() const noexcept { return ready_; }

    // Draws the frame into the framebuffer `target` of `pixelWidth` × `pixelHeight` device pixels. The camera must
    // have been placed for this frame. Leaves the GL state as Qt's painter expects (no program, no VAO bound).
    void render(const MapScene& scene, const MapCamera& camera, int pixelWidth, int pixelHeight, unsigned target);

    // Releases every GL resource; the context must be current.
    void release();

    // The environment image: 1024 × 512, a dark room with four soft lights.
    static QImage room();

    // Whether the context renders in software; the shadow map is then 1024² instead of 2048².
    bool software() const noexcept { return software_; }

    // Boxes drawn by the last render(), the slab included.
    int lastInstances() const noexcept { return lastInstances_; }

private:
    struct Gl;
    std::unique_ptr<Gl> gl_;
    bool initializeResources(QOpenGLContext& context);

    std::string error_;
    MapFailure failure_ = MapFailure::none;
    bool ready_ = false;
    bool software_ = false;
    int lastInstances_ = 0;
};

// The context format the map needs: OpenGL 3.3 core, 24-bit depth, 4 samples on a graphics processor. A software
// renderer (Mesa's llvmpipe) gets no multisampling: it would cost more than the rest of the frame.
struct MapSurfaceFormat {
    static void apply(QSurfaceFormat& format, bool softwareRenderer);
    // Whether the GL_RENDERER text names a software renderer.
    static bool software(const std::string& renderer);
};

} // namespace vellumin::diskmap
