/*
 * Shows the store's banner text as a card, and empties the banner after a wait when it is
 * transient. The timer half listens to the store and restarts its clock when the banner's
 * identifier changes; it ends with the same store write that the dismiss button makes. The view
 * half does not follow the store: its owner passes text to setMessage, and placeChildren cuts a
 * copy of it for the label at each resize. Measuring, placing and painting use the same padding
 * and shadow helpers, so a change to one of those values moves the text, symbols and card
 * together.
 */
#include "shell/NoticeBanner.h"

#include <algorithm>
#include <cmath>

#include <QAbstractButton>
#include <QLabel>
#include <QPainter>
#include <QTextLayout>

#include "kit/KitEnvironment.h"
#include "kit/PaintKit.h"
#include "kit/Typography.h"
#include "shell/ShellGeometry.h"
#include "viewmodel/AppStore.h"

namespace vellumin {

// ---- Clock and timer

QtBannerClock::QtBannerClock() {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        // The callback moves to a local before it runs because clearing the banner leads back to
        // stop() through the store's change signal. That resets fire_, which would otherwise
        // destroy the function while it executes.
        if (auto fire = std::move(fire_)) fire();
    });
}

// Starting a running QTimer restarts it, so there is at most one wait, and the callback of the
// earlier one is dropped without running.
void QtBannerClock::start(std::chrono::milliseconds wait, std::function<void()> fire) {
    fire_ = std::move(fire);
    timer_.start(wait);
}

void QtBannerClock::stop() {
    timer_.stop();
    fire_ = nullptr;
}

BannerTimer::BannerTimer(AppStore& store, std::unique_ptr<BannerClock> clock, QObject* parent)
    : QObject(parent), store_(store), clock_(std::move(clock)) {
    // notify() sets the transient flag, then a new identifier, then the text: the identifier is the cue.
    connect(&store_, &StoreAnnouncer::changed, this, [this](StoreField field) {
        if (field == StoreField::bannerID) restart();
        // A banner emptied some other way, such as by the dismiss button, ends its wait here, so
        // beforeClear_ does not run later for a banner that is already gone.
        if (field == StoreField::banner && !store_.banner->has_value()) clock_->stop();
    });
    // The store may already hold a transient banner when the timer is created, and no change
    // signal would announce it.
    restart();
}

// Repeating the current value must not reach restart(), which would begin the full wait again and
// keep a transient banner up longer.
void BannerTimer::setShown(bool shown) {
    if (shown == shown_) return;
    shown_ = shown;
    restart();
}

// Stopping comes before the checks, so a hidden, lasting or empty banner leaves no earlier wait
// running. The identifier is copied into the callback to be compared with the store's identifier
// when the wait ends.
void BannerTimer::restart() {
    clock_->stop();
    if (!shown_ || !*store_.bannerTransient || !store_.banner->has_value()) return;
    const std::string id = *store_.bannerID;
    clock_->start(kTransientBannerWait, [this, id] {
        // A newer banner has its own wait; this one only clears the banner it was started for.
        if (*store_.bannerID != id) return;
        // Runs while the store still holds the text, so the hook can act on the banner as it was
        // shown.
        if (beforeClear_) beforeClear_();
        store_.banner.set(std::nullopt);
    });
}

// ---- The banner view

namespace {

constexpr int kPadding = 16;
// Docked in the status strip: the card is as high as the strip lets it be, so its text sits closer to its edges.
constexpr int kDockedSidePadding = 14;
constexpr int kDockedTopPadding = 7;
constexpr int kSpacing = 12;
// One size serves both the info symbol and the dismiss cross, which is why textWidth reserves the
// same symbol column on each side.
constexpr double kSymbolFont = 13;

class DismissButton : public QAbstractButton {
public:
    DismissButton(KitEnvironment& environment, QWidget* parent) : QAbstractButton(parent), environment_(environment) {
        setAccessibleName(QStringLiteral("Dismiss message"));
        setToolTip(QStringLiteral("Dismiss message"));
        setCursor(Qt::PointingHandCursor);
        // The button is reachable with Tab, but a click on it does not take the keyboard focus.
        setFocusPolicy(Qt::TabFocus);
    }
    QSize sizeHint() const override {
        const int side = static_cast<int>(std::ceil(symbolSide(kSymbolFont)));
        return {side, side};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const Theme theme = environment_.theme();
        paintSymbol(painter, environment_.assets(), QStringLiteral("xmark"), QRectF(rect()).center(), kSymbolFont,
                    isDown() ? theme.muted : theme.ink);
    }

private:
    KitEnvironment& environment_;
};

int symbolWidth() { return static_cast<int>(std::ceil(symbolSide(kSymbolFont))); }

} // namespace

NoticeBanner::NoticeBanner(AppStore& store, KitEnvironment& environment, QWidget* parent)
    : QWidget(parent), environment_(environment) {
    message_ = new QLabel(this);
    message_->setFont(interfaceFont(12));
    message_->setWordWrap(true);
    // QLabel would otherwise guess the format, and a message holding something like a tag could be
    // rendered as rich text.
    message_->setTextFormat(Qt::PlainText);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    message_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    auto* dismiss = new DismissButton(environment, this);
    dismiss_ = dismiss;
    connect(dismiss, &QAbstractButton::clicked, &store, [&store] { store.banner.set(std::nullopt); });
    // paintEvent reads the theme afresh each time, so a repaint is enough to pick up the new
    // colours.
    connect(&environment, &KitEnvironment::highContrastChanged, this, [this] { update(); });
}

// placeChildren is called directly because a new text in a banner of unchanged size brings no
// resize event.
void NoticeBanner::setMessage(const QString& message) {
    message_->setText(message);
    full_ = message;
    updateGeometry();
    placeChildren();
}

QString NoticeBanner::message() const { return full_; }

void NoticeBanner::setDocked(bool docked) {
    if (docked == docked_) return;
    docked_ = docked;
    updateGeometry();
    placeChildren();
    update();
}

int NoticeBanner::sidePadding() const { return docked_ ? kDockedSidePadding : kPadding; }
int NoticeBanner::topPadding() const { return docked_ ? kDockedTopPadding : kPadding; }

// The text column's width inside a banner of `width` (shadow margins included).
int NoticeBanner::textWidth(int width) const {
    // Docked at 400 wide with 20-pixel symbols this gives 400 - 0 - 28 - 40 - 24 = 308. A banner
    // too narrow for its fixed parts gets 0 instead of a negative width.
    return std::max(0, width - 2 * shadowMargin() - 2 * sidePadding() - 2 * symbolWidth() - 2 * kSpacing);
}

int NoticeBanner::maxLines() const {
    if (!docked_) return shell::kBannerMaxLines;
    const int lineSpacing = QFontMetrics(message_->font()).lineSpacing();
    // With a line spacing of 16, a docked card 50 high holds (50 - 14) / 16 = 2 lines. At least
    // one line is kept however low the card is, and the inner maximum prevents a division by zero.
    return std::clamp((height() - 2 * topPadding()) / std::max(1, lineSpacing), 1, shell::kBannerMaxLines);
}

namespace {

// `text` as it fits in `lines` lines of `width`, wrapped at word boundaries like the label: unchanged when it fits,
// otherwise its first lines and the rest of the text shortened with an ellipsis on the last line.
QString fitToLines(const QString& text, const QFont& font, int width, int lines) {
    if (width <= 0 || text.isEmpty()) return text;
    QString laid = text;
    // QTextLayout breaks lines at a line separator, not at a newline. The swap is one character
    // for one, so positions in the laid-out copy are also valid in `text`.
    laid.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(laid, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    int count = 0;
    int lastStart = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // Remembers where the last permitted line begins. With two lines allowed and the second
        // starting at character 30, the first 30 characters stay as they are and the rest is
        // elided into one line.
        if (++count == lines) lastStart = line.textStart();
    }
    layout.endLayout();
    if (count <= lines) return text;
    QString rest = text.mid(lastStart);
    // Later line breaks become spaces so that the elided remainder stays on a single line.
    rest.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text.left(lastStart) + QFontMetrics(font).elidedText(rest, Qt::ElideRight, width);
}

} // namespace

int NoticeBanner::heightForWidth(int width) const {
    const QFontMetrics metrics(message_->font());
    const int limit = metrics.lineSpacing() * shell::kBannerMaxLines;
    const int text = std::min(message_->heightForWidth(textWidth(width)), limit);
    return std::max(text, symbolWidth()) + 2 * topPadding() + 2 * shadowMargin();
}

QSize NoticeBanner::sizeHint() const {
    const int width = static_cast<int>(shell::kBannerMaxWidth) + 2 * shadowMargin();
    return {width, heightForWidth(width)};
}

void NoticeBanner::placeChildren() {
    const int lines = maxLines();
    const QString shown = fitToLines(full_, message_->font(), textWidth(width()), lines);
    if (shown != message_->text()) message_->setText(shown);
    // A message cut short can still be read whole from its tip.
    const QString tip = shown == full_ ? QString() : full_;
    if (toolTip() != tip) setToolTip(tip);
    const int margin = shadowMargin();
    const QRect card = rect().adjusted(margin, margin, -margin, -margin);
    const QRect inner = card.adjusted(sidePadding(), topPadding(), -sidePadding(), -topPadding());
    const int symbol = symbolWidth();
    const QFontMetrics metrics(message_->font());
    // Measured after the label got its shortened text; the cap keeps the label within the
    // permitted lines.
    const int textHeight = std::min(message_->heightForWidth(textWidth(width())), metrics.lineSpacing() * lines);
    message_->setGeometry(inner.left() + symbol + kSpacing, inner.center().y() - textHeight / 2 + 1,
                          textWidth(width()), textHeight);
    // QRect::right() is the last column inside the rectangle, hence the + 1: with right at 313 and
    // a symbol of 20, the button covers 294 to 313.
    dismiss_->setGeometry(inner.right() - symbol + 1, inner.center().y() - symbol / 2, symbol, symbol);
}

void NoticeBanner::resizeEvent(QResizeEvent*) { placeChildren(); }

void NoticeBanner::paintEvent(QPaintEvent*) {
    const int margin = shadowMargin();
    const QRect card = rect().adjusted(margin, margin, -margin, -margin);
    const QRect inner = card.adjusted(sidePadding(), topPadding(), -sidePadding(), -topPadding());
    const int symbol = symbolWidth();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Theme theme = environment_.theme();
    const QPainterPath shape = continuousRoundedRect(QRectF(card), 12);
    if (!docked_) paintShadow(painter, shape, QColor(0, 0, 0, static_cast<int>(0.25 * 255)), 14, QPointF(0, 5));
    painter.fillPath(shape, docked_ ? theme.raised : theme.surface);
    painter.setPen(QPen(theme.border, 1));
    // Half a pixel inward, the one-pixel pen fills whole pixels along the card's edge instead of
    // straddling two.
    painter.drawPath(continuousRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 12));
    paintSymbol(painter, environment_.assets(), QStringLiteral("info.circle.fill"),
                QPointF(inner.left() + symbol / 2.0, inner.center().y() + 0.5), kSymbolFont, theme.accent);
}

} // namespace vellumin
