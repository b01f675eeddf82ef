#include "similar/PhotoThumbnail.h"

#include <atomic>

#include <QCoreApplication>
#include <QPointer>

#include <filewalk/thread.h>

#include "concurrency/BoundedCall.h"
#include "concurrency/PoolThreads.h"
#include "photos/PhotoDecoder.h"

namespace vellumin {

namespace {
std::atomic<int> endingPools{0};
} // namespace

int ThumbnailCache::poolsEnding() noexcept { return endingPools.load(); }

ThumbnailCache::ThumbnailCache(qint64 costLimit, QObject* parent) : QObject(parent), pool_(new QThreadPool) {
    cache_.setMaxCost(costLimit);
    pool_->setMaxThreadCount(kDecoders);
    // Started now and kept: a decoder that had to start when memory is short would lose its picture for good.
    keepPoolThreads(*pool_);
}

ThumbnailCache::~ThumbnailCache() {
    pool_->clear();
    pool_->moveToThread(nullptr); // deleted on another thread
    // The pool's own destructor joins its threads; a thread of its own does that, so no one here waits for a decode
    // held by a drive that does not answer. A thread refused by the system leaves the pool to the process.
    ++endingPools;
    try {
        corvand::startThread([pool = pool_] {
            pool->waitForDone();
            delete pool;
            --endingPools;
        }).detach();
    } catch (const std::exception&) {
        --endingPools;
    }
}

ThumbnailCache& ThumbnailCache::shared() {
    static auto* cache = new ThumbnailCache;
    return *cache;
}

void ThumbnailCache::request(const QString& path, int maxSide) {
    if (cache_.contains(path) || pending_.contains(path))
        return;
    const std::string file = path.toLocal8Bit().toStdString();
    if (const auto failed = failed_.find(path); failed != failed_.end()) {
        // Asked within the file-system limit, one call at a time: a file whose drive does not answer is not tried
        // again now.
        const auto now = callWithinLimit([file] { return corvand::FileStamp::read(file); }, &stampLane_);
        if (!now.answered() || *now.value == failed->second)
            return;
        failed_.erase(failed);
    }
    pending_.insert(path);
    ++started_;
    QPointer<ThumbnailCache> guard(this);
    pool_->start([guard, path, file, maxSide] {
        // Taken before reading, so a change during the decode shows as a new stamp at the next request.
        std::optional<corvand::FileStamp> stamp = corvand::FileStamp::read(file);
        corvand::PhotoDecoder::Request request;
        request.maxSide = maxSide;
        const corvand::PhotoDecoder::Decoded decoded = corvand::PhotoDecoder::decodeFile(file, request);
        QImage image;
        if (decoded.ok()) {
            const auto& picture = decoded.picture;
            image = QImage(picture.rgb.data(), picture.width, picture.height, picture.width * 3,
                           QImage::Format_RGB888)
                        .copy();
        }
        // The cache may be destroyed on the window's thread meanwhile: the hop goes to the application and the guard is
        // read there.
        QCoreApplication* application = QCoreApplication::instance();
        if (!application)
            return;
        QMetaObject::invokeMethod(
            application, [guard, path, image = std::move(image), stamp]() mutable {
                if (guard)
                    guard->deliver(path, std::move(image), stamp);
            },
            Qt::QueuedConnection);
    });
}

void ThumbnailCache::deliver(const QString& path, QImage image, std::optional<corvand::FileStamp> stamp) {
    pending_.erase(path);
    const bool ok = !image.isNull();
    if (!ok)
        failed_[path] = stamp;
    if (ok) {
        const qint64 cost = std::max<qint64>(1, image.sizeInBytes());
        cache_.insert(path, new QImage(std::move(image)), cost);
    }
    emit finished(path, ok);
}

} // namespace vellumin
