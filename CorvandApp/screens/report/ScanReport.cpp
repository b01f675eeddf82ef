/*
 * Turns a scan result and the figures of the volume that holds it into one plain-text report. The
 * report is gathered as a list of lines and joined at the end, so text that comes from the file
 * system passes through the escaper before it enters the list, which keeps one list entry equal to
 * one line of output. The escaper relies on a strict UTF-8 decoder to decide whether a character
 * is copied or its bytes are spelled out.
 */
#include "report/ScanReport.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <vector>

namespace vellumin {

namespace {

constexpr const char* kNote =
    "Scanned file allocation and physical disk usage measure different things. Copy-on-write clones (reflinks) can "
    "share blocks that appear in more than one file's allocation. Snapshots, filesystem metadata, other volumes, and "
    "unreadable files also affect physical usage. A folder scan stays on its own file system; a Computer scan also enters the other local disks. Available space "
    "includes storage the system may reclaim; free space is unused now.";

void appendHex(std::string& out, unsigned char byte) {
    // An escape such as \xFF takes four characters, and the terminating null fills the fifth byte.
    char buffer[5];
    std::snprintf(buffer, sizeof buffer, "\\x%02X", byte);
    out += buffer;
}

// Length of the valid UTF-8 sequence at `text[i]` (1 to 4), or 0 when it is not one (overlong forms, surrogates and
// values above U+10FFFF included).
size_t sequenceLength(std::string_view text, size_t i, uint32_t& codePoint) {
    // `i` must be inside `text`. `codePoint` has a meaning only when the result is not 0, since a
    // rejected sequence may leave a partial value in it.
    const auto b0 = static_cast<unsigned char>(text[i]);
    if (b0 < 0x80) {
        codePoint = b0;
        return 1;
    }
    size_t length;
    uint32_t minimum;
    // The lead byte's high bits give the length and its low bits start the value. `minimum` is the
    // smallest value that needs this length. A stray continuation byte such as 0x80 fits none of
    // the patterns and gives 0.
    if ((b0 & 0xE0) == 0xC0) length = 2, codePoint = b0 & 0x1F, minimum = 0x80;
    else if ((b0 & 0xF0) == 0xE0) length = 3, codePoint = b0 & 0x0F, minimum = 0x800;
    else if ((b0 & 0xF8) == 0xF0) length = 4, codePoint = b0 & 0x07, minimum = 0x10000;
    else return 0;
    // A sequence cut off by the end of the text is invalid; this test also keeps the loop below
    // from reading past the end.
    if (i + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: C3 A9 starts as 0x03 and becomes 0x03 << 6 | 0x29
        // = 0xE9, which is é.
        codePoint = (codePoint << 6) | (b & 0x3F);
    }
    // C0 AF decodes to 0x2F, below the two-byte minimum of 0x80, and ED A0 80 decodes to 0xD800, a
    // surrogate; both are refused here.
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return 0;
    return length;
}

} // namespace

std::string escapeReportText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        uint32_t c = 0;
        const size_t length = sequenceLength(text, i, c);
        if (length == 0) {
            appendHex(out, static_cast<unsigned char>(text[i]));
            // Only one byte is skipped, so decoding starts again at the very next byte and valid
            // text after a bad byte is kept.
            ++i;
            continue;
        }
        // Doubling the backslash keeps a name that really contains a backslash and an "n" distinct
        // from one that contains a line feed.
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        else if (c < 0x20 || c == 0x7F) appendHex(out, static_cast<unsigned char>(c));
        else if (c == 0x85) out += "\\u0085";
        else if (c == 0x2028) out += "\\u2028";
        else if (c == 0x2029) out += "\\u2029";
        else out.append(text.substr(i, length));
        i += length;
    }
    return out;
}

std::string scanReportText(const corvand::ScanResult* scan, const std::optional<VolumeInfo>& volume) {
    if (!scan || !scan->root) return "No scan loaded.";
    const corvand::FileNode& root = *scan->root;
    // This total can be larger than the number of warning texts kept in the scan.
    const int64_t warningCount = scan->warningCount();
    std::vector<std::string> lines;
    lines.push_back("Scan: " + escapeReportText(root.path()));
    // Cancellation is tested first, so a stopped scan that also has warnings is reported as
    // stopped.
    lines.push_back(std::string("Status: ") + (scan->cancelled      ? "Stopped — partial results"
                                               : warningCount > 0 ? "Finished — partial coverage"
                                                                  : "Finished"));
    lines.push_back("Files: " + std::to_string(root.files()));
    lines.push_back("Folders: " + std::to_string(root.folders()));
    lines.push_back("Allocated bytes in scanned files: " + std::to_string(root.allocated()));
    lines.push_back("Logical bytes in scanned files: " + std::to_string(root.logical()));
    char duration[64];
    // to_chars adds no terminating null, so the string below is cut at the end pointer it returns.
    const auto written = std::to_chars(duration, duration + sizeof duration, scan->duration, std::chars_format::fixed, 2);
    lines.push_back("Scan duration: " + std::string(duration, written.ptr) + " seconds"); // never localised
    if (volume) {
        const VolumeInfo& v = *volume;
        lines.push_back("Volume: " + escapeReportText(v.name));
    }
    if (volume && !volume->available) {
        // The volume holding the scan did not answer when the volumes were last read: its figures are unknown.
        lines.push_back(volume->note.empty() || volume->note == corvand::kNotAnswering
                            ? "Volume capacity: unknown (the volume is not responding)"
                            : "Volume capacity: unknown (it could not be measured)");
    } else if (volume) {
        const VolumeInfo& v = *volume;
        lines.push_back("Volume capacity: " + std::to_string(v.total) + " bytes");
        lines.push_back("Physically used: " + std::to_string(corvand::usedBytes(v)) + " bytes");
        lines.push_back("Physically free: " + std::to_string(v.physicalFree) + " bytes");
        if (v.reserved > 0) // free blocks only the superuser may write: neither used nor available
            lines.push_back("Reserved for the superuser: " + std::to_string(v.reserved) + " bytes");
        lines.push_back("Available including reclaimable: " + std::to_string(v.free) + " bytes");
        // Free blocks can exceed the available ones: 700 available with 900 physically free would
        // give -200, so the result is held at 0.
        lines.push_back("Reclaimable: " + std::to_string(std::max<int64_t>(0, v.free - v.physicalFree)) + " bytes");
    }
    // An empty entry becomes a blank line once the list is joined.
    lines.emplace_back();
    lines.emplace_back(kNote);
    lines.emplace_back();
    lines.push_back("Warnings: " + std::to_string(warningCount));
    for (const auto& [category, count] : scan->warningCounts) // std::map: ascending byte order of the names
        if (count > 0) lines.push_back(escapeReportText(category) + ": " + std::to_string(count));
    const auto kept = static_cast<int64_t>(scan->warnings.size());
    if (kept < warningCount)
        lines.push_back("Showing " + std::to_string(kept) + " sampled details of " + std::to_string(warningCount) +
                        " warnings.");
    for (const auto& warning : scan->warnings) lines.push_back(escapeReportText(warning));

    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) text += '\n';
        text += lines[i];
    }
    return text;
}

} // namespace vellumin
