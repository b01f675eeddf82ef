#include "concurrency/JobWatch.h"

namespace vellumin {

namespace {
// How often the watch looks: a job's silence is judged to about this.
constexpr std::chrono::milliseconds kLook{250};
} // namespace

JobWatch::JobWatch(QObject* parent, corvand::ScanControlPtr control, std::function<void()> ended,
                   std::chrono::milliseconds silence)
    : QObject(parent), control_(std::move(control)), ended_(std::move(ended)), silence_(silence) {
    seen_ = control_->looks();
    seenAt_ = std::chrono::steady_clock::now();
    timer_.setInterval(kLook);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { look(); });
    timer_.start();
}

void JobWatch::finish() {
    finished_ = true;
    timer_.stop();
}

void JobWatch::look() {
    if (finished_) return;
    const auto now = std::chrono::steady_clock::now();
    // A stopped job polls its control at its next item and ends: one that does not within the limit is held.
    const bool stopped = control_->cancelAsked();
    if (stopped && !stopSeen_) {
        stopSeen_ = true;
        stoppedAt_ = now;
    }
    const uint32_t looks = control_->looks();
    if (looks != seen_) {
        seen_ = looks;
        seenAt_ = now;
    }
    if (now - seenAt_ < silence_ && !(stopSeen_ && now - stoppedAt_ >= std::min(silence_, kLook * 8))) return;
    finish();
    if (ended_) ended_();
}

} // namespace vellumin
