#pragma once
// Small pictures of image files for the photo tiles: decoded off the GUI thread on a small pool of its own, whose
// threads start with the cache and stay, so a decode never waits on a thread that cannot start. Kept in one
// cache of the process keyed by path, bounded by the bytes of its pictures. A picture is decoded once however many
// tiles ask for it at the same time. A file that cannot be decoded (missing, damaged, not an image) is remembered with
// the stamp it had, and is tried again only once that stamp changes: a tile repaints when its decode ends, so retrying
// at every request would decode a bad file over and over for as long as its tile is on screen.

#include <functional>
#include <map>
#include <optional>
#include <set>

#include <QCache>
#include <QImage>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include "common/FileStamp.h"
#include "concurrency/BoundedCall.h"

namespace vellumin {

class ThumbnailCache : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kDefaultCostLimit = 96LL * 1024 * 1024; // bytes of decoded pixels
    static constexpr int kDecoders = 2;

    explicit ThumbnailCache(qint64 costLimit = kDefaultCostLimit, QObject* parent = nullptr);
    // Returns at once: decodes not begun are dropped, and those running end on their own (their pictures are dropped).
    ~ThumbnailCache() override;

    // The one cache of the application (made on first use, on the GUI thread).
    static ThumbnailCache& shared();

    // The cached picture of `path`, or null.
    const QImage* find(const QString& path) const { return cache_.object(path); }
    // Starts decoding `path` to at most `maxSide` pixels on its longer side unless it is cached, being decoded, or
    // failed before and is unchanged since (same stamp, or still missing).
    void request(const QString& path, int maxSide);
    bool pending(const QString& path) const { return pending_.contains(path); }
    qint64 totalCost() const { return cache_.totalCost(); }
    qint64 costLimit() const { return cache_.maxCost(); }
    int decodesStarted() const { return started_; }
    // True while no decode (nor the decoders' start-up) runs (tests).
    bool idle() const { return pool_->activeThreadCount() == 0; }
    // Waits for every decode in flight (tests).
    void waitForDecodes() { pool_->waitForDone(); }
    // The pools of ended caches not yet deleted: their decodes still run (tests).
    static int poolsEnding() noexcept;

signals:
    // A decode of `path` ended; `ok` false when the file gave no picture.
    void finished(const QString& path, bool ok);

private:
    void deliver(const QString& path, QImage image, std::optional<corvand::FileStamp> stamp);

    QCache<QString, QImage> cache_;
    std::set<QString> pending_;
    std::map<QString, std::optional<corvand::FileStamp>> failed_; // path → its stamp when the decode failed
    CallLane stampLane_; // the stamp of a failed file, read again one at a time
    // Owned, but never waited for: a decode may be held by a drive that does not answer, so the cache's end gives the
    // pool to a thread of its own that deletes it once its decodes have ended.
    QThreadPool* pool_;
    int started_ = 0;
};

} // namespace vellumin
