#pragma once
// Real temporary trees for the file-helper tests: a unique folder under /tmp, removed with everything in it when the
// test ends, plus small helpers to fill it and to run a body inside a private mount namespace.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <sys/stat.h>

namespace filewalk_testing {

class TempTree {
public:
    TempTree();
    ~TempTree();
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    const std::string& root() const { return root_; }
    // root() + "/" + relative
    std::string path(const std::string& relative) const;

    // Creates the file (and its missing folders) with `bytes` bytes of data.
    void file(const std::string& relative, size_t bytes) const;
    void folder(const std::string& relative) const;
    void link(const std::string& target, const std::string& relative) const;  // symbolic link
    void hardLink(const std::string& existing, const std::string& relative) const;
    // A chain of `levels` nested folders named "d" below `relative`, with a file "f" of one block in each of them.
    void deepChain(const std::string& relative, int levels) const;

private:
    std::string root_;
};

struct stat lstatOf(const std::string& path);
bool exists(const std::string& path);

// Runs `body` in a forked child that has its own private mount namespace, and returns what the body returned. Nothing
// when the namespace cannot be made here (then the test skips). The child's mounts vanish with it.
std::optional<std::string> inMountNamespace(const std::function<std::string()>& body);

// Runs `body` in a forked child that dropped its privileges to the user and group 65534, and returns what the body
// returned. Nothing when privileges cannot be dropped here (then the test skips).
std::optional<std::string> asNobody(const std::function<std::string()>& body);

} // namespace filewalk_testing
