/*
 * Builds real folders, files and links under a fresh directory in /tmp, and runs test bodies in
 * forked children whose mounts or user ids have been changed. The builders take names relative to
 * the root and expand them through path(), while lstatOf and exists take a path as given. A system
 * call that fails in a builder is thrown as std::system_error. Both runners go through inChild,
 * which carries the body's text back over a pipe, so the test process keeps its own mounts and
 * ids.
 */
#include "TempTree.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <grp.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace filewalk_testing {

namespace {

// Reads errno, so it has to come straight after the failed call; a close() in between could
// replace the reason.
[[noreturn]] void fail(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

} // namespace

TempTree::TempTree() {
    std::string pattern = "/tmp/vellumin-filewalk-XXXXXX";
    // mkdtemp overwrites the six X in place, so root_ can be taken from the pattern only
    // afterwards.
    if (!mkdtemp(pattern.data())) fail("mkdtemp");
    root_ = pattern;
}

TempTree::~TempTree() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

std::string TempTree::path(const std::string& relative) const { return root_ + "/" + relative; }

void TempTree::folder(const std::string& relative) const { std::filesystem::create_directories(path(relative)); }

void TempTree::file(const std::string& relative, size_t bytes) const {
    const std::string full = path(relative);
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    const int fd = open(full.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) fail("open " + full);
    std::vector<char> data(bytes, 'x');
    size_t done = 0;
    while (done < bytes) {
        // write may take fewer bytes than asked, so the next round goes on from `done`; with
        // `bytes` 0 the file stays empty.
        const ssize_t n = write(fd, data.data() + done, bytes - done);
        if (n <= 0) fail("write " + full);
        done += static_cast<size_t>(n);
    }
    close(fd);
}

void TempTree::link(const std::string& target, const std::string& relative) const {
    if (symlink(target.c_str(), path(relative).c_str()) != 0) fail("symlink");
}

void TempTree::hardLink(const std::string& existing, const std::string& relative) const {
    if (::link(path(existing).c_str(), path(relative).c_str()) != 0) fail("link");
}

void TempTree::deepChain(const std::string& relative, int levels) const {
    folder(relative);
    int fd = open(path(relative).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Working from the parent's descriptor keeps each name one letter long, so the chain can grow
    // past PATH_MAX. With 2 levels below "a" this makes a/d/f and a/d/d/f.
    for (int i = 0; i < levels && fd >= 0; ++i) {
        if (mkdirat(fd, "d", 0755) != 0) fail("mkdirat");
        const int next = openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        fd = next;
        if (fd < 0) fail("openat");
        const int file = openat(fd, "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (file < 0 || write(file, "x", 1) != 1) fail("file");
        close(file);
    }
    close(fd);
}

struct stat lstatOf(const std::string& path) {
    struct stat s {};
    if (lstat(path.c_str(), &s) != 0) fail("lstat " + path);
    return s;
}

bool exists(const std::string& path) {
    struct stat s {};
    // lstat does not follow links, so a dangling link exists too.
    return lstat(path.c_str(), &s) == 0;
}

namespace {

// Forks; the child runs `prepare` (false: exit 77, the test skips) and then `body`, and sends back its answer.
std::optional<std::string> inChild(const std::function<bool()>& prepare, const std::function<std::string()>& body) {
    int channel[2];
    if (pipe2(channel, O_CLOEXEC) != 0) return std::nullopt;
    const pid_t child = fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
        close(channel[0]);
        if (!prepare()) _exit(77);
        std::string answer;
        try {
            answer = body();
        } catch (const std::exception& e) {
            answer = std::string("exception: ") + e.what();
        }
        size_t done = 0;
        while (done < answer.size()) {
            const ssize_t n = write(channel[1], answer.data() + done, answer.size() - done);
            if (n <= 0) _exit(1);
            done += static_cast<size_t>(n);
        }
        // _exit runs no destructors, so the child does not delete the TempTree it shares with the
        // test.
        _exit(0);
    }
    // While the parent holds a write end, its read loop would never see the end of the pipe.
    close(channel[1]);
    std::string answer;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(channel[0], buffer, sizeof buffer);
        if (n <= 0) break;
        answer.append(buffer, static_cast<size_t>(n));
    }
    close(channel[0]);
    int status = 0;
    // Waiting comes after reading: an answer larger than the pipe's buffer would otherwise block
    // the child and the wait for good.
    waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) return std::nullopt;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed with status " + std::to_string(status);
    return answer;
}

} // namespace

std::optional<std::string> inMountNamespace(const std::function<std::string()>& body) {
    // Without MS_PRIVATE the body's mounts could spread back to the parent namespace.
    return inChild([] { return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0; },
                   body);
}

std::optional<std::string> asNobody(const std::function<std::string()>& body) {
    // The user id goes last, since without root's privilege the groups could no longer be changed.
    return inChild([] { return setgroups(0, nullptr) == 0 && setresgid(65534, 65534, 65534) == 0 &&
                               setresuid(65534, 65534, 65534) == 0 && geteuid() == 65534; },
                   body);
}

} // namespace filewalk_testing
