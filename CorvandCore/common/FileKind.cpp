/*
 * Sorts entries into coarse kinds by name and supplies each kind's label and symbol. classify()
 * settles links first, then directories, and looks up the extension of what remains in a hash
 * table built from space-separated lists on first use. Labels and symbols come from a separate
 * table indexed by the enum value, which fileKindFromLabel() searches in reverse.
 */
#include "common/FileKind.h"

#include <algorithm>
#include <string>
#include <unordered_map>

namespace corvand {
namespace {

struct KindInfo {
    std::string_view label;
    std::string_view symbol;
};

// Row order must follow the FileKind enumerators, since label() and symbol() index by the enum
// value without a range check.
constexpr std::array<KindInfo, 12> kKinds = {{
    {"Folder", "folder.fill"},
    {"Video", "film.fill"},
    {"Audio", "waveform"},
    {"Image", "photo.fill"},
    {"Document", "doc.text.fill"},
    {"Code", "curlybraces"},
    {"Archive", "archivebox.fill"},
    {"Application", "app.fill"},
    {"Disk Image", "externaldrive.fill"},
    {"Cache", "shippingbox.fill"},
    {"Other", "doc.fill"},
    {"Link", "link"},
}};

struct ExtensionList {
    FileKind kind;
    std::string_view extensions;
};

// Folder, app, other and link have no list because classify() assigns them itself. Entries must be
// lower case and separated by single spaces to be found.
constexpr std::array<ExtensionList, 8> kExtensionLists = {{
    {FileKind::video, "mov mp4 m4v mkv avi webm braw"},
    {FileKind::audio, "mp3 wav aiff aif flac m4a ogg aac"},
    {FileKind::image, "png jpg jpeg heic gif tiff webp svg raw psd"},
    {FileKind::document, "txt md pdf rtf doc docx xls xlsx csv ppt pptx pages numbers json yaml yml"},
    {FileKind::code, "swift js ts tsx jsx py rs go c h cpp m mm java css html sh rb"},
    {FileKind::archive, "zip tar gz bz2 xz 7z rar"},
    {FileKind::diskImage, "dmg iso sparseimage sparsebundle vmdk qcow2 vhdx"},
    {FileKind::cache, "log cache tmp"},
}};

// Built once, then only read: a function-local static is initialised under the runtime's one-time guard.
const std::unordered_map<std::string_view, FileKind>& extensionKinds() {
    static const auto table = [] {
        // The keys are views into the string literals above, which live as long as the program, so
        // no text is copied.
        std::unordered_map<std::string_view, FileKind> map;
        for (const auto& list : kExtensionLists) {
            std::string_view rest = list.extensions;
            while (!rest.empty()) {
                const auto space = rest.find(' ');
                // For the last word find() gives npos, and substr(0, npos) then takes all that is
                // left. emplace() keeps the first kind if an extension is listed twice.
                map.emplace(rest.substr(0, space), list.kind);
                rest = space == std::string_view::npos ? std::string_view{} : rest.substr(space + 1);
            }
        }
        return map;
    }();
    return table;
}

} // namespace

std::string_view label(FileKind kind) noexcept { return kKinds[static_cast<size_t>(kind)].label; }

std::string_view symbol(FileKind kind) noexcept { return kKinds[static_cast<size_t>(kind)].symbol; }

std::optional<FileKind> fileKindFromLabel(std::string_view text) noexcept {
    for (FileKind kind : kAllFileKinds)
        if (label(kind) == text) return kind;
    return std::nullopt;
}

std::optional<FileKind> kindForExtension(std::string_view lowerExtension) noexcept {
    const auto& table = extensionKinds();
    const auto it = table.find(lowerExtension);
    if (it == table.end()) return std::nullopt;
    return it->second;
}

FileKind classify(std::string_view name, bool directory, bool symlink) noexcept {
    if (symlink) return FileKind::link;
    const auto dot = name.rfind('.');
    // "a.tar.gz" yields "gz" and so becomes an archive. A name without a dot, or ending in one,
    // yields an empty extension, which no list holds, so a plain file becomes other.
    std::string_view ext = dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
    // Every extension in the table is short; a longer one cannot match, so it is never lower-cased.
    char lower[16];
    // This check also keeps the transform below inside the 16-byte buffer, so the buffer must stay
    // at least as long as the longest listed extension.
    if (ext.size() > sizeof lower) return directory ? FileKind::folder : FileKind::other;
    std::transform(ext.begin(), ext.end(), lower,
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
    const std::string_view lowered(lower, ext.size());
    if (directory) return lowered == "app" ? FileKind::app : FileKind::folder;
    return kindForExtension(lowered).value_or(FileKind::other);
}

} // namespace corvand
