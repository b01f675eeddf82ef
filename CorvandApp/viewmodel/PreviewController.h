#pragma once
// The preview of a selected item: a window of our own that shows an image, the start of a text file, or the item's
// basic facts. It never runs the item or opens it with another program, and it reads contents only from regular
// files, without following links and without blocking on a FIFO or a device.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <QImage>
#include <QPointer>

class QByteArray;
class QWidget;

namespace vellumin {

// An image file opened for the preview whose bytes are still to be read: the open was bounded, the reading is not (a
// large photo on a slow share takes as long as it takes). Closed when the last holder lets go.
class PreviewBytes {
public:
    explicit PreviewBytes(int fd) noexcept : fd_(fd) {}
    ~PreviewBytes();
    PreviewBytes(const PreviewBytes&) = delete;
    PreviewBytes& operator=(const PreviewBytes&) = delete;
    // Up to `limit` bytes from the start of the file (fewer when it is shorter or a read fails).
    std::string read(size_t limit) const;

private:
    int fd_;
};

// What the preview shows for a path, decided without a display (testable).
struct PreviewContent {
    enum class Kind { image, text, facts };
    Kind kind = Kind::facts;
    std::string title;             // the item's name
    std::string facts;             // kind, size and modification date, one per line; or why nothing more is shown
                                   // (a path too long for the system: corvand::kPathTooLongText alone)
    std::string text;              // the first 64 KiB of a text file (valid UTF-8 only)
    std::string image;             // an image file's bytes (Kind::image), read with the facts
    // An image file opened and not read yet (Kind::image with no `image` bytes): its bytes are read later.
    std::shared_ptr<const PreviewBytes> imageToRead;
    // `folderBytes` is what the scan measured below a folder: a folder's facts show it, never the size of the folder
    // entry itself, and show no size at all without it. Files always show their own size. Without `readImage` an
    // image file is only opened (imageToRead), so a look-up bounded in time never waits for the bytes of a large one.
    static PreviewContent of(const std::string& path, std::optional<int64_t> folderBytes = std::nullopt,
                             bool readImage = true);
};

// The most memory a preview may spend on decoding one image whose reader cannot shrink it while decoding.
inline constexpr int64_t kPreviewDecodeBytes = 1024LL * 1024 * 1024;

// Decodes `data` as an image that fits in `box` (kept in proportion; smaller images keep their size). A reader that
// can shrink while decoding (JPEG, 8-bit colour PNG) does so within the readers' allocation limit; for the others
// (grey, palette and 16-bit PNG, for example) the whole image is decoded when that needs at most
// kPreviewDecodeBytes (a 16,000 × 16,000 grey image needs 977 MiB), then shrunk. Null when the data is no image, is
// damaged, or is too large even for that.
QImage decodePreviewImage(const QByteArray& data, QSize box);

class PreviewController {
public:
    PreviewController() = default;
    ~PreviewController();
    PreviewController(const PreviewController&) = delete;
    PreviewController& operator=(const PreviewController&) = delete;

    // The item shown, none before the first preview.
    const std::optional<std::string>& path() const noexcept { return path_; }
    // Shows the item in the preview window (made on first use), replacing what it showed; `folderBytes` as for
    // PreviewContent::of. Escape, Space and Ctrl+W close the window. The item is looked up and opened on a worker
    // within the file-system limit; one that does not answer shows why. An image's bytes are read after that, on a
    // thread of their own, and shown when they come (the window says it is loading meanwhile).
    void show(const std::string& path, std::optional<int64_t> folderBytes = std::nullopt);
    // Shows `content`, looked up already, as the preview of `path`; an image still to be read is read as above.
    void show(const std::string& path, const PreviewContent& content);
    QWidget* window() const noexcept { return window_; }

private:
    void display(const std::string& path, const PreviewContent& content, bool loading);

    std::optional<std::string> path_;
    QPointer<QWidget> window_;
    // Renewed by each preview shown: the bytes of an earlier image that come late are dropped. Shared with the
    // readers, which hold it weakly, so a controller gone first is never reached.
    std::shared_ptr<uint64_t> shown_ = std::make_shared<uint64_t>(0);
};

} // namespace vellumin
