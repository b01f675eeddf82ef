#pragma once
// The preview of a selected item: a window of our own that shows an image, the start of a text file, or the item's
// basic facts. It never runs the item or opens it with another program, and it reads contents only from regular
// files, without following links and without blocking on a FIFO or a device.

#include <optional>
#include <string>

#include <QPointer>

class QWidget;

namespace vellumin {

// What the preview shows for a path, decided without a display (testable).
struct PreviewContent {
    enum class Kind { image, text, facts };
    Kind kind = Kind::facts;
    std::string title;             // the item's name
    std::string facts;             // kind, size and modification date, one per line; or why nothing more is shown
    std::string text;              // the first 64 KiB of a text file (valid UTF-8 only)
    static PreviewContent of(const std::string& path);
};

class PreviewController {
public:
    PreviewController() = default;
    ~PreviewController();
    PreviewController(const PreviewController&) = delete;
    PreviewController& operator=(const PreviewController&) = delete;

    // The item shown, none before the first preview.
    const std::optional<std::string>& path() const noexcept { return path_; }
    // Shows the item in the preview window (made on first use), replacing what it showed.
    void show(const std::string& path);
    QWidget* window() const noexcept { return window_; }

private:
    std::optional<std::string> path_;
    QPointer<QWidget> window_;
};

} // namespace vellumin
