// The update feed's signature file beside the feed: its first line is the signature text, the rest the feed bytes.
// The key is fixed (made from a known seed), so the seed corpus holds a feed with its valid signature and the run
// starts from the path that accepts one.

#include <array>

#include <sodium.h>

#include "FuzzInput.h"
#include "updates/UpdateFeed.h"

using namespace vellumin;
using vellumin::fuzz::expect;

namespace {

// The public key of the seed 0x00, 0x01 … 0x1f.
std::string publicKey() {
    std::array<unsigned char, crypto_sign_SEEDBYTES> seed{};
    for (size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<unsigned char>(i);
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> pk{};
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> sk{};
    crypto_sign_seed_keypair(pk.data(), sk.data(), seed.data());
    return std::string(reinterpret_cast<const char*>(pk.data()), pk.size());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    expect(initialiseSignatureChecks(), "libsodium initialises");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string key = publicKey();
    const auto [signature, feed] = vellumin::fuzz::splitFirstLine(vellumin::fuzz::asText(data, size));
    const bool verified = verifyFeedSignature(feed, signature, key);
    // The same signature never also verifies another feed (one byte more), nor with a key of another length.
    if (verified) expect(!verifyFeedSignature(std::string(feed) + " ", signature, key), "a signature covers its bytes");
    expect(!verifyFeedSignature(feed, signature, key.substr(1)), "a short key verifies nothing");
    return 0;
}
