// The analysis half of the similar-photo finder on real files written by the test: collection, decoding limits,
// damaged files, EXIF dates, the feature print against near copies and distinct scenes, and whole searches.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <map>
#include <mutex>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

#include <vips/vips.h>

#include "common/FileStamp.h"
#include "photos/ExifDate.h"
#include "photos/FeaturePrint.h"
#include "photos/PhotoDecoder.h"
#include "photos/SimilarImageFinder.h"
#include "photos/testing/PhotoFixtures.h"
#include "common/testing/DeadMount.h"
#include "common/testing/TempFolder.h"
#include "common/testing/AccessTime.h"

namespace corvand {
namespace {

namespace finder = SimilarImageFinder;
namespace fixtures = testing::photos;
using testing::TempFolder;

// The temporary stream is destroyed at the end of the statement, which flushes and closes the
// file, so the next call in a test can read the bytes back. An existing file is truncated first;
// the HEIC test relies on that when it writes cuts of different lengths to one path.
void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Reads through stream buffer iterators, which do not skip whitespace, so binary data comes back
// unchanged. A file that cannot be opened gives an empty string.
std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Joins the paths relative to `root` with spaces, in the order given, so a comparison also checks
// the order. The prefix is cut by length and not compared: `root` must be spelled as in the paths
// and carry no trailing slash, since one character is dropped for the separator.
std::string names(const std::vector<std::string>& paths, const std::string& root) {
    std::string out;
    for (const std::string& p : paths)
        out += (out.empty() ? "" : " ") + p.substr(root.size() + 1);
    return out;
}

TEST(SimilarCollect, KeepsVisiblePhotosOfTheMinimumSize) {
    TempFolder tmp("photos");
    const std::string root = tmp.path("pics");
    ::mkdir(root.c_str(), 0755);
    // Parents come before children because mkdir creates one level at a time.
    for (const char* folder : {"/.hidden", "/sub", "/sub/deeper"})
        ::mkdir((root + folder).c_str(), 0755);
    struct Case {
        const char* name;
        size_t bytes;
        bool collected;
    } cases[] = {
        {"IMG_0001.JPG", 60'000, true},       {"notes.jpg.txt", 60'000, false}, {"clip.mov", 60'000, false},
        {".hidden.jpg", 60'000, false},        {".hidden/inside.jpg", 60'000, false},
        {"small.jpg", 49'999, false},          {"exact.jpeg", 50'000, true},     {"sub/deeper/raw.Cr2", 80'000, true},
        {"noextension", 60'000, false},        {"sub/scan.TIFF", 50'001, true},
    };
    // The files hold filler and no image data, so a file that is collected was chosen without
    // being decoded.
    for (const Case& c : cases)
        writeBytes(root + "/" + c.name, std::string(c.bytes, 'x'));
    // The link's target is a file that is collected itself, so its name, type and size cannot be
    // what keeps the link out.
    ASSERT_EQ(::symlink((root + "/exact.jpeg").c_str(), (root + "/link.jpg").c_str()), 0);
    // If the walk followed this link, raw.Cr2 and scan.TIFF would turn up a second time below
    // sublink and the count of 4 at the end would fail.
    ASSERT_EQ(::symlink((root + "/sub").c_str(), (root + "/sublink").c_str()), 0);

    ScanControl control;
    const std::vector<std::string> files = finder::collect({root}, 50'000, control);
    const std::set<std::string> got(files.begin(), files.end());
    // The set drops repeated paths, so equal sizes mean that no path was returned twice.
    EXPECT_EQ(got.size(), files.size());
    for (const Case& c : cases)
        EXPECT_EQ(got.contains(root + "/" + c.name), c.collected) << c.name;
    EXPECT_FALSE(got.contains(root + "/link.jpg"));
    EXPECT_EQ(files.size(), 4u);
}

TEST(SimilarCollect, WalksEachFolderAndFileOnce) {
    TempFolder tmp("photos");
    const std::string home = tmp.root();
    for (const char* folder : {"/Pictures", "/Documents", "/Documents/Album"})
        ::mkdir((home + folder).c_str(), 0755);
    writeBytes(home + "/Pictures/a.jpg", std::string(10, 'x'));
    writeBytes(home + "/Documents/Album/b.png", std::string(10, 'x'));
    // The hard link shares its inode with a.jpg but has another name and folder, so comparing
    // paths alone would not reveal the duplicate. Pictures is given before Documents, which makes
    // a.jpg the name that is kept.
    ASSERT_EQ(::link((home + "/Pictures/a.jpg").c_str(), (home + "/Documents/hardlink.jpg").c_str()), 0);
    ASSERT_EQ(::symlink((home + "/Pictures").c_str(), (home + "/PicturesLink").c_str()), 0);

    ScanControl control;
    // The same folder by three spellings, and a folder inside another one given too.
    const auto files = finder::collect({home + "/Pictures", home + "/Pictures/", home + "/PicturesLink",
                                        home + "/Documents", home + "/Documents/Album", home + "/missing"},
                                       0, control);
    // The collected paths have symlinks resolved, and names() cuts a prefix by length. The
    // temporary folder may itself lie behind a symlink, so its root is resolved the same way.
    // realpath allocates the buffer when given nullptr, hence the free.
    const std::string resolved = [&] {
        char* real = ::realpath(home.c_str(), nullptr);
        std::string text(real);
        std::free(real);
        return text;
    }();
    // The result follows the order of the folders given. b.png appears once although Album is
    // reached both through Documents and as a folder of its own, and the missing folder adds
    // nothing.
    EXPECT_EQ(names(files, resolved), "Pictures/a.jpg Documents/Album/b.png");

    // The control is cancelled before the walk starts, so even the photo known to be in Pictures
    // must not be returned.
    ScanControl stopped;
    stopped.cancel();
    EXPECT_TRUE(finder::collect({home + "/Pictures"}, 0, stopped).empty());
}

// A share that does not answer, mounted inside a folder walked: the walk passes it over without waiting, says it once,
// and collects the rest.
TEST(SimilarFolders, AShareThatDoesNotAnswerInsideAFolderIsPassedOver) {
    // The mount needs a private mount namespace. Outside one, the test hands over to the helper
    // and returns, so the steps below run only when already inside.
    if (!testing::insideOwnNamespace()) return testing::runInOwnMountNamespace();
    TempFolder tmp("similar-dead");
    testing::DeadMounts dead;
    const std::string documents = tmp.path("Documents");
    dead.add(documents + "/backup", "fuse.sshfs");
    writeBytes(documents + "/a.jpg", std::string(10, 'x'));
    ScanControl control;
    std::vector<std::string> passedOver;
    const auto files = finder::collect({documents}, 0, control, &passedOver);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files.front().substr(files.front().rfind('/') + 1), "a.jpg");
    // Comparing the whole vector checks the wording and also that there is exactly one note. The
    // note names the share by its last path component, in typographic quotes.
    EXPECT_EQ(passedOver, std::vector<std::string>{
                              "Photos on \u201cbackup\u201d weren\u2019t checked: it isn\u2019t responding."});
}

TEST(SimilarFolders, XdgFoldersWithHomeFallbacks) {
    // Pictures and Documents are left out on purpose so that they fall back to folders below home,
    // while Desktop and Downloads take the configured paths. The Music entry must be ignored, and
    // the result keeps its own fixed order, not the order of this list.
    const std::vector<UserDir> dirs{{"XDG_DESKTOP_DIR", "/home/u/Schreibtisch"}, {"XDG_DOWNLOAD_DIR", "/data/dl"},
                                    {"XDG_MUSIC_DIR", "/home/u/Music"}};
    EXPECT_EQ(finder::defaultFolders("/home/u/", dirs),
              (std::vector<std::string>{"/home/u/Pictures", "/home/u/Schreibtisch", "/home/u/Documents",
                                        "/data/dl"}));
    // With the root directory as home, the separator must not be doubled: the result is
    // "/Pictures", not "//Pictures".
    EXPECT_EQ(finder::defaultFolders("/", {}),
              (std::vector<std::string>{"/Pictures", "/Desktop", "/Documents", "/Downloads"}));
}

TEST(SimilarExifDate, ParsesOnlyTheExactFormat) {
    std::tm parts{};
    parts.tm_year = 2021 - 1900;
    // Months count from 0 in std::tm, so 4 is May, matching the "05" in the text parsed below.
    parts.tm_mon = 4;
    parts.tm_mday = 6;
    parts.tm_hour = 7;
    parts.tm_min = 8;
    parts.tm_sec = 9;
    // A negative value lets mktime work out whether daylight saving applies on that date. The
    // expected value is therefore local time, and the test holds in whatever time zone it runs.
    parts.tm_isdst = -1;
    const double expected = static_cast<double>(std::mktime(&parts));
    // The refused texts cover wrong separators, missing or trailing characters, blank digits and
    // values out of range. 2023:02:29 matters most: mktime alone would roll it over to 1 March
    // instead of refusing it, whereas 2024 is a leap year and the same day is accepted.
    struct Case {
        const char* text;
        bool parses;
    } cases[] = {
        {"2021:05:06 07:08:09", true},  {"2024:02:29 00:00:00", true},  {"2023:02:29 00:00:00", false},
        {"2021-05-06 07:08:09", false}, {"2021:05:06 07:08:09 ", false}, {"2021:05:06", false},
        {"2021:13:06 07:08:09", false}, {"2021:05:06 24:00:00", false}, {"0000:00:00 00:00:00", false},
        {"    :  :     :  :  ", false}, {"", false},                     {"2021:05:06T07:08:09", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(exifDate(c.text).has_value(), c.parses) << c.text;
    EXPECT_EQ(exifDate("2021:05:06 07:08:09"), expected);
}

// GoogleTest builds a new fixture object for each test, so every test gets its own folder and its
// own copy of the scene. The scene is wider than it is high, which lets a quarter turn show up in
// the dimensions.
class SimilarFiles : public ::testing::Test {
protected:
    TempFolder tmp{"photos"};
    fixtures::Picture scene = fixtures::drawScene(fixtures::SceneKind::shapes, 3, 480, 360);
};

TEST_F(SimilarFiles, AnalysesARecordFromTheFile) {
    const std::string path = tmp.path("shot.jpg");
    ASSERT_TRUE(fixtures::writePicture(scene, path));
    // The date is written before the analysis because editing the file afterwards would change it,
    // and the stamp compared below is read from the file as it then stands.
    ASSERT_TRUE(fixtures::setCaptureDate(path, "2020:01:02 03:04:05"));
    const auto result = finder::analyze(path);
    ASSERT_TRUE(result);
    const SimilarPhoto& photo = result->first;
    struct stat info {};
    ASSERT_EQ(::lstat(path.c_str(), &info), 0);
    EXPECT_EQ(photo.path, path);
    EXPECT_EQ(photo.name, "shot.jpg");
    EXPECT_EQ(photo.stamp, *FileStamp::read(path));
    // The size is the space allocated on disk, not the file length; st_blocks counts units of 512
    // bytes. A file of 20,000 bytes on 4,096-byte blocks takes 5 blocks, which is 40 units or
    // 20,480 bytes.
    EXPECT_EQ(photo.bytes, static_cast<int64_t>(info.st_blocks) * 512);
    EXPECT_EQ(photo.pixelWidth, 480);
    EXPECT_EQ(photo.pixelHeight, 360);
    EXPECT_EQ(photo.captured, exifDate("2020:01:02 03:04:05"));
    // Analysing a single photo leaves the quality at 0.
    EXPECT_EQ(photo.quality, 0);
    ASSERT_FALSE(result->second.empty());
    // The print must have length 1. The sum of squares is compared directly, as it is 1 exactly
    // when its root is, and it is added up in double to keep rounding well below the tolerance.
    double length = 0;
    for (float v : result->second)
        length += double{v} * v;
    EXPECT_NEAR(length, 1.0, 1e-4);

    // Without EXIF, or with a date in another form, there is no capture date.
    const std::string plain = tmp.path("plain.png");
    ASSERT_TRUE(fixtures::writePicture(scene, plain));
    EXPECT_FALSE(finder::analyze(plain)->first.captured);
    ASSERT_TRUE(fixtures::setCaptureDate(path, "2020-01-02 03:04:05"));
    EXPECT_FALSE(finder::analyze(path)->first.captured);
}

// Analysing a photo and decoding its thumbnail read it without moving its access time.
TEST_F(SimilarFiles, AnalysisAndThumbnailsLeaveAccessTimesAlone) {
    // On a mount where reads do not touch access times, the checks would pass whatever the code
    // did, so the test is skipped instead.
    if (!testing::readsMarkFilesUsed(tmp.root())) GTEST_SKIP() << "reads do not mark files on this mount";
    const std::string path = tmp.path("shot.jpg");
    ASSERT_TRUE(fixtures::writePicture(scene, path));
    // The old time is set after writing, so a read that marks the file used replaces it with a
    // clearly different value. It is not reset between the two checks, so the second one covers
    // both reads.
    ASSERT_TRUE(testing::ageAccessTime(path));
    ASSERT_TRUE(finder::analyze(path));
    EXPECT_EQ(testing::accessSeconds(path), testing::kOldAccessSeconds);
    PhotoDecoder::Request thumbnail;
    thumbnail.maxSide = 256;
    EXPECT_TRUE(PhotoDecoder::decodeFile(path, thumbnail).ok());
    EXPECT_EQ(testing::accessSeconds(path), testing::kOldAccessSeconds);
}

TEST_F(SimilarFiles, DeclaredSizeIsBeforeOrientationAndThePictureIsUpright) {
    const std::string upright = tmp.path("upright.jpg"), turned = tmp.path("turned.jpg");
    ASSERT_TRUE(fixtures::writeCopy(scene, fixtures::Copy::original, upright));
    ASSERT_TRUE(fixtures::writeCopy(scene, fixtures::Copy::rotated, turned));
    const auto a = finder::analyze(upright), b = finder::analyze(turned);
    ASSERT_TRUE(a && b);
    // The rotated copy stores its pixels as 360 × 480 and the record reports that stored size,
    // while the print comes from the upright picture. That is why the sizes are swapped and the
    // distance is still small.
    EXPECT_EQ(b->first.pixelWidth, 360);
    EXPECT_EQ(b->first.pixelHeight, 480);
    EXPECT_LT(finder::distance(a->second, b->second), 0.1f);
    // The same file without its orientation is a different picture.
    const std::string sideways = tmp.path("sideways.jpg");
    fixtures::Picture turnedPicture;
    turnedPicture.width = 360;
    turnedPicture.height = 480;
    // Turns the scene a quarter to the left: output pixel (x, y) takes row x, column 479 − y of
    // the 480-wide source. The top left output pixel (0, 0) reads row 0, column 479, the scene's
    // top right corner. The loops must run by row, column and channel, because rgb is filled by
    // push_back in that order.
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 360; ++x)
            for (int c = 0; c < 3; ++c)
                turnedPicture.rgb.push_back(scene.rgb[(static_cast<size_t>(x) * 480 + (479 - y)) * 3 + c]);
    ASSERT_TRUE(fixtures::writePicture(turnedPicture, sideways));
    // This is the counter-check: the same turned pixels without the orientation land beyond the
    // grouping threshold, so the small distance above really comes from applying the orientation.
    EXPECT_GT(finder::distance(a->second, finder::analyze(sideways)->second), finder::kThreshold);
}

// A PNG whose header declares `width` × `height` pixels, with one tiny (not matching) data chunk.
std::string pngHeader(uint32_t width, uint32_t height) {
    // Computes the CRC-32 that PNG uses, one bit at a time, starting from all ones and inverted at
    // the end. The checksums have to be right so that the declared size, not a corrupt header, is
    // what gets the file refused.
    const auto crc = [](const std::string& data) {
        uint32_t c = 0xffffffffu;
        for (unsigned char byte : data) {
            c ^= byte;
            // The term 0 − (c & 1) is all ones when the low bit is set and zero otherwise, so the
            // polynomial is mixed in only for a set bit. For c = 1 the step gives 0xedb88320, for
            // c = 2 it gives 1.
            for (int k = 0; k < 8; ++k)
                c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
        }
        return c ^ 0xffffffffu;
    };
    // PNG stores integers with the highest byte first: 30,000 is 0x7530 and becomes the bytes 00
    // 00 75 30.
    const auto be = [](uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    // The length counts the data alone, while the checksum covers the type and the data. For IHDR
    // the length is 4 + 4 + 5 = 13.
    const auto chunk = [&](const std::string& type, const std::string& data) {
        return be(static_cast<uint32_t>(data.size())) + type + data + be(crc(type + data));
    };
    // The lengths are passed explicitly because the strings contain zero bytes; without a length,
    // the five bytes after the dimensions would end after the second.
    return std::string("\x89PNG\r\n\x1a\n", 8) +
           chunk("IHDR", be(width) + be(height) + std::string("\x08\x02\x00\x00\x00", 5)) +
           chunk("IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)) + chunk("IEND", "");
}

TEST_F(SimilarFiles, UnusableFilesAreSkippedWithTheirReason) {
    const std::string jpeg = tmp.path("whole.jpg"), png = tmp.path("whole.png");
    ASSERT_TRUE(fixtures::writePicture(scene, jpeg));
    ASSERT_TRUE(fixtures::writePicture(scene, png));
    const std::string jpegBytes = readBytes(jpeg), pngBytes = readBytes(png);
    // The width is one pixel below the 64 that the next picture shows to be accepted, and the
    // height is large, so the refusal must come from the shorter side.
    fixtures::Picture narrow = fixtures::drawScene(fixtures::SceneKind::noise, 1, 63, 4000);
    ASSERT_TRUE(fixtures::writePicture(narrow, tmp.path("narrow.png")));
    fixtures::Picture exact = fixtures::drawScene(fixtures::SceneKind::noise, 1, 64, 64);
    ASSERT_TRUE(fixtures::writePicture(exact, tmp.path("exact.png")));

    // Each case pairs a file with a fragment of the expected note. The bomb is tiny on disk but
    // declares 900 million pixels, about 2.7 GB as 8-bit RGB.
    struct Case {
        const char* name;
        std::string bytes; // empty: already written above
        const char* reason; // expected in the note; nullptr: the file is analysed
    } cases[] = {
        {"truncated.jpg", jpegBytes.substr(0, jpegBytes.size() / 2), "cannot decode"},
        {"truncated.png", pngBytes.substr(0, pngBytes.size() / 2), "cannot"},
        {"header-only.jpg", jpegBytes.substr(0, 200), "cannot"},
        {"garbage.jpg", std::string(4096, '\x5a'), "not a supported image"},
        {"empty.jpg", "", "empty file"},
        {"text.png", "just some words, not a picture", "not a supported image"},
        {"drawing.jpg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"900\" height=\"900\"/>",
         "not a supported image"},
        {"bomb.png", pngHeader(30'000, 30'000), "image too large"},
        {"narrow.png", "", "image too small"},
        {"exact.png", "", nullptr},
    };
    // Empty bytes normally mean that the file already exists, so empty.jpg, which really has to be
    // empty, is recognised by its name.
    for (const Case& c : cases) {
        const std::string path = tmp.path(c.name);
        if (!c.bytes.empty() || std::string(c.name) == "empty.jpg")
            writeBytes(path, c.bytes);
        // Declared inside the loop so that a reason from one case cannot satisfy the check of the
        // next.
        std::string error;
        const auto result = finder::analyze(path, &error);
        if (!c.reason) {
            EXPECT_TRUE(result) << c.name << ": " << error;
            continue;
        }
        EXPECT_FALSE(result) << c.name;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
    }
    std::string error;
    EXPECT_FALSE(finder::analyze(tmp.path("missing.jpg"), &error));
    EXPECT_FALSE(error.empty());
}

TEST_F(SimilarFiles, TruncatedHeicIsSkipped) {
    // This test calls libvips directly, and the library must be initialised before its first use.
    PhotoDecoder::initialise();
    // The pixels are copied, so the image does not depend on the scene's buffer. The byte count
    // must equal width × height × 3, here 480 × 360 × 3 = 518,400.
    VipsImage* image = vips_image_new_from_memory_copy(scene.rgb.data(), scene.rgb.size(), scene.width,
                                                       scene.height, 3, VIPS_FORMAT_UCHAR);
    ASSERT_TRUE(image);
    const std::string heic = tmp.path("whole.heic");
    const int failed = vips_heifsave(image, heic.c_str(), "compression", VIPS_FOREIGN_HEIF_COMPRESSION_HEVC, nullptr);
    // Released before the result is looked at, so the skip path does not leak the image.
    g_object_unref(image);
    if (failed) {
        // libvips collects messages in a shared error buffer; clearing it keeps this failure out
        // of later error texts.
        vips_error_clear();
        GTEST_SKIP() << "this libvips cannot write HEIC";
    }
    // Without this check, a build that cannot read HEIC at all would pass the cut-file checks
    // below for the wrong reason.
    ASSERT_TRUE(finder::analyze(heic)) << "a whole HEIC file is analysed";
    const std::string bytes = readBytes(heic);
    // The cuts lose half the file, just the last 40 bytes, or everything after the first 64. The
    // second is the hardest to notice, because nearly the whole file is still there.
    for (size_t keep : {bytes.size() / 2, bytes.size() - 40, size_t{64}}) {
        writeBytes(tmp.path("cut.heic"), bytes.substr(0, keep));
        std::string error;
        EXPECT_FALSE(finder::analyze(tmp.path("cut.heic"), &error)) << keep;
    }
}

// The analysis decodes a large JPEG at a fraction of its size; the print must stay what the full-size picture gives
// (the grid averages both alike), upright, and other formats decode as before.
TEST(SimilarScaledDecode, LargeJpegsDecodeSmallWithThePrintOfTheFullPicture) {
    TempFolder tmp("photos");
    struct Case {
        fixtures::SceneKind kind;
        fixtures::Copy copy;
        int width, height;
    };
    const Case cases[] = {
        {fixtures::SceneKind::gradient, fixtures::Copy::original, 1600, 1200},
        {fixtures::SceneKind::shapes, fixtures::Copy::rotated, 1600, 1200},
        {fixtures::SceneKind::text, fixtures::Copy::quality60, 1200, 1600},
        {fixtures::SceneKind::noise, fixtures::Copy::original, 1024, 600}, // the shorter side limits the shrink
    };
    PhotoDecoder::Request full;
    full.maxSide = finder::kThumbnailSide;
    full.minSide = finder::kMinimumSide;
    // The second request differs from the first in minDetail alone, so a difference between the
    // two results comes from the scaled decode.
    PhotoDecoder::Request small = full;
    small.minDetail = FeaturePrint::kAnalysisDetail;
    int index = 0;
    for (const Case& c : cases) {
        const std::string path = tmp.path("scene" + std::to_string(index++) + ".jpg");
        ASSERT_TRUE(fixtures::writeCopy(fixtures::drawScene(c.kind, 5, c.width, c.height), c.copy, path));
        const PhotoDecoder::Decoded a = PhotoDecoder::decodeFile(path, full);
        const PhotoDecoder::Decoded b = PhotoDecoder::decodeFile(path, small);
        ASSERT_TRUE(a.ok() && b.ok()) << path << ": " << a.error << b.error;
        // These are the dimensions of the stored image, so decoding at a smaller scale must not
        // change them.
        EXPECT_EQ(b.pixelWidth, a.pixelWidth);
        EXPECT_EQ(b.pixelHeight, a.pixelHeight);
        const int shorter = std::min(b.picture.width, b.picture.height);
        // The shorter side must land between the needed detail and twice that. Below the range the
        // print would lose detail; at double or more, another halving would still have been
        // possible.
        EXPECT_GE(shorter, FeaturePrint::kAnalysisDetail) << path;
        EXPECT_LT(shorter, 2 * FeaturePrint::kAnalysisDetail) << path;
        EXPECT_LE(std::max(b.picture.width, b.picture.height), finder::kThumbnailSide) << path;
        EXPECT_EQ(b.picture.width > b.picture.height, a.picture.width > a.picture.height) << path << " stays upright";
        const float apart = finder::distance(FeaturePrint::compute(a.picture), FeaturePrint::compute(b.picture));
        std::cout << path << " " << b.picture.width << "x" << b.picture.height << " print moved " << apart << "\n";
        // The limit is much tighter than the 0.1 allowed for a rotated copy above: shrinking
        // during the decode should hardly move the print at all.
        EXPECT_LT(apart, 0.02f) << path;
    }
    // A PNG has no scaled decode: the same picture either way.
    const std::string png = tmp.path("scene.png");
    ASSERT_TRUE(fixtures::writePicture(fixtures::drawScene(fixtures::SceneKind::shapes, 6, 1600, 1200), png));
    const PhotoDecoder::Decoded a = PhotoDecoder::decodeFile(png, full), b = PhotoDecoder::decodeFile(png, small);
    ASSERT_TRUE(a.ok() && b.ok());
    // The longer side is reduced from 1600 to 512 whichever request is used, and the pixels are
    // then compared byte for byte.
    EXPECT_EQ(b.picture.width, 512);
    EXPECT_EQ(b.picture.rgb, a.picture.rgb);
}

// Every scene kind, each with its near copies, plus distinct scenes of every kind: the groups are exactly the
// scenes' copies.
TEST(SimilarScenes, NearCopiesGroupAndDistinctScenesDoNot) {
    TempFolder tmp("photos");
    // With six copies per scene this writes 8 × 6 + 8 = 56 photos. The kinds take turns, so each
    // of the four appears twice among the copied scenes, which also tests different scenes of one
    // kind against each other.
    const std::vector<fixtures::LabelledPhoto> set = fixtures::writeLabelledSet(tmp.root(), 8, 8, 640, 480);
    ASSERT_FALSE(set.empty());
    std::map<std::string, std::string> labelOf;
    for (const auto& item : set)
        labelOf[item.path] = item.label;

    std::vector<finder::Analysed> analysed;
    for (const auto& item : set) {
        auto result = finder::analyze(item.path);
        ASSERT_TRUE(result) << item.path;
        analysed.push_back(std::move(*result));
    }
    // The distances behind the groups, to see how close the decisions were.
    float widestCopy = 0, closestOther = 10;
    std::string widestPair, closestPair;
    // Visits each unordered pair once, 56 × 55 / 2 = 1,540 pairs. The figures are recorded and
    // printed but not asserted; the comparison of groups below decides the test.
    for (size_t i = 0; i < analysed.size(); ++i)
        for (size_t j = i + 1; j < analysed.size(); ++j) {
            const float d = finder::distance(analysed[i].second, analysed[j].second);
            const std::string pair = analysed[i].first.name + " ~ " + analysed[j].first.name;
            if (labelOf[analysed[i].first.path] == labelOf[analysed[j].first.path]) {
                if (d > widestCopy)
                    widestCopy = d, widestPair = pair;
            } else if (d < closestOther) {
                closestOther = d, closestPair = pair;
            }
        }
    RecordProperty("widest_copy", std::to_string(widestCopy));
    RecordProperty("closest_other", std::to_string(closestOther));
    std::cout << "widest copy distance " << widestCopy << " (" << widestPair << "), closest distinct " << closestOther
              << " (" << closestPair << ")\n";

    // Sets of sets make the comparison independent of the order of the groups and of the photos
    // within them.
    std::set<std::set<std::string>> expected, got;
    std::map<std::string, std::set<std::string>> byLabel;
    for (const auto& item : set)
        byLabel[item.label].insert(item.path);
    // Singles are left out because one photo forms no group. If one were grouped anyway, the
    // resulting set would match nothing expected and the comparison would fail.
    for (const auto& [label, members] : byLabel)
        if (members.size() > 1)
            expected.insert(members);
    for (const SimilarGroup& group : finder::cluster(analysed)) {
        std::set<std::string> members;
        for (const SimilarPhoto& p : group.photos)
            members.insert(p.path);
        got.insert(members);
        // The best photo is the full-size original or one of its same-size copies, never the half-size copy.
        EXPECT_EQ(group.best().path.find("-resized"), std::string::npos);
        // The full size is 307,200 pixels. The rotated copy reaches the same product with its
        // sides swapped, whereas the cropped copy has fewer pixels and so cannot be the best photo
        // either.
        EXPECT_EQ(group.best().pixels(), 640 * 480);
    }
    EXPECT_EQ(got, expected);
}

TEST(SimilarFind, ReportsPhasesCountsAndNotes) {
    TempFolder tmp("photos");
    const fixtures::Picture scene = fixtures::drawScene(fixtures::SceneKind::gradient, 9, 320, 240);
    ASSERT_TRUE(fixtures::writeCopy(scene, fixtures::Copy::original, tmp.path("a.jpg")));
    ASSERT_TRUE(fixtures::writeCopy(scene, fixtures::Copy::quality60, tmp.path("b.jpg")));
    // The name qualifies the file for collection but its content cannot be decoded, so it counts
    // as examined and then as unreadable.
    writeBytes(tmp.path("broken.jpg"), "not really");

    // Progress can be reported from several worker threads, so the vector is guarded.
    std::mutex lock;
    std::vector<SimilarProgress> seen;
    ScanControl control;
    // The same folder is given twice; the counts of 3 below show that its files are still taken
    // once.
    const SimilarReport report = finder::find({tmp.root(), tmp.root()}, 0, control, [&](const SimilarProgress& p) {
        std::lock_guard hold(lock);
        seen.push_back(p);
    });
    // One report for finding, one for each of the three files, the broken one included, and one
    // for grouping.
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen.front(), (SimilarProgress{"Finding photos", 0, 0, ""}));
    // Workers may report in any order, so the counts are gathered in a set. Three reports that
    // yield {1, 2, 3} mean that no count was repeated or left out.
    std::set<int> done;
    for (size_t i = 1; i < 4; ++i) {
        EXPECT_EQ(seen[i].phase, "Comparing photos");
        EXPECT_EQ(seen[i].total, 3);
        done.insert(seen[i].done);
    }
    EXPECT_EQ(done, (std::set<int>{1, 2, 3}));
    // The text counts the photos that were analysed, 2, not the 3 that were examined.
    EXPECT_EQ(seen.back(), (SimilarProgress{"Grouping similar photos", 0, 0, "2 photos"}));
    EXPECT_EQ(report.examined, 3);
    EXPECT_EQ(report.unreadable, 1);
    EXPECT_EQ(report.analysed, 2);
    EXPECT_FALSE(report.cancelled);
    ASSERT_EQ(report.groups.size(), 1u);
    ASSERT_EQ(report.notes.size(), 1u);
    EXPECT_NE(report.notes[0].find("broken.jpg: "), std::string::npos);
    EXPECT_GE(report.duration, 0);
}

TEST(SimilarFind, EmptyFoldersGiveAnEmptyReport) {
    TempFolder tmp("photos");
    std::vector<SimilarProgress> seen;
    ScanControl control;
    const SimilarReport report =
        finder::find({tmp.root(), tmp.path("missing")}, 50'000, control,
                     [&](const SimilarProgress& p) { seen.push_back(p); });
    // With no files there is no comparing phase, yet the grouping phase is still reported. The
    // missing folder behaves like an empty one.
    EXPECT_EQ(seen, (std::vector<SimilarProgress>{{"Finding photos", 0, 0, ""},
                                                  {"Grouping similar photos", 0, 0, "0 photos"}}));
    EXPECT_TRUE(report.groups.empty());
    EXPECT_EQ(report.examined, 0);
    EXPECT_EQ(report.unreadable, 0);
}

TEST(SimilarFind, StoppingDuringAnalysisEndsWithoutGroups) {
    TempFolder tmp("photos");
    // One scene is written twelve times, so a search that ran to its end would have found a group;
    // the empty result must come from stopping.
    const fixtures::Picture scene = fixtures::drawScene(fixtures::SceneKind::noise, 4, 200, 150);
    for (int i = 0; i < 12; ++i)
        ASSERT_TRUE(fixtures::writePicture(scene, tmp.path("p" + std::to_string(i) + ".jpg")));
    ScanControl control;
    // Both values are atomic because the callback can run on several workers at once.
    std::atomic<int> reports{0};
    std::atomic<bool> grouped{false};
    const SimilarReport report = finder::find({tmp.root()}, 0, control, [&](const SimilarProgress& p) {
        // The counter rises only for comparing reports, thanks to the order of the two conditions.
        // Each increment returns a different value, so exactly one report sees 2 and cancels.
        if (p.phase == "Comparing photos" && ++reports == 2)
            control.cancel();
        if (p.phase == "Grouping similar photos")
            grouped = true;
    });
    EXPECT_TRUE(report.cancelled);
    EXPECT_TRUE(report.groups.empty());
    EXPECT_FALSE(grouped);
    EXPECT_EQ(report.examined, 12);
    // Cancelling does not interrupt a photo already being analysed, so each worker may still
    // finish one beyond the two reported.
    EXPECT_LE(report.analysed, 2 + finder::kMaxWorkers);
    // Photos that were never reached count as unreadable: if 5 of the 12 were analysed, 7 are
    // reported here.
    EXPECT_EQ(report.unreadable, 12 - report.analysed);
}

} // namespace
} // namespace corvand
