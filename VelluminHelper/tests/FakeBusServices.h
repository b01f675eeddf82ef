#pragma once
// Stand-ins for polkit and systemd's manager, served by the test process on the private bus, so the helper's real
// clients of both talk to them over the bus exactly as to the system's.

#include <atomic>
#include <map>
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

// org.freedesktop.systemd1's manager: every unit it is asked about is loaded and active until stopped (none is loaded
// when not `loaded`), or it never answers (`hang`). A service is triggered by `triggers`; disabling a unit removes its
// files in `links` from disk and reports them as systemd does. Every manager call is recorded ("StopUnit x.socket").
class FakeSystemd : public BusServer {
public:
    struct Units {
        std::vector<std::string> triggers;
        std::map<std::string, std::vector<std::string>> links;
    };
    FakeSystemd(const std::string& address, bool loaded, bool hang, Units units = {});
    ~FakeSystemd() override;
    std::vector<std::string> calls() const;

private:
    void addObjects(sd_bus* bus) override;
    static int method(sd_bus_message* m, void* userdata, sd_bus_error* error);
    static int property(sd_bus*, const char* path, const char*, const char* name, sd_bus_message* reply,
                        void* userdata, sd_bus_error*);
    static std::string objectOf(const std::string& unit);
    bool loaded_, hang_;
    Units units_;
    mutable std::mutex mutex_;
    std::set<std::string> stopped_;
    std::map<std::string, std::string> unitAt_; // object path -> unit name
    std::vector<std::string> calls_;
};

} // namespace corvand::testing
