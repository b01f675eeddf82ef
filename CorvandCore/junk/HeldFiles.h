#pragma once
// The files this user's programs hold open, so a cache they are using is never taken from under them.
//
// Deleting a folder while a program has files open below it frees nothing until the program lets go, and the program
// may still write there. A process "holds" the targets of its open descriptors (/proc/<pid>/fd/*), its working
// folder (/proc/<pid>/cwd) and the files it has mapped into memory (/proc/<pid>/maps): a shader or font cache is often
// only mapped, its descriptor long closed. The table of processes is read once per action through ProcessTable, so
// tests can give a table of their own; HeldFiles is the sorted snapshot that answers "is anything below this folder
// held?" by one binary search.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvand {

// A source of the paths that processes hold open.
class ProcessTable {
public:
    virtual ~ProcessTable() = default;
    // The absolute paths held by the processes owned by `uid`: open descriptors that name files, and working
    // folders. Sockets, pipes and other descriptors without a path are left out; a " (deleted)" mark is dropped.
    virtual std::vector<std::string> heldPaths(unsigned uid) const = 0;
};

// The processes under a /proc folder. The descriptors of the process that reads are left out (what it holds open is
// its own work: the folders a scan walks, the files a check reads), but not its mapped files: a cache this program
// maps, such as the graphics driver's shader cache, is in use like anyone else's.
class ProcProcessTable final : public ProcessTable {
public:
    explicit ProcProcessTable(std::string procRoot = "/proc");
    std::vector<std::string> heldPaths(unsigned uid) const override;

    // One target of a descriptor link as the kernel gives it: the path, or empty when it names no file
    // ("socket:[12]", "pipe:[3]", "anon_inode:[eventfd]", a relative text).
    static std::string pathOfLink(std::string_view target);
    // The files named in the text of a /proc/<pid>/maps file, in the order met, each once after its first mention.
    // A line is "start-end perms offset dev inode   path"; only lines whose path begins with "/" count, so anonymous
    // memory, "[heap]", "[stack]", "[vdso]" and the like are left out. The " (deleted)" mark is dropped. The kernel
    // writes a newline inside a name as "\012"; such a name is taken as written (it names no folder we would test).
    // Malformed lines are skipped; nothing here trusts the text to be well formed.
    static std::vector<std::string> mappedPaths(std::string_view mapsText);

private:
    std::string root_;
};

class HeldFiles {
public:
    HeldFiles() = default;
    explicit HeldFiles(std::vector<std::string> paths);
    // The paths held now by the processes of `uid` in `table`.
    static HeldFiles read(const ProcessTable& table, unsigned uid);
    // The same for /proc and this process's effective user.
    static HeldFiles current();

    // True when a held path is `folder` or lies inside it. `folder` is compared as given (absolute, no trailing "/").
    bool holdsAtOrBelow(std::string_view folder) const;
    bool empty() const noexcept { return paths_.empty(); }

private:
    std::vector<std::string> paths_; // sorted, distinct
};

} // namespace corvand
