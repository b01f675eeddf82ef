/*
 * Draws a MapScene with OpenGL 3.3 as instanced rounded boxes: first their depth as seen from a
 * fixed light, then the shaded picture into the caller's framebuffer. initialize() has to succeed
 * with a context current before render() draws; until then render() returns at once. The GL
 * objects live in one Gl struct that initializeResources() fills and release() empties. Two meshes
 * serve the whole scene, while positions, sizes and colours are uploaded anew for each frame. The
 * painted room image supplies both the reflections and the ambient light. The memory checks decide
 * which cause a failed start reports.
 */
#include "diskmap/MapRenderer.h"

#include <cmath>
#include <new>

#include <QOpenGLBuffer>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLShaderProgram>
#include <QOpenGLTexture>
#include <QOpenGLVertexArrayObject>
#include <QPainter>
#include <QRadialGradient>
#include <QSurfaceFormat>

#include "monitor/ProcText.h"
#include "scan/Scanner.h"

namespace vellumin::diskmap {
namespace {

// Creates both buffers and fills them with one mesh; returns the number of indices.
int upload(QOpenGLBuffer& vertexBuffer, QOpenGLBuffer& indexBuffer, const std::vector<float>& vertices,
           const std::vector<unsigned>& indices) {
    // Creation comes before binding, and allocate() counts in bytes, not elements. GL copies the
    // data, so the caller may clear the vectors and build the next mesh in them.
    vertexBuffer.create();
    vertexBuffer.bind();
    vertexBuffer.allocate(vertices.data(), static_cast<int>(vertices.size() * sizeof(float)));
    indexBuffer.create();
    indexBuffer.bind();
    indexBuffer.allocate(indices.data(), static_cast<int>(indices.size() * sizeof(unsigned)));
    return static_cast<int>(indices.size());
}

// The box shapes: every vertex of the unit box lies on the surface of a box rounded with radius 0.1 around a core of
// ±0.4. The vertex shader splits it again into core and rounding and stretches the core to the wanted size.
constexpr const char* kBoxVertex = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 iCentre;
layout(location = 2) in vec3 iSize;
layout(location = 3) in vec3 iTint;
layout(location = 4) in vec3 iShine;
uniform mat4 uViewProj;
uniform mat4 uLightViewProj;
uniform vec2 uBoardEdge;
uniform float uClampToBoard;
uniform float uCorner;
out vec3 vWorld;
out vec3 vNormal;
out vec3 vTint;
out vec3 vShine;
out vec4 vLight;
out float vAboveBottom;
void main() {
    vec3 hs = iSize * 0.5;
    float rr = min(uCorner, 0.6 * min(hs.x, min(hs.y, hs.z)));
    vec3 core = clamp(aPos, vec3(-0.4), vec3(0.4));
    vec3 rounding = aPos - core;
    vec3 p = core / 0.4 * (hs - vec3(rr)) + rounding / 0.1 * rr;
    if (uClampToBoard > 0.5) {
        p.x = clamp(iCentre.x + p.x, -uBoardEdge.x, uBoardEdge.x) - iCentre.x;
        p.z = clamp(iCentre.z + p.z, -uBoardEdge.y, uBoardEdge.y) - iCentre.z;
    }
    vec3 world = iCentre + p;
    vWorld = world;
    vNormal = normalize(rounding);
    vTint = iTint;
    vShine = iShine;
    vLight = uLightViewProj * vec4(world, 1.0);
    vAboveBottom = p.y + hs.y;
    gl_Position = uViewProj * vec4(world, 1.0);
}
)";

// Shades in linear light: tints arrive squared and the last line takes the square root. The
// reflection's roughness picks a mip level of the environment, so rougher surfaces see a blurrier
// room: 0.36 with a coat of 0.22 averages 0.29 and reads level 2.32. Points outside the light's
// box count as lit. The small depth offset in lit() keeps a surface from shadowing itself. The
// shoulder lifts 0.3 to about 0.53 and leaves 1.0 where it is.
constexpr const char* kBoxFragment = R"(#version 330 core
in vec3 vWorld;
in vec3 vNormal;
in vec3 vTint;
in vec3 vShine;
in vec4 vLight;
in float vAboveBottom;
uniform samplerCube uEnvironment;
uniform vec3 uIrradiance[9];
uniform sampler2DShadow uShadow;
uniform vec3 uEye;
uniform vec3 uToLight;
uniform float uRoughness;
uniform float uMetalness;
uniform float uCoat;
uniform float uCoatRoughness;
uniform float uOcclusion;
out vec4 fragColour;
const float PI = 3.14159265;

vec3 environment(vec3 dir, float lod) {
    return textureLod(uEnvironment, dir, lod).rgb;
}

// Light arriving at a surface facing n from the whole room: nine spherical-harmonic terms.
vec3 irradiance(vec3 n) {
    return max(uIrradiance[0] + uIrradiance[1] * n.y + uIrradiance[2] * n.z + uIrradiance[3] * n.x +
               uIrradiance[4] * (n.x * n.y) + uIrradiance[5] * (n.y * n.z) + uIrradiance[6] * (3.0 * n.z * n.z - 1.0) +
               uIrradiance[7] * (n.x * n.z) + uIrradiance[8] * (n.x * n.x - n.y * n.y), vec3(0.0));
}

float lit() {
    vec3 p = vLight.xyz / vLight.w * 0.5 + 0.5;
    if (p.x <= 0.0 || p.x >= 1.0 || p.y <= 0.0 || p.y >= 1.0 || p.z >= 1.0) return 1.0;
    // Two bilinear comparisons half a texel apart diagonally, each blending 2 x 2 texels: a soft edge of about two
    // texels for two lookups, which a software renderer can afford.
    vec2 texel = vec2(0.75 / float(textureSize(uShadow, 0).x));
    float z = p.z - 0.0015;
    return 0.5 * (texture(uShadow, vec3(p.xy - texel, z)) + texture(uShadow, vec3(p.xy + texel, z)));
}

float ggx(float nh, float roughness) {
    float a = roughness * roughness;
    float d = nh * nh * (a * a - 1.0) + 1.0;
    return a * a / (PI * d * d);
}

void main() {
    vec3 n = normalize(vNormal);
    vec3 v = normalize(uEye - vWorld);
    vec3 l = normalize(uToLight);
    vec3 h = normalize(l + v);
    float nl = max(dot(n, l), 0.0), nv = max(dot(n, v), 1e-3), nh = max(dot(n, h), 0.0);
    vec3 albedo = vTint;
    vec3 f0 = mix(vec3(0.04), albedo, uMetalness);
    float m = 1.0 - nv, m2 = m * m, m5 = m2 * m2 * m;
    vec3 fresnel = f0 + (1.0 - f0) * m5;
    // Shadowed light keeps half its strength.
    float direct = nl > 0.0 ? 0.9 * nl * mix(0.5, 1.0, lit()) : 0.0;
    // Contact darkening near the foot of a box stands in for ambient occlusion.
    float occlusion = mix(1.0, mix(0.55, 1.0, smoothstep(0.0, 0.12, vAboveBottom)), uOcclusion);
    vec3 ambient = 1.5 * irradiance(n) * occlusion;
    vec3 diffuse = albedo * (1.0 - uMetalness) * (direct + ambient) * (1.0 - fresnel * 0.5);
    vec3 r = reflect(-v, n);
    // One reflection lookup serves the base layer and the clear coat (blurred to the mean of their roughness).
    float coatFresnel = uCoat * (0.04 + 0.96 * m5);
    vec3 reflected = 1.5 * environment(r, mix(uRoughness, uCoatRoughness, coatFresnel > 0.0 ? 0.5 : 0.0) * 8.0);
    vec3 specular = fresnel * (reflected * occlusion + 0.9 * nl * ggx(nh, uRoughness) * 0.25);
    vec3 coat = coatFresnel * (reflected + 0.9 * nl * ggx(nh, uCoatRoughness) * 0.25);
    vec3 colour = diffuse + specular + coat + vShine;
    colour = colour * 1.1;
    colour = colour / (colour + vec3(0.6)) * 1.6;   // soft shoulder for the highlights
    fragColour = vec4(sqrt(clamp(colour, 0.0, 1.0)), 1.0); // colours are encoded with gamma 2 throughout
}
)";

// Reads attributes 0 to 2 at the same locations as the box shader, so both work with the same
// vertex array layout. The box is simply scaled, without a rounding of constant radius. The clamp
// to the board repeats the one in the box shader; if they differed, shadows would not match the
// boxes cut at the edge.
constexpr const char* kShadowVertex = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 iCentre;
layout(location = 2) in vec3 iSize;
uniform mat4 uLightViewProj;
uniform vec2 uBoardEdge;
uniform float uClampToBoard;
void main() {
    vec3 hs = iSize * 0.5;
    vec3 p = aPos * 2.0 * hs;
    if (uClampToBoard > 0.5) {
        p.x = clamp(iCentre.x + p.x, -uBoardEdge.x, uBoardEdge.x) - iCentre.x;
        p.z = clamp(iCentre.z + p.z, -uBoardEdge.y, uBoardEdge.y) - iCentre.z;
    }
    gl_Position = uLightViewProj * vec4(iCentre + p, 1.0);
}
)";

// Writes no colour: the shadow framebuffer has only a depth attachment, and depth is written
// without the shader's help.
constexpr const char* kShadowFragment = R"(#version 330 core
void main() {}
)";


// One box as the shaders read it: four groups of three floats, 48 bytes without padding. The order
// of the members is fixed by attribute locations 1 to 4 and the offsets set in
// initializeResources(); a new member needs a change there and in the shader.
struct Instance {
    float centre[3];
    float size[3];
    float tint[3];
    float shine[3];
};

// A unit box rounded with `steps` vertices per side of each face's rounding (1: a plain chamfer; 2: four segments
// per edge of the whole box).
void roundedBox(int steps, std::vector<float>& vertices, std::vector<unsigned>& indices) {
    // Grid positions along one side of a face. The tangent spaces them at equal angles around the
    // rounding, up to 45° from the face, where the neighbouring face takes over. Two steps give
    // −0.5, −0.4414 and −0.4 and their mirror images: six values, so 36 vertices and 50 triangles
    // a face.
    std::vector<double> values{-0.5};
    for (int k = steps - 1; k >= 1; --k) values.push_back(-0.4 - 0.1 * std::tan(k * 3.14159265358979 / 4 / steps));
    values.push_back(-0.4);
    const size_t half = values.size();
    // Appends the mirrored values in reverse order, which keeps the list ascending. `half` was
    // fixed beforehand because the vector grows during the loop.
    for (size_t i = half; i-- > 0;) values.push_back(-values[i]);
    const int n = static_cast<int>(values.size());
    for (int axis = 0; axis < 3; ++axis) {
        for (int sign = -1; sign <= 1; sign += 2) {
            // Faces share no vertices; those along a common edge merely coincide in position. The
            // face's indices therefore count from here.
            const unsigned first = static_cast<unsigned>(vertices.size() / 3);
            for (int i = 0; i < n; ++i) {
                for (int j = 0; j < n; ++j) {
                    double p[3];
                    p[axis] = 0.5 * sign;
                    // The other two axes follow in cyclic order, so the grid has the same
                    // handedness on each axis and the winding below depends on `sign` alone.
                    p[(axis + 1) % 3] = values[static_cast<size_t>(i)];
                    p[(axis + 2) % 3] = values[static_cast<size_t>(j)];
                    double core[3], off[3], len = 0;
                    for (int a = 0; a < 3; ++a) {
                        core[a] = std::clamp(p[a], -0.4, 0.4);
                        off[a] = p[a] - core[a];
                        len += off[a] * off[a];
                    }
                    // Never zero, because the face's own coordinate lies 0.1 outside the core.
                    // Dividing by it moves the point to exactly 0.1 from the core: the flat middle
                    // stays put and the rim curves inwards.
                    len = std::sqrt(len);
                    for (int a = 0; a < 3; ++a) vertices.push_back(static_cast<float>(core[a] + off[a] / len * 0.1));
                }
            }
            for (int i = 0; i + 1 < n; ++i) {
                for (int j = 0; j + 1 < n; ++j) {
                    const unsigned a = first + static_cast<unsigned>(i * n + j), b = a + 1,
                                   c = a + static_cast<unsigned>(n), d = c + 1;
                    // Counter-clockwise seen from outside.
                    if (sign > 0) indices.insert(indices.end(), {a, c, d, a, d, b});
                    else indices.insert(indices.end(), {a, d, c, a, b, d});
                }
            }
        }
    }
}

// The room image seen in direction d: the image's top is straight up, its middle row the horizon, its middle column
// straight ahead (−z). Linear light (gamma 2), nearest pixel.
QRgb roomColour(const QImage& image, const Vec3& d) {
    // Straight ahead gives u = 0.5 and the +x direction gives 0.75. `d` has to have length 1,
    // since its y goes straight into the arcsine.
    const double u = std::atan2(d.x, -d.z) / (2 * 3.14159265358979) + 0.5;
    const double v = std::asin(std::clamp(d.y, -1.0, 1.0)) / 3.14159265358979 + 0.5;
    // u or v at the very end of its range would index one pixel past the image; the clamp brings
    // it back to the last one.
    const int x = std::clamp(static_cast<int>(u * image.width()), 0, image.width() - 1);
    const int y = std::clamp(static_cast<int>((1 - v) * image.height()), 0, image.height() - 1);
    const QRgb c = image.pixel(x, y);
    // Squares the channel: 128 becomes 64.
    auto lin = [](int value) { const double f = value / 255.0; return static_cast<int>(std::lround(f * f * 255)); };
    return qRgb(lin(qRed(c)), lin(qGreen(c)), lin(qBlue(c)));
}

// The nine spherical-harmonic coefficients of the light falling on a surface from the room (irradiance / π), in the
// order the shader evaluates them.
void roomIrradiance(const QImage& image, QVector3D out[9]) {
    // Sums the room's light over the sphere against nine basis functions, then scales the sums so
    // the shader needs just one small polynomial. A uniformly white room gives about 1 in the
    // first coefficient and 0 in the rest, so surfaces facing any way receive 1.
    const double pi = 3.14159265358979;
    double sum[9][3] = {};
    // One sample per 4 × 4 pixels, taken near its middle: the light varies slowly, and a sixteenth
    // of the reads is enough for nine coefficients.
    const int w = image.width() / 4, h = image.height() / 4;
    for (int y = 0; y < h; ++y) {
        const double v = 1 - (y + 0.5) / h, elevation = (v - 0.5) * pi;
        // The solid angle of one sample. The cosine shrinks rows towards the poles, where the
        // image is stretched; without it the ceiling and floor would count far too much.
        const double weight = std::cos(elevation) * (2 * pi / w) * (pi / h);
        for (int x = 0; x < w; ++x) {
            const double azimuth = ((x + 0.5) / w - 0.5) * 2 * pi;
            // Uses the same orientation as roomColour(), with azimuth 0 looking along −z. Ambient
            // light and reflections would otherwise come from different sides.
            const Vec3 d{std::sin(azimuth) * std::cos(elevation), std::sin(elevation), -std::cos(azimuth) * std::cos(elevation)};
            const QRgb c = image.pixel(x * 4 + 2, y * 4 + 2);
            const double rgb[3] = {std::pow(qRed(c) / 255.0, 2), std::pow(qGreen(c) / 255.0, 2), std::pow(qBlue(c) / 255.0, 2)};
            // The order (constant, y, z, x, xy, yz, 3z² − 1, xz, x² − y²) has to match
            // irradiance() in the fragment shader, which addresses the terms by index.
            const double basis[9] = {0.282095, 0.488603 * d.y, 0.488603 * d.z, 0.488603 * d.x, 1.092548 * d.x * d.y,
                                     1.092548 * d.y * d.z, 0.315392 * (3 * d.z * d.z - 1), 1.092548 * d.x * d.z,
                                     0.546274 * (d.x * d.x - d.y * d.y)};
            for (int k = 0; k < 9; ++k)
                for (int ch = 0; ch < 3; ++ch) sum[k][ch] += rgb[ch] * basis[k] * weight;
        }
    }
    // Convolution with the cosine lobe (π, 2π/3, π/4 per band) and the basis constants, divided by π.
    const double band[9] = {pi, 2 * pi / 3, 2 * pi / 3, 2 * pi / 3, pi / 4, pi / 4, pi / 4, pi / 4, pi / 4};
    // The basis constants enter a second time here because the shader evaluates the bare
    // polynomials without them.
    const double constant[9] = {0.282095, 0.488603, 0.488603, 0.488603, 1.092548, 1.092548, 0.315392, 1.092548, 0.546274};
    for (int k = 0; k < 9; ++k)
        out[k] = QVector3D(float(sum[k][0] * band[k] * constant[k] / pi), float(sum[k][1] * band[k] * constant[k] / pi),
                           float(sum[k][2] * band[k] * constant[k] / pi));
}

// The plainest rounded box: each face inset to ±0.4 on its other two axes, joined to its neighbours by one bevel
// quad per edge and one triangle per corner (44 triangles). Its normals blend across each bevel, so at small sizes
// it looks like the rounded box.
void bevelledBox(std::vector<float>& vertices, std::vector<unsigned>& indices) {
    // Vertex of face (axis, sign) at the corner whose signs on all three axes are `corner` (the face's own axis
    // carries the face's sign).
    auto vertex = [](int axis, const int corner[3]) {
        // Eight numbers per axis, with one bit for each positive sign: axis 1 with corner (+, −,
        // +) is 8 + 1 + 4 = 13.
        unsigned index = static_cast<unsigned>(axis * 8);
        for (int a = 0; a < 3; ++a) index += (corner[a] > 0 ? 1u : 0u) << a;
        return index;
    };
    // Writes the 24 vertices in exactly the order the index formula above expects, so neither can
    // change alone.
    for (int axis = 0; axis < 3; ++axis)
        for (unsigned bits = 0; bits < 8; ++bits)
            for (int a = 0; a < 3; ++a)
                vertices.push_back((bits >> a & 1 ? 1.0f : -1.0f) * (a == axis ? 0.5f : 0.4f));
    auto triangle = [&](unsigned i, unsigned j, unsigned k) {
        auto at = [&](unsigned v) { return Vec3{vertices[v * 3], vertices[v * 3 + 1], vertices[v * 3 + 2]}; };
        const Vec3 a = at(i), b = at(j), c = at(k);
        const Vec3 normal = (b - a).cross(c - a), centre = (a + b + c) * (1.0 / 3);
        // The box is convex around the origin, so an outward normal points the same way as the
        // triangle's centre. Callers may thus pass the corners in either direction.
        if (normal.dot(centre) < 0) std::swap(j, k); // counter-clockwise seen from outside
        indices.insert(indices.end(), {i, j, k});
    };
    // Splits along the a–c diagonal, so the corners have to follow the outline; a crossed order
    // would fold the two triangles over each other.
    auto quad = [&](unsigned a, unsigned b, unsigned c, unsigned d) { // a-b-c-d around the quad
        triangle(a, b, c);
        triangle(a, c, d);
    };
    // The six flat faces, two triangles each.
    for (int axis = 0; axis < 3; ++axis) {
        const int b = (axis + 1) % 3, c = (axis + 2) % 3;
        for (int sign = -1; sign <= 1; sign += 2) {
            int k[4][3];
            const int around[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
            for (int i = 0; i < 4; ++i) {
                k[i][axis] = sign;
                k[i][b] = around[i][0];
                k[i][c] = around[i][1];
            }
            quad(vertex(axis, k[0]), vertex(axis, k[1]), vertex(axis, k[2]), vertex(axis, k[3]));
        }
    }
    // The twelve edges: `a1` and `a2` are the axes of the two faces that meet, and `a3` runs along
    // the edge from `lo` to `hi`. Each bevel takes two vertices from either face.
    for (int a1 = 0; a1 < 3; ++a1) {
        const int a2 = (a1 + 1) % 3, a3 = (a1 + 2) % 3;
        for (int s1 = -1; s1 <= 1; s1 += 2)
            for (int s2 = -1; s2 <= 1; s2 += 2) {
                int lo[3], hi[3];
                lo[a1] = hi[a1] = s1;
                lo[a2] = hi[a2] = s2;
                lo[a3] = -1;
                hi[a3] = 1;
                quad(vertex(a1, lo), vertex(a1, hi), vertex(a2, hi), vertex(a2, lo));
            }
    }
    // The eight corners, each closed by a triangle between the three faces that meet there.
    for (unsigned bits = 0; bits < 8; ++bits) {
        const int corner[3] = {bits & 1 ? 1 : -1, bits & 2 ? 1 : -1, bits & 4 ? 1 : -1};
        triangle(vertex(0, corner), vertex(1, corner), vertex(2, corner));
    }
}

void lookAt(const Vec3& eye, const Vec3& centre, const Vec3& up, QMatrix4x4& m) {
    // QMatrix4x4::lookAt() multiplies onto what the matrix already holds, so it has to start as
    // the identity.
    m.setToIdentity();
    m.lookAt(QVector3D(float(eye.x), float(eye.y), float(eye.z)), QVector3D(float(centre.x), float(centre.y), float(centre.z)),
             QVector3D(float(up.x), float(up.y), float(up.z)));
}

} // namespace

// The GL objects of one renderer, tied to the context that was current when they were made. It
// inherits the GL functions, so initializeOpenGLFunctions() has to come before the first gl call
// on it. Each vertex array joins one mesh with one instance buffer: the fine mesh for large boxes
// and the slab, the coarse one for small boxes, tiles and shadow casters.
struct MapRenderer::Gl : QOpenGLExtraFunctions {
    QOpenGLShaderProgram boxProgram, shadowProgram;
    QOpenGLVertexArrayObject boxVao, smallVao, tileVao, shadowVao, slabVao;
    QOpenGLBuffer fineVertices{QOpenGLBuffer::VertexBuffer}, fineIndices{QOpenGLBuffer::IndexBuffer};
    QOpenGLBuffer coarseVertices{QOpenGLBuffer::VertexBuffer}, coarseIndices{QOpenGLBuffer::IndexBuffer};
    QOpenGLBuffer instances{QOpenGLBuffer::VertexBuffer}, slabInstance{QOpenGLBuffer::VertexBuffer};
    QOpenGLBuffer smallInstances{QOpenGLBuffer::VertexBuffer}, casterInstances{QOpenGLBuffer::VertexBuffer};
    QOpenGLBuffer tileInstances{QOpenGLBuffer::VertexBuffer};
    int fineCount = 0, coarseCount = 0;
    std::unique_ptr<QOpenGLTexture> environment;
    QVector3D irradiance[9];
    GLuint shadowTexture = 0, shadowFbo = 0;
    int shadowSize = 2048;
    // Kept between frames so that clearing and refilling them reuses their memory.
    std::vector<Instance> data, small, tiles, casters;
};

// Defined here, where Gl is a complete type, as its owning pointer requires. The destructor does
// not call release(), and the shadow texture and framebuffer are deleted only there, so release()
// belongs before destruction, with the context current.
MapRenderer::MapRenderer() = default;
MapRenderer::~MapRenderer() = default;

// Recognises a software renderer by parts of its name, with case mattering. A match halves the
// shadow map's side in initializeResources(), and the caller can pass the answer to apply() to go
// without multisampling.
bool MapSurfaceFormat::software(const std::string& renderer) {
    return renderer.find("llvmpipe") != std::string::npos || renderer.find("softpipe") != std::string::npos ||
           renderer.find("swrast") != std::string::npos || renderer.find("Software") != std::string::npos;
}

// Fills in a request, so it has to happen before the context is created. The system may grant
// something else, which is why initialize() checks the real context again. Version and core
// profile match the shaders' "#version 330 core".
void MapSurfaceFormat::apply(QSurfaceFormat& format, bool softwareRenderer) {
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setDepthBufferSize(24);
    format.setSamples(softwareRenderer ? 0 : 4);
}

// Paints the surroundings that the boxes reflect: a dark room with four soft glows. The image is
// twice as wide as high because it covers 360° around and 180° up and down, as roomColour() and
// roomIrradiance() read it.
QImage MapRenderer::room() {
    QImage image(1024, 512, QImage::Format_RGB32);
    image.fill(QColor::fromRgbF(0.03f, 0.05f, 0.1f));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    struct Light {
        float r, g, b, a;
        double x, y, w, h;
    };
    // Ovals given with the origin at the bottom left.
    const Light lights[] = {{0.85f, 0.93f, 1.0f, 1.0f, 62, 360, 900, 220},
                            {0.37f, 0.66f, 0.96f, 0.95f, 50, 170, 300, 260},
                            {0.89f, 0.58f, 0.74f, 0.7f, 670, 180, 260, 220},
                            {0.54f, 0.89f, 0.78f, 0.5f, 390, 190, 300, 120}};
    for (const Light& l : lights) {
        // Turns the bottom-left origin into QImage's top-left one. The first light lands at 512 −
        // 360 − 220 = −68, so its upper part is cut off by the image's top edge.
        const QRectF oval(l.x, 512 - l.y - l.h, l.w, l.h);
        painter.save();
        painter.translate(oval.center());
        // Draws a unit circle stretched to the oval, which stretches the round gradient with it.
        // The save and restore around it keep one light's transform from carrying over to the
        // next.
        painter.scale(oval.width() / 2, oval.height() / 2);
        QRadialGradient gradient(QPointF(0, 0), 1);
        gradient.setColorAt(0, QColor::fromRgbF(l.r, l.g, l.b, l.a));
        // Fades to the same colour at alpha 0, so the rim blends into the room without a dark or
        // grey fringe.
        gradient.setColorAt(1, QColor::fromRgbF(l.r, l.g, l.b, 0));
        painter.setBrush(gradient);
        painter.drawEllipse(QPointF(0, 0), 1, 1);
        painter.restore();
    }
    return image;
}

// `detail` is used for oldOpenGL and refused, which have a standard sentence for when it is empty;
// the other causes ignore it. The return after the switch covers a value outside the enumeration.
std::string mapFailureText(MapFailure cause, const std::string& detail) {
    switch (cause) {
    case MapFailure::none: return {};
    case MapFailure::noContext:
        return "The storage map can’t be drawn because the system gave it no OpenGL context. Try again after "
               "restarting Vellumin.";
    case MapFailure::outOfMemory:
        return "The storage map can’t be drawn because this computer ran short of memory. Close other apps or scan a "
               "smaller folder, then open the map again.";
    case MapFailure::memoryLimit:
        return "The storage map can’t be drawn because the memory limit set for Vellumin (ulimit -v) leaves it too "
               "little room. Start Vellumin with a higher limit or none, or scan a smaller folder, then open the map "
               "again.";
    case MapFailure::oldOpenGL:
        return detail.empty() ? "The storage map needs OpenGL 3.3, which this system does not offer." : detail;
    case MapFailure::refused: return detail.empty() ? "The storage map couldn’t be set up." : detail;
    }
    return {};
}

bool memoryRunsShort(std::optional<double> addressSpaceRoom, std::optional<double> availableMemory) {
    // 256 MiB, and a figure of exactly that much still counts as enough. A missing figure does not
    // count as short, so a system that tells nothing is not reported as low on memory.
    constexpr double kShort = 256.0 * 1024 * 1024;
    return (addressSpaceRoom && *addressSpaceRoom < kShort) || (availableMemory && *availableMemory < kShort);
}

bool memoryRunsShort() {
    // Stays empty when the file cannot be read or parsed; the check then rests on the address
    // space alone.
    std::optional<double> available;
    if (const std::optional<std::string> text = corvand::readSmallFile("/proc/meminfo"))
        if (const std::optional<corvand::MemoryFigures> figures = corvand::parseMemInfo(*text))
            available = static_cast<double>(figures->available);
    return memoryRunsShort(corvand::Scanner::addressSpaceRoomNow(), available);
}

MapFailure memoryFailure(std::optional<double> addressSpaceRoom) {
    // Passes no figure for available memory, so the address space alone picks the cause: 100 MiB
    // left gives memoryLimit, while 4 GiB left, or an unknown amount, gives outOfMemory.
    return memoryRunsShort(addressSpaceRoom, std::nullopt) ? MapFailure::memoryLimit : MapFailure::outOfMemory;
}

MapFailure contextFailure() {
    // Asks first whether memory is short in either respect, and only then which of the two causes
    // to name.
    return memoryRunsShort() ? memoryFailure(corvand::Scanner::addressSpaceRoomNow()) : MapFailure::noContext;
}

// Checks for a current context and its version, then builds the resources. On failure it records
// the cause and text and returns false. Both are reset first, so a second attempt does not show
// the first one's message.
bool MapRenderer::initialize() {
    failure_ = MapFailure::none;
    error_.clear();
    QOpenGLContext* context = QOpenGLContext::currentContext();
    if (!context) {
        failure_ = contextFailure();
        error_ = mapFailureText(failure_);
        return false;
    }
    const QSurfaceFormat format = context->format();
    // The pair compares major before minor: 3.1 is turned away and 4.0 accepted. OpenGL ES is
    // refused whatever its version, because the shaders are written for desktop GLSL.
    if (context->isOpenGLES() || format.version() < qMakePair(3, 3)) {
        failure_ = MapFailure::oldOpenGL;
        error_ = "The storage map needs OpenGL 3.3; this system offers " + std::to_string(format.majorVersion()) + "." +
                 std::to_string(format.minorVersion()) + ".";
        return false;
    }
    bool outOfMemory = false;
    try {
        if (initializeResources(*context)) return true;
    } catch (const std::bad_alloc&) {
        // The exception can leave the resources half made, so they are freed before the cause is
        // worked out.
        release();
        outOfMemory = true;
    }
    // A refusal while memory runs short, or one the driver reports as such, is the memory's doing.
    for (GLenum e = context->functions()->glGetError(); e != GL_NO_ERROR; e = context->functions()->glGetError())
        outOfMemory = outOfMemory || e == GL_OUT_OF_MEMORY;
    if (outOfMemory || memoryRunsShort()) {
        // Replaces a message left by initializeResources(): a shader or framebuffer that fails for
        // want of memory is better explained by the memory.
        failure_ = memoryFailure(corvand::Scanner::addressSpaceRoomNow());
        error_ = mapFailureText(failure_);
    } else {
        // error_ is left as it is, since initializeResources() has already stored the shader log
        // or the framebuffer message in it.
        failure_ = MapFailure::refused;
    }
    return false;
}

// Creates everything render() needs, in order of dependence: programs, meshes, instance buffers,
// the vertex arrays that join them, then the textures and the shadow framebuffer. ready_ is set
// last, so a failure on the way leaves render() doing nothing.
bool MapRenderer::initializeResources(QOpenGLContext& current) {
    QOpenGLContext* context = &current;
    gl_ = std::make_unique<Gl>();
    Gl& g = *gl_;
    // Loads the function pointers; the gl calls on `g` below, glGetString first among them, depend
    // on it.
    g.initializeOpenGLFunctions();
    software_ = MapSurfaceFormat::software(reinterpret_cast<const char*>(g.glGetString(GL_RENDERER)));
    g.shadowSize = software_ ? 1024 : 2048;
    auto build = [this](QOpenGLShaderProgram& program, const char* vertex, const char* fragment) {
        if (!program.addShaderFromSourceCode(QOpenGLShader::Vertex, vertex) ||
            !program.addShaderFromSourceCode(QOpenGLShader::Fragment, fragment) || !program.link()) {
            // The log has to be read here, because the caller drops the programs together with
            // `gl_` as soon as this returns false.
            error_ = "The storage map's shaders did not build: " + program.log().toStdString();
            return false;
        }
        return true;
    };
    if (!build(g.boxProgram, kBoxVertex, kBoxFragment) || !build(g.shadowProgram, kShadowVertex, kShadowFragment)) {
        gl_.reset();
        return false;
    }

    std::vector<float> vertices;
    std::vector<unsigned> indices;
    roundedBox(2, vertices, indices);
    g.fineCount = upload(g.fineVertices, g.fineIndices, vertices, indices);
    vertices.clear();
    indices.clear();
    bevelledBox(vertices, indices);
    g.coarseCount = upload(g.coarseVertices, g.coarseIndices, vertices, indices);
    g.instances.create();
    // Marked for streaming because render() fills it anew for each frame.
    g.instances.setUsagePattern(QOpenGLBuffer::StreamDraw);
    g.slabInstance.create();
    g.slabInstance.setUsagePattern(QOpenGLBuffer::DynamicDraw);
    g.smallInstances.create();
    g.smallInstances.setUsagePattern(QOpenGLBuffer::StreamDraw);
    g.casterInstances.create();
    g.casterInstances.setUsagePattern(QOpenGLBuffer::StreamDraw);
    g.tileInstances.create();
    g.tileInstances.setUsagePattern(QOpenGLBuffer::StreamDraw);

    // A vertex array records whichever buffer is bound at the moment of glVertexAttribPointer, so
    // the mesh is bound before attribute 0 and the instances before 1 to 4. The buffers may be
    // filled later: allocating again keeps the same buffer object, and the recorded link stays
    // valid.
    auto attach = [&g](QOpenGLVertexArrayObject& vao, QOpenGLBuffer& mesh, QOpenGLBuffer& index,
                       QOpenGLBuffer& perInstance) {
        vao.create();
        vao.bind();
        mesh.bind();
        g.glEnableVertexAttribArray(0);
        g.glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 3 * sizeof(float), nullptr);
        perInstance.bind();
        for (GLuint a = 1; a <= 4; ++a) {
            g.glEnableVertexAttribArray(a);
            // Steps through whole Instance records, with the attributes at byte offsets 0, 12, 24
            // and 36.
            g.glVertexAttribPointer(a, 3, GL_FLOAT, GL_FALSE, sizeof(Instance),
                                    reinterpret_cast<const void*>(static_cast<uintptr_t>((a - 1) * 3 * sizeof(float))));
            // Advances the attribute once per box instead of once per vertex.
            g.glVertexAttribDivisor(a, 1);
        }
        // The index buffer belongs to the vertex array's own state, so it has to be bound while
        // the array is.
        index.bind();
        vao.release();
    };
    attach(g.boxVao, g.fineVertices, g.fineIndices, g.instances);
    attach(g.smallVao, g.coarseVertices, g.coarseIndices, g.smallInstances);
    attach(g.tileVao, g.coarseVertices, g.coarseIndices, g.tileInstances);
    attach(g.shadowVao, g.coarseVertices, g.coarseIndices, g.casterInstances);
    attach(g.slabVao, g.fineVertices, g.fineIndices, g.slabInstance);

    const QImage image = room().convertToFormat(QImage::Format_RGBA8888);
    g.environment = std::make_unique<QOpenGLTexture>(QOpenGLTexture::TargetCubeMap);
    // A side of 128 gives eight mip levels, 0 to 7, which the fragment shader's factor of 8
    // spreads the roughness over.
    constexpr int face = 128;
    g.environment->setSize(face, face);
    g.environment->setFormat(QOpenGLTexture::RGBA8_UNorm);
    g.environment->setMipLevels(g.environment->maximumMipLevels());
    // Size, format and number of levels have to be set before this call, which fixes them.
    g.environment->allocateStorage(QOpenGLTexture::RGBA, QOpenGLTexture::UInt8);
    const QOpenGLTexture::CubeMapFace faces[6] = {
        QOpenGLTexture::CubeMapPositiveX, QOpenGLTexture::CubeMapNegativeX, QOpenGLTexture::CubeMapPositiveY,
        QOpenGLTexture::CubeMapNegativeY, QOpenGLTexture::CubeMapPositiveZ, QOpenGLTexture::CubeMapNegativeZ};
    std::vector<uint8_t> pixels(static_cast<size_t>(face * face * 4));
    for (int f = 0; f < 6; ++f) {
        for (int y = 0; y < face; ++y) {
            for (int x = 0; x < face; ++x) {
                // Measured at the middle of the texel, from −1 to 1 across the face: x = 0 gives
                // about −0.996.
                const double u = (x + 0.5) / face * 2 - 1, v = (y + 0.5) / face * 2 - 1;
                Vec3 d;
                switch (f) { // the GL cube-map face conventions
                case 0: d = {1, -v, -u}; break;
                case 1: d = {-1, -v, u}; break;
                case 2: d = {u, 1, v}; break;
                case 3: d = {u, -1, -v}; break;
                case 4: d = {u, -v, 1}; break;
                default: d = {-u, -v, -1}; break;
                }
                // Points on a cube face lie up to √3 from the centre, so the direction is brought
                // to length 1 before roomColour() takes its arcsine.
                const QRgb c = roomColour(image, d.unit());
                uint8_t* p = &pixels[static_cast<size_t>((y * face + x) * 4)];
                // roomColour() has already made the values linear, so the averaging in the mip
                // levels and filters happens in linear light.
                p[0] = static_cast<uint8_t>(qRed(c));
                p[1] = static_cast<uint8_t>(qGreen(c));
                p[2] = static_cast<uint8_t>(qBlue(c));
                p[3] = 255;
            }
        }
        g.environment->setData(0, 0, faces[f], QOpenGLTexture::RGBA, QOpenGLTexture::UInt8, pixels.data());
    }
    // Has to wait until the six faces have their top level, since the smaller levels are computed
    // from it.
    g.environment->generateMipMaps();
    g.environment->setMinificationFilter(QOpenGLTexture::LinearMipMapLinear);
    g.environment->setMagnificationFilter(QOpenGLTexture::Linear);
    g.environment->setWrapMode(QOpenGLTexture::ClampToEdge);
    roomIrradiance(image, g.irradiance);

    g.glGenTextures(1, &g.shadowTexture);
    g.glBindTexture(GL_TEXTURE_2D, g.shadowTexture);
    g.glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, g.shadowSize, g.shadowSize, 0, GL_DEPTH_COMPONENT, GL_FLOAT,
                   nullptr);
    g.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    g.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    g.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    g.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Makes a lookup return the result of a depth comparison, as the shader's sampler2DShadow
    // requires. With linear filtering it blends four comparisons, which is where the soft shadow
    // edge comes from.
    g.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    g.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    g.glBindTexture(GL_TEXTURE_2D, 0);
    g.glGenFramebuffers(1, &g.shadowFbo);
    g.glBindFramebuffer(GL_FRAMEBUFFER, g.shadowFbo);
    g.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, g.shadowTexture, 0);
    const GLenum none = GL_NONE;
    // OpenGL 3.3 treats a framebuffer as incomplete when its draw or read buffer names a missing
    // colour attachment, so both are switched off before the check.
    g.glDrawBuffers(1, &none);
    g.glReadBuffer(GL_NONE);
    const bool complete = g.glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    // Asks the context for its framebuffer because Qt may draw into one that is not number 0.
    g.glBindFramebuffer(GL_FRAMEBUFFER, context->defaultFramebufferObject());
    if (!complete) {
        error_ = "The storage map's shadow buffer could not be made.";
        release();
        return false;
    }
    ready_ = true;
    return true;
}

// Needs the context of initialize() to be current, since it deletes GL objects. A second call
// finds `gl_` empty and returns, and initialize() may be called again afterwards.
void MapRenderer::release() {
    if (!gl_) return;
    Gl& g = *gl_;
    if (g.shadowFbo) g.glDeleteFramebuffers(1, &g.shadowFbo);
    if (g.shadowTexture) g.glDeleteTextures(1, &g.shadowTexture);
    g.environment.reset();
    g.boxVao.destroy();
    g.shadowVao.destroy();
    g.slabVao.destroy();
    g.smallVao.destroy();
    g.tileVao.destroy();
    g.tileInstances.destroy();
    g.smallInstances.destroy();
    g.casterInstances.destroy();
    g.slabInstance.destroy();
    g.fineVertices.destroy();
    g.fineIndices.destroy();
    g.coarseVertices.destroy();
    g.coarseIndices.destroy();
    g.instances.destroy();
    gl_.reset();
    ready_ = false;
}

// Sorts the shown sprites into instance lists, draws their shadows into the depth texture, then
// shades boxes and slab into the framebuffer named by `target`, which stays bound at the end. The
// shadow pass has to come first, because the second pass reads its texture.
void MapRenderer::render(const MapScene& scene, const MapCamera& camera, int pixelWidth, int pixelHeight,
                         unsigned target) {
    // Turning away an empty size also keeps the aspect ratio below from dividing by zero.
    if (!ready_ || pixelWidth <= 0 || pixelHeight <= 0) return;
    Gl& g = *gl_;
    const double W = scene.width(), D = scene.depth();

    // Instances: the slab (not cut at the board's edge) on its own; the shown boxes in two lists by the radius of
    // their rounding: boxes rounded less than 0.03 (regions, tiles, slivers) take the plain chamfered mesh, which
    // looks the same at that size for a third of the triangles. Boxes lower than 0.05 cast no shadow worth drawing.
    g.data.clear();
    g.small.clear();
    g.tiles.clear();
    g.casters.clear();
    const Rgb slab{0.047, 0.09, 0.19};
    // Squares the clamped channel to undo gamma 2, matching the square root at the end of the
    // fragment shader: 0.19 becomes 0.0361.
    auto linear = [](double c) { return static_cast<float>(std::clamp(c, 0.0, 1.0) * std::clamp(c, 0.0, 1.0)); };
    // Centred at −0.24 with height 0.34, the slab reaches from −0.41 to −0.07, just under the
    // board's plane, and stands out 0.35 on each side.
    const Instance slabInstance{{0, -0.24f, 0}, {float(W + 0.7), 0.34f, float(D + 0.7)},
                                {linear(slab.r), linear(slab.g), linear(slab.b)}, {0, 0, 0}};
    g.slabInstance.bind();
    g.slabInstance.allocate(&slabInstance, sizeof(Instance));
    for (const auto& [key, s] : scene.sprites()) {
        if (!s.shown) continue;
        Instance in{};
        in.centre[0] = float(s.at.x);
        // The sprite gives its underside but the shader wants the centre: bottom 0, height 2 and
        // lift 0.5 make 1.5.
        in.centre[1] = float(s.bottom + s.height / 2 + s.lift);
        in.centre[2] = float(s.at.z);
        in.size[0] = float(s.at.w);
        in.size[1] = float(s.height);
        in.size[2] = float(s.at.d);
        in.tint[0] = linear(s.colour.r);
        in.tint[1] = linear(s.colour.g);
        in.tint[2] = linear(s.colour.b);
        in.shine[0] = float(s.glow);
        in.shine[1] = float(s.glow);
        in.shine[2] = float(1.05 * s.glow);
        // The same radius the vertex shader computes: 0.6 of the smallest half side, capped at
        // 0.085. A box 0.05 high gets 0.015 and goes to the coarse mesh; one with sides of 0.5
        // reaches the cap and gets the fine mesh. Tiles have a list of their own whatever their
        // radius.
        const double rounding = std::min(0.085, 0.3 * std::min({s.at.w, s.height, s.at.d}));
        (s.item.role == MapItem::Role::tile ? g.tiles : rounding < 0.03 ? g.small : g.data).push_back(in);
        // An extra copy: a caster is also in one of the three lists above, which is why the count
        // below leaves the casters out.
        if (s.height >= 0.05) g.casters.push_back(in);
    }
    lastInstances_ = static_cast<int>(g.data.size() + g.small.size() + g.tiles.size()) + 1;
    auto upload = [](QOpenGLBuffer& buffer, const std::vector<Instance>& list) {
        buffer.bind();
        // Gives the buffer new storage sized for this frame. An empty list yields a count of 0,
        // and the draw calls below are skipped for it.
        buffer.allocate(list.data(), static_cast<int>(list.size() * sizeof(Instance)));
        return static_cast<GLsizei>(list.size());
    };
    const GLsizei boxes = upload(g.instances, g.data);
    const GLsizei smallBoxes = upload(g.smallInstances, g.small);
    const GLsizei tileBoxes = upload(g.tileInstances, g.tiles);
    const GLsizei casters = upload(g.casterInstances, g.casters);

    // The light: directional from (−6, 13, 7) toward the origin, an orthographic box of ±9 from 1 to 40.
    QMatrix4x4 lightView, lightProj;
    // The same direction is given to the box shader as uToLight; if one changes alone, the shading
    // and the shadows disagree.
    lookAt({-6, 13, 7}, {0, 0, 0}, {0, 1, 0}, lightView);
    lightProj.ortho(-9, 9, -9, 9, 1, 40);
    const QMatrix4x4 lightViewProj = lightProj * lightView;
    // Boxes are cut 0.02 beyond the board's half size, at 5.02 for a width of 10. Both programs
    // receive this value.
    const QVector2D edge(float(W / 2 + 0.02), float(D / 2 + 0.02));

    // The state is set anew for each frame, because other drawing in the same context may have
    // changed it. Culling back faces relies on both meshes winding counter-clockwise from outside.
    g.glEnable(GL_DEPTH_TEST);
    g.glDepthFunc(GL_LESS);
    g.glDisable(GL_BLEND);
    g.glEnable(GL_CULL_FACE);
    g.glCullFace(GL_BACK);
    g.glFrontFace(GL_CCW);

    // Shadow pass: boxes only (the slab receives, it casts nothing that matters).
    g.glBindFramebuffer(GL_FRAMEBUFFER, g.shadowFbo);
    g.glViewport(0, 0, g.shadowSize, g.shadowSize);
    // Cleared even when nothing casts a shadow, since the main pass reads the texture anyway and
    // would show the last frame's shadows.
    g.glClear(GL_DEPTH_BUFFER_BIT);
    if (casters > 0) {
        g.shadowProgram.bind();
        g.shadowProgram.setUniformValue("uLightViewProj", lightViewProj);
        g.shadowProgram.setUniformValue("uBoardEdge", edge);
        g.shadowProgram.setUniformValue("uClampToBoard", 1.0f);
        g.shadowVao.bind();
        g.glDrawElementsInstanced(GL_TRIANGLES, g.coarseCount, GL_UNSIGNED_INT, nullptr, casters);
    }

    // Main pass.
    g.glBindFramebuffer(GL_FRAMEBUFFER, target);
    // The shadow pass left the viewport at the shadow map's size.
    g.glViewport(0, 0, pixelWidth, pixelHeight);
    g.glClearColor(0.051f, 0.082f, 0.157f, 1);
    g.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    float viewValues[16], projValues[16];
    camera.viewMatrix(viewValues);
    MapCamera::projectionMatrix(double(pixelWidth) / pixelHeight, projValues);
    // QMatrix4x4 reads an array row by row, while these arrays are laid out column by column as GL
    // takes them, hence the transposing.
    const QMatrix4x4 view = QMatrix4x4(viewValues).transposed(), proj = QMatrix4x4(projValues).transposed();
    g.boxProgram.bind();
    g.boxProgram.setUniformValue("uViewProj", proj * view);
    g.boxProgram.setUniformValue("uLightViewProj", lightViewProj);
    g.boxProgram.setUniformValue("uEye", QVector3D(float(camera.eye.x), float(camera.eye.y), float(camera.eye.z)));
    g.boxProgram.setUniformValue("uToLight", QVector3D(-6, 13, 7).normalized());
    g.boxProgram.setUniformValue("uBoardEdge", edge);
    // Texture units, not texture names: 0 and 1 have to agree with the units activated below.
    g.boxProgram.setUniformValue("uEnvironment", 0);
    g.boxProgram.setUniformValue("uShadow", 1);
    g.boxProgram.setUniformValueArray("uIrradiance", g.irradiance, 9);
    g.glActiveTexture(GL_TEXTURE0);
    g.environment->bind();
    g.glActiveTexture(GL_TEXTURE1);
    g.glBindTexture(GL_TEXTURE_2D, g.shadowTexture);
    // Roughly front to back, so the depth test skips hidden fragments before they are shaded: the tiles on top of the
    // blocks, the blocks, the low boxes (regions) beneath them, and the slab last.
    if (boxes + smallBoxes + tileBoxes > 0) {
        // The three lists of boxes share one material, so it is set once for up to three draw
        // calls.
        g.boxProgram.setUniformValue("uClampToBoard", 1.0f);
        // Has to equal the cap used for `rounding` above, or boxes would be sorted by a radius
        // they are not drawn with.
        g.boxProgram.setUniformValue("uCorner", 0.085f);
        g.boxProgram.setUniformValue("uRoughness", 0.36f);
        g.boxProgram.setUniformValue("uMetalness", 0.0f);
        g.boxProgram.setUniformValue("uCoat", 0.6f);
        g.boxProgram.setUniformValue("uCoatRoughness", 0.22f);
        g.boxProgram.setUniformValue("uOcclusion", 1.0f);
        if (tileBoxes > 0) {
            g.tileVao.bind();
            g.glDrawElementsInstanced(GL_TRIANGLES, g.coarseCount, GL_UNSIGNED_INT, nullptr, tileBoxes);
        }
        if (boxes > 0) {
            g.boxVao.bind();
            g.glDrawElementsInstanced(GL_TRIANGLES, g.fineCount, GL_UNSIGNED_INT, nullptr, boxes);
        }
        if (smallBoxes > 0) {
            g.smallVao.bind();
            g.glDrawElementsInstanced(GL_TRIANGLES, g.coarseCount, GL_UNSIGNED_INT, nullptr, smallBoxes);
        }
    }
    // The slab last: the boxes in front of it hide most of its top, and the depth test skips those fragments.
    g.slabVao.bind();
    // The slab: rounded 0.14, dark blue, half metallic.
    g.boxProgram.setUniformValue("uClampToBoard", 0.0f);
    // An upper limit: the shader also holds the radius to 0.6 of the smallest half side, which for
    // a height of 0.34 is 0.102.
    g.boxProgram.setUniformValue("uCorner", 0.14f);
    g.boxProgram.setUniformValue("uRoughness", 0.45f);
    g.boxProgram.setUniformValue("uMetalness", 0.5f);
    // Without a coat the shader takes the reflection at the base roughness alone, so the coat
    // roughness has no visible effect here.
    g.boxProgram.setUniformValue("uCoat", 0.0f);
    g.boxProgram.setUniformValue("uCoatRoughness", 0.5f);
    // The darkening near a box's foot is meant for boxes standing on something and is switched off
    // for the slab.
    g.boxProgram.setUniformValue("uOcclusion", 0.0f);
    g.glDrawElementsInstanced(GL_TRIANGLES, g.fineCount, GL_UNSIGNED_INT, nullptr, 1);
    // Unbound so that later buffer bindings elsewhere cannot alter the slab's vertex array.
    g.glBindVertexArray(0);
    g.boxProgram.release();
    g.glActiveTexture(GL_TEXTURE1);
    g.glBindTexture(GL_TEXTURE_2D, 0);
    // Ends with unit 0 active, the GL default, for whatever draws next in this context.
    g.glActiveTexture(GL_TEXTURE0);
    g.environment->release();
    // Flat drawing over the map would otherwise be depth-tested or culled by its winding.
    g.glDisable(GL_CULL_FACE);
    g.glDisable(GL_DEPTH_TEST);
}

} // namespace vellumin::diskmap
