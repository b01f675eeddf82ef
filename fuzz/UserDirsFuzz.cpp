// The user's "user-dirs.dirs" as the cleanup's safety policy reads it to protect the user folders. The first line of
// the input is the home folder, the rest the file's text.

#include <set>

#include "FuzzInput.h"
#include "common/UserDirs.h"

using namespace corvand;
using vellumin::fuzz::expect;

namespace {

bool hasDotComponent(std::string_view path) {
    for (size_t start = 0; start <= path.size();) {
        const size_t end = std::min(path.find('/', start), path.size());
        const std::string_view part = path.substr(start, end - start);
        if (part == "." || part == "..") return true;
        start = end + 1;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto [home, text] = vellumin::fuzz::splitFirstLine(vellumin::fuzz::asText(data, size));
    std::set<std::string> keys;
    for (const UserDir& dir : parseUserDirs(text, home)) {
        expect(dir.key.starts_with("XDG_") && dir.key.ends_with("_DIR") && dir.key.size() > 8,
               "a key looks like XDG_<NAME>_DIR");
        expect(keys.insert(dir.key).second, "each key once");
        expect(dir.path.starts_with('/') && dir.path != "/", "a folder is absolute and not the root");
        expect(dir.path.find('\0') == std::string::npos, "a folder holds no NUL");
        expect(!hasDotComponent(dir.path), "a folder has no \".\" or \"..\" component");
        expect(dir.path.size() == 1 || !dir.path.ends_with('/'), "a folder is standardised");
        expect(dir.path.find("//") == std::string::npos, "a folder is standardised");
    }
    return 0;
}
