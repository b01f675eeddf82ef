#pragma once
// How a pass over a range of ordinals is split: pieces of at least `pieceSize` consecutive ordinals, at most one per
// processor (TreeIndex::inParallel). The defaults are the production values; tests pass others to force one piece or
// many on small trees, and every pass must give the same result either way.

#include <cstdint>

#include "tree/TreeIndex.h"

namespace corvand {

struct Parallelism {
    int32_t pieceSize = TreeIndex::kPieceSize;
    int processors = 0; // 0: the processors this process may run on

    int effectiveProcessors() const noexcept { return processors > 0 ? processors : activeProcessorCount(); }
};

} // namespace corvand
