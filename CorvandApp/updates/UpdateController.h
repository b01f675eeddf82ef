#pragma once
// The application's side of software updates. On Linux nothing installs itself: when this build is configured the
// controller reads the channel's signed feed over HTTPS, verifies its Ed25519 signature before reading anything in
// it, and tells the user about a newer build with a link to its download page. It never downloads or runs code.
//
// The controller ends its construction in one of four states and never changes state afterwards:
//   unconfigured   — the settings are invalid or absent: a notice that names the web site; nothing is started;
//   testCopy       — a preview build with valid settings: "Updates are off in test copies.";
//   failedToStart  — the signature library could not be initialised: a notice to download from the web site;
//   running        — checks can be made; `canCheck` is true while no check is in flight.
// Lives on the GUI thread; `changed` is emitted after every change of a published value.

#include <functional>
#include <optional>
#include <string>

#include <QObject>
#include <QString>
#include <QTimer>

#include "updates/UpdateConfiguration.h"
#include "updates/UpdateFeed.h"

class QNetworkAccessManager;

namespace vellumin {

class UpdateController : public QObject {
    Q_OBJECT
public:
    enum class State { unconfigured, testCopy, failedToStart, running };

    struct Environment {
        UpdateInfo info;
        bool preview = false;
        std::string webHost;
        std::string runningBuild;  // this build's number
        std::string systemVersion; // the running system's version, compared with the items' bounds
        std::function<bool()> start = initialiseSignatureChecks; // starting the updater; false: failed to start
        bool automaticChecks = false;                  // the remembered choice, applied only while running
        std::function<void(bool)> rememberAutomaticChecks; // stores a changed choice (may be empty)
    };
    // This build: its constants, its preview flag, and the system's version.
    static Environment forThisBuild(bool preview);

    explicit UpdateController(Environment environment, QObject* parent = nullptr);
    ~UpdateController() override;

    State state() const { return state_; }
    const std::optional<UpdateConfiguration>& configuration() const { return configuration_; }

    // Published values.
    bool canCheck() const { return canCheck_; }
    bool automaticChecks() const { return automaticChecks_; }
    bool automaticDownloads() const { return false; } // nothing is ever downloaded
    const std::optional<QString>& notice() const { return notice_; }
    // What the last check found: the newer build, or none.
    const std::optional<FeedItem>& available() const { return available_; }
    // The outcome of the last check the user asked for ("" before any): up to date, a newer build, or a failure.
    const QString& lastResult() const { return lastResult_; }

    // Only while running: turns the daily check on or off (on also checks once now) and remembers the choice. A
    // remembered "on" starts the daily check when the controller starts, with its first check a minute later.
    void setAutomaticChecks(bool on);
    // A check asked for by the user; nothing unless canCheck().
    void checkForUpdates();

    // Judges a fetched feed: verifies the signature, reads the items and picks the newer build. Public so the
    // judgement can be tested on bytes made in a test; the network path ends here too.
    void receiveFeed(const QByteArray& feed, const QByteArray& signatureText, bool userInitiated);
    // A fetch failed.
    void receiveFailure(const QString& reason, bool userInitiated);

signals:
    void changed();

private:
    void fetch(bool userInitiated);

    Environment environment_;
    State state_ = State::unconfigured;
    std::optional<UpdateConfiguration> configuration_;
    bool canCheck_ = false;
    bool automaticChecks_ = false;
    std::optional<QString> notice_;
    std::optional<FeedItem> available_;
    QString lastResult_;
    QNetworkAccessManager* network_ = nullptr; // made at the first check
    QTimer daily_;
};

// The notices that name the web site.
QString unconfiguredNotice(const std::string& webHost);
QString failedToStartNotice(const std::string& webHost);

} // namespace vellumin
