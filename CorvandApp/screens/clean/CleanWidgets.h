#pragma once
// The few pieces the Deep Clean screen draws itself: a row that is one big button, a symbol that only decorates, a
// spinning arc for work under way, and a column that builds its rows as they scroll into view.

#include <functional>
#include <string>

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include "kit/KitText.h"
#include "kit/Theme.h"

class QHBoxLayout;
class QScrollArea;
class QVBoxLayout;
class QTimer;

namespace vellumin {

class KitEnvironment;
class SymbolButton;

// A button with no look of its own: its children (texts, icons) are its label and its whole rectangle takes clicks.
class RowButton : public QAbstractButton {
public:
    explicit RowButton(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override {}
};

// A symbol that decorates: drawn like a symbol button, but neither focusable nor clickable.
SymbolButton* symbolMark(KitEnvironment& env, const QString& symbol, double size, ThemeRole color,
                         QWidget* parent = nullptr);

// A small arc turning once a second while shown.
class Spinner : public QWidget {
public:
    Spinner(QColor color, int side, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QColor color_;
    QTimer* timer_;
    int angle_ = 0;
};

// Fills `column` (the page of `scroll`) with `count` rows made by `make`, `batch` at a time: the first batch at once
// (at least `atLeast` rows), the next whenever the view is scrolled near the end of what is built. A stretch stays
// last. Lives as long as `scroll`; `built()` says how many rows exist.
class LazyColumn : public QObject {
public:
    LazyColumn(QScrollArea* scroll, QVBoxLayout* column, size_t count, std::function<QWidget*(size_t)> make,
               size_t atLeast = 0, size_t batch = 60);
    size_t built() const { return built_; }
    size_t count() const { return count_; }
    // Builds rows up to `rows` (clamped to the count).
    void buildUpTo(size_t rows);

private:
    QPointer<QScrollArea> scroll_;
    QVBoxLayout* column_;
    size_t count_;
    std::function<QWidget*(size_t)> make_;
    size_t batch_;
    size_t built_ = 0;
};

namespace clean {
// Secondary text of a size; figures with digits of equal width.
TextStyle muted(double size);
TextStyle figure(double size, FontWeight weight);
// A one-line title that ends in "…" when the row is too narrow for it.
QWidget* rowTitle(KitEnvironment& env, const std::string& text);
} // namespace clean

// Scrolls `scroll` to `value` once its range allows it (the content is laid out later than it is built).
void restoreScrollPosition(QScrollArea* scroll, int value);

} // namespace vellumin
