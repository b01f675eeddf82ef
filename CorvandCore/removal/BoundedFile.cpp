/*
 * Reads a whole regular file into memory and returns it only if it held still meanwhile. One stamp
 * is taken from the open descriptor before the first byte. After the last byte it is compared with
 * the descriptor again and then with whatever the path now names. The byte limit is enforced
 * twice, on the size at opening and on the bytes that actually arrive.
 */
#include "removal/BoundedFile.h"

#include <cerrno>
#include <limits>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filewalk/open.h>

#include "common/FileStamp.h"
#include "common/StorageError.h"

namespace corvand {

namespace {

constexpr int64_t kChunkBytes = 65536;

const char* const kInvalidLimit = "Invalid read limit.";
const char* const kNotOpened = "Saved file could not be safely opened.";
const char* const kTooLarge = "Saved file exceeds the supported size.";
const char* const kChanged = "Saved file changed while reading.";

struct Descriptor {
    int fd;
    ~Descriptor() { close(fd); } // a failing close changes nothing that was read
};

} // namespace

std::string BoundedFile::read(const std::string& path, int64_t maximum, const ScanControl* control,
                              const std::function<void(int64_t)>& afterChunk) {
    // The largest int64_t is refused because `maximum` + 1 is computed below and would overflow.
    if (maximum < 1 || maximum == std::numeric_limits<int64_t>::max()) throw StorageError::invalid(kInvalidLimit);
    const int fd = corvand_open_nofollow(path.c_str(), O_RDONLY);
    if (fd < 0) throw StorageError::unavailable(kNotOpened);
    // Owns the descriptor only once it is known to be valid, so every throw from here on closes
    // it.
    const Descriptor file{fd};

    struct stat opened {};
    if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_size > maximum)
        throw StorageError::invalid(kTooLarge);
    const FileStamp first = FileStamp::fromStat(opened);

    // The extra byte tells a full file from one that grew. With `maximum` 5 and five bytes, the
    // first read asks for 6 and gets 5, the next asks for 1 and gets 0, which ends the loop.
    const int64_t limit = maximum + 1;
    std::string bytes;
    bytes.reserve(static_cast<size_t>(std::min<int64_t>(opened.st_size + 1, limit)));
    int64_t count = 0;
    while (count <= maximum) {
        if (control && control->cancelled()) throw Cancelled();
        const int64_t want = std::min(kChunkBytes, limit - count);
        bytes.resize(static_cast<size_t>(count + want));
        const ssize_t n = ::read(fd, bytes.data() + count, static_cast<size_t>(want));
        // An interrupted read leaves `count` alone, so the same range is asked for again after
        // another cancellation check.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::system_error(errno, std::generic_category(), "read");
        count += n;
        bytes.resize(static_cast<size_t>(count));
        if (n == 0) break;
        if (afterChunk) afterChunk(count);
    }
    if (count > maximum) throw StorageError::changed(kChanged);

    struct stat again {};
    if (fstat(fd, &again) != 0 || !(FileStamp::fromStat(again) == first)) throw StorageError::changed(kChanged);
    // A file renamed over the path leaves the open descriptor's file intact, so the name needs its
    // own comparison.
    const auto named = FileStamp::read(path);
    if (!named || !(*named == first)) throw StorageError::changed(kChanged);
    return bytes;
}

} // namespace corvand
