// A preferences domain file as the application reads it: the typed values of its JSON (texts may hold any bytes,
// kept through their "<key>Raw" companions), each key's rule and the stored view's chart mode, and what a damaged
// file still yields; the file the next write makes of those values reads back as them, and a file cut short yields
// only values of the whole file (whole items of a cut list, never a text whose bytes were lost).

#include <cmath>

#include "FuzzInput.h"
#include "common/ChartMode.h"
#include "preferences/AppPreferences.h"

using namespace vellumin;
using vellumin::fuzz::expect;

namespace {

constexpr double kNow = 1'800'000'000;

constexpr const char* kKeys[] = {
    PreferenceKey::settingsSchema,        PreferenceKey::view,
    PreferenceKey::allocated,             PreferenceKey::labels,
    PreferenceKey::depth,                 PreferenceKey::scanSidebar,
    PreferenceKey::inspectorVisible,      PreferenceKey::showMenuBar,
    PreferenceKey::spaceAlerts,           PreferenceKey::completedIntroduction,
    PreferenceKey::automaticUpdateChecks,
    PreferenceKey::recents,               PreferenceKey::extraAppRoots,
    PreferenceKey::quarantinedStartupItems, PreferenceKey::lastSuccessfulCleanup,
    PreferenceKey::lastLowSpaceAlert,     PreferenceKey::lastLowSpaceAvailable,
    PreferenceKey::lastTrashCheck,        PreferenceKey::lastTrashAlert,
};

// True when `part` is `whole`, or both are lists and `part` keeps some of `whole`'s items in their order.
bool keptFrom(const PreferenceValue& part, const PreferenceValue& whole) {
    if (part == whole) return true;
    const auto* items = std::get_if<std::vector<std::string>>(&part);
    const auto* all = std::get_if<std::vector<std::string>>(&whole);
    if (!items || !all) return false;
    size_t at = 0;
    for (const auto& item : *items) {
        while (at < all->size() && (*all)[at] != item) ++at;
        if (at == all->size()) return false;
        ++at;
    }
    return true;
}

// What a cut of `text` still yields holds nothing the whole text does not: each value is the whole one or some of
// its items. When `written` (every list of the text holds only texts), a key unknown to the whole text may only be a
// companion cut off from its value; in other text a cut may also have removed the item that made a list unreadable.
void expectCutsKeepOnlyWholeValues(std::string_view text, const std::map<std::string, PreferenceValue>& whole,
                                   bool written) {
    for (size_t part = 1; part < 8; ++part) {
        const auto salvaged = salvageDomain(text.substr(0, text.size() * part / 8));
        for (const auto& [key, value] : salvaged) {
            const auto found = whole.find(key);
            if (found == whole.end()) {
                expect(!written || key.ends_with("Raw"), "a cut file yields no value the whole file lacks");
                continue;
            }
            expect(keptFrom(value, found->second), "a cut file yields only whole values or some of their items");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto values = decodeDomain(vellumin::fuzz::asText(data, size));
    expect(decodeDomain(encodeDomain(values)) == values, "a domain written back reads as the same values");
    for (const auto& [key, stored] : values) (void)validatedPreference(key, stored, kNow);
    // What a damaged file still yields is written anew: it must read back as itself too.
    const auto salvaged = salvageDomain(vellumin::fuzz::asText(data, size));
    expect(decodeDomain(encodeDomain(salvaged)) == salvaged, "salvaged values written back read as the same values");
    // A file as a write leaves it, then damaged by a cut.
    expectCutsKeepOnlyWholeValues(encodeDomain(values), values, true);
    if (const auto whole = readDomain(vellumin::fuzz::asText(data, size)))
        expectCutsKeepOnlyWholeValues(vellumin::fuzz::asText(data, size), *whole, false);
    for (const char* key : kKeys) {
        const auto found = values.find(key);
        if (found == values.end()) continue;
        const auto valid = validatedPreference(key, found->second, kNow);
        if (!valid) continue;
        if (const auto* d = std::get_if<double>(&*valid)) expect(std::isfinite(*d), "a number in use is finite");
        if (const auto* view = std::get_if<std::string>(&*valid)) (void)corvand::chartModeFromTitle(*view);
        if (const auto* date = std::get_if<PreferenceDate>(&*valid))
            expect(date->secondsSince1970 <= kNow + 86'400, "a date in use is not far in the future");
    }
    return 0;
}
