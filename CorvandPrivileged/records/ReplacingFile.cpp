/*
 * Wraps the C replacement calls in an object: a constructor begins, write() appends to the
 * temporary file, commit() puts it in place, and the destructor gives up what was not committed.
 * They share one corvand_replacement, whose failed_step supplies the exception's text and whose
 * renamed flag tells commit() which exception fits. Separate functions recognise the temporary
 * names by pattern and sweep a folder of those a killed process left.
 */
#include "records/ReplacingFile.h"

#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvand {

namespace {

int flagsOf(const ReplaceOptions& options) { return options.keepMode ? CORVAND_REPLACE_KEEP_MODE : 0; }
const char* prefixOf(const ReplaceOptions& options) {
    return options.prefix.empty() ? nullptr : options.prefix.c_str();
}

} // namespace

ReplacingFile::ReplacingFile(const std::string& path, const ReplaceOptions& options) {
    // c_str() ends at the first NUL, so "a\0b" would replace "a" instead.
    if (path.find('\0') != std::string::npos) throw std::system_error(EINVAL, std::generic_category(), "file name");
    const int error = corvand_replace_begin(path.c_str(), options.mode, flagsOf(options), prefixOf(options),
                                            options.seam, &replacement_);
    if (error != 0) fail(error);
}

ReplacingFile::ReplacingFile(int folder, const std::string& name, const ReplaceOptions& options) {
    if (name.find('\0') != std::string::npos) throw std::system_error(EINVAL, std::generic_category(), "file name");
    const int error = corvand_replace_begin_at(folder, name.c_str(), options.mode, flagsOf(options), prefixOf(options),
                                               options.seam, &replacement_);
    if (error != 0) fail(error);
}

ReplacingFile::~ReplacingFile() { abandon(); }

void ReplacingFile::write(std::string_view bytes) {
    if (const int error = corvand_replace_write(&replacement_, bytes.data(), bytes.size()); error != 0) {
        // fail() reads failed_step after this call, so abandon() must leave that field as the
        // write set it.
        abandon();
        fail(error);
    }
}

void ReplacingFile::commit() {
    const int error = corvand_replace_commit(&replacement_);
    if (error == 0) return;
    // Once renamed, the old file is gone and the error can come from the folder's flush alone;
    // before that, the name still holds the old file.
    if (replacement_.renamed)
        throw RecordNotFlushed(error, std::generic_category(), replaceStepText(replacement_.failed_step));
    fail(error);
}

void ReplacingFile::abandon() noexcept { corvand_replace_abandon(&replacement_); }

void ReplacingFile::fail(int error) {
    throw std::system_error(error > 0 ? error : EIO, std::generic_category(),
                            replaceStepText(replacement_.failed_step));
}

void writeReplacing(const std::string& path, std::string_view bytes, const ReplaceOptions& options) {
    ReplacingFile file(path, options);
    file.write(bytes);
    file.commit();
}

bool isReplacementTemporaryName(std::string_view name, std::string_view prefix) noexcept {
    if (!name.starts_with(prefix)) return false;
    const std::string_view id = name.substr(prefix.size());
    if (id.size() != 36) return false;
    for (size_t i = 0; i < id.size(); ++i) {
        const char c = id[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    // Index 14 opens the third group and holds the version, 4; index 19 opens the fourth, where
    // the variant bits 10 leave 8, 9, A or B.
    return id[14] == '4' && (id[19] == '8' || id[19] == '9' || id[19] == 'A' || id[19] == 'B');
}

int removeLeftoverReplacements(const std::string& folder, std::string_view prefix) {
    // An empty prefix would match files named by a bare UUID, which need not be leftovers.
    if (prefix.empty() || folder.find('\0') != std::string::npos) return 0;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return 0;
    // On success the listing owns fd and closedir() closes it, so fd is closed by hand just on
    // failure and stays usable in the loop.
    DIR* listing = ::fdopendir(fd);
    if (!listing) {
        ::close(fd);
        return 0;
    }
    int removed = 0;
    const uid_t self = ::geteuid();
    while (const dirent* entry = ::readdir(listing)) {
        if (!isReplacementTemporaryName(entry->d_name, prefix)) continue;
        struct stat s {};
        // Looking up the entry relative to fd keeps to the listed folder even if its path is
        // renamed meanwhile; a link fails S_ISREG because it is not followed.
        if (::fstatat(fd, entry->d_name, &s, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(s.st_mode) || s.st_uid != self)
            continue;
        if (::unlinkat(fd, entry->d_name, 0) == 0) ++removed;
    }
    ::closedir(listing);
    return removed;
}

const char* replaceStepText(corvand_write_step step) noexcept {
    switch (step) {
    case CORVAND_WRITE_OPEN_FOLDER: return "open the folder";
    case CORVAND_WRITE_CREATE: return "create the temporary file";
    case CORVAND_WRITE_DATA: return "write the temporary file";
    case CORVAND_WRITE_FLUSH: return "flush the temporary file";
    case CORVAND_WRITE_RENAME: return "rename it over the name";
    case CORVAND_WRITE_FLUSH_FOLDER: return "flush the folder";
    }
    return "write";
}

} // namespace corvand
