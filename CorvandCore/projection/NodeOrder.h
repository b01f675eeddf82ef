#pragma once
// Orders of node lists shared by the passes over a projection.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "projection/Projection.h"

namespace corvand {

// Sorts by projection.size, largest first; equal sizes by path in ascending byte order (code-point order for UTF-8).
// Paths are built only for nodes whose sizes tie.
void sortLargestFirst(std::vector<FileNode*>& nodes, const Projection& projection);

// Sorts each run of equal keys [first, last) of an already key-sorted list by path in ascending byte order. `same`
// tells whether two neighbours hold equal keys.
template <typename Row, typename Same, typename NodeOf>
void sortTiesByPath(std::vector<Row>& rows, Same same, NodeOf nodeOf) {
    for (size_t i = 0; i < rows.size();) {
        size_t j = i + 1;
        while (j < rows.size() && same(rows[i], rows[j])) ++j;
        if (j - i > 1) {
            std::vector<std::pair<std::string, size_t>> run;
            run.reserve(j - i);
            for (size_t r = i; r < j; ++r) run.emplace_back(nodeOf(rows[r])->path(), r);
            std::sort(run.begin(), run.end());
            std::vector<Row> reordered;
            reordered.reserve(j - i);
            for (const auto& entry : run) reordered.push_back(rows[entry.second]);
            std::move(reordered.begin(), reordered.end(), rows.begin() + static_cast<std::ptrdiff_t>(i));
        }
        i = j;
    }
}

} // namespace corvand
