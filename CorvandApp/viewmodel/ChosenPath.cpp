/*
 * Turns a file URL into raw path bytes, and repairs a path that names nothing by walking it from
 * the root, comparing names as decoded text but keeping the bytes found on disk.
 */
#include "viewmodel/ChosenPath.h"

#include <dirent.h>
#include <sys/stat.h>

#include <optional>
#include <vector>

#include <QByteArray>
#include <QFile>
#include <QUrl>

namespace vellumin {

namespace {

bool exists(const std::string& path) {
    struct stat st {};
    // lstat does not follow links, so a symbolic link whose target is gone still counts as an
    // entry.
    return ::lstat(path.c_str(), &st) == 0;
}

// The one entry of `folder` whose name reads as `shown` does, or none when no entry or several do.
std::optional<std::string> entryReadingAs(const std::string& folder, const QString& shown) {
    // An empty `folder` means the root, where the caller's walk starts.
    DIR* dir = ::opendir(folder.empty() ? "/" : folder.c_str());
    if (!dir) return std::nullopt;
    std::optional<std::string> found;
    int matches = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (QFile::decodeName(QByteArray::fromStdString(name)) != shown) continue;
        found = name;
        ++matches;
    }
    ::closedir(dir);
    if (matches != 1) return std::nullopt;
    return found;
}

} // namespace

std::string localPathBytes(const QUrl& url) {
    if (!url.isValid() || !url.isLocalFile()) return {};
    // The fully encoded path is plain ASCII, so toLatin1 loses nothing.
    return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString();
}

std::string onDiskSpelling(const std::string& path) {
    if (path.empty() || path.front() != '/' || exists(path)) return path;
    std::string built;
    size_t start = 1;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string component = path.substr(start, end - start);
        // Stepping past the end stops the loop: for "/a/b", of size 4, `start` goes 1, 3, 5.
        start = end + 1;
        if (component.empty()) continue;
        std::string next = built + "/" + component;
        if (!exists(next)) {
            const auto entry = entryReadingAs(built, QFile::decodeName(QByteArray::fromStdString(component)));
            if (!entry) return path;
            next = built + "/" + *entry;
        }
        // Later components are looked up below the corrected folder.
        built = std::move(next);
    }
    return built.empty() ? path : built;
}

} // namespace vellumin
