/*
 * Finds the rule file in the first folder that has it, reads it whole under a size bound, checks
 * that it is UTF-8 and pairs it with a version from the metadata file beside it. Text and metadata
 * come from the same folder, since the choice is made once. A problem with the rules is thrown to
 * the caller, while a problem with the metadata only leaves the version as "Installed".
 */
#include "signatures/SignatureSource.h"

#include <cerrno>
#include <charconv>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

#include <simdjson.h>

#include "common/Paths.h"
#include "common/StorageError.h"
#include "removal/BoundedFile.h"

namespace corvand {

namespace {

constexpr int64_t kMaximumRuleSize = 8'000'000;   // checked on the file's size before it is opened
constexpr int64_t kMaximumRuleRead = 8'388'608;   // what the bounded read holds at most
constexpr int64_t kMaximumMetaRead = 65'536;
constexpr const char* kRuleFile = "signatures.yara";
constexpr const char* kMetaFile = "signatures.meta.json";

} // namespace

std::vector<std::string> SignatureSource::standardRoots() {
    return {"/var/lib/Vellumin/Signatures", "/usr/share/vellumin/signatures"};
}

std::string signatureVersion(std::string_view metaBytes) {
    const std::string fallback = "Installed";
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    // The elements below refer to memory held by `parser`, so it has to outlive them. get()
    // returns an error code that is zero on success, which makes a true condition the failure
    // path.
    if (parser.parse(metaBytes.data(), metaBytes.size()).get(root)) return fallback;
    simdjson::dom::object object;
    if (root.get_object().get(object)) return fallback;
    simdjson::dom::element value;
    if (object["Version"].get(value)) return fallback;
    int64_t whole = 0;
    uint64_t wholeUnsigned = 0;
    double number = 0;
    // Integers are tried before double because get_double also accepts them, and a double would
    // lose digits above 2^53. The unsigned read covers values past the int64_t range.
    if (!value.get_int64().get(whole)) return std::to_string(whole);
    if (!value.get_uint64().get(wholeUnsigned)) return std::to_string(wholeUnsigned);
    if (!value.get_double().get(number)) {
        char text[64];
        // Without a precision argument to_chars writes the shortest text that reads back as the
        // same double, so 12.5 becomes "12.5" in any locale.
        auto [end, error] = std::to_chars(text, text + sizeof text, number);
        if (error == std::errc()) return std::string(text, end);
    }
    return fallback;
}

SignatureSource SignatureSource::installed(const std::vector<std::string>& roots) {
    std::string folder;
    for (const auto& root : roots) {
        if (::access(childPath(root, kRuleFile).c_str(), F_OK) == 0) {
            folder = root;
            break;
        }
    }
    if (folder.empty()) throw StorageError::unavailable(kSignaturesUnavailable);
    const std::string rulePath = childPath(folder, kRuleFile);

    struct stat status {};
    if (::stat(rulePath.c_str(), &status) != 0) throw std::system_error(errno, std::generic_category(), rulePath);
    if (status.st_size > kMaximumRuleSize) throw StorageError::unavailable(kSignaturesTooLarge);

    std::string text = BoundedFile::read(rulePath, kMaximumRuleRead);
    if (!simdjson::validate_utf8(text.data(), text.size())) throw StorageError::invalid(kSignaturesEncoding);

    std::string version = "Installed";
    try {
        version = signatureVersion(BoundedFile::read(childPath(folder, kMetaFile), kMaximumMetaRead));
    } catch (const std::exception&) {
        // A missing or unreadable metadata file only loses the version.
    }
    return {std::move(text), std::move(version),
            static_cast<double>(status.st_mtim.tv_sec) + static_cast<double>(status.st_mtim.tv_nsec) / 1e9,
            rulePath};
}

} // namespace corvand
