// One depth-first walk with an explicit stack over the part of the tree that the rules leave open. A folder at a
// location is a hit and is not entered; a folder inside a location is never looked at; a folder named like a project
// folder is a hit when a manifest file lies beside it, and is not entered either. Inside guarded areas (version
// control, tool homes, Trash folders, bundles and the data folder ~/.local/share) only the way down to a location is
// walked, so dependency folders that belong to installed tools are never offered. Every node is taken off the stack
// once and children are pushed at most once, so the walk ends; the visiting order does not change the result, since
// each decision depends only on the node, its path and its parent.

#include "developer/DeveloperCleanup.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>

#include "common/Paths.h"
#include "common/MountMap.h"
#include "common/OwnFolders.h"
#include "common/PlaceTable.h"
#include "junk/JunkLocations.h"

namespace corvand::DeveloperCleanup {

namespace {

struct Category {
    CleanupRule rule;
    std::vector<std::string_view> locations;
    std::map<std::string_view, std::set<std::string_view>> projectFolders;
};

// The rows with a counterpart here: Xcode, simulators and archives have none.
const std::vector<Category>& categories() {
    static const std::vector<Category> table = [] {
        std::vector<Category> rows{
            {{"dev-codex", "Codex caches & logs", "terminal.fill",
              "Known CLI logs. Quit Codex first. Chats, credentials, settings, skills, and worktrees are excluded; "
              "custom data locations are not detected.",
              false, false},
             {".codex/log"},
             {}},
            {{"dev-claude", "Claude caches & logs", "text.bubble.fill",
              "CLI caches plus debug logs. Quit Claude first. Conversations, project history, credentials, and "
              "settings are excluded; custom data locations are not detected.",
              false, false},
             {".cache/claude-cli-nodejs", ".claude/debug"},
             {}},
            {{"dev-homebrew", "Homebrew downloads", "shippingbox.fill",
              "Cached Homebrew downloads at the default location. Stop brew operations first. Packages may need "
              "downloading again; installed formulae and casks are excluded.",
              true, false},
             {".cache/Homebrew"},
             {}},
            {{"dev-packages", "Package manager caches", "shippingbox",
              "npm, Yarn, pip, uv, Gradle, SwiftPM, Go, Cargo, Bazel, Poetry and JetBrains caches at known locations. "
              "Stop installs and builds first. Dependencies may need downloading again.",
              true, false},
             {".npm/_cacache", ".cache/yarn", ".cache/pip", ".cache/uv", ".gradle/caches", ".cache/org.swift.swiftpm",
              ".cache/go-build", ".cargo/registry/cache", ".cache/bazel", ".cache/pypoetry/cache",
              ".cache/pypoetry/artifacts", ".cache/JetBrains/*/caches", ".cache/JetBrains/*/index",
              ".cache/JetBrains/*/log"},
             {}},
            {{"dev-projects", "Generated project files", "wrench.and.screwdriver.fill",
              "Dependency and build folders beside a matching project manifest. Stop dev servers and builds first. "
              "Review for local edits; reinstalling dependencies or rebuilding may require network access.",
              true, false},
             {},
             {{"node_modules", {"package.json"}},
              {".next", {"package.json"}},
              {".nuxt", {"package.json"}},
              {".turbo", {"package.json"}},
              {".parcel-cache", {"package.json"}},
              {".build", {"Package.swift"}},
              {"target", {"Cargo.toml"}},
              {"Pods", {"Podfile"}},
              {".dart_tool", {"pubspec.yaml"}},
              {".pytest_cache", {"pyproject.toml", "pytest.ini", "setup.py"}}}},
            {{"dev-docker", "Docker storage", "shippingbox.fill",
              "Review only. Docker’s storage includes images, containers, and volumes that may hold databases. "
              "Manage unused resources with Docker; this total is storage used, not reclaimable space.",
              false, true},
             {".docker/desktop/vms", ".local/share/docker"},
             {}},
        };
        std::vector<std::string_view> all;
        for (const auto& row : rows)
            all.insert(all.end(), row.locations.begin(), row.locations.end());
        JunkScanner::checkLocationTable(all);
        return rows;
    }();
    return table;
}

bool atOrBelow(std::string_view path, std::string_view folder) noexcept {
    return path == folder || folder == "/" ||
           (path.size() > folder.size() && path.substr(0, folder.size()) == folder && path[folder.size()] == '/');
}

bool guardedComponent(std::string_view part) {
    static constexpr std::string_view names[] = {".git", ".codex", ".claude", ".Trash", ".Trashes"};
    static constexpr std::string_view packages[] = {"app", "bundle", "framework", "photoslibrary"};
    for (auto name : names)
        if (part == name)
            return true;
    if (part.substr(0, 7) == ".Trash-")
        return true;
    const size_t dot = part.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return false;
    std::string extension(part.substr(dot + 1));
    for (auto& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (auto package : packages)
        if (extension == package)
            return true;
    return false;
}

bool guarded(std::string_view path) {
    size_t start = 0;
    while (start < path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        if (end > start && guardedComponent(path.substr(start, end - start)))
            return true;
        start = end + 1;
    }
    return false;
}

int64_t saturatingSum(int64_t a, int64_t b) noexcept {
    int64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<int64_t>::max() : sum;
}

} // namespace

std::vector<std::string_view> locations() {
    std::vector<std::string_view> all;
    for (const auto& row : categories())
        all.insert(all.end(), row.locations.begin(), row.locations.end());
    return all;
}

std::vector<PresetHit> find(const FileTreePtr& tree, const FileNode* root, const std::string& home,
                            const ScanControl& control) {
    return find(tree, root, PlaceTable::forHome(home), control);
}

std::vector<PresetHit> find(const FileTreePtr& tree, const FileNode* root, const PlaceTable& places,
                            const ScanControl& control) {
    const auto& table = categories();
    // Apps' data holds no projects: below the data home only the locations are looked for. A data home that is the
    // home or holds the user's own folders (the session follows it as named) leaves that to the default's place.
    const std::string data = cleanupComparisonPath(
        places.holdsUserFolder(places.dataHome) ? childPath(places.home, ".local/share") : places.dataHome);
    const std::string cache = cleanupComparisonPath(places.cacheHome);
    // Plain locations by hash; the few with a "*" component (any one name) are matched piece by piece.
    std::unordered_map<std::string, size_t> lookup;
    std::vector<std::pair<std::string, size_t>> patterns;
    for (size_t i = 0; i < table.size(); ++i)
        for (auto location : table[i].locations) {
            std::string key = cleanupComparisonPath(places.locate(location));
            if (location.find('*') == std::string_view::npos)
                lookup.emplace(std::move(key), i);
            else
                patterns.emplace_back(std::move(key), i);
        }
    auto locationOf = [&](const std::string& path) -> std::optional<size_t> {
        if (auto hit = lookup.find(path); hit != lookup.end())
            return hit->second;
        for (const auto& [pattern, index] : patterns)
            if (JunkScanner::matchesLocation(pattern, path))
                return index;
        return std::nullopt;
    };
    auto insideLocation = [&](std::string_view path) {
        for (const auto& [key, index] : lookup)
            if (atOrBelow(path, key))
                return true;
        for (const auto& [pattern, index] : patterns)
            if (JunkScanner::atOrBelowLocation(pattern, path))
                return true;
        return false;
    };
    auto leadsToLocation = [&](std::string_view path) {
        for (const auto& [key, index] : lookup)
            if (atOrBelow(key, path))
                return true;
        for (const auto& [pattern, index] : patterns)
            if (JunkScanner::leadsToLocation(path, pattern) || JunkScanner::matchesLocation(pattern, path))
                return true;
        return false;
    };

    // The identities of the user's own folders, learnt at the first hit (most trees have few).
    std::optional<OwnFolders> own;
    const auto ownFolders = [&]() -> const OwnFolders& {
        if (!own) own = OwnFolders::of(places, {}, MountMap::current());
        return *own;
    };

    std::map<size_t, std::vector<const FileNode*>> found;
    std::vector<const FileNode*> stack{root};
    while (!stack.empty()) {
        const FileNode* node = stack.back();
        stack.pop_back();
        if (control.cancelled())
            return {};
        if (!node->isDirectory() || node->isSymlink() || node->isDataless())
            continue;
        const std::string p = cleanupComparisonPath(node->path());
        // The home, the user's own folders, the session's base folders and the folders above them are never a hit,
        // whatever the places say and under whatever spelling the tree reached them; nor is anything in a cache home
        // that holds more than caches. Asked of a folder that would be a hit only, once.
        std::optional<bool> ownNode;
        const auto isOwn = [&] {
            if (!ownNode)
                ownNode = places.holdsUserFolder(p) || (!places.cacheHomeCleaned && atOrBelow(p, cache)) ||
                          places.isOrHoldsBaseFolder(p) || ownFolders().contains(node->path());
            return *ownNode;
        };
        if (const auto index = locationOf(p)) {
            if (node->allocated() >= 1 && !isOwn())
                found[*index].push_back(node);
            continue;
        }
        if (insideLocation(p))
            continue;
        if (guarded(p) || atOrBelow(p, data)) {
            for (const FileNode* child : node->children())
                if (leadsToLocation(cleanupComparisonPath(child->path())))
                    stack.push_back(child);
            continue;
        }
        if (const FileNode* parent = node->parent()) {
            bool project = false;
            for (size_t i = 0; i < table.size() && !project; ++i) {
                auto manifests = table[i].projectFolders.find(node->name());
                if (manifests == table[i].projectFolders.end())
                    continue;
                project = true;
                bool beside = false;
                for (const FileNode* sibling : parent->children())
                    if (!sibling->isDirectory() && !sibling->isSymlink() && manifests->second.count(sibling->name()))
                        beside = true;
                if (!beside) {
                    project = false;
                    break; // the first category with the name decides; without a manifest the folder is walked
                }
                if (node->allocated() >= 1 && !isOwn())
                    found[i].push_back(node);
            }
            if (project && !isOwn())
                continue;
        }
        for (const FileNode* child : node->children())
            stack.push_back(child);
    }

    std::vector<PresetHit> hits;
    for (auto& [index, nodes] : found) {
        std::sort(nodes.begin(), nodes.end(),
                  [](const FileNode* a, const FileNode* b) { return a->path() < b->path(); });
        hits.push_back(PresetHit{table[index].rule, std::move(nodes), tree});
    }
    std::sort(hits.begin(), hits.end(), [](const PresetHit& a, const PresetHit& b) {
        if (a.rule.reviewOnly != b.rule.reviewOnly)
            return !a.rule.reviewOnly;
        if (a.bytes() != b.bytes())
            return a.bytes() > b.bytes();
        return a.id() < b.id();
    });
    return hits;
}

int64_t candidateBytes(const std::vector<PresetHit>& hits) {
    int64_t sum = 0;
    for (const auto& hit : hits)
        if (!hit.rule.reviewOnly)
            sum = saturatingSum(sum, hit.bytes());
    return sum;
}

} // namespace corvand::DeveloperCleanup
