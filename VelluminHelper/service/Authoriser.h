#pragma once
// Who may call the helper. Linux cannot prove which program is on the other end of a bus connection, so every call
// is authorised on its own by polkit for the caller's unique bus name.

#include <functional>
#include <memory>
#include <string>

struct sd_bus;

namespace corvand {

class Authoriser {
public:
    enum class Answer { allowed, denied, error };
    using Reply = std::function<void(Answer)>;

    virtual ~Authoriser() = default;
    // Asks whether the bus name `sender` may perform the polkit `action`, letting polkit ask the user for a password
    // when `interactive`. `reply` runs exactly once, on the thread that runs `bus`'s event loop (possibly before
    // check returns). Anything but `allowed` refuses the call.
    virtual void check(sd_bus* bus, const std::string& sender, const std::string& action, bool interactive,
                       Reply reply) = 0;
};

// org.freedesktop.PolicyKit1.Authority.CheckAuthorization on `bus` for the subject "system-bus-name", asynchronously.
// A polkit that does not answer within the time limit, or answers with an error, gives Answer::error.
std::shared_ptr<Authoriser> makePolkitAuthoriser();

} // namespace corvand
