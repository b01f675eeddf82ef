/*
 * Gives the scanner's tests real folders on disk and a text form of a finished tree to compare. A
 * TempFolder makes its folder when constructed and removes it with its contents when destroyed,
 * and the free helpers fill it through paths built with operator/. They throw when a system call
 * fails, so a test does not go on with half a tree. Two trees with equal descriptions agree node
 * by node, order included.
 */
#pragma once
// Temporary folders and a whole-tree description for the scanner's tests.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>

#include "tree/FileNode.h"
#include "tree/FileTree.h"

namespace corvand::scantest {

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "scan-XXXXXX").string();
        // mkdtemp replaces the X characters in the buffer itself, so the pattern must be writable
        // and holds the real path afterwards.
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempFolder() {
        // The error code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    // A copy would remove the folder while the first owner still uses it.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline void makeFolder(const std::string& path) {
    if (mkdir(path.c_str(), 0755) != 0) throw std::runtime_error("mkdir " + path);
}

inline void writeFile(const std::string& path, size_t bytes) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) throw std::runtime_error("open " + path);
    const std::string data(bytes, 'v');
    const bool ok = write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
    close(fd);
    if (!ok) throw std::runtime_error("write " + path);
}

// Every node in pre-order with what a scan decides about it (birth times left out: only bulk listings carry them).
inline std::string describe(const FileNode* root) {
    std::ostringstream out;
    for (const FileNode* n : root->flattened(true)) {
        out << n->path() << " dir=" << n->isDirectory() << " link=" << n->isSymlink() << " shared=" << n->sharedLink()
            << " denied=" << n->denied() << " logical=" << n->logical() << " allocated=" << n->allocated()
            << " own=" << n->ownLogical() << '/' << n->ownAllocated() << " files=" << n->files()
            << " folders=" << n->folders() << " height=" << n->height() << " kind=" << static_cast<int>(n->kind())
            << " dominant=" << static_cast<int>(n->dominantKind()) << " inode=" << n->inode()
            << " links=" << n->links() << " modified=" << n->modified() << " ordinal=" << n->ordinal() << '\n';
    }
    return out.str();
}

} // namespace corvand::scantest
