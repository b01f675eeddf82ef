#pragma once
// A dbus-daemon of the test's own, a process started on it, and a client connection: the helper's service runs on
// this bus exactly as on the system bus.

#include <chrono>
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

// A child process with its standard error in a file; killed when it goes out of scope.
class Process {
public:
    Process(const std::vector<std::string>& argv, const std::string& stderrFile);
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
    // Calls a method of the helper that takes one string (or none when `argument` is empty and `signature` is "")
    // and returns its string reply, or "<error: ...>".
    std::string call(const std::string& name, const char* method, const char* signature = "",
                     const std::string& argument = "");
    std::string callStrings(const std::string& name, const char* method, const std::vector<std::string>& strings);

private:
    sd_bus* bus_ = nullptr;
};

} // namespace corvand::testing
