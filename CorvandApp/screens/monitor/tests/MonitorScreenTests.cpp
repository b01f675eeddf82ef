/*
 * Checks the Monitor from the inside out: the card texts and the chart geometry as plain
 * functions, then the pixels the chart paints, then the whole screen bound to a fixture store. The
 * screen test sets a sample on the store, calls flush(), and compares the visible texts with exact
 * strings. Its steps share one sample and one screen, so each builds on what the step before left
 * and their order matters.
 */
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <unicode/locid.h>

#include "kit/KitAssets.h"
#include "kit/KitEnvironment.h"
#include "kit/KitText.h"
#include "monitor/MonitorTexts.h"
#include "monitor/MonitorWorkspace.h"
#include "viewmodel/tests/StoreFixture.h"

using namespace vellumin;
using namespace vellumin::monitor;
using namespace vellumin::testing;

namespace {

// Collects the texts a user would see if root were on screen. The test never shows the screen, so
// isVisible() would be false throughout; isVisibleTo(root) looks only at hiding below root. A
// hidden text therefore counts as gone, just like a deleted one.
std::vector<std::string> texts(QWidget* root) {
    std::vector<std::string> out;
    for (auto* w : root->findChildren<QWidget*>())
        if (auto* t = dynamic_cast<KitText*>(w); t && t->isVisibleTo(root)) out.push_back(t->text().toStdString());
    return out;
}

// Compares whole strings, so "proc1" is not found in "proc11" and a bare "data" is not found in a
// mount path.
bool shows(const std::vector<std::string>& all, const std::string& text) {
    return std::find(all.begin(), all.end(), text) != all.end();
}

} // namespace

TEST(MonitorTexts, PlaceholdersBeforeTheFirstReading) {
    const corvand::MonitorSample empty;
    EXPECT_EQ(cpuCard(empty).value, "\u2014");
    EXPECT_EQ(cpuCard(empty).detail, "Waiting for CPU readings");
    EXPECT_EQ(cpuCard(empty).footer, "Load unavailable");
    EXPECT_EQ(memoryCard(empty, corvand::MemoryPressure::unknown).detail, "Total unavailable \u00b7 pressure unavailable");
    EXPECT_EQ(networkCard(empty).detail, "Waiting for network readings");
    EXPECT_EQ(storageCard(std::nullopt).footer, "Storage unavailable");
    EXPECT_FALSE(storageCard(std::nullopt).fraction);
}

TEST(MonitorTexts, Readings) {
    corvand::MonitorSample m;
    m.cpuAvailable = m.loadAvailable = m.memoryAvailable = m.networkAvailable = true;
    m.cpu = 37.46, m.user = 30, m.system = 7.46, m.load = 1.5;
    // The shifts give binary units: 3 << 30 bytes must read 3.0 GB and 512 << 20 must read 512 MB.
    // The LL suffix keeps the shift out of 32-bit int, which 3 << 30 would overflow.
    m.memory = 3LL << 30, m.totalMemory = 8LL << 30, m.compressed = 512LL << 20;
    // A negative rate must be written as 0 B/s, not with a minus sign.
    m.download = 1500.9, m.upload = -5;
    EXPECT_EQ(cpuCard(m).value, "37.5%");
    EXPECT_EQ(cpuCard(m).detail, "30.0% user \u00b7 7.5% system");
    EXPECT_EQ(cpuCard(m).footer, "Load average 1.50");
    EXPECT_EQ(memoryCard(m, corvand::MemoryPressure::warning).value, "3.0 GB");
    EXPECT_EQ(memoryCard(m, corvand::MemoryPressure::warning).detail, "of 8.0 GB \u00b7 pressure elevated");
    EXPECT_EQ(memoryCard(m, corvand::MemoryPressure::warning).footer, "512 MB compressed");
    EXPECT_EQ(networkCard(m).value, "\u2193 1.5 KB/s");
    EXPECT_EQ(networkCard(m).detail, "\u2191 0 B/s sent");
    const corvand::VolumeInfo disk{"/", "Computer", 1000, 250, 250};
    EXPECT_EQ(storageCard(disk).value, "75%");
    EXPECT_DOUBLE_EQ(*storageCard(disk).fraction, 0.75);
    // A volume of size zero counts as empty instead of dividing zero by zero.
    EXPECT_EQ(usage(corvand::VolumeInfo{"/x", "x", 0, 0, 0}), 0);
    // As df counts it: 52 used of 270, 44 available to users, 174 reserved for root: 54 %, not 1 − 44 ÷ 270.
    const corvand::VolumeInfo reserving{"/", "Computer", 270, 44, 218, 174};
    // Used is the size less the physically free space, 270 − 218 = 52. The share is taken of used
    // plus available, 52 ÷ (52 + 44) = 0.5417, which is written as 54%.
    EXPECT_EQ(storageCard(reserving).value, "54%");
    EXPECT_NEAR(*storageCard(reserving).fraction, 52.0 / 96, 1e-12);
    EXPECT_NEAR(usage(reserving), 52.0 / 96, 1e-12);
    // The reading's startup volume wins over the store's; the store's stands in before the first reading.
    m.volumes = {corvand::VolumeInfo{"/", "Reading", 10, 5, 5}};
    EXPECT_EQ(shownDisk(m, {disk})->name, "Reading");
    EXPECT_EQ(shownDisk(corvand::MonitorSample{}, {disk})->name, "Computer");
    // Only a volume mounted at "/" qualifies, so a list holding just /home yields no disk.
    EXPECT_FALSE(shownDisk(corvand::MonitorSample{}, {corvand::VolumeInfo{"/home", "h", 1, 1, 1}}));
    m.volumes = {corvand::VolumeInfo{.path = "/", .name = "Computer", .available = false}}; // it did not answer
    EXPECT_FALSE(shownDisk(m, {}));
}

TEST(MonitorTexts, TheUsedShareIsWrittenInTheUsersLocale) {
    // The ICU default locale is shared by the whole process, so it is put back before the
    // expectations run and later tests format as before.
    const icu::Locale before = icu::Locale::getDefault();
    UErrorCode error = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("fr_FR"), error);
    const std::string french = storageCard(corvand::VolumeInfo{"/", "Computer", 1000, 250, 250}).value;
    icu::Locale::setDefault(icu::Locale("tr_TR"), error);
    const std::string turkish = storageCard(corvand::VolumeInfo{"/", "Computer", 1000, 250, 250}).value;
    icu::Locale::setDefault(before, error);
    EXPECT_EQ(french, "75\u00a0%");
    EXPECT_EQ(turkish, "%75");
}

// Values run from left to right across the width, and y grows downwards, so a reading of 0 lies at
// y = height. Fewer than two values make no line and give no points.
TEST(MonitorTexts, SparklineGeometry) {
    EXPECT_TRUE(sparklinePoints({}, std::nullopt, 100, 55).empty());
    EXPECT_TRUE(sparklinePoints({5}, std::nullopt, 100, 55).empty());
    const auto two = sparklinePoints({0, 50}, 100.0, 100, 50);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0], (std::pair{0.0, 50.0}));
    EXPECT_EQ(two[1], (std::pair{100.0, 25.0})); // 50 of 100 is mid-height
    const auto clamped = sparklinePoints({150, -3, std::nan("")}, 100.0, 10, 10);
    EXPECT_EQ(clamped[0].second, 0);  // above the maximum: top edge
    EXPECT_EQ(clamped[1].second, 10); // negative and not-a-number: bottom edge
    EXPECT_EQ(clamped[2].second, 10);
    // Without a maximum the scale does not drop below 1, so 0.5 is drawn at half height, 10 − 0.5
    // × 10 = 5, beside a peak of 1.
    const auto small = sparklinePoints({1, 0.5}, std::nullopt, 10, 10); // never above 1: scale 1
    EXPECT_EQ(small[0].second, 0);
    EXPECT_EQ(small[1].second, 5);
    EXPECT_EQ(sparklinePoints({0, 0}, 0.0, 10, 10)[0].second, 10); // a maximum of 0: scale 1
}

TEST(MonitorScreen, TheChartLineLiesWithinItsWidget) {
    // Rendered into an image of the widget's own size: a line drawn outside it would leave the image empty.
    struct Case {
        double reading;
        int top, bottom; // the rows the painted line must span within
    };
    // Each row range leaves a few pixels for the stroke and its inset in a widget 42 high. A
    // reading of 5 lies about two pixels above 0, hence its range starts at 34 instead of 36.
    const Case cases[] = {{0, 36, 41}, {5, 34, 41}, {100, 0, 5}, {50, 16, 25}};
    for (const Case& c : cases) {
        // Two equal readings make a level line, so the painted rows measure the stroke alone and
        // not a slope.
        Sparkline chart({c.reading, c.reading}, Qt::red, 100.0);
        chart.resize(120, 42);
        QImage image(chart.size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        chart.render(&image, QPoint(), QRegion(), QWidget::DrawChildren); // the line alone, no background
        // These starting values survive only if no pixel is painted; last then stays −1 and the
        // assertion below ends the test before the range checks.
        int first = image.height(), last = -1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) > 0) {
                    first = std::min(first, y);
                    last = std::max(last, y);
                }
        ASSERT_GE(last, 0) << "nothing drawn for " << c.reading << " %";
        EXPECT_GE(first, c.top) << c.reading;
        EXPECT_LE(last, c.bottom) << c.reading;
        EXPECT_GE(last - first, 1) << c.reading; // the whole 2-wide stroke shows
    }
}

TEST_F(StoreTest, TheMonitorScreenShowsTheStoresReadings) {
    volumeList = {VolumeInfo{"/", "Computer", 1000, 250, 250}};
    AppStore& s = makeStore();
    KitEnvironment env(std::make_shared<KitAssets>(""));
    MonitorWorkspace screen(s, env);
    screen.flush();
    auto before = texts(screen.content());
    EXPECT_TRUE(shows(before, "Waiting for process readings\u2026"));
    EXPECT_TRUE(shows(before, "75%")); // the store's volume before the first reading
    EXPECT_TRUE(shows(before, "Computer"));

    corvand::MonitorSample m;
    m.processesAvailable = true;
    // CPU falls from 20.0 in steps of one, so the list is already busiest first: proc11 at 9%
    // takes the twelfth row and proc12 at 8% is cut.
    for (int i = 0; i < 20; ++i) m.processes.push_back({"1:0", 100 + i, "proc" + std::to_string(i), 20.0 - i, 4096});
    m.volumes = {VolumeInfo{"/media/ann/Photos", "Photos", 100, 40, 40, 0, true}};
    s.monitor.set(m);
    screen.flush();
    const auto after = texts(screen.content());
    EXPECT_TRUE(shows(after, "proc0"));
    EXPECT_TRUE(shows(after, "proc11"));
    EXPECT_FALSE(shows(after, "proc12")); // twelve rows at most
    EXPECT_TRUE(shows(after, "PID 100"));
    EXPECT_TRUE(shows(after, "20.0%"));
    EXPECT_TRUE(shows(after, "40 B available of 100 B \u00b7 read only"));
    EXPECT_FALSE(shows(after, "Waiting for process readings\u2026"));

    // A reading with the same volumes updates the figures in place.
    QWidget* built = screen.content();
    m.processes.resize(2);
    m.processes[0].name = "renamed";
    s.monitor.set(m);
    screen.flush();
    // A reading sets the figures on the next turn of the event loop, which the test does not run,
    // so refresh() applies them directly.
    screen.refresh();
    // The same content pointer shows that the screen was updated and not built again.
    EXPECT_EQ(screen.content(), built);
    const auto updated = texts(screen.content());
    EXPECT_TRUE(shows(updated, "renamed"));
    EXPECT_FALSE(shows(updated, "proc5"));

    // A volume whose free space changed is the same volume: its figures change in place.
    m.volumes[0].free = m.volumes[0].physicalFree = 10;
    s.monitor.set(m);
    screen.flush();
    screen.refresh();
    EXPECT_EQ(screen.content(), built);
    EXPECT_TRUE(shows(texts(screen.content()), "10 B available of 100 B \u00b7 read only"));
    const auto tips = [&] {
        std::vector<std::string> all;
        // Tooltips are gathered from hidden widgets too, unlike the texts above.
        for (QWidget* w : screen.content()->findChildren<QWidget*>())
            if (!w->toolTip().isEmpty()) all.push_back(w->toolTip().toStdString());
        return all;
    };
    EXPECT_TRUE(shows(tips(), "Read only. Physical free: 10 B. Mounted at /media/ann/Photos."));
    // Another volume list (a mount) builds the screen again.
    m.volumes.push_back(VolumeInfo{"/mnt/data", "data", 100, 50, 50});
    s.monitor.set(m);
    screen.flush();
    EXPECT_NE(screen.content(), built);
    EXPECT_TRUE(shows(texts(screen.content()), "data"));
    // A volume that stopped answering says so instead of showing empty figures.
    m.volumes[1] = VolumeInfo{.path = "/mnt/data", .name = "data", .available = false};
    s.monitor.set(m);
    // No refresh() follows here, so the notice has to arrive with flush() alone.
    screen.flush();
    const auto dead = texts(screen.content());
    EXPECT_TRUE(shows(dead, "Unavailable: the volume does not answer"));
    // The figures of a volume that did not answer are left at their defaults; formatting them
    // would produce this line.
    EXPECT_FALSE(shows(dead, "0 B available of 0 B"));
}
