#pragma once
// The single-instance link protocol's request, as the listening instance reads it: plain C++ over the bytes a later
// start sent, so the reading is tested (and fuzzed) without sockets.
//
// Wire format: each link as one UTF-8 line ending in "\n"; an empty line ends the request ("\n\n" after the last link,
// or a lone "\n" that only asks the instance to come forward). Empty lines before the end carry no link.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vellumin {

// Longer than any scan link the application accepts (16,384 bytes), so the link's own check gives the message.
inline constexpr size_t kMaximumLinkBytes = 65536;

struct LinkRequest {
    enum class State : uint8_t {
        incomplete, // more bytes are needed
        complete,   // the request ended; `links` holds its links
        tooLong,    // a line is longer than the limit, or all of it longer than 16 times that: drop the connection
    };
    State state = State::incomplete;
    std::vector<std::string> links; // the non-empty lines in the order sent (bytes as sent, not checked as UTF-8)
};

// What the bytes received so far on one connection amount to. `maximumLineBytes` is the longest line taken; tests
// pass a small one.
LinkRequest readLinkRequest(std::string_view received, size_t maximumLineBytes = kMaximumLinkBytes);

} // namespace vellumin
