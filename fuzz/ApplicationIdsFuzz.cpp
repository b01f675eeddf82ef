// The texts of /proc that name running applications and what they hold open: a cgroup file, systemd unit names, a
// .flatpak-info file and the target of a descriptor link.

#include "FuzzInput.h"
#include "junk/HeldFiles.h"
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
    const std::string held = ProcProcessTable::pathOfLink(text);
    expect(held.empty() || held.front() == '/', "a held path is absolute");
    return 0;
}
