#pragma once
// A dbus-daemon of the test's own, a process started on it, and a client connection: the helper's service runs on
// this bus exactly as on the system bus.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

struct sd_bus;

namespace corvand::testing {

// A bus daemon with an allow-everything policy, listening in a temporary folder. `address` is empty when
// dbus-daemon could not be started (the test then skips).
class PrivateBus {
public:
    explicit PrivateBus(const std::string& folder);
    ~PrivateBus();
    const std::string& address() const { return address_; }

private:
    pid_t pid_ = -1;
    std::string address_;
};

// How a child runs when the test wants it unprivileged: its real and effective user and group, no supplementary
// groups, and at most `processes` processes and threads for that user (RLIMIT_NPROC).
struct Unprivileged {
    uid_t uid = 0;
    gid_t gid = 0;
    unsigned long processes = 0;
};

// A child process with its standard error in a file; killed when it goes out of scope.
class Process {
public:
    Process(const std::vector<std::string>& argv, const std::string& stderrFile,
            std::optional<Unprivileged> as = std::nullopt);
    ~Process();
    // The exit status once it has exited within `wait`, else nothing.
    std::optional<int> exitStatus(std::chrono::milliseconds wait);

private:
    pid_t pid_ = -1;
};

// A client connection to the private bus.
class BusClient {
public:
    explicit BusClient(const std::string& address);
    ~BusClient();
    bool connected() const { return bus_ != nullptr; }
    // This connection's unique name on the bus (":1.5").
    std::string uniqueName() const;
    // Waits until `name` has an owner; false after `wait`.
    bool waitForName(const std::string& name, std::chrono::milliseconds wait);
    // Waits until `name` has no owner; false after `wait`.
    bool waitForNameGone(const std::string& name, std::chrono::milliseconds wait);
    // Calls a method of the helper that takes one string (or none when `argument` is empty and `signature` is "")
    // and returns its string reply, or "<error: ...>".
    std::string call(const std::string& name, const char* method, const char* signature = "",
                     const std::string& argument = "");
    std::string callStrings(const std::string& name, const char* method, const std::vector<std::string>& strings);
    // Sends a call of a method without arguments, makes sure the bus has handed it on (a round trip to the bus itself
    // comes back after it), runs `queued`, then waits for the answer (as call() gives it).
    std::string callWhenQueued(const std::string& name, const char* method, const std::function<void()>& queued);
    // Sends a call of a method that takes one string, then Version on the same connection; once Version is answered
    // the helper has taken the call through its stations before the work (it reads one connection's calls in order,
    // and the test helper's polkit stand-in answers at once). Runs `taken`, then waits for the call's answer.
    std::string callWhenTaken(const std::string& name, const char* method, const std::string& argument,
                              const std::function<void()>& taken);
    // Sends `count` calls of a method without arguments at once and waits for every answer (each as call() gives it).
    std::vector<std::string> callMany(const std::string& name, const char* method, size_t count);

private:
    bool waitForOwner(const std::string& name, bool owned, std::chrono::milliseconds wait);
    sd_bus* bus_ = nullptr;
};

} // namespace corvand::testing
