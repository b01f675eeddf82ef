#pragma once
// The scene every whole-file writer is tested in: a destination name in a folder "out", standing empty, as a file,
// or as a link (to a file, to a folder, to nothing) into a folder "other" beside it. After any write the name must
// hold a regular file with the new bytes and "other" must be byte for byte as it was: a write that followed the link
// would have changed it.

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <system_error>

#include <sys/stat.h>

#include "common/testing/TempFolder.h"

namespace corvand::testing {

enum class Standing { nothing, file, linkToFile, linkToFolder, danglingLink };

inline constexpr Standing kEveryStanding[] = {Standing::nothing, Standing::file, Standing::linkToFile,
                                              Standing::linkToFolder, Standing::danglingLink};

inline const char* standingLabel(Standing s) {
    switch (s) {
    case Standing::nothing: return "new name";
    case Standing::file: return "existing file";
    case Standing::linkToFile: return "link to a file";
    case Standing::linkToFolder: return "link to a folder";
    case Standing::danglingLink: return "dangling link";
    }
    return "";
}

class LinkScene {
public:
    // `name` is the destination's name inside "out"; an existing file there holds "old contents".
    explicit LinkScene(Standing standing, const std::string& name = "name", const std::string& label = "links")
        : temp_(label), name_(name) {
        std::filesystem::create_directories(temp_.path("out"));
        std::filesystem::create_directories(temp_.path("other/folder"));
        put(temp_.path("other/target.txt"), "the target's own text");
        put(temp_.path("other/folder/inside.txt"), "inside");
        switch (standing) {
        case Standing::nothing: break;
        case Standing::file: put(destination(), "old contents"); break;
        case Standing::linkToFile: std::filesystem::create_symlink("../other/target.txt", destination()); break;
        case Standing::linkToFolder: std::filesystem::create_symlink("../other/folder", destination()); break;
        case Standing::danglingLink: std::filesystem::create_symlink("../other/missing.txt", destination()); break;
        }
    }

    std::string folder() const { return temp_.path("out"); }
    std::string destination() const { return temp_.path("out/" + name_); }
    const std::string& root() const { return temp_.root(); }

    // The bytes at the destination when it is a regular file (not a link); "<not a regular file>" otherwise.
    std::string written() const {
        struct stat s {};
        if (::lstat(destination().c_str(), &s) != 0 || !S_ISREG(s.st_mode)) return "<not a regular file>";
        return contents(destination());
    }
    // The names in "out" (a temporary file left behind shows here).
    std::set<std::string> outNames() const { return names(folder()); }
    // What changed in "other": empty when the link's target, the folder and the missing name are as they were.
    std::string otherChanges() const {
        std::string changes;
        if (contents(temp_.path("other/target.txt")) != "the target's own text") changes += "target.txt changed; ";
        if (names(temp_.path("other")) != std::set<std::string>{"folder", "target.txt"})
            changes += "other/ holds other names; ";
        if (names(temp_.path("other/folder")) != std::set<std::string>{"inside.txt"})
            changes += "other/folder holds other names; ";
        if (contents(temp_.path("other/folder/inside.txt")) != "inside") changes += "inside.txt changed; ";
        return changes;
    }

    static std::string contents(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static void put(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::set<std::string> names(const std::string& folder) {
        std::set<std::string> out;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error))
            out.insert(entry.path().filename().string());
        return out;
    }

private:
    TempFolder temp_;
    std::string name_;
};

} // namespace corvand::testing
