#pragma once
// The layout rules of the kit's views as plain functions over numbers, so they can be checked without a display. The
// widgets call these when they lay out and paint; every length is in device-independent pixels (one point of the
// design is one pixel).

#include <optional>
#include <string>
#include <vector>

namespace vellumin::geometry {

// A fraction for a progress ring or bar: below 0 or not a number gives 0, above 1 gives 1.
double clampFraction(double fraction);

// --- Hero header -------------------------------------------------------------------------------------------------
inline constexpr double kHeroNarrowBelow = 850;
inline constexpr double kHeroCompactHeight = 330;

struct HeroMetrics {
    bool narrow = false;        // offered width below 850
    double spacing = 40;        // between the left column and the right element: 22 narrow, else 40
    double titleSize = 40;      // 32 when compact or narrow, else 40
    double horizontalInset = 40; // 28 compact, else 40
    double verticalInset = 32;  // 24 compact, else 32
    double rightWidth = 0;      // min(W·0.34, 320), compact min(W·0.32, 240)
    double artworkSize = 260;   // 200 compact
    double height = 0;          // 330 compact, else the caller's height
};
HeroMetrics heroMetrics(double width, bool compact, double height);

// How many chips the chips row shows: all when their widths with 8 between fit in `available`, otherwise the first
// two (all when there are at most two), also when those do not fit either.
int visibleChipCount(const std::vector<double>& chipWidths, double available);
double chipsRowWidth(const std::vector<double>& chipWidths, int count); // widths of the first `count` plus 8 between

// --- Workflow steps ----------------------------------------------------------------------------------------------
inline constexpr double kWorkflowHeight = 212;      // reader 158 plus 30 above and 24 below
inline constexpr double kWorkflowReaderHeight = 158;
inline constexpr double kWorkflowSideMargin = 24;
inline constexpr double kWorkflowTopMargin = 30;
inline constexpr double kWorkflowTileSize = 62;
inline constexpr double kWorkflowTileFrame = 80;
// The compact form: one line per step (a small tile, the number and the title), for a page that needs the height.
inline constexpr double kWorkflowCompactHeight = 56;
inline constexpr double kWorkflowCompactTileSize = 30;

struct Connector {
    double centerX = 0; // in the reader's space
    double centerY = 40;
    double width = 0;   // max(w − 96, 0)
};
struct WorkflowMetrics {
    double stepWidth = 0; // W / max(n, 1), W being the reader's width
    std::vector<Connector> connectors;
};
// `readerWidth` is the view's width less the side margins.
WorkflowMetrics workflowMetrics(double readerWidth, int stepCount);

enum class StepState { done, current, later };
// k < active: done; k == active: current; k > active: later.
StepState stepState(int index, int active);
// Step numbers read "%02d" of index + 1.
std::string stepNumber(int index);

// --- Status orb --------------------------------------------------------------------------------------------------
struct OrbMetrics {
    double side = 0;                  // S = min(width, height)
    double ringRadii[3] = {0, 0, 0};  // 0.36·S, 0.41·S, 0.46·S
    double tickOuterRadius = 0;       // 0.495·S
    double discDiameter = 0;          // 0.66·S
    double discGradientRadius = 0;    // 0.72·S
    double progressDiameter = 0;      // 0.8·S
    double textSpacing = 0;           // 0.035·S
    double textWidth = 0;             // 0.56·S
    double symbolSize = 0;            // 0.058·S
    double valueSize = 0;             // 0.105·S (may shrink to half to fit)
    double detailSize = 0;            // max(0.034·S, 11)
};
OrbMetrics orbMetrics(double width, double height);
// Tick i of 60: its length (6 for every fifth, else 3).
double tickLength(int index);

// --- Sculpted tile and artwork -----------------------------------------------------------------------------------
struct TileMetrics {
    double side = 0;          // s
    double cornerRadius = 0;  // 0.25·s
    double innerRadius = 0;   // 0.2·s
    double slabDx = 0;        // 0.075·s
    double slabDy = 0;        // 0.095·s
    double symbolSize = 0;    // 0.38·s
    double shadowBlur = 0;    // 0.13·s
    double shadowDx = 3;
    double shadowDy = 0;      // 0.13·s
    double rotationDegrees = -11;
    double bleed = 0;         // how far slab, rotation and shadow may reach outside the square
};
TileMetrics tileMetrics(double side);
// The side of the tile an artwork draws when its picture is missing: 0.72 of the artwork's side.
double artworkFallbackSide(double artworkSide);

// --- Buttons -----------------------------------------------------------------------------------------------------
// Opacity of a whole button: disabled wins over pressed.
double macButtonOpacity(bool enabled, bool pressed);  // 0.42 / 0.72 / 1
double heroButtonOpacity(bool enabled, bool pressed); // 0.46 / 0.75 / 1

enum class ButtonTone { primary, primaryDanger, plain, plainDanger };
ButtonTone buttonTone(bool primary, bool danger);

// --- Workspace heading -------------------------------------------------------------------------------------------
// Whether title and detail sit side by side (14 apart) in a heading of `width` whose actions take `actionsWidth`
// (0 when there are none); otherwise they are stacked. The row keeps 20 on each side of its flexible space, so with
// actions the text block has width − actionsWidth − 40, without them width − 20.
bool headingSideBySide(double width, double actionsWidth, bool hasActions, double titleWidth, double detailWidth);

// --- Progress card -----------------------------------------------------------------------------------------------
// Minutes and seconds of an elapsed time: 0:00, 0:59, 1:00, 12:45, 75:02. Negative times read 0:00.
std::string elapsedClock(double seconds);
// How long after `elapsedMs` the clock next changes: at the next whole second of the elapsed time (1000 at a whole
// second itself), so each redraw lands on the second it shows rather than up to a second after it.
int nextClockTick(int64_t elapsedMs);

// --- Fixed-advance figures ---------------------------------------------------------------------------------------
// Where each character of a text drawn with figures of equal width starts: every digit takes `digitCell` (the widest
// digit's advance) and is centred in it; any other character takes its own advance. `advances` holds each character's
// own advance; the result has one more entry than the text, the last being the total width.
std::vector<double> tabularOffsets(const std::u16string& text, const std::vector<double>& advances, double digitCell);

} // namespace vellumin::geometry
