#pragma once
// The subcommands of vellumin-bench. Each takes its own arguments and prints one JSON object per line.

#include <cstdint>
#include <span>
#include <string_view>

#include "tree/FileTree.h"

namespace vellumin::bench {

using Arguments = std::span<char* const>;

int tree(Arguments args);
int measure(Arguments args);
int derive(Arguments args);
int scan(Arguments args);
int table(Arguments args);
int map(Arguments args);
int helper(Arguments args);
int systemCleanup(Arguments args);
int trash(Arguments args);
int staging(Arguments args);
int storeCleanup(Arguments args);
int guard(Arguments args);
int dups(Arguments args);
int snapshot(Arguments args);
int large(Arguments args);
int sample(Arguments args);
int junk(Arguments args);
int developer(Arguments args);
int apps(Arguments args);
int photos(Arguments args);

// A generated tree of `count` nodes with realistic names (folders of 1 to 40 entries), finished and indexed.
corvand::FileTreePtr syntheticTree(int64_t count, uint64_t seed);

// Peak resident memory of the whole process so far, in bytes.
long long peakResidentBytes();

// Value of "--name value" in args, or `fallback`.
std::string_view option(Arguments args, std::string_view name, std::string_view fallback = {});

} // namespace vellumin::bench
