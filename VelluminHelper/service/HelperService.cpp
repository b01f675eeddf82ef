#include "service/HelperService.h"

#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <systemd/sd-event.h>
#include <unistd.h>

#include "catalog/SystemJunk.h"
#include "gate/HelperMutationGate.h"
#include "protocol/HelperIdentity.h"
#include "protocol/HelperInput.h"
#include "quarantine/LaunchJobQuarantine.h"
#include "records/DurableRecord.h"

namespace corvand {

bool helperIsIdle(int callsInProgress, bool gateBusy, std::chrono::steady_clock::time_point lastActivity,
                  std::chrono::steady_clock::time_point now, std::chrono::milliseconds idleAfter) {
    return callsInProgress == 0 && !gateBusy && now - lastActivity > idleAfter;
}

std::string serviceNameArgument(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--service") == 0) return i + 1 < argc ? argv[i + 1] : "";
    return "";
}

namespace {

using Status = PrivilegedResult::Status;

// What one call is waiting for: its message, the reply its work produced, and the reply to send when that one
// cannot be sent (a reply that is not valid bus text).
struct Call {
    sd_bus_message* message = nullptr;
    std::string reply;
    std::string fallback;
};

std::vector<std::string> pathsOf(const std::vector<PrivilegedRequest>& requests) {
    std::vector<std::string> paths;
    for (const auto& request : requests) paths.push_back(request.path);
    return paths;
}

class Service {
public:
    explicit Service(const HelperConfig& config)
        : config_(config), gate_(config.lockFile), lastActivity_(config.clock()) {}

    ~Service() {
        sd_bus_slot_unref(slot_);
        sd_bus_flush_close_unref(bus_);
        sd_event_source_unref(wake_);
        sd_event_source_unref(timer_);
        sd_event_unref(event_);
        if (eventFd_ >= 0) close(eventFd_);
    }

    int run() {
        int r = setUp();
        if (r < 0) {
            config_.log->error(std::string("Cannot serve on the bus: ") + std::strerror(-r));
            return 1;
        }
        r = sd_event_loop(event_);
        return r < 0 ? 1 : r;
    }

private:
    int setUp() {
        int r;
        if ((r = sd_event_new(&event_)) < 0) return r;
        if (config_.busAddress.empty()) {
            if ((r = sd_bus_open_system(&bus_)) < 0) return r;
        } else {
            if ((r = sd_bus_new(&bus_)) < 0 || (r = sd_bus_set_address(bus_, config_.busAddress.c_str())) < 0 ||
                (r = sd_bus_set_bus_client(bus_, 1)) < 0 || (r = sd_bus_start(bus_)) < 0)
                return r;
        }
        if ((r = sd_bus_attach_event(bus_, event_, SD_EVENT_PRIORITY_NORMAL)) < 0) return r;
        if ((r = sd_bus_add_object_vtable(bus_, &slot_, HelperIdentity::objectPath, HelperIdentity::interface,
                                          kVtable, this)) < 0)
            return r;
        if ((r = sd_bus_request_name(bus_, config_.serviceName.c_str(), 0)) < 0) return r;
        eventFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (eventFd_ < 0) return -errno;
        if ((r = sd_event_add_io(event_, &wake_, eventFd_, EPOLLIN, &Service::onWake, this)) < 0) return r;
        const uint64_t interval = static_cast<uint64_t>(config_.idleCheck.count()) * 1000;
        if ((r = sd_event_add_time_relative(event_, &timer_, CLOCK_MONOTONIC, interval, 0, &Service::onTimer, this)) < 0)
            return r;
        return sd_event_source_set_enabled(timer_, SD_EVENT_ONESHOT);
    }

    // The idle check, on the loop thread.
    static int onTimer(sd_event_source* source, uint64_t, void* userdata) {
        auto* self = static_cast<Service*>(userdata);
        if (helperIsIdle(self->inProgress_, self->gate_.isBusy(), self->lastActivity_, self->config_.clock(),
                         self->config_.idleAfter))
            return sd_event_exit(self->event_, 0);
        sd_event_source_set_time_relative(source, static_cast<uint64_t>(self->config_.idleCheck.count()) * 1000);
        return sd_event_source_set_enabled(source, SD_EVENT_ONESHOT);
    }

    // Replies of finished work, on the loop thread.
    static int onWake(sd_event_source*, int fd, uint32_t, void* userdata) {
        auto* self = static_cast<Service*>(userdata);
        uint64_t ignored;
        (void)!read(fd, &ignored, sizeof ignored);
        std::deque<Call> finished;
        {
            std::lock_guard lock(self->mutex_);
            finished.swap(self->finished_);
        }
        for (auto& call : finished) self->reply(call);
        return 0;
    }

    void reply(Call& call) {
        if (sd_bus_reply_method_return(call.message, "s", call.reply.c_str()) < 0)
            sd_bus_reply_method_return(call.message, "s", call.fallback.c_str());
        sd_bus_message_unref(call.message);
        --inProgress_;
        lastActivity_ = config_.clock();
    }

    // Called from a worker thread with the finished reply.
    void post(Call call) {
        {
            std::lock_guard lock(mutex_);
            finished_.push_back(std::move(call));
        }
        const uint64_t one = 1;
        (void)!write(eventFd_, &one, sizeof one);
    }

    // Stations 2 to 4 for a call whose argument was accepted. `refused` is the reply when polkit says no; `work`
    // runs on a thread of its own and returns the reply.
    void dispatch(sd_bus_message* message, const char* action, bool interactive, std::string refused,
                  std::string fallback, std::function<std::string()> work) {
        ++inProgress_;
        lastActivity_ = config_.clock();
        sd_bus_message_ref(message);
        const char* sender = sd_bus_message_get_sender(message);
        config_.authoriser->check(
            bus_, sender ? sender : "", action, interactive,
            [this, message, refused = std::move(refused), fallback = std::move(fallback),
             work = std::move(work)](Authoriser::Answer answer) mutable {
                if (answer != Authoriser::Answer::allowed) {
                    Call call{message, std::move(refused), fallback};
                    reply(call);
                    return;
                }
                std::thread([this, message, fallback = std::move(fallback), work = std::move(work)] {
                    std::string body;
                    try {
                        body = work();
                    } catch (const std::exception&) {
                        body = fallback;
                    }
                    post({message, std::move(body), fallback});
                }).detach();
            });
    }

    void logResults(const char* verb, const std::vector<PrivilegedResult>& results, bool withDetail) {
        for (const auto& result : results) {
            std::string line = std::string(verb) + " " + result.path + ": " + std::string(rawValue(result.status));
            if (withDetail) line += " " + result.detail;
            config_.log->info(line);
        }
    }

    // ---- the six methods, on the loop thread ----

    static int version(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* self = static_cast<Service*>(userdata);
        self->dispatch(m, HelperIdentity::readAction, false, "", "", [] { return std::string(HelperIdentity::version); });
        return 1;
    }

    static int scan(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* self = static_cast<Service*>(userdata);
        self->dispatch(m, HelperIdentity::readAction, false, "[]", "[]",
                       [self] { return encode(SystemJunk::scan(self->config_.catalog)); });
        return 1;
    }

    static int removeJunk(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* self = static_cast<Service*>(userdata);
        const char* body = nullptr;
        if (sd_bus_message_read(m, "s", &body) < 0) return sd_bus_reply_method_return(m, "s", "[]");
        auto requests = HelperInput::removalRequests(body);
        if (!requests) return sd_bus_reply_method_return(m, "s", "[]");
        const auto paths = pathsOf(*requests);
        self->dispatch(m, HelperIdentity::cleanAction, true,
                       encode(HelperInput::refusedResults(paths, HelperInput::kNotAuthorizedDetail)), "[]",
                       [self, requests = std::move(*requests), paths] {
                           auto results = self->gate_.run(
                               [&] { return SystemJunk::remove(requests, self->config_.catalog); });
                           const auto answered = results ? std::move(*results)
                                                         : HelperInput::refusedResults(paths, HelperInput::kBusyDetail);
                           self->logResults("remove", answered, true);
                           return encode(answered);
                       });
        return 1;
    }

    static int quarantine(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* self = static_cast<Service*>(userdata);
        const char* body = nullptr;
        const std::string invalid = encode(HelperInput::invalidQuarantineReply());
        if (sd_bus_message_read(m, "s", &body) < 0) return sd_bus_reply_method_return(m, "s", invalid.c_str());
        auto request = HelperInput::quarantineRequest(body);
        if (!request) return sd_bus_reply_method_return(m, "s", invalid.c_str());
        std::string refused = encode(HelperInput::refusedResults({request->path}, HelperInput::kNotAuthorizedDetail)[0]);
        self->dispatch(
            m, HelperIdentity::startupAction, true, std::move(refused), "", [self, request = std::move(*request)] {
                auto result = self->gate_.run([&] {
                    return SystemJunk::quarantineLaunchJob(
                        request, self->config_.catalog,
                        [](const std::string& bytes, const std::string& path) { DurableRecord::write(bytes, path); },
                        [self](const std::string& path) {
                            const auto systemd = self->config_.systemd();
                            SystemJunk::stopJob(path, *systemd);
                        });
                });
                const auto answered =
                    result ? std::move(*result) : HelperInput::refusedResults({request.path}, HelperInput::kBusyDetail)[0];
                self->config_.log->info("quarantine " + request.path + ": " + std::string(rawValue(answered.status)));
                return encode(answered);
            });
        return 1;
    }

    static int restore(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* self = static_cast<Service*>(userdata);
        const char* path = nullptr;
        if (sd_bus_message_read(m, "s", &path) < 0) return sd_bus_reply_method_return(m, "s", "");
        if (!HelperInput::acceptablePath(path)) return sd_bus_reply_method_return(m, "s", "");
        const std::string requested = path;
        self->dispatch(m, HelperIdentity::startupAction, true,
                       encode(HelperInput::refusedResults({requested}, HelperInput::kNotAuthorizedDetail)[0]), "",
                       [self, requested] {
                           auto result = self->gate_.run(
                               [&] { return SystemJunk::restoreLaunchJob(requested, self->config_.catalog); });
                           const auto answered = result ? std::move(*result)
                                                        : HelperInput::refusedResults({requested},
                                                                                      HelperInput::kBusyDetail)[0];
                           self->config_.log->info("restore " + requested + ": " +
                                                   std::string(rawValue(answered.status)));
                           return encode(answered);
                       });
        return 1;
    }

    static int deleteSnapshots(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* self = static_cast<Service*>(userdata);
        char** strv = nullptr;
        if (sd_bus_message_read_strv(m, &strv) < 0) return sd_bus_reply_method_return(m, "s", "");
        std::vector<std::string> names;
        for (char** name = strv; name && *name; ++name) {
            names.emplace_back(*name);
            free(*name);
        }
        free(strv);
        if (!HelperInput::acceptableSnapshotNames(names)) return sd_bus_reply_method_return(m, "s", "");
        self->dispatch(m, HelperIdentity::snapshotAction, true,
                       encode(HelperInput::refusedResults(names, HelperInput::kNotAuthorizedDetail)), "[]",
                       [self, names] {
                           auto results = self->gate_.run(
                               [&] { return SystemJunk::deleteLocalSnapshots(names, self->config_.snapper); });
                           const auto answered =
                               results ? std::move(*results) : HelperInput::refusedResults(names, HelperInput::kBusyDetail);
                           size_t removed = 0;
                           for (const auto& result : answered) removed += result.status == Status::removed;
                           self->config_.log->info("delete snapshots " + std::to_string(names.size()) + ": " +
                                                   std::to_string(removed) + " removed");
                           return encode(answered);
                       });
        return 1;
    }

    static constexpr sd_bus_vtable kVtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("Version", "", "s", &Service::version, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("ScanSystemJunk", "", "s", &Service::scan, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("RemoveSystemJunk", "s", "s", &Service::removeJunk, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("QuarantineLaunchJob", "s", "s", &Service::quarantine, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("RestoreLaunchJob", "s", "s", &Service::restore, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("DeleteLocalSnapshots", "as", "s", &Service::deleteSnapshots, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END,
    };

    const HelperConfig& config_;
    HelperMutationGate gate_;
    sd_event* event_ = nullptr;
    sd_bus* bus_ = nullptr;
    sd_bus_slot* slot_ = nullptr;
    sd_event_source* wake_ = nullptr;
    sd_event_source* timer_ = nullptr;
    int eventFd_ = -1;
    // Loop-thread state.
    int inProgress_ = 0;
    std::chrono::steady_clock::time_point lastActivity_;
    // Finished work waiting for its reply.
    std::mutex mutex_;
    std::deque<Call> finished_;
};

} // namespace

int runHelperService(const HelperConfig& config) {
    Service service(config);
    return service.run();
}

} // namespace corvand
