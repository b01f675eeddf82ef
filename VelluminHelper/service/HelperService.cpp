#include "service/HelperService.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <optional>
#include <deque>
#include <mutex>
#include <thread>

#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <systemd/sd-event.h>
#include <unistd.h>

#include <filewalk/thread.h>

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

// The replies of one call besides its work's own: when polkit refuses, when the work throws or its reply is not valid
// bus text, and when the helper is too busy to take it (none: a LimitsExceeded bus error, for the reads).
struct Replies {
    std::string refused;
    std::string fallback;
    std::optional<std::string> busy;
};

// The work of a call on the pool, with the limit it must keep (counted from the call's authorisation).
using Work = std::function<std::string(const SystemJunk::CallLimit& limit)>;

// One accepted call from its arrival to its reply. `answered` makes sure it is answered once.
struct Pending {
    sd_bus_message* message = nullptr;
    Replies replies;
    Work work; // none: the reply is the fallback text, on the loop thread (Version)
    SystemJunk::CallLimit limit;
    bool answered = false;
};

void freeStrings(char** strv) {
    for (char** item = strv; item && *item; ++item) free(*item);
    free(strv);
}

std::vector<std::string> pathsOf(const std::vector<PrivilegedRequest>& requests) {
    std::vector<std::string> paths;
    for (const auto& request : requests) paths.push_back(request.path);
    return paths;
}

// systemd's manager for one change, connected on first use, so a change that never needs it never connects and a
// failure to connect is the failure of the step that needed it.
class SystemdSession {
public:
    explicit SystemdSession(const std::function<std::unique_ptr<SystemdControl>()>& make) : make_(make) {}
    SystemdControl& get() {
        if (!control_) control_ = make_();
        return *control_;
    }

private:
    const std::function<std::unique_ptr<SystemdControl>()>& make_;
    std::unique_ptr<SystemdControl> control_;
};

// A fixed set of worker threads, made once at start-up, and a bounded queue in front of them. Nothing here creates a
// thread per call, so a flood of calls cannot make the daemon run out of threads; a job beyond the queue is refused.
class WorkPool {
public:
    WorkPool(size_t workers, size_t queueLimit) : queueLimit_(queueLimit) {
        for (size_t i = 0; i < workers; ++i) {
            try {
                threads_.emplace_back(corvand::startThread([this] { serve(); }));
            } catch (const std::exception&) {
                break; // fewer workers than asked: still a working pool, unless none could be made
            }
        }
    }
    ~WorkPool() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (auto& thread : threads_) thread.join();
    }
    bool running() const { return !threads_.empty(); }

    // Queues `job`; false when the queue is full (or memory ran out), and the job is then not run.
    bool trySubmit(std::function<void()> job) noexcept {
        try {
            std::lock_guard lock(mutex_);
            if (queue_.size() >= queueLimit_) return false;
            queue_.push_back(std::move(job));
        } catch (...) {
            return false;
        }
        wake_.notify_one();
        return true;
    }

private:
    void serve() {
        while (true) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
                if (queue_.empty()) return;
                job = std::move(queue_.front());
                queue_.pop_front();
            }
            try {
                job();
            } catch (...) {
                // a job answers its own call; nothing may end the worker
            }
        }
    }

    const size_t queueLimit_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::vector<corvand::Thread> threads_;
};

// Enough workers for a scan and a change beside a few more reads; every change still runs alone inside the gate.
constexpr size_t kWorkers = 4;
constexpr size_t kQueueLimit = 16;
// Calls accepted and not yet answered (waiting for polkit, queued or running); one more is refused at once.
constexpr int kCallLimit = 64;
// How often the exit looks again whether the calls that came in before the name was released are answered.
constexpr std::chrono::milliseconds kDrainCheck{20};

class Service {
public:
    explicit Service(const HelperConfig& config)
        : config_(config), gate_(config.lockFile), lastActivity_(config.clock()) {}

    ~Service() {
        pool_.reset(); // nothing is queued at exit; running work has posted its reply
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
        pool_ = std::make_unique<WorkPool>(kWorkers, kQueueLimit);
        if (!pool_->running()) return -EAGAIN;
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

    // The idle check, on the loop thread. Once idle, the name is given up first, so the bus sends new callers to a
    // new helper (or tells them there is none) instead of to a process on its way out; the calls that reached this
    // one before that are still answered, and the loop ends when none is left.
    static int onTimer(sd_event_source* source, uint64_t, void* userdata) {
        auto* self = static_cast<Service*>(userdata);
        auto interval = self->config_.idleCheck;
        if (self->draining_) {
            uint64_t queued = 0;
            if (self->inProgress_ == 0 && (sd_bus_get_n_queued_read(self->bus_, &queued) < 0 || queued == 0))
                return sd_event_exit(self->event_, 0);
            interval = std::min(interval, std::chrono::duration_cast<std::chrono::milliseconds>(kDrainCheck));
        } else if (helperIsIdle(self->inProgress_, self->gate_.isBusy(), self->lastActivity_, self->config_.clock(),
                                self->config_.idleAfter)) {
            if (self->config_.onIdle) self->config_.onIdle();
            self->draining_ = true;
            if (sd_bus_release_name(self->bus_, self->config_.serviceName.c_str()) < 0)
                return sd_event_exit(self->event_, 0); // the bus is gone: nobody is left to answer
            interval = std::min(interval, std::chrono::duration_cast<std::chrono::milliseconds>(kDrainCheck));
        }
        sd_event_source_set_time_relative(source, static_cast<uint64_t>(interval.count()) * 1000);
        return sd_event_source_set_enabled(source, SD_EVENT_ONESHOT);
    }

    // Replies of finished work, on the loop thread.
    static int onWake(sd_event_source*, int fd, uint32_t, void* userdata) {
        auto* self = static_cast<Service*>(userdata);
        uint64_t ignored;
        (void)!read(fd, &ignored, sizeof ignored);
        std::deque<std::pair<std::shared_ptr<Pending>, std::string>> finished;
        {
            std::lock_guard lock(self->mutex_);
            finished.swap(self->finished_);
        }
        for (auto& [call, body] : finished) self->answer(*call, body);
        return 0;
    }

    // Sends the reply (or the fallback when the reply cannot be sent) and counts the call out.
    void answer(Pending& call, const std::string& body) noexcept {
        if (call.answered) return;
        call.answered = true;
        if (sd_bus_reply_method_return(call.message, "s", body.c_str()) < 0)
            sd_bus_reply_method_return(call.message, "s", call.replies.fallback.c_str());
        release(call);
    }

    void answerBusy(Pending& call) noexcept {
        if (call.answered) return;
        call.answered = true;
        replyBusy(call.message, call.replies);
        release(call);
    }

    void release(Pending& call) noexcept {
        sd_bus_message_unref(call.message);
        call.message = nullptr;
        --inProgress_;
        lastActivity_ = config_.clock();
    }

    static void replyBusy(sd_bus_message* message, const Replies& replies) noexcept {
        if (replies.busy)
            sd_bus_reply_method_return(message, "s", replies.busy->c_str());
        else
            sd_bus_reply_method_errorf(message, SD_BUS_ERROR_LIMITS_EXCEEDED, "%s",
                                       std::string(HelperInput::kOverloadedDetail).c_str());
    }

    // Called from a worker thread with the finished reply.
    void post(std::shared_ptr<Pending> call, std::string body) {
        {
            std::lock_guard lock(mutex_);
            finished_.emplace_back(std::move(call), std::move(body));
        }
        const uint64_t one = 1;
        (void)!write(eventFd_, &one, sizeof one);
    }

    // Stations 2 to 4 for a call whose argument was accepted: polkit, then `work` on the pool (or, without work, the
    // fallback text as the answer on the loop thread), then the reply. Nothing thrown here leaves the bus callback.
    void dispatch(sd_bus_message* message, const char* action, bool interactive, Replies replies, Work work) noexcept {
        std::shared_ptr<Pending> call;
        try {
            call = std::make_shared<Pending>();
            call->replies = std::move(replies);
            call->work = std::move(work);
        } catch (...) {
            return replyBusy(message, {});
        }
        call->message = sd_bus_message_ref(message);
        ++inProgress_;
        lastActivity_ = config_.clock();
        if (inProgress_ > kCallLimit) return answerBusy(*call);
        try {
            const char* sender = sd_bus_message_get_sender(message);
            config_.authoriser->check(bus_, sender ? sender : "", action, interactive,
                                      [this, call](Authoriser::Answer verdict) { authorised(call, verdict); });
        } catch (...) {
            answerBusy(*call);
        }
    }

    void authorised(const std::shared_ptr<Pending>& call, Authoriser::Answer verdict) noexcept {
        if (call->answered) return;
        if (verdict != Authoriser::Answer::allowed) return answer(*call, call->replies.refused);
        if (!call->work) return answer(*call, call->replies.fallback);
        // The limit runs from here: time spent waiting for a worker is part of it, so a call ends by its limit after
        // polkit's answer however busy the pool is, and the application's wait (HelperLimits) covers it.
        call->limit.deadline = call->limit.now() + config_.callLimit;
        const bool queued = pool_->trySubmit([this, call] {
            std::string body;
            try {
                body = call->work(call->limit);
            } catch (...) {
                body = call->replies.fallback;
            }
            post(call, std::move(body));
        });
        if (!queued) answerBusy(*call);
    }

    void logResults(const char* verb, const std::vector<PrivilegedResult>& results, bool withDetail) {
        for (const auto& result : results) {
            std::string line = std::string(verb) + " " + result.path + ": " + std::string(rawValue(result.status));
            if (withDetail) line += " " + result.detail;
            config_.log->info(line);
        }
    }

    // ---- the methods, on the loop thread ----

    // A method as the bus calls it: whatever it throws ends as an error reply here, never inside sd-bus.
    template <int (*Method)(sd_bus_message*, Service*)>
    static int guarded(sd_bus_message* m, void* userdata, sd_bus_error*) noexcept {
        try {
            return Method(m, static_cast<Service*>(userdata));
        } catch (...) {
            return sd_bus_reply_method_errorf(m, SD_BUS_ERROR_LIMITS_EXCEEDED, "%s",
                                              std::string(HelperInput::kOverloadedDetail).c_str());
        }
    }

    static int version(sd_bus_message* m, Service* self) {
        self->dispatch(m, HelperIdentity::readAction, false, {"", HelperIdentity::version, std::nullopt}, {});
        return 1;
    }

    static int scan(sd_bus_message* m, Service* self) {
        self->dispatch(m, HelperIdentity::readAction, false, {"[]", "[]", std::nullopt},
                       [self](const SystemJunk::CallLimit& limit) {
                           auto scanned = SystemJunk::scan(self->config_.catalog, limit);
                           if (scanned.stopped)
                               self->config_.log->info("scan stopped at its time limit with " +
                                                       std::to_string(scanned.items.size()) + " items");
                           return encode(SystemScanReply{std::move(scanned.items), scanned.stopped});
                       });
        return 1;
    }

    // snapper lets only root list snapshots on a default set-up: the listing is a read, without the gate.
    static int listSnapshots(sd_bus_message* m, Service* self) {
        self->dispatch(m, HelperIdentity::readAction, false, {"[]", "[]", std::nullopt},
                       [self](const SystemJunk::CallLimit&) {
                           return encodeSnapshotNames(SystemJunk::listLocalSnapshots(self->config_.snapper));
                       });
        return 1;
    }

    // What the helper holds in quarantine, from its own records: a read, without the gate, so the application can
    // offer Restore for a quarantine it stopped waiting for.
    static int listQuarantined(sd_bus_message* m, Service* self) {
        self->dispatch(m, HelperIdentity::readAction, false, {"[]", "[]", std::nullopt},
                       [self](const SystemJunk::CallLimit&) {
                           return encodeQuarantinedPaths(SystemJunk::listQuarantined(self->config_.catalog));
                       });
        return 1;
    }

    static int removeJunk(sd_bus_message* m, Service* self) {
        const char* body = nullptr;
        if (sd_bus_message_read(m, "s", &body) < 0) return sd_bus_reply_method_return(m, "s", "[]");
        auto requests = HelperInput::removalRequests(body);
        if (!requests) return sd_bus_reply_method_return(m, "s", "[]");
        const auto paths = pathsOf(*requests);
        self->dispatch(m, HelperIdentity::cleanAction, true,
                       {encode(HelperInput::refusedResults(paths, HelperInput::kNotAuthorizedDetail)), "[]",
                        encode(HelperInput::refusedResults(paths, HelperInput::kOverloadedDetail))},
                       [self, requests = std::move(*requests), paths](const SystemJunk::CallLimit& limit) {
                           auto results = self->gate_.run(
                               [&] { return SystemJunk::remove(requests, self->config_.catalog, limit); });
                           const auto answered = results ? std::move(*results)
                                                         : HelperInput::refusedResults(paths, HelperInput::kBusyDetail);
                           self->logResults("remove", answered, true);
                           return encode(answered);
                       });
        return 1;
    }

    static int quarantine(sd_bus_message* m, Service* self) {
        const char* body = nullptr;
        const std::string invalid = encode(HelperInput::invalidQuarantineReply());
        if (sd_bus_message_read(m, "s", &body) < 0) return sd_bus_reply_method_return(m, "s", invalid.c_str());
        auto request = HelperInput::quarantineRequest(body);
        if (!request) return sd_bus_reply_method_return(m, "s", invalid.c_str());
        Replies replies{encode(HelperInput::refusedResults({request->path}, HelperInput::kNotAuthorizedDetail)[0]), "",
                        encode(HelperInput::refusedResults({request->path}, HelperInput::kOverloadedDetail)[0])};
        self->dispatch(
            m, HelperIdentity::startupAction, true, std::move(replies),
            [self, request = std::move(*request)](const SystemJunk::CallLimit&) {
                auto result = self->gate_.run([&] {
                    SystemdSession systemd(self->config_.systemd);
                    return SystemJunk::quarantineLaunchJob(
                        request, self->config_.catalog,
                        [](const std::string& bytes, const std::string& path) { DurableRecord::write(bytes, path); },
                        [&](const std::string& path, const SystemJunk::BeforeStop& record) {
                            return SystemJunk::stopJob(path, systemd.get(), {}, record);
                        },
                        [&] { systemd.get().reload(); });
                });
                const auto answered =
                    result ? std::move(*result) : HelperInput::refusedResults({request.path}, HelperInput::kBusyDetail)[0];
                self->config_.log->info("quarantine " + request.path + ": " + std::string(rawValue(answered.status)));
                return encode(answered);
            });
        return 1;
    }

    static int restore(sd_bus_message* m, Service* self) {
        const char* path = nullptr;
        if (sd_bus_message_read(m, "s", &path) < 0) return sd_bus_reply_method_return(m, "s", "");
        if (!HelperInput::acceptablePath(path)) return sd_bus_reply_method_return(m, "s", "");
        const std::string requested = path;
        self->dispatch(m, HelperIdentity::startupAction, true,
                       {encode(HelperInput::refusedResults({requested}, HelperInput::kNotAuthorizedDetail)[0]), "",
                        encode(HelperInput::refusedResults({requested}, HelperInput::kOverloadedDetail)[0])},
                       [self, requested](const SystemJunk::CallLimit&) {
                           auto result = self->gate_.run([&] {
                               SystemdSession systemd(self->config_.systemd);
                               return SystemJunk::restoreLaunchJob(requested, self->config_.catalog,
                                                                   [&] { systemd.get().reload(); });
                           });
                           const auto answered = result ? std::move(*result)
                                                        : HelperInput::refusedResults({requested},
                                                                                      HelperInput::kBusyDetail)[0];
                           self->config_.log->info("restore " + requested + ": " +
                                                   std::string(rawValue(answered.status)));
                           return encode(answered);
                       });
        return 1;
    }

    static int deleteSnapshots(sd_bus_message* m, Service* self) {
        char** strv = nullptr;
        if (sd_bus_message_read_strv(m, &strv) < 0) return sd_bus_reply_method_return(m, "s", "");
        std::vector<std::string> names;
        try {
            for (char** name = strv; name && *name; ++name) names.emplace_back(*name);
        } catch (...) {
            freeStrings(strv);
            throw;
        }
        freeStrings(strv);
        if (!HelperInput::acceptableSnapshotNames(names)) return sd_bus_reply_method_return(m, "s", "");
        self->dispatch(m, HelperIdentity::snapshotAction, true,
                       {encode(HelperInput::refusedResults(names, HelperInput::kNotAuthorizedDetail)), "[]",
                        encode(HelperInput::refusedResults(names, HelperInput::kOverloadedDetail))},
                       [self, names](const SystemJunk::CallLimit&) {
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
        SD_BUS_METHOD("Version", "", "s", &Service::guarded<&Service::version>, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("ScanSystemJunk", "", "s", &Service::guarded<&Service::scan>, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("RemoveSystemJunk", "s", "s", &Service::guarded<&Service::removeJunk>, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("QuarantineLaunchJob", "s", "s", &Service::guarded<&Service::quarantine>, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("RestoreLaunchJob", "s", "s", &Service::guarded<&Service::restore>, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("DeleteLocalSnapshots", "as", "s", &Service::guarded<&Service::deleteSnapshots>, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("ListLocalSnapshots", "", "s", &Service::guarded<&Service::listSnapshots>, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("ListQuarantinedLaunchJobs", "", "s", &Service::guarded<&Service::listQuarantined>,
                      SD_BUS_VTABLE_UNPRIVILEGED),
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
    std::unique_ptr<WorkPool> pool_;
    // Loop-thread state.
    int inProgress_ = 0;
    bool draining_ = false; // the name is released; answering what came before, then exiting
    std::chrono::steady_clock::time_point lastActivity_;
    // Finished work waiting for its reply.
    std::mutex mutex_;
    std::deque<std::pair<std::shared_ptr<Pending>, std::string>> finished_;
};

} // namespace

int runHelperService(const HelperConfig& config) {
    Service service(config);
    return service.run();
}

} // namespace corvand
