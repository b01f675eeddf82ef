#pragma once
// Locale-aware text tests over byte-string names: the case- and diacritic-insensitive containment of the search
// field, and the natural order of the file table's Name column.
//
// Names and paths are byte strings; they are handed to ICU as UTF-8 (an invalid byte reads as U+FFFD) and never
// stored converted. ICU objects are not shared between threads: each thread keeps its own, built on first use for the
// current locale. The locale is ICU's default locale, except that the POSIX locale (LANG=C, which ICU calls
// "en_US_POSIX" and whose collation tells upper from lower case at the primary level) is read as the root locale.

#include <cstdint>
#include <string>
#include <string_view>

namespace corvand {

// The locale name used for collation: ICU's default, or "" (root) in place of the POSIX locale.
std::string collationLocaleName();

// A search text prepared once and tested against many names.
//
// contains(text) is true when `text` holds the query under a comparison that ignores case and diacritics in the current
// locale (an ICU string search at primary collation strength). For a query of ASCII bytes only, a byte-wise search
// with A–Z folded to a–z runs first; it decides alone when it finds the query or when the text is pure ASCII, and only
// a text with non-ASCII bytes goes on to the locale-aware search. An empty query is contained in every text.
class TextQuery {
public:
    explicit TextQuery(std::string_view query);

    bool contains(std::string_view text) const;

    const std::string& query() const noexcept { return query_; }
    bool ascii() const noexcept { return ascii_; }

private:
    bool asciiFind(std::string_view text, bool& textIsAscii) const noexcept;
    bool localeFind(std::string_view text) const;

    std::string query_;
    std::string lowered_; // the query with A–Z lowered
    bool ascii_ = true;
};

// The natural, locale-aware order of file names: ICU collation in the current locale with numeric ordering of digit
// runs ("file9" before "file10"), ignoring letter case; accents are told apart only when nothing else differs.
// Returns <0, 0 or >0; 0 when the collation finds both names the same, which includes names that differ only in case.
int compareNames(std::string_view a, std::string_view b);

// The collation sort key of a name for the order of compareNames: comparing two keys bytewise (memcmp, shorter first
// on a common prefix) gives the same sign as compareNames of the names.
std::string nameSortKey(std::string_view name);

} // namespace corvand
