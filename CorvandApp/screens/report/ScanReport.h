#pragma once
// The plain-text account of a scan that the "Scan details" sheet shows and the export writes, byte for byte.

#include <optional>
#include <string>
#include <string_view>

#include "tree/ScanResult.h"
#include "viewmodel/VolumeInfo.h"

namespace vellumin {

// The report of `scan` (null: "No scan loaded.") with the lines about `volume` when one holds the scan; of a volume
// that did not answer only its name, and its capacity as unknown (never another volume's figures). Lines are
// joined by single line feeds, without a final one; numbers are plain digits, byte counts exact.
//
// Paths, the volume's name and warning texts come from the file system, where a name may hold a line feed or any
// other control character: they are written through escapeReportText, so no file name can add or forge a line.
std::string scanReportText(const corvand::ScanResult* scan, const std::optional<VolumeInfo>& volume);

// `text` with every character that could break or disguise a line written as a visible escape: "\\" for a
// backslash, "\n", "\r" and "\t", "\xHH" for the other C0 controls, DEL and every byte that is not part of valid
// UTF-8, and "\u0085", "\u2028", "\u2029" for the Unicode line breaks. Everything else is copied unchanged.
std::string escapeReportText(std::string_view text);

// The file name the save panel proposes.
inline constexpr const char* kScanReportFileName = "Vellumin-scan-report.txt";

} // namespace vellumin
