#pragma once
// The coarse kind of a scanned entry, decided by its lower-cased extension.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace corvand {

enum class FileKind : uint8_t {
    folder, video, audio, image, document, code, archive, app, diskImage, cache, other, link,
};

inline constexpr std::array<FileKind, 12> kAllFileKinds = {
    FileKind::folder, FileKind::video,   FileKind::audio, FileKind::image,     FileKind::document, FileKind::code,
    FileKind::archive, FileKind::app,    FileKind::diskImage, FileKind::cache, FileKind::other,    FileKind::link,
};

// The label shown to users, also the kind's JSON form: "Folder", "Video", … "Link".
std::string_view label(FileKind kind) noexcept;

// The symbol name of the icon shown for the kind.
std::string_view symbol(FileKind kind) noexcept;

// The kind whose label is exactly `text`; nothing for any other text.
std::optional<FileKind> fileKindFromLabel(std::string_view text) noexcept;

// The kind of the extension (lower case, without the dot), or nothing when the table has none.
std::optional<FileKind> kindForExtension(std::string_view lowerExtension) noexcept;

// The kind of an entry from its name: a link is always `link`; a directory is `app` when its extension is "app",
// otherwise `folder`; any other entry takes its extension's kind, or `other`. The extension is the text after the last
// "." (a leading dot counts, so ".bashrc" has the extension "bashrc").
FileKind classify(std::string_view name, bool directory, bool symlink) noexcept;

} // namespace corvand
