#include "FakeBusServices.h"

#include <chrono>
#include <cstring>

#include <systemd/sd-bus.h>

namespace corvand::testing {

BusServer::BusServer(const std::string& address, const std::string& name) : address_(address), name_(name) {}

BusServer::~BusServer() { finish(); }

void BusServer::finish() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

void BusServer::start() {
    thread_ = std::thread([this] { serve(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!ready_ && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

void BusServer::serve() {
    sd_bus* bus = nullptr;
    if (sd_bus_new(&bus) < 0) return;
    if (sd_bus_set_address(bus, address_.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 || sd_bus_start(bus) < 0) {
        sd_bus_unref(bus);
        return;
    }
    addObjects(bus);
    if (sd_bus_request_name(bus, name_.c_str(), 0) >= 0) ready_ = true;
    while (!stop_) {
        const int r = sd_bus_process(bus, nullptr);
        if (r < 0) break;
        if (r == 0) sd_bus_wait(bus, 20'000);
    }
    sd_bus_flush_close_unref(bus);
}

// ---- polkit ----

FakePolkit::FakePolkit(const std::string& address, std::set<std::string> allowed)
    : BusServer(address, "org.freedesktop.PolicyKit1"), allowed_(std::move(allowed)) {
    start();
}

FakePolkit::~FakePolkit() { finish(); }

std::vector<FakePolkit::Question> FakePolkit::questions() const {
    std::lock_guard lock(mutex_);
    return questions_;
}

int FakePolkit::check(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<FakePolkit*>(userdata);
    Question question;
    const char* text = nullptr;
    if (sd_bus_message_enter_container(m, 'r', "sa{sv}") < 0 || sd_bus_message_read(m, "s", &text) < 0) return -EINVAL;
    question.subjectKind = text;
    if (sd_bus_message_enter_container(m, 'a', "{sv}") < 0) return -EINVAL;
    while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
        const char* key = nullptr;
        sd_bus_message_read(m, "s", &key);
        if (std::strcmp(key, "name") == 0 && sd_bus_message_read(m, "v", "s", &text) >= 0)
            question.subjectName = text;
        else
            sd_bus_message_skip(m, "v");
        sd_bus_message_exit_container(m);
    }
    sd_bus_message_exit_container(m);
    sd_bus_message_exit_container(m);
    const char* action = nullptr;
    const char* cancellation = nullptr;
    if (sd_bus_message_read(m, "s", &action) < 0 || sd_bus_message_skip(m, "a{ss}") < 0 ||
        sd_bus_message_read(m, "us", &question.flags, &cancellation) < 0)
        return -EINVAL;
    question.action = action;
    const bool allowed = self->allowed_.count(question.action) > 0;
    {
        std::lock_guard lock(self->mutex_);
        self->questions_.push_back(question);
    }
    return sd_bus_reply_method_return(m, "(bba{ss})", allowed, 0, 0);
}

void FakePolkit::addObjects(sd_bus* bus) {
    static const sd_bus_vtable vtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("CheckAuthorization", "(sa{sv})sa{ss}us", "(bba{ss})", &FakePolkit::check, 0),
        SD_BUS_VTABLE_END,
    };
    sd_bus_add_object_vtable(bus, nullptr, "/org/freedesktop/PolicyKit1/Authority",
                             "org.freedesktop.PolicyKit1.Authority", vtable, this);
}

// ---- systemd ----

FakeSystemd::FakeSystemd(const std::string& address, bool loaded, bool hang)
    : BusServer(address, "org.freedesktop.systemd1"), loaded_(loaded), hang_(hang) {
    start();
}

FakeSystemd::~FakeSystemd() { finish(); }

std::vector<std::string> FakeSystemd::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

int FakeSystemd::method(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    auto* self = static_cast<FakeSystemd*>(userdata);
    const std::string member = sd_bus_message_get_member(m);
    std::string unit;
    if (member == "DisableUnitFiles") {
        char** units = nullptr;
        sd_bus_message_read_strv(m, &units);
        for (char** u = units; u && *u; ++u) {
            unit += *u;
            free(*u);
        }
        free(units);
    } else {
        const char* name = nullptr;
        sd_bus_message_read(m, "s", &name);
        unit = name ? name : "";
    }
    {
        std::lock_guard lock(self->mutex_);
        self->calls_.push_back(member + " " + unit);
    }
    if (self->hang_) return 1; // never answered
    if (member == "GetUnit") {
        if (!self->loaded_) return sd_bus_error_set(error, "org.freedesktop.systemd1.NoSuchUnit", "not loaded");
        return sd_bus_reply_method_return(m, "o", "/org/freedesktop/systemd1/unit/vendor_2eservice");
    }
    if (member == "StopUnit") {
        self->active_ = false;
        return sd_bus_reply_method_return(m, "o", "/org/freedesktop/systemd1/job/1");
    }
    return sd_bus_reply_method_return(m, "a(sss)", 0);
}

int FakeSystemd::activeState(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                             sd_bus_error*) {
    auto* self = static_cast<FakeSystemd*>(userdata);
    return sd_bus_message_append(reply, "s", self->active_ ? "active" : "inactive");
}

void FakeSystemd::addObjects(sd_bus* bus) {
    static const sd_bus_vtable manager[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("GetUnit", "s", "o", &FakeSystemd::method, 0),
        SD_BUS_METHOD("StopUnit", "ss", "o", &FakeSystemd::method, 0),
        SD_BUS_METHOD("DisableUnitFiles", "asb", "a(sss)", &FakeSystemd::method, 0),
        SD_BUS_VTABLE_END,
    };
    static const sd_bus_vtable unit[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_PROPERTY("ActiveState", "s", &FakeSystemd::activeState, 0, 0),
        SD_BUS_VTABLE_END,
    };
    sd_bus_add_object_vtable(bus, nullptr, "/org/freedesktop/systemd1", "org.freedesktop.systemd1.Manager", manager,
                             this);
    sd_bus_add_object_vtable(bus, nullptr, "/org/freedesktop/systemd1/unit/vendor_2eservice",
                             "org.freedesktop.systemd1.Unit", unit, this);
}

} // namespace corvand::testing
