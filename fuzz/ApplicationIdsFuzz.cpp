// The texts of /proc that name running applications: a cgroup file, systemd unit names and a .flatpak-info file.

#include "FuzzInput.h"
#include "junk/RunningApplications.h"

using namespace corvand;
using vellumin::fuzz::expect;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = vellumin::fuzz::asText(data, size);
    for (const auto& unit : RunningApplications::unitsFromCgroup(text)) {
        expect(unit.find('\n') == std::string::npos && unit.find('/') == std::string::npos, "a unit is one piece");
        for (const auto& id : RunningApplications::idsFromUnit(unit))
            expect(!id.empty(), "no empty identifier");
    }
    (void)RunningApplications::idsFromUnit(text);
    (void)RunningApplications::flatpakId(text);
    return 0;
}
