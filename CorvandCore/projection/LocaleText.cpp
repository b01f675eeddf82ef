/*
 * Searches and orders UTF-8 names by ICU's collation rules. TextQuery::contains settles what it
 * can on bytes in asciiFind and passes the rest to localeFind, which borrows its search from
 * searchFor. compareNames and nameSortKey both use nameCollator, which keeps their orders in step.
 * The two caches are thread_local and compare the default locale's name on each call, so a changed
 * locale takes effect at the next call. When ICU fails, localeFind reports no match and the
 * ordering functions fall back to plain bytes.
 */
#include "projection/LocaleText.h"

#include <cstring>
#include <memory>

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/stsearch.h>
#include <unicode/tblcoll.h>
#include <unicode/unistr.h>

namespace corvand {
namespace {

icu::Locale collationLocale() {
    const icu::Locale& fallback = icu::Locale::getDefault();
    if (std::strcmp(fallback.getName(), "en_US_POSIX") == 0) return icu::Locale::getRoot();
    return fallback;
}

// The length is passed along, so the view needs no terminating NUL.
icu::UnicodeString fromUtf8(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

// One thread's primary-strength search for one query; rebuilt when the query or the locale changes.
struct ThreadSearch {
    std::string locale; // ICU's default locale name when built
    std::string query;
    // The search works through a plain pointer to this collator. Members are destroyed in reverse
    // order, so the collator must stay declared before the search.
    std::unique_ptr<icu::RuleBasedCollator> collator;
    std::unique_ptr<icu::StringSearch> search;
    bool usable = false;
};

ThreadSearch& searchFor(const std::string& query) {
    thread_local ThreadSearch cached;
    const char* current = icu::Locale::getDefault().getName();
    // The test for a search object means that a failure to make the collator is not cached: the
    // next call tries again.
    if (cached.search && cached.query == query && cached.locale == current) return cached;
    const icu::Locale locale = collationLocale();
    // The search goes first because it still points to the collator. Clearing usable here keeps
    // each early return below from leaving an old true behind.
    cached.search.reset();
    cached.collator.reset();
    cached.usable = false;
    cached.query = query;
    cached.locale = current;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(locale, status));
    auto* ruleBased = dynamic_cast<icu::RuleBasedCollator*>(made.get());
    if (U_FAILURE(status) || !ruleBased) return cached;
    // Ownership moves only after the cast is known to have worked; on the early return above, the
    // first pointer still frees the collator.
    made.release();
    cached.collator.reset(ruleBased);
    // At primary strength only base letters count, so "resume" finds "Résumé".
    cached.collator->setStrength(icu::Collator::PRIMARY);
    // The text is replaced before every search; a placeholder keeps the constructor happy.
    cached.search = std::make_unique<icu::StringSearch>(fromUtf8(query), icu::UnicodeString(u" "),
                                                        cached.collator.get(), nullptr, status);
    cached.usable = U_SUCCESS(status);
    return cached;
}

struct ThreadCollator {
    std::string locale;
    std::unique_ptr<icu::Collator> collator;
};

// Returns this thread's collator, or null when ICU cannot make one; callers must handle null. The
// pointer belongs to the cache and may dangle after a later call under another locale, so it
// should not be kept.
icu::Collator* nameCollator() {
    thread_local ThreadCollator cached;
    const char* current = icu::Locale::getDefault().getName();
    if (cached.collator && cached.locale == current) return cached.collator.get();
    const icu::Locale locale = collationLocale();
    UErrorCode status = U_ZERO_ERROR;
    cached.collator.reset(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status)) cached.collator.reset();
    if (cached.collator) {
        // Secondary strength: accents still order names, letter case never does (names that differ only in case
        // compare equal and are left to the caller's tie-break).
        cached.collator->setStrength(icu::Collator::SECONDARY);
        // Compares digit runs by value, which puts "file9" before "file10".
        cached.collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    }
    cached.locale = current;
    return cached.collator.get();
}

constexpr unsigned char lowerAscii(unsigned char c) noexcept { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

} // namespace

std::string collationLocaleName() { return collationLocale().getName(); }

TextQuery::TextQuery(std::string_view query) : query_(query), lowered_(query) {
    // Any byte from 0x80 up marks the query as non-ASCII. query_ keeps the original text, because
    // localeFind needs it unfolded.
    for (char& c : lowered_) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) ascii_ = false;
        c = static_cast<char>(lowerAscii(byte));
    }
}

// Tries each start position, comparing folded bytes. The query must not be empty, as its first
// byte is read directly; contains sees to that. textIsAscii is set only when nothing is found.
bool TextQuery::asciiFind(std::string_view text, bool& textIsAscii) const noexcept {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const auto* wanted = reinterpret_cast<const unsigned char*>(lowered_.data());
    const size_t n = text.size(), m = lowered_.size();
    if (m <= n) {
        const unsigned char first = wanted[0];
        for (size_t i = 0; i + m <= n; ++i) {
            if (lowerAscii(bytes[i]) != first) continue;
            size_t j = 1;
            while (j < m && lowerAscii(bytes[i + j]) == wanted[j]) ++j;
            if (j == m) return true;
        }
    }
    // OR-ing the bytes together leaves the top bit set if any byte had it, so a single comparison
    // tells whether the text is pure ASCII.
    unsigned char high = 0;
    for (size_t i = 0; i < n; ++i) high |= bytes[i];
    textIsAscii = high < 0x80;
    return false;
}

bool TextQuery::localeFind(std::string_view text) const {
    ThreadSearch& search = searchFor(query_);
    if (!search.usable) return false;
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString converted = fromUtf8(text);
    if (converted.isEmpty()) return false;
    search.search->setText(converted, status);
    if (U_FAILURE(status)) return false;
    search.search->reset();
    const int32_t at = search.search->first(status);
    return U_SUCCESS(status) && at != USEARCH_DONE;
}

// For the query "cafe", "CAFE menu" is found on bytes and "tea" is ruled out on bytes. "Café"
// fails the byte search but has non-ASCII bytes, so localeFind decides and finds it. A non-ASCII
// query goes straight to localeFind.
bool TextQuery::contains(std::string_view text) const {
    if (query_.empty()) return true;
    if (ascii_) {
        bool textIsAscii = true;
        if (asciiFind(text, textIsAscii)) return true;
        if (textIsAscii) return false;
    }
    return localeFind(text);
}

int compareNames(std::string_view a, std::string_view b) {
    icu::Collator* collator = nameCollator();
    // Without a collator, names compare by bytes; nameSortKey then returns the name itself, so
    // both still agree.
    if (!collator) return a.compare(b);
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result =
        collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                              icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    if (U_FAILURE(status)) return a.compare(b);
    return result == UCOL_LESS ? -1 : (result == UCOL_GREATER ? 1 : 0);
}

std::string nameSortKey(std::string_view name) {
    icu::Collator* collator = nameCollator();
    if (!collator) return std::string(name);
    const icu::UnicodeString text = fromUtf8(name);
    uint8_t small[256];
    // getSortKey returns the full length needed even when the buffer is too small. A key of 256
    // bytes still fits; one of 300 is made a second time, straight into a string of that size.
    int32_t length = collator->getSortKey(text, small, sizeof small);
    std::string key;
    if (length <= static_cast<int32_t>(sizeof small)) {
        key.assign(reinterpret_cast<const char*>(small), static_cast<size_t>(length));
    } else {
        key.resize(static_cast<size_t>(length));
        collator->getSortKey(text, reinterpret_cast<uint8_t*>(key.data()), length);
    }
    // The key ends in a NUL byte that plain string comparison need not see.
    if (!key.empty() && key.back() == '\0') key.pop_back();
    return key;
}

} // namespace corvand
