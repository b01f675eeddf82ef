/*
 * Checks how a name and its two flags become a file kind, and that each kind's label reads back to
 * that kind.
 */
#include <gtest/gtest.h>

#include "common/FileKind.h"

using namespace corvand;

// The rows fix the precedence: a link stays a link even with the directory flag and a .mkv name,
// and .app counts only on a directory. Letter case in the extension is ignored, and a leading dot
// can start one: .log is cache.
TEST(FileKind, ClassifyTable) {
    struct Case {
        const char* name;
        bool directory, symlink;
        FileKind kind;
    } cases[] = {
        {"Photo.JPG", false, false, FileKind::image},
        {"backup.tar.gz", false, false, FileKind::archive},
        {"Makefile", false, false, FileKind::other},
        {"Notes.APP", true, false, FileKind::app},
        {"Safari.app", false, false, FileKind::other},
        {"Notes", true, false, FileKind::folder},
        {".bashrc", false, false, FileKind::other},
        {".log", false, false, FileKind::cache},
        {"movie.mkv", true, true, FileKind::link},
        {"x.unknownextensionthatislong", false, false, FileKind::other},
        {"trailing.", false, false, FileKind::other},
        {"main.CPP", false, false, FileKind::code},
    };
    for (const auto& c : cases) EXPECT_EQ(classify(c.name, c.directory, c.symlink), c.kind) << c.name;
}

TEST(FileKind, LabelsRoundTripAndRejectOthers) {
    for (FileKind kind : kAllFileKinds) EXPECT_EQ(fileKindFromLabel(label(kind)), kind);
    EXPECT_EQ(label(FileKind::diskImage), "Disk Image");
    EXPECT_EQ(label(FileKind::app), "Application");
    EXPECT_FALSE(fileKindFromLabel("folder").has_value());
    // The label is "Application", and a shortened form is not accepted.
    EXPECT_FALSE(fileKindFromLabel("App").has_value());
    EXPECT_EQ(symbol(FileKind::cache), "shippingbox.fill");
}
