#pragma once
// The store's side of a long job whose thread may end up waiting in a file system that stopped answering (a share
// the laptop left): the job is ended from here, never waited for.
//
// A JobWatch looks at the job's ScanControl from the window's thread. A job polls its control between the items it
// works on; when no poll came for the silence limit, or the user stopped the job and it did not end within the same
// limit, the watch calls `ended` once: the store then takes the job as over (its busy flag down, its token given back,
// a notice naming what stopped answering) and bumps the job's generation, so a late answer from the thread left
// behind finds its job ended and changes nothing. The thread itself is left where it is: nothing joins it.
//
// The watch stops looking when it is destroyed or finished (the job's own answer came first).

#include <chrono>
#include <functional>

#include <QObject>
#include <QTimer>

#include "common/ScanControl.h"

namespace vellumin {

// The silence after which a job's thread is taken to wait in a file system that does not answer. Its bounded calls
// give up on a mount that stopped answering within the file-system limit and go on, so a job that keeps silent far
// past that is held by a call nothing bounded; the margin is for a loaded computer, where a job's thread may not run
// for seconds.
inline constexpr std::chrono::milliseconds kJobSilenceLimit{20000};

class JobWatch : public QObject {
public:
    // Starts looking at `control` (shared with the job). `ended` runs on the window's thread, at most once.
    JobWatch(QObject* parent, corvand::ScanControlPtr control, std::function<void()> ended,
             std::chrono::milliseconds silence = kJobSilenceLimit);

    // The job answered (or was replaced): no `ended` after this.
    void finish();
    bool finished() const noexcept { return finished_; }

private:
    void look();

    corvand::ScanControlPtr control_;
    std::function<void()> ended_;
    std::chrono::milliseconds silence_;
    uint32_t seen_ = 0;
    std::chrono::steady_clock::time_point seenAt_;
    std::chrono::steady_clock::time_point stoppedAt_;
    bool stopSeen_ = false;
    bool finished_ = false;
    QTimer timer_;
};

} // namespace vellumin
