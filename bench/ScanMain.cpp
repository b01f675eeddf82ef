// vellumin-bench-scan <folder> [--workers N] [--plain]: `vellumin-bench scan` in a process that holds only the
// scanner, so that the peak memory it reports is the scan's own.

#include <cstddef>

#include "Commands.h"

int main(int argc, char** argv) {
    return vellumin::bench::scan(vellumin::bench::Arguments(argv + 1, static_cast<size_t>(argc - 1)));
}
