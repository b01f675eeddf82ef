/*
 * Turns the kernel's mount list into a table and derives from it which mounts a scan may enter.
 * Text is split into lines and fields, and each usable line becomes one entry; the removable flags
 * are filled in afterwards from sysfs. The boundary's constructor sorts the mounts by file system
 * type and that flag into sets of ids, so the table must be marked before it is passed in. Later
 * decisions about a folder are lookups in those sets and no longer need the table.
 */
#include "scan/MountTable.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include <sys/sysmacros.h>

namespace corvand {
namespace {

// mountinfo writes space, tab, newline and backslash in paths as three octal digits after a backslash.
std::string decodeEscapes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Three characters must follow the backslash, and a first digit of at most 3 keeps the
        // value within one byte. For example, \040 gives 0 * 64 + 4 * 8 + 0 = 32, a space.
        // Anything else is copied as it stands.
        if (text[i] == '\\' && i + 3 < text.size()) {
            const char a = text[i + 1], b = text[i + 2], c = text[i + 3];
            if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
                out += static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0'));
                i += 3;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// Runs of spaces yield no empty fields. The views point into `line`, so its text must outlive the
// result.
std::vector<std::string_view> splitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t at = 0;
    while (at < line.size()) {
        const size_t end = std::min(line.find(' ', at), line.size());
        if (end > at) fields.push_back(line.substr(at, end - at));
        at = end + 1;
    }
    return fields;
}

// Accepts decimal digits alone, with no sign or blanks. On failure `value` may already have been
// overwritten, so callers must test the result before using it.
bool parseNumber(std::string_view text, uint64_t& value) {
    if (text.empty()) return false;
    value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    return true;
}

} // namespace

MountTable MountTable::parse(std::string_view text) {
    MountTable table;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = std::min(text.find('\n', at), text.size());
        const auto fields = splitFields(text.substr(at, end - at));
        at = end + 1;
        // id parent major:minor root mount-point options [optional fields…] - type source super-options
        size_t separator = 6;
        while (separator < fields.size() && fields[separator] != "-") ++separator;
        // The number of optional fields varies, so the type is found relative to the dash. In "25
        // 1 8:2 / / rw shared:1 - ext4 /dev/sda2 rw" the dash is field 7 and the type field 8.
        // Without a dash the search stops at the end and the line is dropped.
        if (fields.size() < 7 || separator + 1 >= fields.size()) continue;
        MountInfo m;
        const auto colon = fields[2].find(':');
        uint64_t major = 0, minor = 0;
        // The colon test has to come before the two substr calls, which rely on a real position.
        if (!parseNumber(fields[0], m.id) || colon == std::string_view::npos ||
            !parseNumber(fields[2].substr(0, colon), major) || !parseNumber(fields[2].substr(colon + 1), minor))
            continue;
        m.device = makedev(major, minor);
        m.root = decodeEscapes(fields[3]);
        m.mountPoint = decodeEscapes(fields[4]);
        m.fileSystem = decodeEscapes(fields[separator + 1]);
        table.mounts_.push_back(std::move(m));
    }
    return table;
}

MountTable MountTable::read() {
    std::ifstream in("/proc/self/mountinfo");
    if (!in) return {};
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    MountTable table = parse(text);
    table.markRemovable([](uint64_t device) { return blockDeviceRemovable(device); });
    return table;
}

void MountTable::markRemovable(const std::function<bool(uint64_t device)>& isRemovable) {
    for (auto& m : mounts_) m.removable = isRemovable(m.device);
}

bool blockDeviceRemovable(uint64_t device, const std::string& sysRoot) {
    namespace fs = std::filesystem;
    if (major(device) == 0) return false; // anonymous devices: no drive behind them
    const fs::path entry = fs::path(sysRoot) / "dev" / "block" /
                           (std::to_string(major(device)) + ":" + std::to_string(minor(device)));
    std::error_code error;
    // The entry is a symbolic link, and resolving it first makes the parent folder meaningful: 8:1
    // may lead to a folder ending in sda/sda1, whose parent sda is the drive.
    fs::path folder = fs::canonical(entry, error);
    if (error) return false;
    // A partition's folder lies inside its drive's folder, which holds the flag.
    if (fs::exists(folder / "partition", error)) folder = folder.parent_path();
    std::ifstream in(folder / "removable");
    // A missing or empty flag file makes get fail, which counts as not removable.
    char flag = '0';
    return in.get(flag) && flag == '1';
}

bool ownDriveFileSystem(std::string_view fs) noexcept {
    if (MountTable::kindOf(fs) == MountKind::localDisk) return true;
    return fs == "vfat" || fs == "exfat" || fs == "ntfs3";
}

bool removableMedia(const MountInfo& mount) noexcept {
    const std::string_view point = mount.mountPoint;
    // The trailing slash in the prefixes keeps a mount point such as /mediafiles from matching.
    return mount.removable || point == "/media" || point.starts_with("/media/") || point == "/run/media" ||
           point.starts_with("/run/media/");
}

const MountInfo* MountTable::find(uint64_t id) const noexcept {
    for (const auto& m : mounts_)
        if (m.id == id) return &m;
    return nullptr;
}

const MountInfo* MountTable::holderOf(std::string_view path) const noexcept {
    if (path.empty() || path.front() != '/') return nullptr;
    const MountInfo* best = nullptr;
    for (const auto& m : mounts_) {
        const std::string_view point = m.mountPoint;
        // The character after the prefix must be a slash, so /home holds /home/a but not /homes.
        // The root needs its own test because its slash is already part of the prefix.
        const bool holds = point == "/" || (path.starts_with(point) &&
                                            (path.size() == point.size() || path[point.size()] == '/'));
        // Accepting equal lengths lets a later mount at the same point win over an earlier one.
        if (holds && (!best || point.size() >= best->mountPoint.size())) best = &m;
    }
    return best;
}

bool MountTable::answersAlways(std::string_view fileSystem) noexcept {
    // kindOf counts autofs as pseudo, hence the separate exclusion.
    return kindOf(fileSystem) != MountKind::other && fileSystem != "autofs";
}

MountKind MountTable::kindOf(std::string_view fs) noexcept {
    static constexpr std::string_view kLocal[] = {"ext2", "ext3", "ext4", "xfs", "btrfs", "f2fs", "zfs", "bcachefs"};
    static constexpr std::string_view kPseudo[] = {
        "proc",     "sysfs",      "devtmpfs", "devpts",    "tmpfs",   "ramfs",    "cgroup",      "cgroup2",
        "overlay",  "squashfs",   "erofs",    "securityfs", "debugfs", "tracefs", "pstore",      "bpf",
        "configfs", "fusectl",    "mqueue",   "hugetlbfs", "autofs",  "binfmt_misc", "efivarfs", "rpc_pipefs",
        "nsfs",     "selinuxfs",  "nfsd",     "aufs",      "devfs",   "binder",   "sockfs",      "pipefs"};
    // Names must match in full, so "fuse.sshfs" falls through to `other`.
    for (const auto name : kLocal)
        if (fs == name) return MountKind::localDisk;
    for (const auto name : kPseudo)
        if (fs == name) return MountKind::pseudo;
    return MountKind::other;
}

ScanBoundary::ScanBoundary(const corvand_entry& root, bool wholeComputer, const MountTable& mounts)
    : rootMount_(root.mount_id), rootDevice_(root.device), rootHasMount_(root.flags & CORVAND_ENTRY_MOUNT_ID) {
    // With the sets left empty, every mount but the root's is separate and no folder counts as
    // repeating.
    if (!wholeComputer || !rootHasMount_) return;
    std::map<uint64_t, std::vector<uint64_t>> enteredByDevice;
    // The root's mount is entered too, so it counts here: a second mount of its device then marks
    // both ids as repeating. The loop skips it, since listing it twice would make a single mount
    // look repeated.
    if (const MountInfo* own = mounts.find(rootMount_)) enteredByDevice[own->device].push_back(rootMount_);
    for (const auto& m : mounts.mounts()) {
        if (m.id == rootMount_) continue;
        if (MountTable::kindOf(m.fileSystem) == MountKind::pseudo) {
            quiet_.insert(m.id);
        } else if (ownDriveFileSystem(m.fileSystem) && !removableMedia(m)) {
            entered_.insert(m.id);
            enteredByDevice[m.device].push_back(m.id);
        }
    }
    for (const auto& [device, ids] : enteredByDevice)
        if (ids.size() > 1) repeating_.insert(ids.begin(), ids.end());
}

ScanBoundary::Crossing ScanBoundary::crossingOther(uint64_t mountId) const noexcept {
    if (entered_.contains(mountId)) return Crossing::enter;
    if (quiet_.contains(mountId)) return Crossing::quiet;
    // Also the answer for an id the table did not contain, such as a mount made after it was read.
    return Crossing::separate;
}

} // namespace corvand
