/*
 * Works out a group's joined id and reclaimable bytes, and rebuilds a report without removed
 * photos. The methods read only their own object and arguments, and removing() works on a copy.
 */
#include "photos/SimilarPhoto.h"

#include <limits>

namespace corvand {

std::string SimilarGroup::id() const {
    std::string joined;
    for (size_t i = 0; i < photos.size(); ++i) {
        if (i)
            joined += '|';
        joined += photos[i].path;
    }
    return joined;
}

int64_t SimilarGroup::extraBytes() const noexcept {
    int64_t total = 0;
    for (size_t i = 1; i < photos.size(); ++i) {
        const int64_t bytes = photos[i].bytes > 0 ? photos[i].bytes : 0;
        // The room left is compared before adding, because signed overflow is undefined; neither
        // value is negative, so the subtraction itself can't overflow.
        total = bytes > std::numeric_limits<int64_t>::max() - total ? std::numeric_limits<int64_t>::max()
                                                                     : total + bytes;
    }
    return total;
}

SimilarReport SimilarReport::removing(const RemovedPaths& removed) const {
    SimilarReport left = *this;
    left.groups.clear();
    for (const SimilarGroup& group : groups) {
        SimilarGroup kept;
        for (const SimilarPhoto& photo : group.photos)
            if (!removed.covers(photo.path))
                kept.photos.push_back(photo);
        if (kept.photos.size() >= 2)
            left.groups.push_back(std::move(kept));
    }
    return left;
}

} // namespace corvand
