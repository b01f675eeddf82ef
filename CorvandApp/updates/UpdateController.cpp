/*
 * Runs the update check: the constructor settles one state from the environment, and only the
 * running state fetches anything. A check downloads the feed, then its signature, and ends in
 * `receiveFeed` or `receiveFailure`. `canCheck_` is false between the start and either end, which
 * keeps checks from overlapping, so each path out of a fetch must reach one of the two. Replies
 * and timers work through the Qt event loop.
 */
#include "updates/UpdateController.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSysInfo>

#include "BuildInfo.h"

namespace vellumin {

namespace {

// 1 << 20 is 1,048,576 bytes; the limit applies to the download as it arrives and again to the
// finished feed.
constexpr qint64 kMaximumFeedBytes = 1 << 20;
constexpr int kDailyMilliseconds = 24 * 60 * 60 * 1000;

} // namespace

QString unconfiguredNotice(const std::string& webHost) {
    return "This copy looks for updates only when it was installed from " + QString::fromStdString(webHost) + ".";
}

QString failedToStartNotice(const std::string& webHost) {
    return "Updates failed to start. You can download the latest version from " + QString::fromStdString(webHost) + ".";
}

UpdateController::Environment UpdateController::forThisBuild(bool preview) {
    Environment env;
    env.info = buildUpdateInfo();
    env.preview = preview;
    // Built, then moved in: g++ 12 at -O3 misreads the assignment of a literal (a false -Wrestrict).
    env.webHost = std::string(build::kWebHost);
    env.runningBuild = std::string(build::kBuildVersion);
    env.systemVersion = QSysInfo::productVersion().toStdString();
    return env;
}

// The order of the tests matters: `start` is called only for a configured build that is not a
// preview, and a missing `start` counts as a failure. The parameter has been moved from, so the
// body reads `environment_`.
UpdateController::UpdateController(Environment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment)) {
    configuration_ = validateUpdateConfiguration(environment_.info, environment_.webHost);
    if (!configuration_) {
        state_ = State::unconfigured;
        notice_ = unconfiguredNotice(environment_.webHost);
        return;
    }
    if (environment_.preview) {
        state_ = State::testCopy;
        notice_ = "Updates are off in test copies.";
        return;
    }
    if (!environment_.start || !environment_.start()) {
        state_ = State::failedToStart;
        notice_ = failedToStartNotice(environment_.webHost);
        return;
    }
    state_ = State::running;
    canCheck_ = true;
    daily_.setInterval(kDailyMilliseconds);
    // Connected even when automatic checks are off, because `setAutomaticChecks` may start this
    // timer later.
    connect(&daily_, &QTimer::timeout, this, [this] {
        if (canCheck_) fetch(false);
    });
    if (environment_.automaticChecks) {
        automaticChecks_ = true;
        daily_.start();
        // The first check waits a minute; both flags are read again then, as the user may have
        // switched checks off or begun one meanwhile.
        QTimer::singleShot(60'000, this, [this] {
            if (automaticChecks_ && canCheck_) fetch(false);
        });
    }
}

UpdateController::~UpdateController() = default;

// Setting the value it already has does nothing, so the choice is not stored again. Switching on
// also checks at once, unless a check is under way, when `fetch` returns without effect.
void UpdateController::setAutomaticChecks(bool on) {
    if (state_ != State::running || on == automaticChecks_) return;
    automaticChecks_ = on;
    if (environment_.rememberAutomaticChecks) environment_.rememberAutomaticChecks(on);
    if (on) {
        daily_.start();
        fetch(false);
    } else {
        daily_.stop();
    }
    emit changed();
}

void UpdateController::checkForUpdates() {
    if (!canCheck_) return;
    fetch(true);
}

void UpdateController::fetch(bool userInitiated) {
    if (state_ != State::running || !canCheck_) return;
    // Created on the first check and owned by this object. The redirect policy refuses a step from
    // https down to http.
    if (!network_) {
        network_ = new QNetworkAccessManager(this);
        network_->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    }
    // Cleared before the signal, so listeners already see that no second check can start.
    canCheck_ = false;
    emit changed();

    auto get = [this](const QString& address) {
        QNetworkRequest request{QUrl(address)};
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        // A stalled transfer is aborted after 30 seconds and finishes with an error, which leads
        // to `receiveFailure` and frees `canCheck_` again.
        request.setTransferTimeout(30'000);
        QNetworkReply* reply = network_->get(request);
        // A feed is small; anything larger is not read.
        connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
            if (received > kMaximumFeedBytes) reply->abort();
        });
        return reply;
    };
    const QString feedAddress = QString::fromStdString(configuration_->feed);
    QNetworkReply* feed = get(feedAddress);
    // `get` is captured by copy because this handler runs after `fetch` has returned. The
    // signature is requested only once the feed has arrived, and `body` is carried along until
    // both are there.
    connect(feed, &QNetworkReply::finished, this, [this, feed, get, feedAddress, userInitiated] {
        feed->deleteLater();
        if (feed->error() != QNetworkReply::NoError) {
            receiveFailure(feed->errorString(), userInitiated);
            return;
        }
        const QByteArray body = feed->readAll();
        QNetworkReply* signature = get(feedAddress + ".sig");
        connect(signature, &QNetworkReply::finished, this, [this, signature, body, userInitiated] {
            signature->deleteLater();
            if (signature->error() != QNetworkReply::NoError) {
                receiveFailure(signature->errorString(), userInitiated);
                return;
            }
            receiveFeed(body, signature->readAll(), userInitiated);
        });
    });
}

// The size and signature are tested before `parseFeed`, so bytes that fail verification never
// reach the parser.
void UpdateController::receiveFeed(const QByteArray& feed, const QByteArray& signatureText, bool userInitiated) {
    if (state_ != State::running) return;
    canCheck_ = true;
    QString result;
    if (feed.size() > kMaximumFeedBytes ||
        !verifyFeedSignature(std::string_view(feed.constData(), static_cast<size_t>(feed.size())),
                             std::string_view(signatureText.constData(), static_cast<size_t>(signatureText.size())),
                             configuration_->publicKey)) {
        result = "The update information could not be verified, so it was ignored.";
    } else if (const auto items = parseFeed(std::string_view(feed.constData(), static_cast<size_t>(feed.size())));
               !items) {
        result = "The update information could not be read.";
    } else {
        // Replaces any earlier find, even with none, so an update no longer offered disappears.
        available_ = bestUpdate(*items, environment_.runningBuild, environment_.systemVersion);
        if (available_) {
            const QString version = QString::fromStdString(available_->shortVersion.empty() ? available_->version
                                                                                            : available_->shortVersion);
            result = "Vellumin " + version + " is available from " + QString::fromStdString(environment_.webHost) + ".";
        } else {
            result = "Vellumin is up to date.";
        }
    }
    // An automatic check that finds nothing newer leaves the last message as it was.
    if (userInitiated || available_) lastResult_ = result;
    emit changed();
}

void UpdateController::receiveFailure(const QString& reason, bool userInitiated) {
    if (state_ != State::running) return;
    canCheck_ = true;
    // A failed automatic check stays silent, but `changed` is still emitted because `canCheck_` is
    // true again.
    if (userInitiated) lastResult_ = "The update check failed: " + reason;
    emit changed();
}

} // namespace vellumin
