/*
 * Asks polkit over D-Bus whether a caller may perform an action, without blocking the bus loop.
 * The check sends the question and leaves the reply callback with the bus as user data; the answer
 * handler takes it back, decodes the verdict and runs it. A failed send, a timeout or an
 * unreadable answer is reported as an error, never as allowed.
 */
#include <cerrno>
#include <chrono>
#include <memory>

#include <systemd/sd-bus.h>

#include "protocol/HelperLimits.h"
#include "service/Authoriser.h"

namespace corvand {

namespace {

// Long enough for a person to type a password; the application's wait for an operation covers it.
constexpr uint64_t kPolkitTimeoutMicroseconds =
    std::chrono::duration_cast<std::chrono::microseconds>(HelperLimits::authorisation).count();
constexpr uint32_t kAllowUserInteraction = 1;

class PolkitAuthoriser : public Authoriser {
public:
    void check(sd_bus* bus, const std::string& sender, const std::string& action, bool interactive,
               Reply reply) override {
        sd_bus_message* message = nullptr;
        int r = sd_bus_message_new_method_call(bus, &message, "org.freedesktop.PolicyKit1",
                                               "/org/freedesktop/PolicyKit1/Authority",
                                               "org.freedesktop.PolicyKit1.Authority", "CheckAuthorization");
        if (r >= 0)
            r = sd_bus_message_append(message, "(sa{sv})sa{ss}us", "system-bus-name", 1, "name", "s", sender.c_str(),
                                      action.c_str(), 0, interactive ? kAllowUserInteraction : 0u, "");
        // The callback must outlive this function, so it moves to the heap; once the call is
        // queued, the answer handler owns it.
        auto* pending = new Reply(std::move(reply));
        if (r >= 0) r = sd_bus_call_async(bus, nullptr, message, &PolkitAuthoriser::answered, pending,
                                          kPolkitTimeoutMicroseconds);
        sd_bus_message_unref(message);
        // A call that was not queued gets no answer, so the callback runs and is freed here,
        // before check returns.
        if (r < 0) {
            (*pending)(Answer::error);
            delete pending;
        }
    }

private:
    static int answered(sd_bus_message* message, void* userdata, sd_bus_error*) {
        std::unique_ptr<Reply> reply(static_cast<Reply*>(userdata));
        Answer answer = Answer::error;
        int authorized = 0, challenge = 0;
        // A timeout also arrives as a method error and keeps the answer at error. A readable reply
        // with authorized 0 is denied, whatever challenge says.
        if (!sd_bus_message_is_method_error(message, nullptr) &&
            sd_bus_message_enter_container(message, 'r', "bba{ss}") >= 0 &&
            sd_bus_message_read(message, "bb", &authorized, &challenge) >= 0)
            answer = authorized ? Answer::allowed : Answer::denied;
        (*reply)(answer);
        return 0;
    }
};

} // namespace

std::shared_ptr<Authoriser> makePolkitAuthoriser() { return std::make_shared<PolkitAuthoriser>(); }

} // namespace corvand
