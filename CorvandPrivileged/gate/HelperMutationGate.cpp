/*
 * Gates a run in two stages: an atomic flag shared by this process's threads, then a non-blocking
 * flock that other processes see. Hold's constructor takes them in turn and its destructor undoes
 * them in reverse. If lockFile returns -1, the flag is given back and the hold stays untaken.
 */
#include "gate/HelperMutationGate.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filewalk/open.h>

namespace corvand {

HelperMutationGate::HelperMutationGate(std::optional<std::string> lockFile, std::optional<uid_t> owner)
    : file_(std::move(lockFile)), owner_(owner ? *owner : geteuid()) {}

HelperMutationGate::Hold::Hold(HelperMutationGate& gate) : gate_(gate) {
    bool expected = false;
    if (!gate_.held_.compare_exchange_strong(expected, true, std::memory_order_acquire)) return;
    if (gate_.file_) {
        fd_ = gate_.lockFile();
        if (fd_ < 0) {
            gate_.held_.store(false, std::memory_order_release);
            return;
        }
    }
    taken_ = true;
}

HelperMutationGate::Hold::~Hold() {
    // An untaken hold must leave the flag alone, since it may belong to a run still in progress.
    if (!taken_) return;
    if (fd_ >= 0) {
        flock(fd_, LOCK_UN);
        close(fd_);
    }
    gate_.held_.store(false, std::memory_order_release);
}

int HelperMutationGate::lockFile() const {
    const std::string& path = *file_;
    const size_t slash = path.rfind('/');
    // Both "gate.lock" and "/run/" are refused here, while "/x" splits into folder "/" and name
    // "x".
    if (slash == std::string::npos || slash + 1 == path.size()) return -1;
    const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = path.substr(slash + 1);

    int parent = -1;
    if (folder == "/") parent = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    else parent = corvand_open_nofollow(folder.c_str(), O_DIRECTORY);
    if (parent < 0) return -1;
    // Non-blocking, so a FIFO planted at the name can never hold the open.
    const int fd = openat(parent, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    close(parent);
    if (fd < 0) return -1;

    struct stat s {};
    // The checks read the open descriptor, so they describe the very file that flock then locks.
    if (fstat(fd, &s) != 0 || !S_ISREG(s.st_mode) || s.st_uid != owner_ || s.st_nlink != 1 ||
        (s.st_mode & (S_IRWXG | S_IRWXO)) != 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace corvand
