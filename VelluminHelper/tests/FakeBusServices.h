#pragma once
// Stand-ins for polkit and systemd's manager, served by the test process on the private bus, so the helper's real
// clients of both talk to them over the bus exactly as to the system's.

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <systemd/sd-bus.h>

namespace corvand::testing {

// Owns `name` on the bus at `address` and serves objects on a thread of its own until destroyed.
class BusServer {
public:
    BusServer(const std::string& address, const std::string& name);
    virtual ~BusServer();
    bool ready() const { return ready_; }

protected:
    // Adds the objects; called on the serving thread with the connection.
    virtual void addObjects(sd_bus* bus) = 0;
    // Starts serving (from the derived constructor) and stops (first thing in the derived destructor).
    void start();
    void finish();

private:
    void serve();
    std::string address_, name_;
    std::atomic<bool> stop_{false}, ready_{false};
    std::thread thread_;
};

// org.freedesktop.PolicyKit1: allows the actions in `allowed`, denies the rest, and records every question.
class FakePolkit : public BusServer {
public:
    struct Question {
        std::string subjectKind, subjectName, action;
        uint32_t flags = 0;
    };
    FakePolkit(const std::string& address, std::set<std::string> allowed);
    ~FakePolkit() override;
    std::vector<Question> questions() const;

private:
    void addObjects(sd_bus* bus) override;
    static int check(sd_bus_message* m, void* userdata, sd_bus_error* error);
    std::set<std::string> allowed_;
    mutable std::mutex mutex_;
    std::vector<Question> questions_;
};

// org.freedesktop.systemd1's manager for one unit: loaded and active until stopped, or never answering (`hang`).
class FakeSystemd : public BusServer {
public:
    FakeSystemd(const std::string& address, bool loaded, bool hang);
    ~FakeSystemd() override;
    std::vector<std::string> calls() const;

private:
    void addObjects(sd_bus* bus) override;
    static int method(sd_bus_message* m, void* userdata, sd_bus_error* error);
    static int activeState(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                           sd_bus_error*);
    bool loaded_, hang_;
    std::atomic<bool> active_{true};
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

} // namespace corvand::testing
