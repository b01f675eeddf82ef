// The version file beside the signature rules, and the launcher lines of unit and autostart files that the check
// follows: any bytes give a version text and a bounded list of programs, never a crash.

#include "FuzzInput.h"
#include "signatures/GuardScanner.h"
#include "signatures/SignatureSource.h"

using namespace corvand;
using vellumin::fuzz::expect;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto text = vellumin::fuzz::asText(data, size);
    expect(!signatureVersion(text).empty(), "every metadata file gives a version text");
    for (auto kind : {GuardScanner::LauncherKind::unit, GuardScanner::LauncherKind::autostart}) {
        const auto programs = GuardScanner::launcherPrograms(text, kind);
        expect(programs.size() <= GuardScanner::kMaximumLauncherPrograms, "a launcher names a bounded list");
        for (const auto& program : programs)
            expect(!program.empty() && program.find('\n') == std::string::npos,
                   "a launcher names non-empty programs of one line each");
    }
    return 0;
}
