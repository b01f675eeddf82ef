/*
 * Builds a preview of one file and shows it in a single reused window. The file is first described
 * under a time limit, as facts, text or an opened image, so that a silent drive ends in a message.
 * An image's bytes are then read on a separate thread while a loading label stands in, and the
 * result is posted back to the application's thread for decoding and display. A counter raised by
 * each preview lets a late result recognise that a newer one has replaced it.
 */
#include "viewmodel/PreviewController.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filewalk/open.h>
#include <filewalk/thread.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>
#include <QLabel>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWidget>

#include "common/FileKind.h"
#include "common/Format.h"
#include "common/Paths.h"
#include "concurrency/BoundedCall.h"
#include "kit/TextHelpers.h"
#include "preferences/DefaultsDomain.h"

namespace vellumin {

namespace {

// Text previews show only the beginning of a file, at most 65,536 bytes.
constexpr size_t kTextBytes = 64 * 1024;
constexpr int64_t kImageBytes = 64LL * 1024 * 1024;
constexpr const char* kPreviewNotResponding =
    "This item\u2019s drive isn\u2019t responding. Check the drive or reconnect it, then try again.";

bool looksLikeImage(corvand::FileKind kind) { return kind == corvand::FileKind::image; }

// Zero stands for an unknown time, so the epoch itself is never printed. The result is in local
// time, and localtime_r fills a local structure, so calls on different threads share no buffer.
std::string dateText(double seconds) {
    if (seconds == 0) return "Unknown date";
    const time_t t = static_cast<time_t>(seconds);
    tm local{};
    localtime_r(&t, &local);
    char buf[64];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &local);
    return buf;
}

// Opens a regular file for reading without following links or blocking; -1 for anything else.
int openRegular(const std::string& path) {
    // Without O_NONBLOCK, opening a named pipe that has no writer would wait for one; O_NOFOLLOW
    // makes the open fail when the last path component is a link.
    const int fd = corvand_openat_noatime(AT_FDCWD, path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    // The type is checked on the opened descriptor, not on the path, so the answer holds for the
    // very file that will be read even if the path has been replaced meanwhile.
    struct stat s {};
    if (::fstat(fd, &s) != 0 || !S_ISREG(s.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads at most `limit` bytes of a regular file without following links or blocking.
std::optional<std::string> readStart(const std::string& path, size_t limit) {
    const int fd = openRegular(path);
    if (fd < 0) return std::nullopt;
    // The temporary takes ownership of the descriptor and closes it once the read has returned.
    return PreviewBytes(fd).read(limit);
}

} // namespace

PreviewBytes::~PreviewBytes() {
    if (fd_ >= 0) ::close(fd_);
}

// Returns up to `limit` bytes from the start of the file. The offset is passed with each call, so
// the descriptor's own position is neither used nor moved and a repeated read starts at the
// beginning again. A read error ends the loop like the end of the file does, and whatever arrived
// before it is returned.
std::string PreviewBytes::read(size_t limit) const {
    std::string out(limit, '\0');
    size_t got = 0;
    while (got < limit) {
        const ssize_t n = ::pread(fd_, out.data() + got, limit - got, static_cast<off_t>(got));
        // A signal interrupted the call before any data came; the same range is asked for again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    out.resize(got);
    return out;
}

// Describes the item without following a link at its end. Every early return leaves a usable
// result holding a title and facts, so callers need no error path. With `readImage` the image
// bytes are loaded here; without it only the file is opened, and the slow reading is left to the
// caller.
PreviewContent PreviewContent::of(const std::string& path, std::optional<int64_t> folderBytes, bool readImage) {
    PreviewContent content;
    content.title = std::string(corvand::lastPathComponent(path));
    if (corvand::isPathTooLongForSystem(path)) {
        content.facts = corvand::kPathTooLongText;
        return content;
    }
    struct stat s {};
    if (::lstat(path.c_str(), &s) != 0) {
        content.facts = std::string("Cannot read this item: ") + std::strerror(errno);
        return content;
    }
    const bool directory = S_ISDIR(s.st_mode);
    const bool link = S_ISLNK(s.st_mode);
    const corvand::FileKind kind = corvand::classify(content.title, directory, link);
    // A folder entry's own size says nothing about what the folder holds.
    std::string size;
    // A directory gets a size line only when the caller supplies its total; otherwise the line is
    // left out.
    if (!directory) size = corvand::formatBytes(s.st_size) + "\n";
    else if (folderBytes) size = corvand::formatBytes(*folderBytes) + "\n";
    content.facts = std::string(corvand::label(kind)) + "\n" + size + "Modified " +
                    dateText(static_cast<double>(s.st_mtim.tv_sec));
    // Directories, links, pipes and devices stop at the facts and are never opened.
    if (!S_ISREG(s.st_mode)) return content;
    // An image above 64 MiB is not decoded; it goes on to the text test below like any other file.
    if (looksLikeImage(kind) && s.st_size <= kImageBytes) {
        content.kind = Kind::image;
        // Decoded later from these bytes (regular file, no link, non-blocking), never from a path a reader reopens.
        if (readImage) {
            content.image = readStart(path, static_cast<size_t>(kImageBytes)).value_or(std::string());
        } else if (const int fd = openRegular(path); fd >= 0) {
            // When the open fails, the kind stays image with no bytes and nothing to read, and the
            // window says that the image cannot be shown.
            content.imageToRead = std::make_shared<const PreviewBytes>(fd);
        }
        return content;
    }
    if (auto start = readStart(path, kTextBytes)) {
        // Text only: valid UTF-8 without NUL bytes (a cut multi-byte character at the end is dropped).
        std::string& t = *start;
        // A cut leaves at most three bytes of a four-byte character, so a few removals are enough.
        // If the limit falls after two bytes of a three-byte character, two are dropped and the
        // rest is valid. Text that is broken elsewhere stays invalid and is not shown.
        for (int cut = 0; cut < 4 && !t.empty() && !isValidUtf8(t); ++cut) t.pop_back();
        if (!t.empty() && isValidUtf8(t) && t.find('\0') == std::string::npos) {
            content.kind = Kind::text;
            content.text = std::move(t);
        }
    }
    return content;
}

// Decodes the bytes to an image no larger than `box`, keeping proportions; a null image means they
// could not be decoded. The first attempt asks the reader to shrink while decoding, which can save
// memory, and the second decodes at full size under a raised limit.
QImage decodePreviewImage(const QByteArray& data, QSize box) {
    QSize full;
    QImage::Format format = QImage::Format_Invalid;
    // Each attempt needs a fresh buffer and reader, as the first has used up its input. The size
    // and format are stored outside because the fallback computes its memory need from them after
    // the reader is gone.
    const auto decode = [&data, &box, &full, &format](bool shrinking) {
        QBuffer buffer;
        buffer.setData(data);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        reader.setAutoTransform(true);
        full = reader.size();
        format = reader.imageFormat();
        if (shrinking && full.isValid() && (full.width() > box.width() || full.height() > box.height()))
            reader.setScaledSize(full.scaled(box, Qt::KeepAspectRatio));
        return reader.read();
    };
    QImage image = decode(true);
    const int limit = QImageReader::allocationLimit(); // MiB; 0: none
    if (image.isNull() && limit > 0 && full.isValid() && format != QImage::Format_Invalid) {
        // The reader wanted the whole image first: it decodes grey and palette images through 32-bit pixels, 16-bit
        // ones through 64-bit pixels. Allow exactly that for this one decode when it is affordable, and shrink here.
        const int64_t bits = std::max<int64_t>(QImage::toPixelFormat(format).bitsPerPixel(), 32);
        const int64_t bytes = int64_t(full.width()) * full.height() * bits / 8;
        // A need within the limit means that something else failed and a second attempt would not
        // help. Example: 8000 by 6000 pixels at 64 bits need 384,000,000 bytes, more than a limit
        // of 256 MiB; the limit then becomes 366 + 1 = 367 MiB, the one making up for the rounding
        // down.
        if (bytes > int64_t(limit) * 1024 * 1024 && bytes <= kPreviewDecodeBytes) {
            QImageReader::setAllocationLimit(static_cast<int>(bytes / (1024 * 1024)) + 1);
            image = decode(false);
            // The limit applies to every reader in the process, so it is put back whether or not
            // the decode succeeded.
            QImageReader::setAllocationLimit(limit);
        }
    }
    // Also needed after a successful first attempt, since rotation comes after scaling: a 4000 by
    // 3000 photo stored sideways is scaled to 613 by 460 for a 680 by 460 box, turned to 460 by
    // 613, and shrunk here to 345 by 460.
    if (!image.isNull() && (image.width() > box.width() || image.height() > box.height()))
        image = image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

PreviewController::~PreviewController() {
    // The window has no parent that would delete it.
    if (window_) delete window_.data();
}

void PreviewController::show(const std::string& path, std::optional<int64_t> folderBytes) {
    // The closure holds its own copies of the path and size, and asks for images to be opened
    // only, so that a large one does not use up the time limit.
    const auto read = callWithinLimit([path, folderBytes] { return PreviewContent::of(path, folderBytes, false); });
    if (read.answered()) return show(path, *read.value);
    PreviewContent silent;
    silent.title = std::string(corvand::lastPathComponent(path));
    silent.facts = read.end == CallEnd::threadRefused ? std::string(corvand_thread_refused_text)
                                                      : std::string(kPreviewNotResponding);
    show(path, silent);
}

void PreviewController::show(const std::string& path, const PreviewContent& content) {
    // Makes every earlier preview outdated. If A is shown as 1 and B as 2, bytes of A that arrive
    // later still carry 1 and are dropped.
    const uint64_t shown = ++*shown_;
    if (content.kind != PreviewContent::Kind::image || !content.image.empty() || !content.imageToRead)
        return display(path, content, false);
    display(path, content, true);
    // The bytes are read on a thread of their own, as long as that takes, and shown if this preview is still up.
    std::weak_ptr<uint64_t> current = shown_;
    try {
        corvand::startThread([this, path, content, current, shown] {
            PreviewContent read = content;
            read.image = content.imageToRead->read(static_cast<size_t>(kImageBytes));
            // Gives up this copy's share of the open file, which closes when the last share is
            // gone.
            read.imageToRead.reset();
            // Posted to the application object because widgets may be touched only on its thread,
            // and because the controller may no longer exist by then; `this` is used only after
            // the counter proves to be alive.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [this, current, shown, path, read = std::move(read)] {
                    // The controller lives on the window's thread: alive here means alive while this runs.
                    const std::shared_ptr<uint64_t> alive = current.lock();
                    if (alive && *alive == shown) display(path, read, false);
                },
                Qt::QueuedConnection);
        }).detach();
    } catch (const corvand::ThreadRefused&) {
        // Without a thread the loading label would stay for good, so it is replaced by the facts
        // with the reason below them.
        PreviewContent refused = content;
        refused.kind = PreviewContent::Kind::facts;
        refused.facts += std::string("\n") + corvand_thread_refused_text;
        display(path, refused, false);
    }
}

// Fills the window, creating it on first use. It must run on the GUI thread. `loading` matters
// only for an image and puts a label in place of the picture until the bytes are there.
void PreviewController::display(const std::string& path, const PreviewContent& content, bool loading) {
    path_ = path;
    if (!window_) {
        window_ = new QWidget(nullptr, Qt::Window);
        window_->setObjectName(QStringLiteral("preview"));
        // Closing only hides the window, so its size and shortcuts are kept for the next preview.
        window_->setAttribute(Qt::WA_DeleteOnClose, false);
        window_->resize(720, 560);
        new QVBoxLayout(window_);
        for (const QKeySequence& key : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::Key_Space),
                                        QKeySequence(Qt::CTRL | Qt::Key_W)}) {
            auto* shortcut = new QShortcut(key, window_);
            QObject::connect(shortcut, &QShortcut::activated, window_, &QWidget::close);
        }
    }
    QLayout* layout = window_->layout();
    // Taking an item out of the layout deletes neither it nor its widget, so both are deleted
    // here. The shortcuts belong to the window, not the layout, and survive.
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    window_->setWindowTitle(QString::fromStdString(visibleText(content.title)));
    if (content.kind == PreviewContent::Kind::image && loading) {
        auto* label = new QLabel(QStringLiteral("Loading\u2026"), window_);
        label->setObjectName(QStringLiteral("previewLoading"));
        label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label);
    } else if (content.kind == PreviewContent::Kind::image) {
        const QByteArray data(content.image.data(), static_cast<qsizetype>(content.image.size()));
        // The box leaves 40 by 100 pixels of the initial 720 by 560 window for the margins and the
        // facts.
        const QImage image = decodePreviewImage(data, QSize(680, 460));
        auto* label = new QLabel(window_);
        label->setAlignment(Qt::AlignCenter);
        if (!image.isNull()) label->setPixmap(QPixmap::fromImage(image));
        else label->setText(QStringLiteral("This image cannot be shown."));
        layout->addWidget(label);
    } else if (content.kind == PreviewContent::Kind::text) {
        auto* text = new QPlainTextEdit(window_);
        text->setReadOnly(true);
        text->setPlainText(QString::fromStdString(content.text));
        layout->addWidget(text);
    }
    auto* facts = new QLabel(QString::fromStdString(content.facts), window_);
    facts->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(facts);
    window_->show();
    // Showing a window that is already visible does not bring it forward, so it is raised and
    // activated as well.
    window_->raise();
    window_->activateWindow();
}

} // namespace vellumin
