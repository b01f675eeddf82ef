// The package managers' files the application inventory reads: dpkg's status, AppStream release notes, snap.yaml and
// Flatpak metadata. One input goes through every parser.

#include "FuzzInput.h"
#include "applications/PackageInfo.h"

using namespace corvand;
using vellumin::fuzz::expect;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = vellumin::fuzz::asText(data, size);
    for (const auto& [name, package] : parseDpkgStatus(text)) {
        expect(!name.empty(), "a package has a name");
        // dpkg states sizes in KiB, so a size of 3 must arrive here as 3072 bytes. A total clamped
        // to its integer type's maximum would fail, because that number is odd.
        expect(package.installedBytes >= 0 && package.installedBytes % 1024 == 0, "sizes are whole KiB");
        expect(package.depends.size() <= 256, "dependencies are bounded");
        // The characters refused are dpkg's dependency syntax: an entry like "libc6:any (>= 2.34)
        // | musl" has to be reduced to names before it gets here.
        for (const std::string& dependency : package.depends)
            expect(!dependency.empty() && dependency.find_first_of(" ,|(:\n") == std::string::npos,
                   "a dependency is a bare name");
        // An empty source passes, as the name is known to be non-empty by now.
        expect(package.source.find('\n') == std::string::npos && package.source != name, "a source is another name");
    }
    // Only the length is bounded, so an empty result passes too.
    expect(metainfoReleaseVersion(text).size() <= size, "a version comes from the text");
    const std::string version = snapYamlVersion(text);
    expect(version.find('\n') == std::string::npos, "a version is one line");
    expect(flatpakMetadataName(text).find('\n') == std::string::npos, "a name is one line");
    return 0;
}
