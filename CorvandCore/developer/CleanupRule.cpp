/*
 * Sorts the nodes of a scanned tree into general clean-up presets by folder name, path fragment
 * and extension. findPresets() lists the tree, puts each node to matches() for each rule of all(),
 * keeps the outermost matches and orders the hits by bytes(). Hits hold plain node pointers, which
 * stay valid because each hit also carries the tree. removing() later derives a smaller hit and
 * leaves the old one unchanged.
 */
#include "developer/CleanupRule.h"

#include <algorithm>
#include <limits>
#include <unordered_set>

#include "common/Paths.h"
#include "common/Text.h"

namespace corvand {

namespace {

// One row of the preset table, needed only while all() builds its rules. The rows are filled by
// position, so the order of the members matters.
struct Preset {
    const char* id;
    const char* title;
    const char* symbol;
    const char* detail;
    std::vector<std::string> dirs;
    std::vector<std::string> ext;
};

} // namespace

CleanupRule::CleanupRule(std::string id, std::string title, std::string symbol, std::string detail, bool regenerable,
                         bool reviewOnly)
    : id(std::move(id)), title(std::move(title)), symbol(std::move(symbol)), detail(std::move(detail)),
      regenerable(regenerable), reviewOnly(reviewOnly) {}

CleanupRule::CleanupRule(std::string id, std::string title, std::string symbol, std::string detail,
                         const std::vector<std::string>& dirs, const std::vector<std::string>& paths,
                         const std::vector<std::string>& ext, bool regenerable, bool reviewOnly)
    : CleanupRule(std::move(id), std::move(title), std::move(symbol), std::move(detail), regenerable, reviewOnly) {
    // matches() compares lower-cased names, so "DerivedData" is stored as "deriveddata" and finds
    // that folder in whatever ASCII case it is written.
    for (const auto& dir : dirs)
        directories.insert(asciiLowered(dir));
    for (const auto& path : paths)
        pathFragments.push_back(asciiLowered(path));
    extensions.insert(ext.begin(), ext.end());
}

bool CleanupRule::matches(const FileNode& node) const {
    // Must come first: a link named "clip.mov" would otherwise reach the extension test and match
    // as media.
    if (node.isSymlink())
        return false;
    const std::string name = asciiLowered(node.name());
    if (node.isDirectory() && directories.contains(name))
        return true;
    // The full path is built only for rules with fragments, which spares that work for each node
    // under the presets.
    if (!pathFragments.empty()) {
        const std::string path = asciiLowered(node.path());
        for (const auto& fragment : pathFragments)
            if (path.find(fragment) != std::string::npos)
                return true;
    }
    if (node.isDirectory())
        return false;
    // "disk.old.QCOW2" gives "qcow2". A name without a dot, or ending in one, gives an empty
    // extension, which matches only if the set holds an empty entry.
    const size_t dot = name.rfind('.');
    return extensions.contains(dot == std::string::npos ? std::string() : name.substr(dot + 1));
}

const std::vector<CleanupRule>& CleanupRule::all() {
    // A local static is initialised once even when threads call together, and the returned
    // reference stays good until the program ends.
    static const std::vector<CleanupRule> table = [] {
        // The order of the rows is visible in results: hits of equal size keep it.
        const Preset rows[] = {
            {"dependencies", "Dependencies", "shippingbox.fill",
             "Dependency folders. Review before removing; reinstall may be required.",
             {"node_modules", "Pods", ".dart_tool"}, {}},
            {"xcode", "Xcode build data", "hammer.fill",
             "Derived data, module caches, and archives. Archives may be valuable.",
             {"DerivedData", "ModuleCache.noindex"}, {}},
            {"simulators", "Simulator data", "iphone", "Device images and simulator data.", {"CoreSimulator"}, {}},
            {"build", "Build artifacts", "wrench.and.screwdriver.fill",
             "Generated build folders; inspect paths before staging.",
             {"build", "dist", "target", ".next", ".nuxt", "__pycache__", ".pytest_cache", ".turbo", ".parcel-cache"},
             {}},
            {"virtual", "Virtual machines", "cube.transparent.fill",
             "Container images and virtual machines can contain important data.",
             {"com.docker.docker", "Virtual Machines.localized", ".colima", ".orbstack", "OrbStack"},
             {"vmdk", "qcow2", "vhdx"}},
            {"android", "Android tooling", "cpu", "SDK, emulator and Gradle data.", {"Android", ".android", ".gradle"},
             {}},
            {"cache", "Caches & logs", "archivebox.fill", "Application caches, logs, and diagnostic reports.",
             {"Caches", "Logs", ".cache", "DiagnosticReports"}, {}},
            {"media", "Large media", "film.fill",
             "Video and audio files. Size is not evidence that content is disposable.",
             {},
             {"mov", "mp4", "m4v", "mkv", "avi", "webm", "braw", "mp3", "wav", "aiff", "flac", "m4a"}},
            {"images", "Disk images & installers", "externaldrive.fill", "Installers and mountable disk images.", {},
             {"dmg", "iso", "pkg", "sparseimage", "sparsebundle"}},
            {"downloads", "Downloads", "arrow.down.circle.fill",
             "Downloaded files. Review personal documents before removing.", {"Downloads"}, {}},
            {"mail", "Local attachments", "envelope.fill",
             "Local mail data and attachments. Removing stores may affect offline access.", {"Mail", "MailData"}, {}},
        };
        std::vector<CleanupRule> rules;
        // The closing false and true mean not regenerable and review-only, so safe() is false for
        // each preset.
        for (const auto& row : rows)
            rules.emplace_back(row.id, row.title, row.symbol, row.detail, row.dirs, std::vector<std::string>{},
                               row.ext, false, true);
        return rules;
    }();
    return table;
}

int64_t PresetHit::bytes() const noexcept {
    int64_t sum = 0;
    // On overflow the builtin leaves a wrapped value in sum, so the maximum is returned in its
    // place. Two nodes of 2^62 bytes each already reach 2^63, one more than fits.
    for (const FileNode* node : nodes)
        if (__builtin_add_overflow(sum, node->allocated(), &sum))
            return std::numeric_limits<int64_t>::max();
    return sum;
}

std::optional<PresetHit> PresetHit::removing(const RemovedPaths& removed) const {
    if (removed.isEmpty())
        return *this;
    // The tree pointer is copied along, so the smaller hit keeps its nodes alive even after the
    // original is gone.
    PresetHit kept{rule, {}, tree};
    for (const FileNode* node : nodes)
        if (!removed.covers(node->path()))
            kept.nodes.push_back(node);
    if (kept.nodes.empty())
        return std::nullopt;
    return kept;
}

std::vector<PresetHit> findPresets(const FileTreePtr& tree, const FileNode* root) {
    std::vector<PresetHit> hits;
    if (!root)
        return hits;
    const std::vector<FileNode*> listed = root->flattened(false);
    for (const CleanupRule& rule : CleanupRule::all()) {
        std::vector<const FileNode*> matched;
        std::vector<std::string> paths;
        for (const FileNode* node : listed)
            if (node->allocated() >= 1 && !node->isSymlink() && rule.matches(*node)) {
                // Both lists grow together: paths[i] is the path of matched[i], which the filter
                // below relies on.
                matched.push_back(node);
                paths.push_back(node->path());
            }
        if (matched.empty())
            continue;
        // Only the outermost: a match inside another match of the same rule is already counted by it.
        const std::vector<std::string> outermost = reducePaths(paths);
        // With matches at /p/node_modules and /p/node_modules/a/node_modules only the first is
        // kept. This is done per rule, so a "dist" folder inside node_modules still appears under
        // "build", and adding up the bytes of different hits can count the same data twice.
        const std::unordered_set<std::string> kept(outermost.begin(), outermost.end());
        PresetHit hit{rule, {}, tree};
        // Walking matched rather than outermost keeps the nodes in listing order, whatever order
        // reducePaths() returns.
        for (size_t i = 0; i < matched.size(); ++i)
            if (kept.contains(paths[i]))
                hit.nodes.push_back(matched[i]);
        if (!hit.nodes.empty())
            hits.push_back(std::move(hit));
    }
    // The sort has to be stable, or equal sizes could change places. bytes() adds up the nodes
    // again at each comparison.
    std::stable_sort(hits.begin(), hits.end(),
                     [](const PresetHit& a, const PresetHit& b) { return a.bytes() > b.bytes(); });
    return hits;
}

} // namespace corvand
