#include "similar/PhotoThumbnail.h"

#include <QPointer>

#include "photos/PhotoDecoder.h"

namespace vellumin {

ThumbnailCache::ThumbnailCache(qint64 costLimit, QObject* parent) : QObject(parent) {
    cache_.setMaxCost(costLimit);
    pool_.setMaxThreadCount(kDecoders);
}

ThumbnailCache::~ThumbnailCache() { pool_.waitForDone(); }

ThumbnailCache& ThumbnailCache::shared() {
    static auto* cache = new ThumbnailCache;
    return *cache;
}

void ThumbnailCache::request(const QString& path, int maxSide) {
    if (cache_.contains(path) || pending_.contains(path))
        return;
    pending_.insert(path);
    ++started_;
    QPointer<ThumbnailCache> guard(this);
    const std::string file = path.toLocal8Bit().toStdString();
    pool_.start([guard, path, file, maxSide] {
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
        if (!guard)
            return;
        QMetaObject::invokeMethod(
            guard.data(), [guard, path, image = std::move(image)]() mutable {
                if (guard)
                    guard->deliver(path, std::move(image));
            },
            Qt::QueuedConnection);
    });
}

void ThumbnailCache::deliver(const QString& path, QImage image) {
    pending_.erase(path);
    const bool ok = !image.isNull();
    if (ok) {
        const qint64 cost = std::max<qint64>(1, image.sizeInBytes());
        cache_.insert(path, new QImage(std::move(image)), cost);
    }
    emit finished(path, ok);
}

} // namespace vellumin
