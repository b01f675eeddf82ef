/*
 * Parses a link request from scratch on each call and keeps nothing between calls, so the caller
 * passes all bytes received so far, not just the newest.
 */
#include "app/LinkRequest.h"

namespace vellumin {

LinkRequest readLinkRequest(std::string_view received, size_t maximumLineBytes) {
    LinkRequest request;
    if (received.size() > maximumLineBytes * 16) {
        request.state = LinkRequest::State::tooLong;
        return request;
    }
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (true) {
        const size_t newline = received.find('\n', start);
        // Without a newline the count is huge and substr stops at the end, so an unfinished tail
        // is measured too.
        const std::string_view line = received.substr(start, newline - start);
        if (line.size() > maximumLineBytes) {
            request.state = LinkRequest::State::tooLong;
            return request;
        }
        if (newline == std::string_view::npos) break;
        lines.push_back(line);
        start = newline + 1;
    }
    // "a\n" is still incomplete; "a\n\n" splits into "a" and "" and yields one link.
    if (!(received.ends_with("\n\n") || received == "\n")) return request;
    request.state = LinkRequest::State::complete;
    for (const std::string_view line : lines)
        if (!line.empty()) request.links.emplace_back(line);
    return request;
}

} // namespace vellumin
