// The grouping half of the similar-photo finder: distances, the threshold, single linkage, the comparison window, the
// best-first order and the report's pruning after a cleanup.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "photos/SimilarImageFinder.h"

namespace corvand {
namespace {

namespace finder = SimilarImageFinder;
using finder::Analysed;

SimilarPhoto photo(const std::string& path, double modified = 0, int64_t bytes = 1000, int width = 100,
                   int height = 100, double quality = 0) {
    SimilarPhoto p;
    p.path = path;
    p.name = path.substr(path.rfind('/') + 1);
    p.stamp.modified = modified;
    p.bytes = bytes;
    p.pixelWidth = width;
    p.pixelHeight = height;
    p.quality = quality;
    return p;
}

std::vector<std::vector<std::string>> paths(const std::vector<SimilarGroup>& groups) {
    std::vector<std::vector<std::string>> out;
    for (const SimilarGroup& g : groups) {
        out.emplace_back();
        for (const SimilarPhoto& p : g.photos)
            out.back().push_back(p.path);
    }
    return out;
}

TEST(SimilarDistance, FollowsEuclidAndRefusesMismatchedPrints) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        std::vector<float> a, b;
        float expected;
    } cases[] = {
        {{}, {}, inf},
        {{}, {1}, inf},
        {{1, 2}, {1, 2, 3}, inf},
        {{0, 0}, {3, 4}, 5},
        {{1, 1, 1}, {1, 1, 1}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(finder::distance(c.a, c.b), c.expected);
    // Longer than one block of the early-stop loop, with a tail.
    std::vector<float> a(37, 0.0f), b(37, 0.0f);
    b[36] = 2;
    b[3] = 1;
    EXPECT_FLOAT_EQ(finder::distance(a, b), std::sqrt(5.0f));
}

TEST(SimilarCluster, JoinsAtTheThresholdAndNotBeyond) {
    const std::vector<float> origin{0, 0};
    const std::vector<float> at{finder::kThreshold, 0};
    const std::vector<float> beyond{0.3501f, 0};
    ASSERT_EQ(finder::distance(origin, at), finder::kThreshold);
    EXPECT_EQ(paths(finder::cluster({{photo("/a"), origin}, {photo("/b"), at}})),
              (std::vector<std::vector<std::string>>{{"/a", "/b"}}));
    EXPECT_TRUE(finder::cluster({{photo("/a"), origin}, {photo("/b"), beyond}}).empty());
    // Empty prints, prints of other lengths and NaN prints never match, not even each other.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(finder::cluster({{photo("/a"), {}}, {photo("/b"), {}}}).empty());
    EXPECT_TRUE(finder::cluster({{photo("/a"), {0}}, {photo("/b"), {0, 0}}}).empty());
    EXPECT_TRUE(finder::cluster({{photo("/a"), {nan, 0}}, {photo("/b"), {nan, 0}}}).empty());
    EXPECT_TRUE(finder::cluster({}).empty());
    EXPECT_TRUE(finder::cluster({{photo("/a"), origin}}).empty());
}

TEST(SimilarCluster, ChainsMatchesIntoOneGroup) {
    // A–B 0.30, B–C 0.30, A–C 0.60: single linkage puts all three together; D stands alone.
    std::vector<Analysed> input{{photo("/c", 3), {0.60f, 0}},
                                {photo("/a", 1), {0, 0}},
                                {photo("/d", 4), {5, 5}},
                                {photo("/b", 2), {0.30f, 0}}};
    const auto groups = finder::cluster(input);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].photos.size(), 3u);
}

TEST(SimilarCluster, ComparesEveryPairUpToTheLimitThenAWindow) {
    // Photos 0 and 501 (in capture order) match; everything else is far from everything.
    const auto run = [](size_t count) {
        std::vector<Analysed> input;
        for (size_t i = 0; i < count; ++i)
            input.push_back({photo("/p" + std::to_string(i), static_cast<double>(i)),
                             {static_cast<float>(i) * 10.0f}});
        input[501].second = input[0].second;
        return finder::cluster(std::move(input));
    };
    EXPECT_EQ(run(finder::kFullComparison).size(), 1u);
    EXPECT_TRUE(run(finder::kFullComparison + 1).empty());
}

TEST(SimilarCluster, OrdersByCaptureDateElseModificationTime) {
    // Two groups of equal extra bytes come in the capture order of their first photo; an EXIF date wins over the
    // modification time.
    SimilarPhoto early = photo("/z1", 900);
    early.captured = 10;
    std::vector<Analysed> input{{photo("/y1", 50), {5}}, {photo("/y2", 60), {5}}, {early, {0}}, {photo("/z2", 70), {0}}};
    EXPECT_EQ(paths(finder::cluster(input)),
              (std::vector<std::vector<std::string>>{{"/z1", "/z2"}, {"/y1", "/y2"}}));
    input[2].first.captured.reset();
    EXPECT_EQ(paths(finder::cluster(input)),
              (std::vector<std::vector<std::string>>{{"/y1", "/y2"}, {"/z1", "/z2"}}));
}

TEST(SimilarCluster, OrdersGroupsByExtraBytes) {
    std::vector<Analysed> input{{photo("/s1", 1, 1'000'000), {0}}, {photo("/s2", 2, 1'000'000), {0}},
                                {photo("/s3", 3, 1'000'000), {0}}, {photo("/b1", 4, 3'000'000), {9}},
                                {photo("/b2", 5, 3'000'000), {9}}};
    const auto groups = finder::cluster(input);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].extraBytes(), 3'000'000);
    EXPECT_EQ(groups[1].extraBytes(), 2'000'000);
}

TEST(SimilarBestFirst, RanksByQualityPixelsBytesThenPath) {
    struct Case {
        const char* what;
        SimilarPhoto first, second; // given in this order; `expected` names the one that ends first
        const char* expected;
    } cases[] = {
        {"close qualities count as equal", photo("/a", 0, 10, 100, 100, 0.84), photo("/b", 0, 10, 200, 100, 0.80),
         "/b"},
        {"a clear quality lead wins", photo("/a", 0, 99, 900, 900, 0.80), photo("/b", 0, 10, 10, 10, 0.86), "/b"},
        {"more pixels", photo("/a", 0, 99, 100, 100), photo("/b", 0, 10, 100, 101), "/b"},
        {"equal pixels: larger file", photo("/a", 0, 10, 100, 100), photo("/b", 0, 11, 100, 100), "/b"},
        {"all equal: path order", photo("/b", 0, 10, 100, 100), photo("/a", 0, 10, 100, 100), "/a"},
        {"path order is byte order", photo("/a/z", 0), photo("/a/Z", 0), "/a/Z"},
    };
    for (const Case& c : cases) {
        std::vector<SimilarPhoto> group{c.first, c.second};
        finder::orderBestFirst(group);
        EXPECT_EQ(group.front().path, c.expected) << c.what;
    }
}

TEST(SimilarBestFirst, InsertsInMemberOrderDespiteTheTolerance) {
    // 0.80 ~ 0.84 ~ 0.88 but 0.80 < 0.88: each photo moves ahead only while it ranks before the one in front of it,
    // so the order below is kept though the last photo's quality beats the first's.
    std::vector<SimilarPhoto> group{photo("/a", 0, 1, 30, 1, 0.80), photo("/b", 0, 1, 20, 1, 0.84),
                                    photo("/c", 0, 1, 10, 1, 0.88)};
    finder::orderBestFirst(group);
    EXPECT_EQ(group[0].path, "/a");
    EXPECT_EQ(group[1].path, "/b");
    EXPECT_EQ(group[2].path, "/c");
    // Reversed input: /b moves ahead of /c (more pixels); /a stays behind /c (clearly lower quality).
    std::vector<SimilarPhoto> reversed{group[2], group[1], group[0]};
    finder::orderBestFirst(reversed);
    EXPECT_EQ(reversed[0].path, "/b");
    EXPECT_EQ(reversed[1].path, "/c");
    EXPECT_EQ(reversed[2].path, "/a");
}

TEST(SimilarBestFirst, LargeGroupsAreMergedStably) {
    // 200 photos of mixed sizes, given by descending path: the result is by pixels, then bytes, then path.
    std::vector<SimilarPhoto> group;
    for (int i = 199; i >= 0; --i) {
        char name[16];
        std::snprintf(name, sizeof name, "/p%03d", i);
        group.push_back(photo(name, 0, i % 3, 100 + i % 7, 100));
    }
    finder::orderBestFirst(group);
    for (size_t i = 1; i < group.size(); ++i)
        EXPECT_FALSE(finder::ranksBefore(group[i], group[i - 1])) << i;
    EXPECT_EQ(group.front().pixelWidth, 106);
}

TEST(SimilarGroup, IdBestAndExtraBytes) {
    SimilarGroup group{{photo("/a/x.jpg", 0, 500), photo("/a/y.jpg", 0, 300), photo("/a/z.jpg", 0, 200)}};
    EXPECT_EQ(group.id(), "/a/x.jpg|/a/y.jpg|/a/z.jpg");
    EXPECT_EQ(group.best().path, "/a/x.jpg");
    EXPECT_EQ(group.extraBytes(), 500);
    EXPECT_EQ(SimilarGroup{{photo("/one")}}.extraBytes(), 0);
    SimilarGroup huge{{photo("/a"), photo("/b", 0, std::numeric_limits<int64_t>::max()), photo("/c", 0, 5)}};
    EXPECT_EQ(huge.extraBytes(), std::numeric_limits<int64_t>::max());
}

TEST(SimilarReport, RemovingDropsCoveredPhotosAndSmallGroups) {
    SimilarReport report;
    report.groups = {SimilarGroup{{photo("/p/a"), photo("/p/b"), photo("/p/c")}},
                     SimilarGroup{{photo("/q/d"), photo("/q/e")}},
                     SimilarGroup{{photo("/r/f"), photo("/s/g"), photo("/t/h")}}};
    report.examined = 12;
    report.unreadable = 2;
    report.analysed = 10;
    report.cancelled = true;
    report.duration = 1.5;
    struct Case {
        std::vector<std::string> removed;
        std::vector<std::string> ids;
    } cases[] = {
        {{}, {"/p/a|/p/b|/p/c", "/q/d|/q/e", "/r/f|/s/g|/t/h"}},
        {{"/p/a"}, {"/p/b|/p/c", "/q/d|/q/e", "/r/f|/s/g|/t/h"}},
        {{"/p/a", "/p/b"}, {"/q/d|/q/e", "/r/f|/s/g|/t/h"}},
        {{"/q"}, {"/p/a|/p/b|/p/c", "/r/f|/s/g|/t/h"}},
        {{"/System/Volumes/Data/r/f"}, {"/p/a|/p/b|/p/c", "/q/d|/q/e", "/s/g|/t/h"}},
        {{"/q/d/"}, {"/p/a|/p/b|/p/c", "/r/f|/s/g|/t/h"}},
    };
    for (const Case& c : cases) {
        const SimilarReport left = report.removing(RemovedPaths(c.removed));
        std::vector<std::string> ids;
        for (const SimilarGroup& g : left.groups)
            ids.push_back(g.id());
        EXPECT_EQ(ids, c.ids) << (c.removed.empty() ? "" : c.removed[0]);
        EXPECT_EQ(left.examined, 12);
        EXPECT_EQ(left.unreadable, 2);
        EXPECT_EQ(left.analysed, 10);
        EXPECT_TRUE(left.cancelled);
        EXPECT_EQ(left.duration, 1.5);
    }
}

} // namespace
} // namespace corvand
