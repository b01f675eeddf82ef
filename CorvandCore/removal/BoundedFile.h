#pragma once
// The one guarded reader of files the application reads back: cleanup journals, the saved signature-check report,
// the rule source and its metadata.

#include <cstdint>
#include <functional>
#include <string>

#include "common/ScanControl.h"

namespace corvand {

class BoundedFile {
public:
    BoundedFile() = delete;

    // Reads the regular file at the absolute `path` completely, or throws. Every component of the path is opened
    // without following a symbolic link, the file non-blocking (so a FIFO or a device never holds the call) and its
    // type is checked with fstat before anything is read. At most `maximum` + 1 bytes are ever held, read in chunks
    // of at most 64 KiB.
    //
    // Throws StorageError:
    //   invalid("Invalid read limit.")                      `maximum` outside 1 ... INT64_MAX - 1 (nothing is opened);
    //   unavailable("Saved file could not be safely opened.") missing, unreadable, or a link anywhere in the path;
    //   invalid("Saved file exceeds the supported size.")   not a regular file, or larger than `maximum` when opened;
    //   changed("Saved file changed while reading.")        it grew past the limit, its identity, size, times or link
    //                                                        count changed during the read, or the path now names
    //                                                        another object.
    // Throws Cancelled when `control` is cancelled (asked before every chunk), and std::system_error for a failing
    // read. `afterChunk`, when given, is told the bytes read so far after every chunk (tests change the file there).
    static std::string read(const std::string& path, int64_t maximum, const ScanControl* control = nullptr,
                            const std::function<void(int64_t)>& afterChunk = {});
};

} // namespace corvand
