/*
 * Drives systemd's manager through blocking D-Bus calls on a private connection that lives as long
 * as the object. Queries first turn a unit name into its object path, then read a property there;
 * a unit that is not loaded gives an empty or not-loaded result instead of an exception. Changes
 * go straight to the manager by unit name, and stopping then polls the state query. The connection
 * has no locking, so an object must not be used by two threads at once.
 */
#include "service/SystemdManager.h"

#include <cstring>
#include <optional>
#include <vector>
#include <system_error>
#include <thread>

#include <systemd/sd-bus.h>

namespace corvand {

namespace {

constexpr const char* kDestination = "org.freedesktop.systemd1";
constexpr const char* kManagerPath = "/org/freedesktop/systemd1";
constexpr const char* kManager = "org.freedesktop.systemd1.Manager";

// Turns sd-bus's negative errno results into exceptions: -110 on Linux throws with code 110, a
// timeout. Zero and positive results pass.
void check(int r) {
    if (r < 0) throw std::system_error(-r, std::generic_category());
}

// Frees the error's strings on every way out, including when check throws while the error is
// filled in.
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
                // Makes the connection say hello to a bus daemon at start, without which it could
                // not call services by name.
                check(sd_bus_set_bus_client(bus_, 1));
                check(sd_bus_start(bus_));
            }
            // sd-bus counts in microseconds: the default 10 s arrives as 10000 ms and becomes
            // 10000000.
            check(sd_bus_set_method_call_timeout(bus_, static_cast<uint64_t>(limit.count()) * 1000));
        } catch (...) {
            // The destructor does not run when a constructor throws, so the connection is released
            // here; it may still be null, which sd-bus accepts.
            sd_bus_flush_close_unref(bus_);
            throw;
        }
    }
    ~SystemdManager() override { sd_bus_flush_close_unref(bus_); }

    UnitState state(const std::string& unit) override {
        const auto object = unitObject(unit);
        if (!object) return UnitState::notLoaded;
        const std::string value = stringProperty(*object, "ActiveState");
        // States in between, such as "deactivating", count as active, so stop keeps waiting until
        // the unit has really ended.
        return value == "inactive" || value == "failed" ? UnitState::inactive : UnitState::active;
    }

    std::vector<std::string> triggeredBy(const std::string& unit) override {
        const auto object = unitObject(unit);
        if (!object) return {};
        Error error;
        char** names = nullptr;
        check(sd_bus_get_property_strv(bus_, kDestination, object->c_str(), kUnit, "TriggeredBy", &error.value,
                                       &names));
        std::vector<std::string> list;
        // sd-bus hands over both the strings and the array, so each name is freed after copying
        // and the array last.
        for (char** name = names; name && *name; ++name) {
            list.emplace_back(*name);
            free(*name);
        }
        free(names);
        return list;
    }

    std::string fragmentPath(const std::string& unit) override {
        const auto object = unitObject(unit);
        return object ? stringProperty(*object, "FragmentPath") : std::string();
    }

    void reload() override {
        Error error;
        check(sd_bus_call_method(bus_, kDestination, kManagerPath, kManager, "Reload", &error.value, nullptr, ""));
    }

    void stop(const std::string& unit) override {
        Error error;
        check(sd_bus_call_method(bus_, kDestination, kManagerPath, kManager, "StopUnit", &error.value, nullptr, "ss",
                                 unit.c_str(), "replace"));
        // StopUnit answers once the job is queued, not when the unit is down, hence the polling. A
        // unit unloaded after stopping reads as notLoaded and also ends the wait.
        const auto deadline = std::chrono::steady_clock::now() + limit_;
        while (state(unit) == UnitState::active) {
            if (std::chrono::steady_clock::now() >= deadline) throw std::system_error(ETIMEDOUT, std::generic_category());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    std::vector<std::string> disable(const std::string& unit) override {
        Error error;
        Message call, reply;
        check(sd_bus_message_new_method_call(bus_, &call.value, kDestination, kManagerPath, kManager,
                                             "DisableUnitFiles"));
        const char* units[] = {unit.c_str(), nullptr};
        check(sd_bus_message_append_strv(call.value, const_cast<char**>(units)));
        // The false flag is systemd's runtime argument: the persistent links are removed, not
        // those under /run. Disabling does not call reload; that is a separate step.
        check(sd_bus_message_append(call.value, "b", 0));
        check(sd_bus_call(bus_, call.value, 0, &error.value, &reply.value));
        // The changes made: ("unlink", the link removed, "") for each link.
        std::vector<std::string> removed;
        check(sd_bus_message_enter_container(reply.value, 'a', "(sss)"));
        const char *type = nullptr, *file = nullptr, *destination = nullptr;
        int r;
        // Reading gives 1 per entry, 0 at the end of the array and a negative value on failure,
        // which the check after the loop throws. The strings belong to the reply, so they are
        // copied.
        while ((r = sd_bus_message_read(reply.value, "(sss)", &type, &file, &destination)) > 0)
            if (std::strcmp(type, "unlink") == 0) removed.emplace_back(file);
        check(r);
        return removed;
    }

private:
    static constexpr const char* kUnit = "org.freedesktop.systemd1.Unit";

    // The unit's object when it is loaded, nothing when systemd does not know it.
    std::optional<std::string> unitObject(const std::string& unit) {
        Error error;
        Message reply;
        const int r = sd_bus_call_method(bus_, kDestination, kManagerPath, kManager, "GetUnit", &error.value,
                                         &reply.value, "s", unit.c_str());
        // This test must come before check, which would turn an unloaded unit into an exception.
        // Other errors, such as a timeout, still throw.
        if (r < 0 && sd_bus_error_has_name(&error.value, "org.freedesktop.systemd1.NoSuchUnit")) return std::nullopt;
        check(r);
        const char* object = nullptr;
        check(sd_bus_message_read(reply.value, "o", &object));
        return std::string(object);
    }

    std::string stringProperty(const std::string& object, const char* name) {
        Error error;
        char* value = nullptr;
        check(sd_bus_get_property_string(bus_, kDestination, object.c_str(), kUnit, name, &error.value, &value));
        std::string text = value;
        free(value);
        return text;
    }

    sd_bus* bus_ = nullptr;
    std::chrono::milliseconds limit_;
};

} // namespace

std::unique_ptr<SystemdControl> makeSystemdManager(const std::string& address, std::chrono::milliseconds limit) {
    return std::make_unique<SystemdManager>(address, limit);
}

} // namespace corvand
