#include "junk/HeldFiles.h"

#include <algorithm>
#include <cctype>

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

} // namespace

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
