/*
 * Checks how the bytes received from a second start are split into links: lines end with a
 * newline, an empty line finishes the request, and limits apply to one line and to the whole. The
 * tests pass strings straight to readLinkRequest, so no socket is involved.
 */
#include <gtest/gtest.h>

#include "app/LinkRequest.h"

using namespace vellumin;

namespace {

using State = LinkRequest::State;

// The end is judged at the end of the received bytes, so "a\n\nb\n\n" yields both links rather
// than stopping after "a". An incomplete request reports no links, even when a full line has
// arrived.
TEST(LinkRequestTest, ReadsTheLinesOfAFinishedRequest) {
    struct Case {
        std::string received;
        State state;
        std::vector<std::string> links;
    } cases[] = {
        {"", State::incomplete, {}},
        {"\n", State::complete, {}},
        {"vellumin://scan?path=/tmp\n", State::incomplete, {}},
        {"vellumin://scan?path=/tmp\n\n", State::complete, {"vellumin://scan?path=/tmp"}},
        {"a\nb\n\n", State::complete, {"a", "b"}},
        {"a\n\nb\n\n", State::complete, {"a", "b"}}, // an empty line before the end carries nothing
        {"\n\n", State::complete, {}},
        {"a\nb", State::incomplete, {}},
        {"\r\n\n", State::complete, {"\r"}},            // bytes are handed on as sent; the link's check refuses them
        {std::string("a\0b\n\n", 5), State::complete, {std::string("a\0b", 3)}},
        // Limits of 32 bytes a line and 512 in all.
        {std::string(32, 'a') + "\n\n", State::complete, {std::string(32, 'a')}},
        {std::string(33, 'a') + "\n\n", State::tooLong, {}},
        {std::string(33, 'a'), State::tooLong, {}}, // refused before its line ends
        {std::string(512, '\n'), State::complete, {}},
        {std::string(513, '\n'), State::tooLong, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.received));
        const LinkRequest request = readLinkRequest(c.received, 32);
        EXPECT_EQ(request.state, c.state);
        EXPECT_EQ(request.links, c.links);
    }
}

TEST(LinkRequestTest, TheDefaultLimitTakesTheLongestAcceptedScanLink) {
    // The prefix up to and including the slash is 22 bytes, so the link is exactly 16384 bytes
    // long.
    const std::string link = "vellumin://scan?path=/" + std::string(16384 - 22, 'a');
    EXPECT_EQ(readLinkRequest(link + "\n\n").links, std::vector<std::string>{link});
    EXPECT_EQ(readLinkRequest(std::string(kMaximumLinkBytes + 1, 'a')).state, State::tooLong);
}

} // namespace
