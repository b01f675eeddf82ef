// photos <folder> [--minimum BYTES] [--labelled]: one similar-photo search over the folder: the photos examined and
// analysed, the seconds, the groups and the photos per second. With --labelled the file names carry their scene as
// "<label>-…" and the line adds the pairwise precision and recall of the groups against those labels (with --margins
// also the widest distance within a label and the closest across labels, from a second, untimed pass). With --groups
// every group follows on a line of its own as a JSON array of file names.
// photos --synthetic-vectors N: times the grouping alone over N generated feature prints (near copies in fours).
// photos --make-set <folder> [--scenes N] [--singles M] [--size WxH] [--seed S]: writes a labelled set of drawn
// scenes, each with its near copies (resized, JPEG quality 60, cropped by 5 %, brightened, EXIF-rotated), plus single
// scenes.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <random>
#include <string>

#include "Commands.h"
#include "photos/FeaturePrint.h"
#include "photos/SimilarImageFinder.h"
#include "photos/testing/PhotoFixtures.h"

namespace vellumin::bench {

using namespace corvand;

namespace {

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool flag(Arguments args, std::string_view name) {
    for (const char* a : args)
        if (name == a)
            return true;
    return false;
}

std::string labelOf(const std::string& path) {
    const std::string name = path.substr(path.rfind('/') + 1);
    return name.substr(0, name.find('-'));
}

int syntheticVectors(size_t count) {
    std::mt19937 random(7);
    std::normal_distribution<float> gauss(0, 1);
    const auto normalise = [](std::vector<float>& v) {
        double sum = 0;
        for (float x : v)
            sum += double{x} * x;
        for (float& x : v)
            x = static_cast<float>(x / std::sqrt(sum));
    };
    std::vector<SimilarImageFinder::Analysed> input;
    std::vector<float> centre(FeaturePrint::kLength);
    for (size_t i = 0; i < count; ++i) {
        if (i % 4 == 0) {
            for (float& x : centre)
                x = gauss(random);
            normalise(centre);
        }
        std::vector<float> print = centre;
        for (float& x : print)
            x += 0.012f * gauss(random);
        normalise(print);
        SimilarPhoto photo;
        photo.path = "/synthetic/" + std::to_string(i) + ".jpg";
        photo.stamp.modified = static_cast<double>(i);
        photo.bytes = 1'000'000;
        input.push_back({std::move(photo), std::move(print)});
    }
    const auto start = std::chrono::steady_clock::now();
    const std::vector<SimilarGroup> groups = SimilarImageFinder::cluster(std::move(input));
    const double seconds = since(start);
    std::printf("{\"synthetic_vectors\":%zu,\"cluster_s\":%.4f,\"groups\":%zu}\n", count, seconds, groups.size());
    return 0;
}

int makeSet(Arguments args, const std::string& folder) {
    const int scenes = std::stoi(std::string(option(args, "--scenes", "40")));
    const int singles = std::stoi(std::string(option(args, "--singles", "40")));
    const std::string size(option(args, "--size", "1600x1200"));
    const size_t x = size.find('x');
    const int width = std::stoi(size.substr(0, x)), height = std::stoi(size.substr(x + 1));
    const auto start = std::chrono::steady_clock::now();
    const unsigned seed = static_cast<unsigned>(std::stoul(std::string(option(args, "--seed", "1"))));
    const auto written = testing::photos::writeLabelledSet(folder, scenes, singles, width, height, seed);
    std::printf("{\"written\":%zu,\"seconds\":%.3f}\n", written.size(), since(start));
    return written.empty() ? 1 : 0;
}

} // namespace

int photos(Arguments args) {
    if (const std::string_view n = option(args, "--synthetic-vectors"); !n.empty())
        return syntheticVectors(static_cast<size_t>(std::stoll(std::string(n))));
    if (const std::string_view folder = option(args, "--make-set"); !folder.empty())
        return makeSet(args, std::string(folder));
    if (args.empty() || args[0][0] == '-') {
        std::fprintf(stderr, "usage: vellumin-bench photos <folder> [--minimum BYTES] [--labelled] | "
                             "--synthetic-vectors N | --make-set <folder> [--scenes N] [--singles M] [--size WxH]\n");
        return 2;
    }
    const int64_t minimum = std::stoll(std::string(option(args, "--minimum", "0")));
    const ScanControl control;
    const auto start = std::chrono::steady_clock::now();
    const SimilarReport report = SimilarImageFinder::find({args[0]}, minimum, control, {});
    const double seconds = since(start);
    size_t grouped = 0;
    for (const SimilarGroup& group : report.groups)
        grouped += group.photos.size();
    std::printf("{\"photos\":%d,\"analysed\":%d,\"seconds\":%.3f,\"groups\":%zu,\"grouped\":%zu,\"photos_per_s\":%.1f",
                report.examined, report.analysed, seconds, report.groups.size(), grouped,
                seconds > 0 ? report.examined / seconds : 0.0);
    if (flag(args, "--labelled")) {
        // Pairs of one group are predicted matches; pairs of one label among the analysed photos are true ones.
        std::map<std::string, long long> perLabel;
        for (const std::string& path : SimilarImageFinder::collect({args[0]}, minimum, control))
            ++perLabel[labelOf(path)];
        long long truePairs = 0, predicted = 0, correct = 0;
        for (const auto& [label, n] : perLabel)
            truePairs += n * (n - 1) / 2;
        for (const SimilarGroup& group : report.groups)
            for (size_t i = 0; i < group.photos.size(); ++i)
                for (size_t j = i + 1; j < group.photos.size(); ++j) {
                    ++predicted;
                    correct += labelOf(group.photos[i].path) == labelOf(group.photos[j].path) ? 1 : 0;
                }
        std::printf(",\"precision\":%.4f,\"recall\":%.4f,\"true_pairs\":%lld,\"predicted_pairs\":%lld",
                    predicted ? static_cast<double>(correct) / predicted : 1.0,
                    truePairs ? static_cast<double>(correct) / truePairs : 1.0, truePairs, predicted);
        if (flag(args, "--margins")) {
            // How close the decisions were, after the timed search: the widest distance between two photos of one
            // label and the closest between photos of different labels.
            std::vector<SimilarImageFinder::Analysed> prints;
            for (const std::string& path : SimilarImageFinder::collect({args[0]}, minimum, control))
                if (auto analysed = SimilarImageFinder::analyze(path))
                    prints.push_back(std::move(*analysed));
            float widest = 0, closest = std::numeric_limits<float>::infinity();
            for (size_t i = 0; i < prints.size(); ++i)
                for (size_t j = i + 1; j < prints.size(); ++j) {
                    const float d = SimilarImageFinder::distance(prints[i].second, prints[j].second);
                    if (labelOf(prints[i].first.path) == labelOf(prints[j].first.path))
                        widest = std::max(widest, d);
                    else
                        closest = std::min(closest, d);
                }
            std::printf(",\"widest_copy\":%.4f,\"closest_other\":%.4f", widest, closest);
        }
    }
    std::printf("}\n");
    if (flag(args, "--groups"))
        for (const SimilarGroup& group : report.groups) {
            std::string line = "[";
            for (const SimilarPhoto& photo : group.photos)
                line += (line.size() > 1 ? ",\"" : "\"") + photo.name + "\"";
            std::printf("%s]\n", line.c_str());
        }
    return 0;
}

} // namespace vellumin::bench
