#pragma once
// The descriptors a scan keeps so that every folder is opened relative to an open ancestor, never by its full path.
//
// A folder is opened from the descriptor of a folder above it, one level at a time, so the kernel never walks a full
// path again and a folder lies at any depth, far below the system's path length limit. A folder whose subfolders are
// still waiting to be read keeps its descriptor in a handle until the last of them has been opened. The number of
// descriptors held stays within a budget: beyond it the least recently used handle that no worker is using gives up
// its descriptor. It is taken back in one of two ways. When the last handle below it closes, its descriptor is
// reopened as ".." of that one, if that is still the same folder (device and inode), which is what a depth-first walk
// backing out of a deep branch needs. Otherwise the next folder below it is opened through the names from the nearest
// ancestor still held (or from the scan's root path), restoring every handle it passes. So a tree ten thousand levels
// deep holds at most the budget, plus one or two descriptors per worker in use, and pays a reopening only where the
// budget ran out.
//
// Thread-safe: workers call open(), keep() and release() concurrently. Handles belong to this object; the ones still
// referenced when the walk ends (a cancelled or limited scan) are closed by the destructor.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <vector>

namespace corvand {

class FileNode;

// Opens the folder `name` inside the open folder `dirfd` (AT_FDCWD with the root's absolute path) without following a
// symbolic link: a new descriptor, or -1 with errno set. The contract of corvand_open_folder_at.
using FolderOpener = std::function<int(int dirfd, const char* name)>;

class OpenFolders {
public:
    struct Handle;

    // `rootPath` is the path of the tree's top node; `budget` the descriptors held at most (at least 1).
    OpenFolders(std::string rootPath, FolderOpener opener, size_t budget);
    ~OpenFolders();
    OpenFolders(const OpenFolders&) = delete;
    OpenFolders& operator=(const OpenFolders&) = delete;

    // Opens `folder` from `base`, the handle its pending entry carries (nullptr only for the top node, which is opened
    // by the root path). The result is a descriptor the caller owns, or -1 with errno set.
    int open(const FileNode* folder, Handle* base);

    // Takes over `fd`, the open descriptor of `folder`, for its `children` subfolders now pending (each of which
    // carries the returned handle and releases it once opened). With no children the descriptor is closed and the
    // result is nullptr. `base` is the handle `folder` was opened from.
    Handle* keep(const FileNode* folder, Handle* base, int fd, int children);

    // One pending folder that carried `handle` has been opened (or given up): the handle's descriptor is closed once
    // no pending folder needs it. nullptr does nothing.
    void release(Handle* handle);

    // Descriptors held in handles now, and the most held at once.
    size_t held() const;
    size_t mostHeld() const;

private:
    void touch(Handle* h);
    void hold(Handle* h, int fd);
    void evict();
    void unpin(Handle* h);
    void climb(Handle* h);

    const std::string rootPath_;
    const FolderOpener opener_;
    const size_t budget_;
    mutable std::mutex mutex_;
    std::list<Handle> handles_;
    std::vector<Handle*> open_; // handles holding a descriptor
    uint64_t clock_ = 0;
    size_t mostHeld_ = 0;
};

} // namespace corvand
