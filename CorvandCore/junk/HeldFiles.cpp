#include "junk/HeldFiles.h"

#include <algorithm>
#include <cctype>
#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "junk/RunningApplications.h"

namespace corvand {

namespace {

constexpr std::string_view kDeletedMark = " (deleted)";

// The target of the link `name` in the open folder `dir`, or empty.
std::string linkTarget(int dir, const char* name) {
    char buffer[4096];
    const ssize_t length = ::readlinkat(dir, name, buffer, sizeof buffer);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof buffer)
        return {};
    return ProcProcessTable::pathOfLink(std::string_view(buffer, static_cast<size_t>(length)));
}

// The whole text of `name` in the open folder `dir` (a /proc file, whose size stat does not tell), at most `limit`
// bytes; empty when it cannot be read.
std::string procText(int dir, const char* name, size_t limit) {
    const int fd = ::openat(dir, name, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return {};
    std::string text;
    char buffer[16384];
    while (text.size() < limit) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        text.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    return text;
}

// A process maps hundreds of files at most; a maps text larger than this is read no further.
constexpr size_t kMapsLimit = size_t{16} << 20;

} // namespace

std::vector<std::string> ProcProcessTable::mappedPaths(std::string_view text) {
    std::vector<std::string> paths;
    std::string_view last;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Five fields, each followed by spaces, then the path (which may itself hold spaces).
        size_t at = 0;
        bool whole = true;
        for (int field = 0; field < 5 && whole; ++field) {
            const size_t space = line.find(' ', at);
            if (space == std::string_view::npos || space == at) {
                whole = false;
                break;
            }
            at = line.find_first_not_of(' ', space);
            if (at == std::string_view::npos)
                whole = false;
        }
        if (!whole || line[at] != '/' || line.substr(0, line.find(' ')).find('-') == std::string_view::npos)
            continue; // not a mapping's line: its first field is the address range "start-end"
        std::string_view path = line.substr(at);
        if (path.ends_with(kDeletedMark))
            path.remove_suffix(kDeletedMark.size());
        while (path.size() > 1 && path.back() == '/')
            path.remove_suffix(1);
        if (path == last)
            continue; // a file is mapped in several pieces, one line each, one after another
        last = path;
        paths.emplace_back(path);
    }
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    return paths;
}

ProcProcessTable::ProcProcessTable(std::string procRoot) : root_(std::move(procRoot)) {}

std::string ProcProcessTable::pathOfLink(std::string_view target) {
    if (target.empty() || target.front() != '/')
        return {};
    if (target.ends_with(kDeletedMark))
        target.remove_suffix(kDeletedMark.size());
    while (target.size() > 1 && target.back() == '/')
        target.remove_suffix(1);
    return std::string(target);
}

std::vector<std::string> ProcProcessTable::heldPaths(unsigned uid) const {
    std::vector<std::string> paths;
    const std::string self = std::to_string(::getpid());
    RunningApplications::forEachProcess(root_, uid, [&](int pid, std::string_view name) {
        for (std::string& path : mappedPaths(procText(pid, "maps", kMapsLimit)))
            paths.push_back(std::move(path));
        if (name == self)
            return;
        if (std::string cwd = linkTarget(pid, "cwd"); !cwd.empty())
            paths.push_back(std::move(cwd));
        // A process that ends meanwhile, or one whose descriptors are not ours to read, adds nothing more.
        const int fds = ::openat(pid, "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fds < 0)
            return;
        DIR* list = ::fdopendir(fds);
        if (!list) {
            ::close(fds);
            return;
        }
        while (const dirent* fd = ::readdir(list))
            if (std::isdigit(static_cast<unsigned char>(fd->d_name[0])))
                if (std::string path = linkTarget(::dirfd(list), fd->d_name); !path.empty())
                    paths.push_back(std::move(path));
        ::closedir(list);
    });
    return paths;
}

HeldFiles::HeldFiles(std::vector<std::string> paths) : paths_(std::move(paths)) {
    std::sort(paths_.begin(), paths_.end());
    paths_.erase(std::unique(paths_.begin(), paths_.end()), paths_.end());
}

HeldFiles HeldFiles::read(const ProcessTable& table, unsigned uid) { return HeldFiles(table.heldPaths(uid)); }

HeldFiles HeldFiles::current() {
    return read(ProcProcessTable(), static_cast<unsigned>(::geteuid()));
}

bool HeldFiles::holdsAtOrBelow(std::string_view folder) const {
    if (folder.empty())
        return false;
    if (std::binary_search(paths_.begin(), paths_.end(), folder))
        return true;
    // Every path inside the folder begins with "folder/", and those sort together right from that text on.
    const std::string inside = folder == "/" ? std::string("/") : std::string(folder) + "/";
    const auto it = std::lower_bound(paths_.begin(), paths_.end(), inside);
    return it != paths_.end() && std::string_view(*it).starts_with(inside);
}

} // namespace corvand
