#include "scan/OpenFolders.h"

#include <algorithm>
#include <cerrno>
#include <iterator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tree/FileNode.h"

namespace corvand {

struct OpenFolders::Handle {
    const FileNode* folder = nullptr;
    Handle* base = nullptr; // the handle `folder` was opened from; it stays alive while this one does
    int fd = -1;            // -1 while given up to stay within the budget
    int refs = 0;           // pending folders carrying this handle, and handles based on it
    int users = 0;          // opens reading `fd` right now: it is not given up meanwhile
    uint64_t used = 0;      // last use, for choosing which descriptor to give up
    std::list<Handle>::iterator self;
};

OpenFolders::OpenFolders(std::string rootPath, FolderOpener opener, size_t budget)
    : rootPath_(std::move(rootPath)), opener_(std::move(opener)), budget_(std::max<size_t>(budget, 1)) {}

OpenFolders::~OpenFolders() {
    for (Handle* h : open_) ::close(h->fd);
}

void OpenFolders::touch(Handle* h) { h->used = ++clock_; }

void OpenFolders::hold(Handle* h, int fd) {
    h->fd = fd;
    open_.push_back(h);
    mostHeld_ = std::max(mostHeld_, open_.size());
}

void OpenFolders::evict() {
    while (open_.size() > budget_) {
        auto victim = open_.end();
        for (auto it = open_.begin(); it != open_.end(); ++it)
            if ((*it)->users == 0 && (victim == open_.end() || (*it)->used < (*victim)->used)) victim = it;
        if (victim == open_.end()) return; // every one is in use; the budget is met again when they are released
        ::close((*victim)->fd);
        (*victim)->fd = -1;
        *victim = open_.back();
        open_.pop_back();
    }
}

void OpenFolders::unpin(Handle* h) {
    std::lock_guard lock(mutex_);
    --h->users;
    evict();
}

int OpenFolders::open(const FileNode* folder, Handle* base) {
    // The handles from `base` up to the nearest one holding a descriptor, which is pinned for the first step.
    std::vector<Handle*> given;
    Handle* pinned = nullptr;
    {
        std::lock_guard lock(mutex_);
        for (Handle* h = base; h; h = h->base) {
            if (h->fd >= 0) {
                pinned = h;
                ++h->users;
                touch(h);
                break;
            }
            given.push_back(h);
        }
    }
    const FileNode* top = nullptr;
    int current = -1;
    // Makes `fd` (just opened for `node`) the descriptor of the handle of `node` when that handle gave its own up.
    auto restore = [&](const FileNode* node, int fd) {
        if (given.empty() || given.back()->folder != node) return;
        Handle* h = given.back();
        given.pop_back();
        std::lock_guard lock(mutex_);
        if (h->fd < 0) hold(h, fd);
        else ::close(fd); // another worker restored it first
        ++h->users;
        touch(h);
        evict();
        pinned = h;
        current = h->fd;
    };
    if (pinned) {
        top = pinned->folder;
        current = pinned->fd;
    } else {
        current = opener_(AT_FDCWD, rootPath_.c_str());
        if (current < 0) return -1;
        top = folder;
        while (top->parent()) top = top->parent();
        if (top == folder) return current;
        restore(top, current);
    }

    std::vector<const FileNode*> steps; // from `folder` up to, not including, `top`
    for (const FileNode* n = folder; n != top; n = n->parent()) steps.push_back(n);
    std::string name;
    for (size_t i = steps.size(); i-- > 0;) {
        name.assign(steps[i]->name());
        const int next = opener_(current, name.c_str());
        const int error = errno;
        if (pinned) unpin(pinned);
        else ::close(current);
        pinned = nullptr;
        if (next < 0) {
            errno = error;
            return -1;
        }
        current = next;
        restore(steps[i], next);
    }
    return current; // `folder` itself never has a handle yet, so this descriptor is the caller's
}

OpenFolders::Handle* OpenFolders::keep(const FileNode* folder, Handle* base, int fd, int children) {
    if (children <= 0) {
        ::close(fd);
        return nullptr;
    }
    std::lock_guard lock(mutex_);
    Handle& h = handles_.emplace_back();
    h.self = std::prev(handles_.end());
    h.folder = folder;
    h.base = base;
    h.refs = children;
    if (base) ++base->refs;
    hold(&h, fd);
    touch(&h);
    evict();
    return &h;
}

void OpenFolders::climb(Handle* h) {
    Handle* up = h->base;
    if (!up || up->fd >= 0 || up->refs < 2 || up->folder != h->folder->parent()) return;
    const int fd = openat(h->fd, "..", O_RDONLY | O_NONBLOCK | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    struct stat s {};
    if (fstat(fd, &s) != 0 || s.st_ino != up->folder->inode() || s.st_dev != up->folder->device()) {
        ::close(fd); // moved or replaced meanwhile: the next open goes through the names instead
        return;
    }
    hold(up, fd);
    touch(up);
}

void OpenFolders::release(Handle* handle) {
    std::lock_guard lock(mutex_);
    for (Handle* h = handle; h && --h->refs == 0;) {
        Handle* up = h->base;
        if (h->fd >= 0) {
            climb(h);
            ::close(h->fd);
            const auto it = std::find(open_.begin(), open_.end(), h);
            *it = open_.back();
            open_.pop_back();
        }
        handles_.erase(h->self);
        h = up;
    }
    evict();
}

size_t OpenFolders::held() const {
    std::lock_guard lock(mutex_);
    return open_.size();
}

size_t OpenFolders::mostHeld() const {
    std::lock_guard lock(mutex_);
    return mostHeld_;
}

} // namespace corvand
