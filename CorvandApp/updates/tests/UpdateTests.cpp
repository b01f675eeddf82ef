/*
 * Tests the settings rules, the signature check, the choice of a build, and the controller
 * together with its settings section, all without a network. Helpers make a valid set of settings,
 * fresh key pairs, signatures and small feeds; the tests then vary one of these at a time or hand
 * the bytes straight to receiveFeed(). Tests that generate keys do so through makeKeys(), which
 * initialises libsodium before any signing.
 */
#include <QByteArray>

#include <gtest/gtest.h>
#include <sodium.h>

#include "updates/UpdateController.h"
#include "updates/UpdateSettingsSection.h"

#include <QCheckBox>
#include <QPushButton>

using namespace vellumin;

namespace {

// This must stay the host of the feed addresses in validInfo(), or the valid cases are rejected.
constexpr const char* kHost = "vellumin.app";

std::string base64(const std::string& bytes) {
    return QByteArray::fromStdString(bytes).toBase64().toStdString();
}

// The starting point that validation accepts. The default key merely has the right length, 32
// bytes; a test that verifies signatures passes in a generated public key instead.
UpdateInfo validInfo(const std::string& key = std::string(32, 'k')) {
    return {
        {UpdateKey::channel, std::string("stable")},
        {UpdateKey::feedURL, std::string("https://vellumin.app/updates/appcast.xml")},
        {UpdateKey::publicKey, base64(key)},
        {UpdateKey::requireSignedFeed, true},
        {UpdateKey::verifyBeforeExtraction, true},
        {UpdateKey::systemProfiling, false},
    };
}

// Both keys are raw bytes, which may include zeros, so they are built with explicit sizes and must
// not be handled as C strings.
struct KeyPair {
    std::string publicKey, secretKey;
};

// Each call generates a new pair, so two calls give keys that do not verify each other's
// signatures.
KeyPair makeKeys() {
    EXPECT_TRUE(initialiseSignatureChecks());
    unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(pk, sk);
    return {std::string(reinterpret_cast<char*>(pk), sizeof pk), std::string(reinterpret_cast<char*>(sk), sizeof sk)};
}

// Gives the Base64 text that verifyFeedSignature() expects. The length of secretKey is not passed
// to libsodium, so it must be a whole secret key from makeKeys().
std::string sign(const std::string& message, const std::string& secretKey) {
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                         reinterpret_cast<const unsigned char*>(secretKey.data()));
    return base64(std::string(reinterpret_cast<char*>(signature), sizeof signature));
}

// Each pair is a version and a maximum system version. "130" gives the title "Build 130" and the
// short version "v130". The prefixed elements show that names are matched without their prefix.
// The texts are inserted unescaped, so they must not contain XML markup characters.
std::string feedOf(std::initializer_list<std::pair<const char*, const char*>> items) {
    std::string xml = R"(<?xml version="1.0"?><rss xmlns:sparkle="urn:x"><channel>)";
    for (const auto& [version, maximum] : items) {
        xml += "<item><title>Build ";
        xml += version;
        xml += "</title><sparkle:version>";
        xml += version;
        xml += "</sparkle:version><sparkle:shortVersionString>v";
        xml += version;
        xml += "</sparkle:shortVersionString>";
        // An empty maximum leaves the element out, which parseFeed() reports as an empty string
        // and systemAccepts() reads as no upper bound.
        if (*maximum) xml += std::string("<sparkle:maximumSystemVersion>") + maximum + "</sparkle:maximumSystemVersion>";
        xml += "<link>https://vellumin.app/download</link></item>";
    }
    return xml + "</channel></rss>";
}

} // namespace

TEST(UpdateConfiguration, EveryRequirementIsChecked) {
    struct Case {
        const char* what;
        std::function<void(UpdateInfo&)> change;
        bool valid;
    } cases[] = {
        {"valid stable", [](UpdateInfo&) {}, true},
        {"valid beta", [](UpdateInfo& i) {
             // Channel and feed path have to change together: the later case that switches only
             // the channel to beta, keeping the stable path, is rejected.
             i[UpdateKey::channel] = std::string("beta");
             i[UpdateKey::feedURL] = std::string("https://vellumin.app/updates/beta/appcast.xml");
         }, true},
        {"channel case", [](UpdateInfo& i) { i[UpdateKey::channel] = std::string("Stable"); }, false},
        {"channel word", [](UpdateInfo& i) { i[UpdateKey::channel] = std::string("nightly"); }, false},
        {"channel missing", [](UpdateInfo& i) { i.erase(UpdateKey::channel); }, false},
        {"channel not text", [](UpdateInfo& i) { i[UpdateKey::channel] = true; }, false},
        {"http", [](UpdateInfo& i) { i[UpdateKey::feedURL] = std::string("http://vellumin.app/updates/appcast.xml"); }, false},
        {"other host", [](UpdateInfo& i) { i[UpdateKey::feedURL] = std::string("https://evil.example/updates/appcast.xml"); }, false},
        {"host suffix", [](UpdateInfo& i) { i[UpdateKey::feedURL] = std::string("https://vellumin.app.evil.example/updates/appcast.xml"); }, false},
        {"user info", [](UpdateInfo& i) { i[UpdateKey::feedURL] = std::string("https://x@vellumin.app/updates/appcast.xml"); }, false},
        {"stable path on beta", [](UpdateInfo& i) { i[UpdateKey::channel] = std::string("beta"); }, false},
        {"other path", [](UpdateInfo& i) { i[UpdateKey::feedURL] = std::string("https://vellumin.app/updates/appcast.xml/"); }, false},
        {"query", [](UpdateInfo& i) { i[UpdateKey::feedURL] = std::string("https://vellumin.app/updates/appcast.xml?x=1"); }, false},
        {"not a URL", [](UpdateInfo& i) { i[UpdateKey::feedURL] = std::string("::::"); }, false},
        {"key 31 bytes", [](UpdateInfo& i) { i[UpdateKey::publicKey] = base64(std::string(31, 'k')); }, false},
        {"key 33 bytes", [](UpdateInfo& i) { i[UpdateKey::publicKey] = base64(std::string(33, 'k')); }, false},
        {"key not Base64", [](UpdateInfo& i) { i[UpdateKey::publicKey] = std::string("not*base64!"); }, false},
        {"signed feed false", [](UpdateInfo& i) { i[UpdateKey::requireSignedFeed] = false; }, false},
        {"verify missing", [](UpdateInfo& i) { i.erase(UpdateKey::verifyBeforeExtraction); }, false},
        {"profiling missing", [](UpdateInfo& i) { i.erase(UpdateKey::systemProfiling); }, false},
        {"profiling true", [](UpdateInfo& i) { i[UpdateKey::systemProfiling] = true; }, false},
        {"profiling as number", [](UpdateInfo& i) { i[UpdateKey::systemProfiling] = int64_t{0}; }, false},
    };
    for (const auto& c : cases) {
        // Every case starts from a fresh valid set, so a rejection comes from its own change and
        // not from an earlier one.
        UpdateInfo info = validInfo();
        c.change(info);
        const auto configuration = validateUpdateConfiguration(info, kHost);
        EXPECT_EQ(configuration.has_value(), c.valid) << c.what;
        if (configuration) {
            // The configuration holds the decoded key, 32 raw bytes, and not the Base64 text from
            // the settings.
            EXPECT_EQ(configuration->publicKey, std::string(32, 'k'));
        }
    }
    // Without settings there is nothing to accept, and with an empty web host even the valid set
    // fails.
    EXPECT_FALSE(validateUpdateConfiguration({}, kHost).has_value());
    EXPECT_FALSE(validateUpdateConfiguration(validInfo(), "").has_value());
}

TEST(UpdateConfiguration, ThisBuildIsUnconfiguredByDefault) {
    // The feed address and the key are empty unless the build sets them.
    UpdateController controller(UpdateController::forThisBuild(false));
    // This holds only for a build compiled without valid feed settings; one that sets them ends in
    // a different state.
    EXPECT_EQ(controller.state(), UpdateController::State::unconfigured);
}

// The rows also fix the order of the decisions. Invalid settings win over the preview flag (second
// row), and the preview flag wins although starting would succeed (third row). Only valid settings
// outside a preview get as far as the result of start.
TEST(UpdateController, TheFourStatesAndWhatTheSectionOffers) {
    struct Case {
        bool validSettings, preview, starts;
        UpdateController::State state;
        std::optional<QString> notice;
        bool canCheck;
    } cases[] = {
        {false, false, true, UpdateController::State::unconfigured, unconfiguredNotice(kHost), false},
        {false, true, true, UpdateController::State::unconfigured, unconfiguredNotice(kHost), false},
        {true, true, true, UpdateController::State::testCopy, QString("Updates are off in test copies."), false},
        {true, false, false, UpdateController::State::failedToStart, failedToStartNotice(kHost), false},
        {true, false, true, UpdateController::State::running, std::nullopt, true},
    };
    for (const auto& c : cases) {
        UpdateController::Environment env;
        // The channel alone is not enough: the feed address, the key and the three switches are
        // missing, so validation fails.
        env.info = c.validSettings ? validInfo() : UpdateInfo{{UpdateKey::channel, std::string("stable")}};
        env.preview = c.preview;
        env.webHost = kHost;
        env.runningBuild = "5";
        // A structured copy in a local lets the lambda capture the value itself, so the stored
        // function does not refer to the loop's case.
        const bool starts = c.starts;
        env.start = [starts] { return starts; };
        UpdateController controller(env);
        EXPECT_EQ(controller.state(), c.state);
        EXPECT_EQ(controller.notice(), c.notice);
        EXPECT_EQ(controller.canCheck(), c.canCheck);
        EXPECT_FALSE(controller.automaticDownloads());

        UpdateSettingsSection section(controller);
        EXPECT_EQ(section.checkButton()->isEnabled(), c.canCheck);
        // In these five rows this comes to the same as canCheck, since only the running row has no
        // notice.
        EXPECT_EQ(section.automaticChecksToggle()->isEnabled(), c.canCheck || !c.notice);
        // Nothing is ever downloaded here, so no toggle offers it.
        for (const QCheckBox* toggle : section.findChildren<QCheckBox*>())
            EXPECT_FALSE(toggle->text().contains("Download")) << toggle->text().toStdString();
        EXPECT_TRUE(section.footerText().startsWith("Update notices are signed by Vellumin"));
        // Without a notice the search is for a control character that the footer does not contain,
        // so contains() is false, just as has_value() is.
        EXPECT_EQ(section.footerText().contains(c.notice.value_or("\x01")), c.notice.has_value());
        // Outside the running state the toggle refuses and keeps showing the controller's value.
        if (c.state != UpdateController::State::running) {
            // click() does nothing on a disabled button, and the toggle is disabled in these
            // states, so both values stay off.
            section.automaticChecksToggle()->click();
            EXPECT_FALSE(controller.automaticChecks());
            EXPECT_FALSE(section.automaticChecksToggle()->isChecked());
        }
    }
}

TEST(UpdateFeed, SignaturesAreCheckedOnTheExactBytes) {
    const KeyPair keys = makeKeys();
    // A second, equally well-formed pair shows that it matters which key signed, not just that the
    // signature is valid.
    const KeyPair other = makeKeys();
    const std::string feed = feedOf({{"130", ""}});
    const std::string signature = sign(feed, keys.secretKey);
    EXPECT_TRUE(verifyFeedSignature(feed, signature, keys.publicKey));
    // White space around the Base64 text is trimmed before decoding, so it does not matter.
    EXPECT_TRUE(verifyFeedSignature(feed, "  " + signature + "\n", keys.publicKey));
    // One added space changes the signed message, though the XML would still mean the same.
    EXPECT_FALSE(verifyFeedSignature(feed + " ", signature, keys.publicKey));
    EXPECT_FALSE(verifyFeedSignature(feed, signature, other.publicKey));
    // Here the signature itself is genuine, but it was made with the other secret key.
    EXPECT_FALSE(verifyFeedSignature(feed, sign(feed, other.secretKey), keys.publicKey));
    // The next three fail before any cryptography: empty text decodes to zero bytes, "!!!" is not
    // Base64, and 63 bytes is one short of a signature.
    EXPECT_FALSE(verifyFeedSignature(feed, "", keys.publicKey));
    EXPECT_FALSE(verifyFeedSignature(feed, "!!!", keys.publicKey));
    EXPECT_FALSE(verifyFeedSignature(feed, base64(std::string(63, 'x')), keys.publicKey));
    // Keys of 31 and 33 bytes are refused by length, even though the first 32 bytes of the longer
    // one are the right key.
    EXPECT_FALSE(verifyFeedSignature(feed, signature, keys.publicKey.substr(0, 31)));
    EXPECT_FALSE(verifyFeedSignature(feed, signature, keys.publicKey + "x"));
}

TEST(UpdateFeed, BuildNumbersAndTheChoiceOfTheNewerBuild) {
    EXPECT_EQ(buildNumber("57"), 57);
    EXPECT_EQ(buildNumber("+57"), 57);
    EXPECT_EQ(buildNumber("-3"), -3);
    // Build numbers are whole numbers, so a dotted version is not read part by part but counts as
    // 0.
    EXPECT_EQ(buildNumber("1.2.3"), 0);
    EXPECT_EQ(buildNumber(""), 0);
    EXPECT_EQ(buildNumber("+"), 0);
    // buildNumber() does not trim; parseFeed() has already trimmed the texts it stores.
    EXPECT_EQ(buildNumber(" 5"), 0);
    EXPECT_EQ(buildNumber("9223372036854775807"), INT64_MAX);
    // One above INT64_MAX still fits the unsigned magnitude and is refused by the range test. With
    // a minus sign the same digits are exactly INT64_MIN.
    EXPECT_EQ(buildNumber("9223372036854775808"), 0);
    EXPECT_EQ(buildNumber("-9223372036854775808"), INT64_MIN);

    auto items = parseFeed(feedOf({{"120", ""}, {"130", ""}, {"130", ""}}));
    ASSERT_TRUE(items.has_value());
    // The third item is renamed next, which needs it to exist; the new title tells the two builds
    // numbered 130 apart.
    ASSERT_EQ(items->size(), 3u);
    (*items)[2].title = "second 130";
    // Against 125, build 120 is too old and the first 130 becomes the best; the second is equal,
    // not larger, and does not replace it.
    const auto best = bestUpdate(*items, "125", "12");
    ASSERT_TRUE(best.has_value());
    EXPECT_EQ(best->title, "Build 130"); // the first of equal builds
    EXPECT_EQ(best->shortVersion, "v130");
    EXPECT_EQ(best->link, "https://vellumin.app/download");

    // Both versions read as 0, while the running "0" is raised to 1, so neither is newer.
    EXPECT_FALSE(bestUpdate(*parseFeed(feedOf({{"1.2.3", ""}, {"", ""}})), "0", "12").has_value());
    // The largest build is skipped when its maximum system version excludes this system.
    const auto skipped = bestUpdate(*parseFeed(feedOf({{"140", "11.9"}, {"135", "12.9"}})), "125", "12.4");
    // For system 12.4, the maximum 11.9 fails at 12 against 11, while 12.9 passes at 4 against 9.
    // That leaves 135, which is above 125.
    ASSERT_TRUE(skipped.has_value());
    EXPECT_EQ(skipped->version, "135");
    // A missing or zero running build counts as 1.
    EXPECT_EQ(bestUpdate(*parseFeed(feedOf({{"2", ""}})), "", "12")->version, "2");
    EXPECT_EQ(bestUpdate(*parseFeed(feedOf({{"2", ""}})), "0", "12")->version, "2");
    // Build 1 is not above the raised running build of 1, so nothing is offered.
    EXPECT_FALSE(bestUpdate(*parseFeed(feedOf({{"1", ""}})), "0", "12").has_value());

    // The item is still open when rss closes, which is an XML error and not an empty list.
    EXPECT_FALSE(parseFeed("<rss><item></rss>").has_value());
}

// One controller judges four feeds in turn, so each step also shows that its outcome replaces the
// one before. env.start keeps its default here, which really initialises libsodium.
TEST(UpdateController, OnlyAVerifiedFeedIsBelieved) {
    const KeyPair keys = makeKeys();
    UpdateController::Environment env;
    env.info = validInfo(keys.publicKey);
    env.webHost = kHost;
    env.runningBuild = "125";
    env.systemVersion = "12";
    UpdateController controller(env);
    ASSERT_EQ(controller.state(), UpdateController::State::running);

    const std::string feed = feedOf({{"130", ""}});
    const KeyPair forger = makeKeys();
    // The feed is well formed and newer, so only the signature by a different key can be the
    // reason to ignore it.
    controller.receiveFeed(QByteArray::fromStdString(feed), QByteArray::fromStdString(sign(feed, forger.secretKey)), true);
    EXPECT_FALSE(controller.available().has_value());
    EXPECT_EQ(controller.lastResult(), "The update information could not be verified, so it was ignored.");
    // A rejected feed does not change the state: the user can check again.
    EXPECT_TRUE(controller.canCheck());

    controller.receiveFeed(QByteArray::fromStdString(feed), QByteArray::fromStdString(sign(feed, keys.secretKey)), true);
    ASSERT_TRUE(controller.available().has_value());
    // The message uses the item's short version, "v130", and the web host, not the build number or
    // the link.
    EXPECT_EQ(controller.lastResult(), "Vellumin v130 is available from vellumin.app.");

    const std::string old = feedOf({{"100", ""}});
    // A verified feed whose newest build is 100, below the running 125, withdraws the offer of 130
    // made above.
    controller.receiveFeed(QByteArray::fromStdString(old), QByteArray::fromStdString(sign(old, keys.secretKey)), true);
    EXPECT_FALSE(controller.available().has_value());
    EXPECT_EQ(controller.lastResult(), "Vellumin is up to date.");

    const std::string broken = "<rss><item>";
    // The broken text is properly signed, so it passes verification and fails in parsing, which
    // has its own message.
    controller.receiveFeed(QByteArray::fromStdString(broken), QByteArray::fromStdString(sign(broken, keys.secretKey)), true);
    EXPECT_EQ(controller.lastResult(), "The update information could not be read.");
}

TEST(UpdateController, TheAutomaticChoiceIsRememberedAndAppliedOnlyWhileRunning) {
    // Declared before the controllers because the callback holds a reference to it and they keep a
    // copy of that callback.
    std::vector<bool> remembered;
    UpdateController::Environment env;
    env.info = validInfo();
    env.webHost = kHost;
    env.automaticChecks = true;
    env.rememberAutomaticChecks = [&remembered](bool on) { remembered.push_back(on); };
    {
        env.preview = true; // not running: the remembered choice is not applied
        UpdateController controller(env);
        EXPECT_FALSE(controller.automaticChecks());
    }
    env.preview = false;
    UpdateController controller(env);
    // The stored choice takes effect on construction, without a call to setAutomaticChecks().
    EXPECT_TRUE(controller.automaticChecks());
    controller.setAutomaticChecks(false);
    EXPECT_FALSE(controller.automaticChecks());
    // The single entry is the change just made: applying the stored choice at the start does not
    // store it again.
    EXPECT_EQ(remembered, std::vector<bool>{false});
}
