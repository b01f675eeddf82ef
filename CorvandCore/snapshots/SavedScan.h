#pragma once
// One saved scan (the user calls it a snapshot): which files lay below a scanned folder, how many bytes each took and
// an identity per file that survives renames. Plain values; the library folder is SnapshotRepository's business.
//
// The file form is one compact UTF-8 JSON object with sorted keys, written byte for byte by encodeSavedScan:
//   {"date":"2024-05-01T10:20:30Z","entries":[{"bytes":1,"directory":false,"identity":"…","path":"\/a\/b"}],
//    "fileCount":1,"id":"<UPPER-CASE UUID>","onDisk":true,"root":"\/a","total":1,"version":1,"warningCount":0,
//    "warnings":[]}
// Absent optionals are left out, never written as null; every "/" is written "\/"; dates are whole UTC seconds.
//
// Linux names are bytes and need not be UTF-8, while JSON text must be. A byte that is not part of a valid UTF-8
// sequence is written as the escape "\u0000" followed by its value in two upper-case hexadecimal digits (a real path
// can hold no NUL, so the form is unambiguous); the reader turns it back into the byte, so every name reads back byte
// for byte, and a file of only UTF-8 names is exactly the plain JSON form.
//
// The optional key "excluded" lists the locations the scan left out (removed from the scan since it ran); it is
// written only when there are some, so a comparison can say which part one snapshot does not cover.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "common/ScanControl.h"
#include "tree/ScanResult.h"

namespace corvand {

inline constexpr int64_t kSnapshotDefaultEntryLimit = 250000;
inline constexpr size_t kSnapshotMaximumPathBytes = 4096;
inline constexpr size_t kSnapshotMaximumIdentityBytes = 256;
inline constexpr size_t kSnapshotMaximumWarnings = 1024;
inline constexpr size_t kSnapshotMaximumWarningBytes = 16384;

inline constexpr const char* kSnapshotTooManyEntries = "Snapshot has too many file entries.";
inline constexpr const char* kSnapshotTooManyWarnings = "Snapshot has too many warnings.";
inline constexpr const char* kSnapshotInvalid = "Unsupported or invalid snapshot";
inline constexpr const char* kSnapshotNotSavedScan = "This file is not a saved scan.";
inline constexpr const char* kSnapshotInvalidPaths = "Snapshot has invalid or repeated file paths";
inline constexpr const char* kSnapshotTooManyNodes =
    "The scan is too large to save as one snapshot. Scan a smaller folder.";
inline constexpr const char* kSnapshotOverLimits = "The scan exceeds snapshot limits. Scan a smaller folder to save it.";
inline constexpr const char* kSnapshotPathTooLong =
    "The scan holds a path longer than 4,096 bytes, which a snapshot cannot record. Scan a smaller folder to save it.";

struct SavedEntry {
    std::string path;  // absolute, standardised
    int64_t bytes = 0; // allocated bytes when the scan is on disk, else logical
    bool directory = false;
    std::optional<std::string> identity; // savedIdentity's text, compared only for equality

    bool operator==(const SavedEntry&) const = default;
};

struct SavedScan {
    int64_t version = 1;
    std::string id;    // upper-case UUID text
    double date = 0;   // seconds since 1970; written as whole seconds
    std::string root;  // absolute, standardised
    bool onDisk = true;
    int64_t total = 0;
    int64_t fileCount = 0;
    std::vector<SavedEntry> entries; // walk order
    std::optional<std::vector<std::string>> warnings;
    std::optional<int64_t> warningCount;
    std::vector<std::string> excluded; // locations left out of the scan, standardised; usually empty

    // warningCount > 0; without a count, a non-empty warnings list.
    bool partial() const noexcept;

    // Throws StorageError invalid with kSnapshotInvalid (version, root, date, counts, warnings) or
    // kSnapshotInvalidPaths (any entry); Cancelled when the control is cancelled (checked every 256 entries).
    void validate(const ScanControl* control = nullptr) const;

    bool operator==(const SavedScan&) const = default;
};

struct SavedScanLimits {
    int64_t maximumEntries = INT64_MAX;
    int64_t maximumNodes = INT64_MAX;
    int64_t maximumPathBytes = INT64_MAX;
};

// Builds a saved scan from a finished scan: a new id, the date now, one entry per non-folder below the root in
// pre-order (children in stored order), `excluding` (exact paths) skipped with everything below. Throws
// kSnapshotTooManyNodes / kSnapshotOverLimits as the limits say, kSnapshotPathTooLong for a path the reader would
// refuse, Cancelled at any step. Warning texts longer than the reader accepts are cut at a character boundary, and
// warnings beyond 1,024 texts are dropped (still counted), so the result always reads back.
SavedScan buildSavedScan(const ScanResult& result, bool onDisk, const SavedScanLimits& limits = {},
                         const std::unordered_set<std::string>& excluding = {}, const ScanControl* control = nullptr);

// Same device and inode and born at the same nanosecond, or without a birth time, last modified at the same nanosecond
// with the same size (what a rename keeps; the comparison checks the size): one file. Text "<device>:<inode>:<seconds>.
// <nine digits>" for a birth time, "<device>:<inode>:m<seconds>.<nine digits>" for a modification time (`nanoseconds`).
// Older scans held "c<…>" (status change, which renames alter), or "<whole seconds>.0", which equals no newer form and
// which a file born on the reused inode in that second shares (so a pair needs the same size too); ":0.0" (no birth
// time) says nothing about which file it was (see identifiesFile).
std::string savedIdentity(uint64_t device, uint64_t inode, bool birth, int64_t nanoseconds);

// Whether an identity text can tell one file from another: not the older form without a birth time, which every file
// reusing the inode would share.
bool identifiesFile(std::string_view identity) noexcept;

// The compact JSON text of the scan, as described at the top of this file.
std::string encodeSavedScan(const SavedScan& scan);
// The same text handed to `sink` in consecutive pieces, in order, on the calling thread, while up to four threads
// encode the pieces that follow; a large scan is never held whole. An exception from the sink stops the writing and
// is passed on.
void writeSavedScan(const SavedScan& scan, const std::function<void(std::string_view)>& sink);

// Reads the JSON form without recursion. Throws StorageError invalid with kSnapshotTooManyEntries (more than
// `entryLimit` entries), kSnapshotTooManyWarnings (more than 1,024), kSnapshotNotSavedScan for text that is not a
// saved scan at all, or "The saved scan is damaged …." naming the damaged part (the list of files with the number of
// the file) for anything else malformed; Cancelled every 256 entries. Does not validate.
// `readable` is how many bytes may be read from json.data(): at least json.size() + kSavedScanPadding lets the
// parser read the text where it lies instead of copying it first.
inline constexpr size_t kSavedScanPadding = 64;
SavedScan decodeSavedScan(std::string_view json, int64_t entryLimit = kSnapshotDefaultEntryLimit,
                          const ScanControl* control = nullptr, size_t readable = 0);

// ISO 8601 UTC whole seconds "2024-05-01T10:20:30Z" and back (nothing for any other form).
std::string snapshotDate(double secondsSince1970);
std::optional<double> parseSnapshotDate(std::string_view text);

} // namespace corvand
