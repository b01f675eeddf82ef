// A preferences domain file as the application reads it: the typed values of its JSON (texts may hold any bytes,
// kept through their "<key>Raw" companions), each key's rule and the stored view's chart mode, and what a damaged
// file still yields; the file the next write makes of those values reads back as them.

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto values = decodeDomain(vellumin::fuzz::asText(data, size));
    expect(decodeDomain(encodeDomain(values)) == values, "a domain written back reads as the same values");
    for (const auto& [key, stored] : values) (void)validatedPreference(key, stored, kNow);
    // What a damaged file still yields is written anew: it must read back as itself too.
    const auto salvaged = salvageDomain(vellumin::fuzz::asText(data, size));
    expect(decodeDomain(encodeDomain(salvaged)) == salvaged, "salvaged values written back read as the same values");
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
