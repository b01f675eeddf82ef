#pragma once
// Which paths and URLs are accepted as places to scan, and the scan link "vellumin://scan?path=<absolute path>".
// Purely textual: a valid location may still not exist; the scanner says so when it opens the root.

#include <string>
#include <string_view>

#include "common/Url.h"

namespace corvand::ScanLocation {

inline constexpr const char* kInvalidFolderMessage = "Choose a valid local folder with an absolute path.";
inline constexpr const char* kLinkTooLongMessage = "Scan link is too long.";
inline constexpr const char* kInvalidLinkMessage =
    "Invalid scan link. Use vellumin://scan?path= followed by an absolute local path.";

// An absolute local path: starts with "/" but not "//", holds no NUL, is at most 4,096 UTF-8 bytes and has no piece
// that is exactly "." or "..".
bool validPath(std::string_view path) noexcept;

// The standardised path of a file URL that names an acceptable local folder location: no host other than
// "localhost", no query, fragment, user or password, and a valid path. Throws StorageError::invalid otherwise.
std::string validate(const Url& url);

// validate() for a plain path (a relative one is taken against the current directory).
std::string validateFolder(std::string_view path);

// The folder named by a URL the application was asked to open: a file URL, or a scan link with the scheme
// "vellumin" or "corvand". Throws StorageError::invalid with "Scan link is too long." (over 16,384 bytes, tested first)
// or the scan-link message.
std::string external(std::string_view urlText);

} // namespace corvand::ScanLocation
