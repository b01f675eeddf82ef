#pragma once
// One defaults domain: a typed JSON file "<config dir>/<domain>.json" of keys and values.
//
// Values keep their type on disk: booleans stay JSON booleans, whole numbers integers, other numbers numbers with a
// fraction, texts strings, lists of texts arrays, and dates objects {"date": seconds since 1970}. Every write replaces
// the file atomically (temporary file, fsync, rename, fsync of the folder), so a crash leaves the old or the new file,
// never a mix. Reads come from memory and are refreshed whenever the file changed on disk, so another process (a newer
// version, say) writing the domain is seen at the next read. A missing file reads as an empty domain; the next write
// creates it.
//
// A link at the file's name (a settings file kept in a dotfiles folder and linked back) is read through, and a write
// replaces the file it leads to the same one way (temporary file beside that file, flushed, renamed over it), so the
// link stays. Where that cannot be done (the link leads nowhere or to something other than a regular file of this
// user, or that file cannot be read or its folder written to) nothing is written at all: writeRefusal() says why,
// before any write, and every write returns false, so the settings kept there are never replaced.
//
// A damaged file (oversized, over 1 MiB, or not a JSON object) is never overwritten: it is moved aside
// (setAsideDamagedFile, beside the file a link leads to); the members before the damage are kept and written anew,
// else it reads empty.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <sys/types.h>

namespace vellumin {

struct PreferenceDate {
    double secondsSince1970 = 0;
    friend bool operator==(const PreferenceDate&, const PreferenceDate&) = default;
};

using PreferenceValue =
    std::variant<bool, int64_t, double, std::string, std::vector<std::string>, PreferenceDate>;

class DefaultsDomain {
public:
    // `filePath` is the domain's file; its folder is created (mode 0700) at the first write.
    explicit DefaultsDomain(std::string filePath);

    std::optional<PreferenceValue> object(const std::string& key);
    // Stores the value (none removes the key) and writes the file. Returns false when the file could not be written
    // (the value is then kept in memory only). A text that is not valid UTF-8, alone or in a list, is stored as
    // encodeDomain says, every byte kept.
    bool set(const std::string& key, std::optional<PreferenceValue> value);
    // Several changes in one write of the file; all or none are stored.
    bool update(std::vector<std::pair<std::string, std::optional<PreferenceValue>>> changes);
    // Deletes the domain's file (and only that file) and forgets its values.
    void removePersistentDomain();

    const std::string& filePath() const noexcept { return path_; }
    // The file writes replace: filePath(), or the regular file a link there leads to (resolved anew at each call).
    // Nothing when writes are refused.
    std::optional<std::string> writtenFile() const;
    // Why writes are refused, as a plain sentence ("… is a link to a folder."), or nothing when they are not.
    std::optional<std::string> writeRefusal() const;
    // Removes the temporary files a write that never finished (the program was killed) left beside the domain's file
    // and beside the file a link there leads to: names that are exactly the writer's ".<name>-<UUID>" pattern, and
    // only regular files of this user, never a link. Returns how many were removed.
    int removeLeftoverTemporaryFiles() const;

    // The paths damaged files were moved to since the last call, in the order kept.
    std::vector<std::string> takeKeptAside();
    // True when values read from a damaged file are in use (since the last takeKeptAside): the rest are defaults.
    bool keptValuesOfDamagedFile() const noexcept { return keptFromDamage_; }

private:
    void refresh();
    bool write();
    // Writes the values at `file` (the name, or the file a link there leads to) the one way. False when it fails.
    bool writeAt(const std::string& file);
    void setAside(const std::string& file);

    std::string path_;
    std::map<std::string, PreferenceValue> values_;
    std::vector<std::string> keptAside_;
    bool keptFromDamage_ = false;
    // What the file looked like when last read or written: device, inode, size, modification time.
    struct Seen {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = -1;
        int64_t modifiedNs = 0;
        bool operator==(const Seen&) const = default;
    } seen_;
};

// The values of a domain file's text as decodeDomain reads them, or none when the text is not a JSON object.
std::optional<std::map<std::string, PreferenceValue>> readDomain(std::string_view json);

// The values of a domain file's text: each member of its top-level object whose value has one of the stored types
// (a list only when every item is a text, an object only as a date), the first of repeated keys. Empty when the text
// is not a JSON object.
std::map<std::string, PreferenceValue> decodeDomain(std::string_view json);

// The members of a damaged domain file's text (outside input) that come before the damage: each complete member of
// the top-level object up to the first that is cut short or does not parse, read as readDomain reads them, and of a
// list of texts cut short its whole items. A companion's entry stands in for its text only when its readable form is
// that text, and a text holding U+FFFD without such an entry is dropped (its bytes are lost: no path is made of it).
std::map<std::string, PreferenceValue> salvageDomain(std::string_view json);

// The text of a domain file holding `values`, which decodeDomain reads back as the same values: a value with text not
// UTF-8 goes under its key with U+FFFD per bad byte and, percent-encoded, under "<key>Raw" (restored, then hidden).
// On reading, a companion's entry is used only for the text it matches (its readable form is that text), so a stale
// companion never overrides a newer value; a text with U+FFFD whose companion entry is missing or does not match is
// dropped, since its bytes are lost.
std::string encodeDomain(const std::map<std::string, PreferenceValue>& values);

// True when `text` is well-formed UTF-8.
bool isValidUtf8(std::string_view text) noexcept;

// Creates `folder` and its missing parents, each with mode 0700 (folders that exist keep theirs); true when `folder`
// is a folder afterwards.
bool makePrivateFolders(const std::string& folder);

} // namespace vellumin
