#include "junk/RunningApplications.h"

#include <cctype>
#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/Text.h"

namespace corvand::RunningApplications {

namespace {

constexpr size_t kSmallFileLimit = 64 * 1024;

std::string trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return std::string(text);
}

// Reads at most kSmallFileLimit bytes of a file relative to `dir`, never through a final link.
std::string readSmall(int dir, const char* name, bool follow = false) {
    const int fd = ::openat(dir, name, O_RDONLY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
    if (fd < 0)
        return {};
    std::string text;
    char buffer[4096];
    while (text.size() < kSmallFileLimit) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0)
            break;
        text.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    if (text.size() > kSmallFileLimit)
        text.resize(kSmallFileLimit);
    return text;
}

std::string unescapeUnit(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 3]))) {
            out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i + 2, 2)), nullptr, 16)));
            i += 3;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

} // namespace

std::vector<std::string> idsFromUnit(std::string_view unit) {
    constexpr std::string_view prefix = "app-";
    if (unit.size() <= prefix.size() || unit.substr(0, prefix.size()) != prefix)
        return {};
    std::string_view rest = unit.substr(prefix.size());
    if (rest.size() > 6 && rest.substr(rest.size() - 6) == ".scope") {
        rest.remove_suffix(6);
        const size_t dash = rest.rfind('-'); // "-<random>"
        if (dash == std::string_view::npos)
            return {};
        rest = rest.substr(0, dash);
    } else if (rest.size() > 8 && rest.substr(rest.size() - 8) == ".service") {
        rest.remove_suffix(8);
        if (const size_t at = rest.find('@'); at != std::string_view::npos)
            rest = rest.substr(0, at);
    } else {
        return {};
    }
    if (rest.empty())
        return {};
    std::vector<std::string> ids{unescapeUnit(rest)};
    // A launcher may name itself first ("gnome-", "flatpak-"); the id itself never holds a raw "-" before its dots
    // in that position, so the rest after the first "-" is offered as well.
    if (const size_t dash = rest.find('-'); dash != std::string_view::npos && dash + 1 < rest.size())
        ids.push_back(unescapeUnit(rest.substr(dash + 1)));
    return ids;
}

std::vector<std::string> unitsFromCgroup(std::string_view text) {
    std::vector<std::string> units;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (const size_t slash = line.rfind('/'); slash != std::string_view::npos && slash + 1 < line.size())
            units.emplace_back(line.substr(slash + 1));
        start = end + 1;
    }
    return units;
}

std::string flatpakId(std::string_view text) {
    bool inApplication = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string line = trimmed(text.substr(start, end - start));
        start = end + 1;
        if (!line.empty() && line.front() == '[') {
            inApplication = line == "[Application]";
            continue;
        }
        if (!inApplication)
            continue;
        const size_t eq = line.find('=');
        if (eq != std::string::npos && trimmed(std::string_view(line).substr(0, eq)) == "name")
            return trimmed(std::string_view(line).substr(eq + 1));
    }
    return {};
}

void forEachProcess(const std::string& procRoot, unsigned uid,
                    const std::function<void(int folder, std::string_view pid)>& visit) {
    DIR* proc = ::opendir(procRoot.c_str());
    if (!proc)
        return;
    while (const dirent* entry = ::readdir(proc)) {
        if (!std::isdigit(static_cast<unsigned char>(entry->d_name[0])))
            continue;
        const int pid = ::openat(::dirfd(proc), entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (pid < 0)
            continue;
        struct stat owner {};
        if (::fstat(pid, &owner) == 0 && owner.st_uid == uid)
            visit(pid, entry->d_name);
        ::close(pid);
    }
    ::closedir(proc);
}

std::unordered_set<std::string> read(const std::string& procRoot, unsigned uid) {
    std::unordered_set<std::string> ids;
    forEachProcess(procRoot, uid, [&ids](int pid, std::string_view) {
        for (const auto& unit : unitsFromCgroup(readSmall(pid, "cgroup")))
            for (auto& id : idsFromUnit(unit))
                ids.insert(asciiLowered(id));
        if (const int root = ::openat(pid, "root", O_RDONLY | O_DIRECTORY | O_CLOEXEC); root >= 0) {
            if (auto id = flatpakId(readSmall(root, ".flatpak-info")); !id.empty())
                ids.insert(asciiLowered(id));
            ::close(root);
        }
        char target[4096];
        const ssize_t length = ::readlinkat(pid, "exe", target, sizeof target - 1);
        if (length > 0) {
            std::string_view exe(target, static_cast<size_t>(length));
            if (exe.size() > 10 && exe.substr(exe.size() - 10) == " (deleted)")
                exe.remove_suffix(10);
            if (const size_t slash = exe.rfind('/'); slash != std::string_view::npos)
                exe.remove_prefix(slash + 1);
            if (!exe.empty())
                ids.insert(asciiLowered(exe));
        }
    });
    return ids;
}

std::unordered_set<std::string> current() { return read("/proc", static_cast<unsigned>(::geteuid())); }

} // namespace corvand::RunningApplications
