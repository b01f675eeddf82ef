/*
 * Starts the child processes the tests need and talks to the helper over sd-bus. PrivateBus
 * launches dbus-daemon and reads back the address that the helper and the clients then connect to;
 * Process holds one child and kills it on destruction. BusClient holds one connection, and its
 * method calls return the reply's string or a text such as "<error: ...>", so a test can compare
 * either. `call` and `callStrings` block, while the other calls send asynchronously and then drive
 * the connection themselves until the answers arrive or 120 seconds have passed.
 */
#include "PrivateBus.h"

#include <csignal>
#include <cstring>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include "protocol/HelperIdentity.h"

namespace corvand::testing {

namespace {

// Gives the child's pid, or -1 when the fork fails. A negative descriptor leaves that stream
// inherited from the test. Exit code 126 means the child could not change its user or limits, and
// 127 that the program could not be run.
pid_t spawn(const std::vector<std::string>& argv, int stdoutFd, int stderrFd,
            const std::optional<Unprivileged>& as = std::nullopt) {
    // The argument list is built before the fork because a child of a process with several threads
    // must not allocate memory until it has called exec. The pointers borrow from `argv`, and
    // execv does not write through them.
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (stdoutFd >= 0) dup2(stdoutFd, STDOUT_FILENO);
        if (stderrFd >= 0) dup2(stderrFd, STDERR_FILENO);
        if (as) {
            const rlimit limit{as->processes, as->processes};
            // The order is needed: groups are changed while the process still has the right to do
            // so, and the user comes last because giving up root takes that right away. The
            // process limit counts everything that runs under the real user, threads included.
            if (setgroups(0, nullptr) != 0 || setresgid(as->gid, as->gid, as->gid) != 0 ||
                setrlimit(RLIMIT_NPROC, &limit) != 0 || setresuid(as->uid, as->uid, as->uid) != 0)
                _exit(126);
        }
        execv(args[0], args.data());
        _exit(127);
    }
    return pid;
}

// The check on `pid` matters, since kill takes -1 as every process it may signal and 0 as the
// caller's own group. SIGKILL cannot be caught, so the wait ends, and it also reaps the child.
void stop(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

} // namespace

// Any early return leaves the address empty, which the fixture takes as a reason to skip the test.
PrivateBus::PrivateBus(const std::string& folder) {
    if (access("/usr/bin/dbus-daemon", X_OK) != 0) return;
    const std::string config = folder + "/bus.conf";
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig><type>session</type><listen>unix:dir="
                          << folder
                          << "</listen><auth>EXTERNAL</auth>"
                             "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                             "<allow eavesdrop=\"true\"/><allow own=\"*\"/><allow user=\"*\"/></policy></busconfig>\n";
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = spawn({"/usr/bin/dbus-daemon", "--config-file=" + config, "--nofork", "--print-address=1"}, fds[1], -1);
    // The parent must drop its write end: if the daemon dies before printing, the read below then
    // sees the end of the pipe instead of blocking for good.
    close(fds[1]);
    // Reading stops at the newline because the daemon keeps its output open while it runs, so
    // waiting for the end of the pipe would hang.
    std::string line;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    close(fds[0]);
    address_ = line;
}

PrivateBus::~PrivateBus() { stop(pid_); }

Process::Process(const std::vector<std::string>& argv, const std::string& stderrFile,
                 std::optional<Unprivileged> as) {
    // Appending keeps the lines of an earlier helper when a test starts a second one. The
    // descriptor itself closes on exec, but the copy that dup2 puts on stderr stays open.
    const int fd = open(stderrFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    pid_ = spawn(argv, -1, fd, as);
    close(fd);
}

Process::~Process() { stop(pid_); }

// Polls every 10 ms and gives nothing while the child still runs. The child is checked before the
// deadline, so a wait of 0 ms still looks once. A death by signal is reported as in a shell:
// signal 9 gives 128 + 9 = 137.
std::optional<int> Process::exitStatus(std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (true) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            // Once reaped, the pid may be given to another process, so it is forgotten here and
            // the destructor has nothing to kill.
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

BusClient::BusClient(const std::string& address) {
    if (sd_bus_new(&bus_) < 0) return;
    // Marking the connection as a bus client makes sd-bus send the Hello call on start, which is
    // how it gets its unique name. If any step fails, the half-made connection is dropped and
    // `bus_` is null.
    if (sd_bus_set_address(bus_, address.c_str()) < 0 || sd_bus_set_bus_client(bus_, 1) < 0 || sd_bus_start(bus_) < 0) {
        sd_bus_unref(bus_);
        bus_ = nullptr;
    }
}

BusClient::~BusClient() { sd_bus_flush_close_unref(bus_); }

std::string BusClient::uniqueName() const {
    const char* name = nullptr;
    return sd_bus_get_unique_name(bus_, &name) >= 0 && name ? name : "";
}

bool BusClient::waitForName(const std::string& name, std::chrono::milliseconds wait) {
    return waitForOwner(name, true, wait);
}

bool BusClient::waitForNameGone(const std::string& name, std::chrono::milliseconds wait) {
    return waitForOwner(name, false, wait);
}

// Asks the bus itself every 20 ms, so waiting sends no message to the service under that name. A
// wait of zero returns false without asking.
bool BusClient::waitForOwner(const std::string& name, bool owned, std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < deadline) {
        sd_bus_message* reply = nullptr;
        int has = 0;
        if (sd_bus_call_method(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "NameHasOwner", nullptr, &reply, "s", name.c_str()) >= 0)
            sd_bus_message_read(reply, "b", &has);
        sd_bus_message_unref(reply);
        if ((has != 0) == owned) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

namespace {

// Takes over the error and the reply and releases both. `text` points into the reply, so it is
// copied into `result` before the reply is released. A D-Bus error name is preferred; without one
// the text comes from the errno value in `r`.
std::string finish(int r, sd_bus_error& error, sd_bus_message* reply) {
    std::string result;
    const char* text = nullptr;
    if (r < 0)
        result = std::string("<error: ") + (error.name ? error.name : std::strerror(-r)) + ">";
    else if (sd_bus_message_read(reply, "s", &text) >= 0)
        result = text;
    else
        result = "<error: reply>";
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    return result;
}

} // namespace

std::string BusClient::call(const std::string& name, const char* method, const char* signature,
                            const std::string& argument) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    // The argument is passed as a C string, so a signature that is not empty must name a single
    // string type such as "s".
    const int r = std::strlen(signature) == 0
                      ? sd_bus_call_method(bus_, name.c_str(), HelperIdentity::objectPath, HelperIdentity::interface,
                                           method, &error, &reply, "")
                      : sd_bus_call_method(bus_, name.c_str(), HelperIdentity::objectPath, HelperIdentity::interface,
                                           method, &error, &reply, signature, argument.c_str());
    return finish(r, error, reply);
}

std::string BusClient::callStrings(const std::string& name, const char* method,
                                   const std::vector<std::string>& strings) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* call = nullptr;
    sd_bus_message* reply = nullptr;
    std::vector<char*> list;
    for (const auto& s : strings) list.push_back(const_cast<char*>(s.c_str()));
    list.push_back(nullptr);
    // Each step runs only if the one before succeeded, so the first failure reaches `finish` in
    // `r` with no reply. The list needs its closing null because sd-bus reads up to it.
    int r = sd_bus_message_new_method_call(bus_, &call, name.c_str(), HelperIdentity::objectPath,
                                           HelperIdentity::interface, method);
    if (r >= 0) r = sd_bus_message_append_strv(call, list.data());
    if (r >= 0) r = sd_bus_call(bus_, call, 0, &error, &reply);
    sd_bus_message_unref(call);
    return finish(r, error, reply);
}

// Sends the call without waiting, runs `queued` once the bus has passed the call on, and then
// collects the answer. This lets a test act while its call sits unanswered at the helper.
std::string BusClient::callWhenQueued(const std::string& name, const char* method,
                                      const std::function<void()>& queued) {
    std::optional<std::string> answer;
    const auto answered = [](sd_bus_message* reply, void* userdata, sd_bus_error*) -> int {
        auto* slot = static_cast<std::optional<std::string>*>(userdata);
        const sd_bus_error* error = sd_bus_message_get_error(reply);
        const char* text = nullptr;
        if (error)
            *slot = std::string("<error: ") + error->name + ">";
        else
            *slot = sd_bus_message_read(reply, "s", &text) >= 0 ? text : "<error: reply>";
        return 0;
    };
    sd_bus_slot* handle = nullptr;
    if (sd_bus_call_method_async(bus_, &handle, name.c_str(), HelperIdentity::objectPath, HelperIdentity::interface,
                                 method, answered, &answer, "") < 0)
        return "<error: not sent>";
    // The bus handles one connection's messages in order: once it answers this, it has passed the call on.
    sd_bus_message* reply = nullptr;
    sd_bus_call_method(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId", nullptr,
                       &reply, "");
    sd_bus_message_unref(reply);
    queued();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!answer && std::chrono::steady_clock::now() < deadline) {
        // sd_bus_process returns 0 when there is nothing to handle, and only then is it worth
        // sleeping. The wait is in microseconds, so the deadline is looked at again after at most
        // 0.1 s.
        const int r = sd_bus_process(bus_, nullptr);
        if (r < 0) break;
        if (r == 0) sd_bus_wait(bus_, 100'000);
    }
    // Releasing the slot cancels a callback that has not run yet, which would otherwise write to
    // `answer` after this method has returned.
    sd_bus_slot_unref(handle);
    return answer.value_or("<error: no answer>");
}

// Works like `callWhenQueued`, but its second round trip goes to the helper instead of the bus, so
// `taken` runs at a later point, once the helper itself has received the call.
std::string BusClient::callWhenTaken(const std::string& name, const char* method, const std::string& argument,
                                     const std::function<void()>& taken) {
    std::optional<std::string> answer;
    const auto answered = [](sd_bus_message* reply, void* userdata, sd_bus_error*) -> int {
        auto* slot = static_cast<std::optional<std::string>*>(userdata);
        const sd_bus_error* error = sd_bus_message_get_error(reply);
        const char* text = nullptr;
        if (error)
            *slot = std::string("<error: ") + error->name + ">";
        else
            *slot = sd_bus_message_read(reply, "s", &text) >= 0 ? text : "<error: reply>";
        return 0;
    };
    sd_bus_slot* handle = nullptr;
    if (sd_bus_call_method_async(bus_, &handle, name.c_str(), HelperIdentity::objectPath, HelperIdentity::interface,
                                 method, answered, &answer, "s", argument.c_str()) < 0)
        return "<error: not sent>";
    sd_bus_message* reply = nullptr;
    // Messages from one connection reach the helper in order, so a reply to this "Version" call
    // shows that the earlier call has arrived there. The reply's content does not matter and is
    // dropped.
    sd_bus_call_method(bus_, name.c_str(), HelperIdentity::objectPath, HelperIdentity::interface, "Version", nullptr,
                       &reply, "");
    sd_bus_message_unref(reply);
    taken();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!answer && std::chrono::steady_clock::now() < deadline) {
        const int r = sd_bus_process(bus_, nullptr);
        if (r < 0) break;
        if (r == 0) sd_bus_wait(bus_, 100'000);
    }
    sd_bus_slot_unref(handle);
    return answer.value_or("<error: no answer>");
}

// Sends `count` calls before handling any answer, so they pile up at the helper. The answers come
// back in sending order, whatever order the replies arrive in.
std::vector<std::string> BusClient::callMany(const std::string& name, const char* method, size_t count) {
    struct Slot {
        std::string answer;
        bool done = false;
    };
    // Sized once and not resized afterwards, because each pending callback holds the address of
    // its own slot.
    std::vector<Slot> slots(count);
    std::vector<sd_bus_slot*> pending;
    const auto answered = [](sd_bus_message* reply, void* userdata, sd_bus_error*) -> int {
        auto* slot = static_cast<Slot*>(userdata);
        const sd_bus_error* error = sd_bus_message_get_error(reply);
        const char* text = nullptr;
        if (error)
            slot->answer = std::string("<error: ") + error->name + ">";
        else
            slot->answer = sd_bus_message_read(reply, "s", &text) >= 0 ? text : "<error: reply>";
        slot->done = true;
        return 0;
    };
    for (auto& slot : slots) {
        sd_bus_slot* handle = nullptr;
        if (sd_bus_call_method_async(bus_, &handle, name.c_str(), HelperIdentity::objectPath, HelperIdentity::interface,
                                     method, answered, &slot, "") < 0) {
            // A call that could not be sent gets no callback, so it is marked done here; otherwise
            // the loop below would wait for it until the deadline.
            slot = {"<error: not sent>", true};
            continue;
        }
        pending.push_back(handle);
    }
    // One deadline covers all the calls together. Those still open when it passes are reported as
    // "<error: no answer>", so the result has `count` entries in any case.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    const auto allDone = [&] {
        for (const auto& slot : slots)
            if (!slot.done) return false;
        return true;
    };
    while (!allDone() && std::chrono::steady_clock::now() < deadline) {
        const int r = sd_bus_process(bus_, nullptr);
        if (r < 0) break;
        if (r == 0) sd_bus_wait(bus_, 100'000);
    }
    // Cancels callbacks still outstanding while the slots they point to are alive.
    for (auto* handle : pending) sd_bus_slot_unref(handle);
    std::vector<std::string> answers;
    for (auto& slot : slots) answers.push_back(slot.done ? slot.answer : "<error: no answer>");
    return answers;
}

} // namespace corvand::testing
