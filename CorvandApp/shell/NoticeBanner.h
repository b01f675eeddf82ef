#pragma once
// The notice of the main window and the clock that clears a transient one.
//
// NoticeBanner shows the store's banner text (12 regular, at most five lines, selectable) after an info symbol in
// `accent`, with a dismiss button that empties the banner at once; 16 inside, on `surface` with a `border` outline,
// radius 12, and a soft shadow. Docked (the shell's form, setDocked) it is a flat card of a given height in the status
// strip below the screen (ShellGeometry's bannerFrame), so it covers nothing: no shadow, 7 above and below the text,
// as many lines as that height holds, and a message longer than that ends in an ellipsis with the whole message as its
// tip. The shell shows it only while there is a text and the cleanup review is closed.
//
// BannerTimer clears a transient banner 4 s after it appeared. The wait is keyed to the store's bannerID: a newer
// notice cancels the running wait and starts its own; a banner that is hidden (the cleanup review covers it) stops the
// wait, which starts again in full when it shows again. A banner shown with transient false stays.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <QTimer>
#include <QWidget>

class QLabel;

namespace vellumin {

class AppStore;
class KitEnvironment;

// A one-shot timer the banner waits on; replaced by a manual clock in tests.
class BannerClock {
public:
    virtual ~BannerClock() = default;
    // Starts (or restarts) the one wait; `fire` runs once when it ends unless stop() came first.
    virtual void start(std::chrono::milliseconds wait, std::function<void()> fire) = 0;
    virtual void stop() = 0;
};

// The real clock: a single-shot QTimer.
class QtBannerClock : public BannerClock {
public:
    QtBannerClock();
    void start(std::chrono::milliseconds wait, std::function<void()> fire) override;
    void stop() override;

private:
    QTimer timer_;
    std::function<void()> fire_;
};

inline constexpr std::chrono::milliseconds kTransientBannerWait{4000};

class BannerTimer : public QObject {
public:
    BannerTimer(AppStore& store, std::unique_ptr<BannerClock> clock, QObject* parent = nullptr);

    // Whether the banner is on screen; hiding stops the wait, showing starts it again for the current banner.
    void setShown(bool shown);
    // Runs just before the timer clears the banner (the shell lets it leave with its transition).
    void setBeforeClear(std::function<void()> beforeClear) { beforeClear_ = std::move(beforeClear); }

private:
    void restart();

    AppStore& store_;
    std::unique_ptr<BannerClock> clock_;
    std::function<void()> beforeClear_;
    bool shown_ = true;
};

class NoticeBanner : public QWidget {
public:
    NoticeBanner(AppStore& store, KitEnvironment& environment, QWidget* parent = nullptr);

    void setMessage(const QString& message);
    // The whole message; a message longer than five lines shows its fifth line ending in an ellipsis.
    QString message() const;
    QLabel* messageLabel() const { return message_; }
    QWidget* dismissButton() const { return dismiss_; }

    // The flat form of the status strip: no shadow margin, lines as many as the widget's height holds.
    void setDocked(bool docked);
    bool docked() const { return docked_; }
    // How far the shadow reaches around the card: kShadowMargin, or 0 docked.
    int shadowMargin() const { return docked_ ? 0 : kShadowMargin; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

    // How far the shadow of the floating form reaches around the banner; its host gives the widget this margin on every
    // side.
    static constexpr int kShadowMargin = 20;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeChildren();

    KitEnvironment& environment_;
    int sidePadding() const;
    int topPadding() const;
    int textWidth(int width) const;
    int maxLines() const;

    QString full_; // the whole message; the label shows it cut to the lines it has
    bool docked_ = false;
    QLabel* message_;
    QWidget* dismiss_;
};

} // namespace vellumin
