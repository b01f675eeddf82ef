#include "records/ReplacingFile.h"

#include <cerrno>

namespace corvand {

namespace {

int flagsOf(const ReplaceOptions& options) { return options.keepMode ? CORVAND_REPLACE_KEEP_MODE : 0; }
const char* prefixOf(const ReplaceOptions& options) {
    return options.prefix.empty() ? nullptr : options.prefix.c_str();
}

} // namespace

ReplacingFile::ReplacingFile(const std::string& path, const ReplaceOptions& options) {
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
        abandon();
        fail(error);
    }
}

void ReplacingFile::commit() {
    const int error = corvand_replace_commit(&replacement_);
    if (error == 0) return;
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
