#pragma once
// The one way the program writes a file whole, for C++ callers: a thin owner of filewalk's corvand_replace_* (see
// <filewalk/write.h>). The bytes go to a temporary file beside the destination, are flushed, and the temporary file is
// renamed over the name, so a link standing at that name is replaced and whatever it points to is never written; on
// failure the old file stays as it was and no temporary file is left.

#include <string>
#include <string_view>
#include <system_error>

#include <sys/types.h>

#include <filewalk/write.h>

namespace corvand {

// Thrown by a commit when the new bytes were renamed into place but the flush of the folder failed. The name already
// holds the complete new file and every reader sees it; only its survival across a power loss is unproven. A caller
// that must not act on an unproven file treats it like any other failure; one that only records what it already did
// may take the file as written. code() is the errno of the failed flush.
class RecordNotFlushed : public std::system_error {
public:
    using std::system_error::system_error;
};

struct ReplaceOptions {
    // The new file's permission bits, reduced by the umask (0600 for the program's own records and settings, 0644
    // for exports the user keeps).
    mode_t mode = 0600;
    // A regular file standing at the name keeps its permission bits (an export over a file the user made 0600 stays
    // private); a link passes nothing on.
    bool keepMode = false;
    // The temporary file's name before its UUID; empty: ".vellumin-".
    std::string prefix;
    // Tests only: reaches into the steps (see corvand_write_seam). Production code passes none.
    const corvand_write_seam* seam = nullptr;
};

// A whole-file replacement being written. One thread. Destroying it before commit() gives it up: the temporary file
// is removed and the name is untouched. Every failure is a std::system_error with the errno of the failing step
// (generic category) and the step in what().
class ReplacingFile {
public:
    // Replaces the file at `path`. The folder part is opened by the kernel's walk (links in it are followed, as for
    // any destination the user names in a save panel); the last component is never followed.
    explicit ReplacingFile(const std::string& path, const ReplaceOptions& options = {});
    // Replaces `name` (one component) in the open folder `folder`, which the caller keeps open until the end.
    ReplacingFile(int folder, const std::string& name, const ReplaceOptions& options = {});
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;
    ~ReplacingFile();

    // The temporary file, for callers that write through their own descriptor-based encoder. Valid until commit().
    int fd() const noexcept { return replacement_.fd; }
    void write(std::string_view bytes);
    // Flushes, renames over the name and flushes the folder. Throws RecordNotFlushed when only the last flush failed.
    void commit();
    // Removes the temporary file; the name is untouched. Nothing happens after a commit.
    void abandon() noexcept;

private:
    [[noreturn]] void fail(int error);
    corvand_replacement replacement_{};
};

// The whole replacement in one call: `bytes` written to `path` as ReplacingFile does.
void writeReplacing(const std::string& path, std::string_view bytes, const ReplaceOptions& options = {});

// True when `name` is exactly a temporary file name a replacement with `prefix` makes: the prefix, then an upper-case
// version 4 UUID ("<prefix>XXXXXXXX-XXXX-4XXX-YXXX-XXXXXXXXXXXX").
bool isReplacementTemporaryName(std::string_view name, std::string_view prefix) noexcept;

// Removes from the folder `folder` the temporary files that replacements with `prefix` left when the program was
// killed before they finished: entries whose name isReplacementTemporaryName accepts and that are regular files of
// the effective user (never a link, a folder or anything else, and no other name). The folder itself is opened
// without following a link at its last component. Returns how many were removed; a folder that cannot be opened
// gives 0.
int removeLeftoverReplacements(const std::string& folder, std::string_view prefix);

// The step of a replacement as a reader would name it ("create the temporary file", "rename it over the name", …).
const char* replaceStepText(corvand_write_step step) noexcept;

} // namespace corvand
