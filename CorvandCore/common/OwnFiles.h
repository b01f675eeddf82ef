#pragma once
// Vellumin's own files and folders, which no feature ever offers as a candidate: its settings (the domain files
// "com.ferolt.corvand….json" in the config folder and the copies of damaged ones kept beside them), its support
// folder ("Corvand", or "Corvand-Preview" for preview builds, in the data home), the toolkit's cache of it
// ("Vellumin" in the cache home, where compiled shaders are kept) and anything named for its identifier
// "com.ferolt.corvand". A scanner asks isOwn() before it lists, measures or stages a path; a feature that offers
// whole folders asks holdsOwn() as well.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvand {

struct PlaceTable;

inline constexpr std::string_view kOwnIdentifier = "com.ferolt.corvand";

// True for a file name that is the identifier or begins with it and a dot ("com.ferolt.corvand.json",
// "com.ferolt.corvand.preview.qa.….json", "com.ferolt.corvand.helper.service"). Exact case.
bool isNamedForVellumin(std::string_view name) noexcept;

class OwnFiles {
public:
    using Variable = std::function<std::optional<std::string>(const char*)>;

    // The program's places in the table: below its config, data and cache homes (and the default folders below the
    // home, ~/.config, ~/.local/share, ~/.cache, when those are elsewhere, and every config home the session reads,
    // a named one that was passed over included), the entries named for the identifier in the
    // autostart folders of the account and of all users, and where an installation puts the helper's files. The
    // table's folders are resolved, so the places match the resolved paths of a scan.
    static OwnFiles forPlaces(const PlaceTable& places);
    // forPlaces of PlaceTable::forHome(home, variable): the variables `variable` gives (none when it is empty).
    static OwnFiles forHome(std::string_view home, const Variable& variable = {});

    // Adds a folder that is the program's as a whole (the support folder in use, a test build's root).
    void add(std::string_view folder);
    // Adds a folder whose entries named for the identifier are the program's.
    void addNamePlace(std::string_view folder);

    // True when `path` (standardised first) is one of the program's folders or lies inside one, or lies at or inside
    // an entry named for the identifier directly in one of the name places.
    bool isOwn(std::string_view path) const;
    // True when `path` is a folder above one of the program's own folders (removing it would take them along).
    bool holdsOwn(std::string_view path) const;

    const std::vector<std::string>& folders() const noexcept { return folders_; }
    // The folders whose entries named for the identifier are the program's.
    const std::vector<std::string>& namePlaces() const noexcept { return namePlaces_; }

private:
    std::vector<std::string> folders_;    // standardised
    std::vector<std::string> namePlaces_; // standardised
};

} // namespace corvand
