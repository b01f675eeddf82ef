/*
 * Runs a fake polkit and a fake systemd manager, each on its own thread with its own bus
 * connection. Starting one launches the serving thread, which connects, adds the objects, claims
 * the service name and then handles messages until told to stop. Handlers run on that thread and
 * record what they were asked under a mutex, while tests read copies from their own threads.
 * Derived constructors must start the thread last and derived destructors must end it first,
 * because the handlers use derived members.
 */
#include "FakeBusServices.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include <unistd.h>

#include <systemd/sd-bus.h>

namespace corvand::testing {

BusServer::BusServer(const std::string& address, const std::string& name) : address_(address), name_(name) {}

BusServer::~BusServer() { finish(); }

// Safe to call twice: the derived destructor joins the thread, and the base destructor then finds
// nothing to join.
void BusServer::finish() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

void BusServer::start() {
    thread_ = std::thread([this] { serve(); });
    // Waits until the name is owned, so a test can call the service at once. After 10 s it returns
    // anyway, and only ready() tells the difference.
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
    // The objects go in before the name is claimed, so a client that sees the name also finds
    // them.
    addObjects(bus);
    if (sd_bus_request_name(bus, name_.c_str(), 0) >= 0) ready_ = true;
    while (!stop_) {
        const int r = sd_bus_process(bus, nullptr);
        if (r < 0) break;
        // With nothing to process, it sleeps for at most 20 ms, which bounds how long finish waits
        // for an idle thread to notice the stop flag.
        if (r == 0) sd_bus_wait(bus, 20'000);
    }
    sd_bus_flush_close_unref(bus);
}

// ---- polkit ----

FakePolkit::FakePolkit(const std::string& address, std::set<std::string> allowed)
    : BusServer(address, "org.freedesktop.PolicyKit1"), allowed_(std::move(allowed)) {
    // The members are built by now and addObjects resolves to this class; in the base constructor
    // it would still be pure virtual.
    start();
}

FakePolkit::~FakePolkit() { finish(); }

std::vector<FakePolkit::Question> FakePolkit::questions() const {
    std::lock_guard lock(mutex_);
    return questions_;
}

// Reads the question in the order of its signature, (sa{sv})sa{ss}us; a negative return makes
// sd-bus send the caller an error.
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
        // Each entry's value must be consumed before the entry is left, so values under other keys
        // are skipped.
        if (std::strcmp(key, "name") == 0 && sd_bus_message_read(m, "v", "s", &text) >= 0)
            question.subjectName = text;
        else
            sd_bus_message_skip(m, "v");
        sd_bus_message_exit_container(m);
    }
    // Leaves the details array, then the subject struct, so that the action is next to be read.
    sd_bus_message_exit_container(m);
    sd_bus_message_exit_container(m);
    const char* action = nullptr;
    const char* cancellation = nullptr;
    if (sd_bus_message_read(m, "s", &action) < 0 || sd_bus_message_skip(m, "a{ss}") < 0 ||
        sd_bus_message_read(m, "us", &question.flags, &cancellation) < 0)
        return -EINVAL;
    question.action = action;
    // No lock is needed here, as the allowed set does not change after construction.
    const bool allowed = self->allowed_.count(question.action) > 0;
    {
        // Recorded before the reply goes out, so a test that has its answer also finds the
        // question.
        std::lock_guard lock(self->mutex_);
        self->questions_.push_back(question);
    }
    return sd_bus_reply_method_return(m, "(bba{ss})", allowed, 0, 0);
}

void FakePolkit::addObjects(sd_bus* bus) {
    // sd-bus keeps a pointer to the table instead of copying it, so it has to be static.
    static const sd_bus_vtable vtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("CheckAuthorization", "(sa{sv})sa{ss}us", "(bba{ss})", &FakePolkit::check, 0),
        SD_BUS_VTABLE_END,
    };
    sd_bus_add_object_vtable(bus, nullptr, "/org/freedesktop/PolicyKit1/Authority",
                             "org.freedesktop.PolicyKit1.Authority", vtable, this);
}

// ---- systemd ----

FakeSystemd::FakeSystemd(const std::string& address, bool loaded, bool hang, Units units)
    : BusServer(address, "org.freedesktop.systemd1"), loaded_(loaded), hang_(hang), units_(std::move(units)) {
    start();
}

FakeSystemd::~FakeSystemd() { finish(); }

std::vector<std::string> FakeSystemd::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

// Builds an object path by writing each byte other than an ASCII letter or digit as an underscore
// and two hex digits: "x.socket" ends in "x_2esocket", since a dot is 2e.
std::string FakeSystemd::objectOf(const std::string& unit) {
    std::string path = "/org/freedesktop/systemd1/unit/";
    for (const char c : unit) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            path += c;
        } else {
            char escaped[4];
            // The cast keeps bytes above 7f to two digits, so the text fits the four characters
            // with its terminator.
            std::snprintf(escaped, sizeof escaped, "_%02x", static_cast<unsigned char>(c));
            path += escaped;
        }
    }
    return path;
}

// Handles all four manager methods, told apart by member name: DisableUnitFiles carries a list of
// units, Reload none, the others one name first. Later arguments are not read.
int FakeSystemd::method(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    auto* self = static_cast<FakeSystemd*>(userdata);
    const std::string member = sd_bus_message_get_member(m);
    std::vector<std::string> units;
    if (member == "DisableUnitFiles") {
        char** names = nullptr;
        sd_bus_message_read_strv(m, &names);
        for (char** u = names; u && *u; ++u) {
            units.emplace_back(*u);
            free(*u);
        }
        free(names);
    } else if (member != "Reload") {
        const char* name = nullptr;
        sd_bus_message_read(m, "s", &name);
        units.emplace_back(name ? name : "");
    }
    std::string call = member;
    for (const auto& unit : units) call += " " + unit;
    // Held to the end, since the branches below also touch the maps and the stopped set.
    std::lock_guard lock(self->mutex_);
    self->calls_.push_back(call);
    // Returning 1 marks the call as handled without a reply, so the client waits until its own
    // timeout; 0 would lead sd-bus to answer with an error.
    if (self->hang_) return 1; // never answered
    if (member == "GetUnit") {
        // The client looks for exactly this error name to report a unit as not loaded.
        if (!self->loaded_) return sd_bus_error_set(error, "org.freedesktop.systemd1.NoSuchUnit", "not loaded");
        const std::string object = objectOf(units[0]);
        // Property reads carry only the object path, so the unit name is remembered here for them.
        self->unitAt_[object] = units[0];
        return sd_bus_reply_method_return(m, "o", object.c_str());
    }
    if (member == "StopUnit") {
        self->stopped_.insert(units[0]);
        return sd_bus_reply_method_return(m, "o", "/org/freedesktop/systemd1/job/1");
    }
    if (member == "DisableUnitFiles") {
        sd_bus_message* reply = nullptr;
        sd_bus_message_new_method_return(m, &reply);
        sd_bus_message_open_container(reply, 'a', "(sss)");
        for (const auto& unit : units) {
            for (const auto& link : self->units_.links[unit]) {
                // Only links really removed are reported, so disabling the same unit again returns
                // an empty list.
                if (unlink(link.c_str()) != 0) continue;
                sd_bus_message_append(reply, "(sss)", "unlink", link.c_str(), "");
            }
        }
        sd_bus_message_close_container(reply);
        const int r = sd_bus_send(nullptr, reply, nullptr);
        sd_bus_message_unref(reply);
        return r;
    }
    return sd_bus_reply_method_return(m, "");
}

int FakeSystemd::property(sd_bus*, const char* path, const char*, const char* name, sd_bus_message* reply,
                          void* userdata, sd_bus_error*) {
    auto* self = static_cast<FakeSystemd*>(userdata);
    std::lock_guard lock(self->mutex_);
    const std::string unit = self->unitAt_[path];
    const std::string property = name;
    if (property == "ActiveState") return sd_bus_message_append(reply, "s", self->stopped_.count(unit) ? "inactive" : "active");
    if (property == "FragmentPath") return sd_bus_message_append(reply, "s", ("/usr/lib/systemd/system/" + unit).c_str());
    // ".service" has 8 characters, so "x.service" with 9 qualifies; the size test also keeps the
    // subtraction from wrapping on shorter names.
    const bool service = unit.size() > 8 && unit.compare(unit.size() - 8, 8, ".service") == 0;
    std::vector<char*> triggers;
    if (service)
        for (const auto& trigger : self->units_.triggers) triggers.push_back(const_cast<char*>(trigger.c_str()));
    // The list must end in null; for a unit that is not a service that is its only element, giving
    // an empty array.
    triggers.push_back(nullptr);
    return sd_bus_message_append_strv(reply, triggers.data());
}

void FakeSystemd::addObjects(sd_bus* bus) {
    static const sd_bus_vtable manager[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("GetUnit", "s", "o", &FakeSystemd::method, 0),
        SD_BUS_METHOD("StopUnit", "ss", "o", &FakeSystemd::method, 0),
        SD_BUS_METHOD("DisableUnitFiles", "asb", "a(sss)", &FakeSystemd::method, 0),
        SD_BUS_METHOD("Reload", "", "", &FakeSystemd::method, 0),
        SD_BUS_VTABLE_END,
    };
    static const sd_bus_vtable unit[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_PROPERTY("ActiveState", "s", &FakeSystemd::property, 0, 0),
        SD_BUS_PROPERTY("FragmentPath", "s", &FakeSystemd::property, 0, 0),
        SD_BUS_PROPERTY("TriggeredBy", "as", &FakeSystemd::property, 0, 0),
        SD_BUS_VTABLE_END,
    };
    sd_bus_add_object_vtable(bus, nullptr, "/org/freedesktop/systemd1", "org.freedesktop.systemd1.Manager", manager,
                             this);
    // Unit paths are not known in advance, so one fallback table serves every path below this
    // prefix, and the handler picks the unit by path.
    sd_bus_add_fallback_vtable(bus, nullptr, "/org/freedesktop/systemd1/unit", "org.freedesktop.systemd1.Unit", unit,
                               nullptr, this);
}

} // namespace corvand::testing
