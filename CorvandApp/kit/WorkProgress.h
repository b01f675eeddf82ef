#pragma once
// The card a screen shows while one of its long jobs runs: title and a clock of the time since the card came on
// screen; a determinate or indeterminate bar; the detail line, the current item (one line, shortened in the middle),
// an optional "found so far" figure and an optional "Stop" button. It shows only what it was last given; the only
// thing it owns is the start of its clock, reset each time it is shown.

#include <functional>
#include <optional>

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

class QSpacerItem;
class QVBoxLayout;

namespace vellumin {

class KitEnvironment;
class KitText;
class MacButton;

struct WorkProgressContent {
    QString title;
    std::optional<double> fraction; // none: the amount of work is unknown (indeterminate bar)
    QString detail;
    QString current;
    std::optional<QString> found;        // none: no found block
    std::function<void()> stop;          // empty: no "Stop" button
};

// The progress bar: `accent` fill on a faint track, 6 high; indeterminate bars animate a sliding segment while
// visible. Accessibility tools read it as a progress bar whose value is the shown fraction out of 1 (no value while
// indeterminate).
class ProgressBar : public QWidget {
public:
    explicit ProgressBar(KitEnvironment& environment, QWidget* parent = nullptr);
    void setFraction(std::optional<double> fraction);
    std::optional<double> fraction() const { return fraction_; }
    // The share drawn: fraction clamped to 0…1; none when indeterminate.
    std::optional<double> shownFraction() const;

    QSize sizeHint() const override { return {200, 6}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    KitEnvironment& environment_;
    std::optional<double> fraction_;
    QTimer animation_;
    QElapsedTimer phase_;
};

class WorkProgress : public QWidget {
public:
    WorkProgress(KitEnvironment& environment, WorkProgressContent content, QWidget* parent = nullptr);

    // Shows new values; the clock keeps running.
    void setContent(WorkProgressContent content);
    // Milliseconds the clock has counted since the card last came on screen.
    qint64 elapsedMs() const { return started_.elapsed(); }

    KitText* clockText() const { return clock_; }
    KitText* currentText() const { return current_; }
    ProgressBar* bar() const { return bar_; }
    MacButton* stopButton() const { return stopButton_; }
    QWidget* foundBlock() const { return foundBlock_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void tick();
    void alignThirdRow();
    void describe();

    KitEnvironment& environment_;
    WorkProgressContent content_;
    KitText* title_;
    KitText* clock_;
    ProgressBar* bar_;
    KitText* detail_;
    KitText* current_;
    QWidget* foundBlock_;
    KitText* found_;
    MacButton* stopButton_;
    QVBoxLayout* texts_ = nullptr;
    QSpacerItem* stopOffset_ = nullptr;
    QElapsedTimer started_;
    QTimer clockTimer_;
};

} // namespace vellumin
