#include "service/SystemdManager.h"

#include <cstring>
#include <system_error>
#include <thread>

#include <systemd/sd-bus.h>

namespace corvand {

namespace {

constexpr const char* kDestination = "org.freedesktop.systemd1";
constexpr const char* kManagerPath = "/org/freedesktop/systemd1";
constexpr const char* kManager = "org.freedesktop.systemd1.Manager";

void check(int r) {
    if (r < 0) throw std::system_error(-r, std::generic_category());
}

struct Error {
    sd_bus_error value = SD_BUS_ERROR_NULL;
    ~Error() { sd_bus_error_free(&value); }
};

struct Message {
    sd_bus_message* value = nullptr;
    ~Message() { sd_bus_message_unref(value); }
};

class SystemdManager : public SystemdControl {
public:
    SystemdManager(const std::string& address, std::chrono::milliseconds limit) : limit_(limit) {
        try {
            if (address.empty()) {
                check(sd_bus_open_system(&bus_));
            } else {
                check(sd_bus_new(&bus_));
                check(sd_bus_set_address(bus_, address.c_str()));
                check(sd_bus_set_bus_client(bus_, 1));
                check(sd_bus_start(bus_));
            }
            check(sd_bus_set_method_call_timeout(bus_, static_cast<uint64_t>(limit.count()) * 1000));
        } catch (...) {
            sd_bus_flush_close_unref(bus_);
            throw;
        }
    }
    ~SystemdManager() override { sd_bus_flush_close_unref(bus_); }

    UnitState state(const std::string& unit) override {
        Error error;
        Message reply;
        const int r = sd_bus_call_method(bus_, kDestination, kManagerPath, kManager, "GetUnit", &error.value,
                                         &reply.value, "s", unit.c_str());
        if (r < 0 && sd_bus_error_has_name(&error.value, "org.freedesktop.systemd1.NoSuchUnit"))
            return UnitState::notLoaded;
        check(r);
        const char* object = nullptr;
        check(sd_bus_message_read(reply.value, "o", &object));
        char* active = nullptr;
        Error propertyError;
        check(sd_bus_get_property_string(bus_, kDestination, object, "org.freedesktop.systemd1.Unit", "ActiveState",
                                         &propertyError.value, &active));
        const std::string value = active;
        free(active);
        return value == "inactive" || value == "failed" ? UnitState::inactive : UnitState::active;
    }

    void stop(const std::string& unit) override {
        Error error;
        check(sd_bus_call_method(bus_, kDestination, kManagerPath, kManager, "StopUnit", &error.value, nullptr, "ss",
                                 unit.c_str(), "replace"));
        const auto deadline = std::chrono::steady_clock::now() + limit_;
        while (state(unit) == UnitState::active) {
            if (std::chrono::steady_clock::now() >= deadline) throw std::system_error(ETIMEDOUT, std::generic_category());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    void disable(const std::string& unit) override {
        Error error;
        Message call;
        check(sd_bus_message_new_method_call(bus_, &call.value, kDestination, kManagerPath, kManager,
                                             "DisableUnitFiles"));
        const char* units[] = {unit.c_str(), nullptr};
        check(sd_bus_message_append_strv(call.value, const_cast<char**>(units)));
        check(sd_bus_message_append(call.value, "b", 0));
        check(sd_bus_call(bus_, call.value, 0, &error.value, nullptr));
    }

private:
    sd_bus* bus_ = nullptr;
    std::chrono::milliseconds limit_;
};

} // namespace

std::unique_ptr<SystemdControl> makeSystemdManager(const std::string& address, std::chrono::milliseconds limit) {
    return std::make_unique<SystemdManager>(address, limit);
}

} // namespace corvand
